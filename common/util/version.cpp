/*
 * Reports the version constants fixed at build time; the git part appears only when the revision
 * text is not empty.
 */
#include "util/version.h"

#include "vardane_version.h"

namespace vardane {

const char* Version() {
    return VARDANE_VERSION;
}

std::string VersionText(const std::string& program) {
    std::string text = program + " " + VARDANE_VERSION;
    if (*VARDANE_REVISION) text += std::string(" (git ") + VARDANE_REVISION + ")";
    return text;
}

}  // namespace vardane
