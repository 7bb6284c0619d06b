/*
 * Turns a platform id and version numbers into one code, testing the id first because the version
 * numbers are used only to tell Windows NT releases apart.
 */
#include "platform_code.h"

namespace av {

namespace {
constexpr unsigned kIdWin32s = 0;   // VER_PLATFORM_WIN32s
constexpr unsigned kIdWindows = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr unsigned kIdNt = 2;       // VER_PLATFORM_WIN32_NT
}  // namespace

int PlatformCodeFromVersion(unsigned platformId, unsigned major, unsigned minor) {
    if (platformId == kIdWin32s) return kPlatformWin32s;
    if (platformId == kIdWindows) return kPlatformWin9x;
    if (platformId != kIdNt) return kPlatformOther;
    if (major == 3 && minor == 51) return kPlatformNt351;
    if (major == 4 && minor == 0) return kPlatformNt40;
    // Both numbers must match above, so NT 3.50 and 5.0 end here.
    return kPlatformOtherNt;
}

}  // namespace av
