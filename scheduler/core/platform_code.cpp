/*
 * Maps a platform id and version to the scheduler's code; the version counts only for NT.
 */
#include "platform_code.h"

namespace av::sched {

namespace {

constexpr unsigned kIdWin32s = 0;
constexpr unsigned kIdWindows = 1;
constexpr unsigned kIdNt = 2;

}  // namespace

int SchedulerPlatformCode(unsigned platformId, unsigned major, unsigned minor) {
    switch (platformId) {
    case kIdWin32s: return kPlatformWin32s;
    case kIdWindows: return kPlatformWin9x;
    case kIdNt:
        if (major == 3 && minor == 51) return kPlatformNt351;
        if (major == 4 && minor == 0) return kPlatformNt40;
        // An NT version matching neither pair, 5.0 for example, ends here.
        return kPlatformOther;
    default: return kPlatformOther;
    }
}

}  // namespace av::sched
