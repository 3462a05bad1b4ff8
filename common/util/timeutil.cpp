/*
 * Reads the system's wall clock in whole seconds; setting the clock can move it backwards.
 */
#include "util/timeutil.h"

#include <chrono>

namespace vardane {

int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vardane
