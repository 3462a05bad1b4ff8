#pragma once
#include <cstdint>

namespace vardane {

// Seconds since 1 January 1970 UTC.
int64_t NowSeconds();

}  // namespace vardane
