// The scheduler's platform code, from GetVersionEx: 0 the query failed,
// 1 Win32s, 2 Windows 95 or 98, 3 Windows NT 3.51, 4 Windows NT 4.0, 5 any
// other. The tray icon is used on 2, 4 and 5: every Windows after NT 4.0
// has the notification area.
#pragma once

namespace av::sched {

enum : int {
    kPlatformFailed = 0,
    kPlatformWin32s = 1,
    kPlatformWin9x = 2,
    kPlatformNt351 = 3,
    kPlatformNt40 = 4,
    kPlatformOther = 5,
};

// platformId as GetVersionEx gives it: 0 Win32s, 1 Windows 9x, 2 NT.
int SchedulerPlatformCode(unsigned platformId, unsigned major, unsigned minor);
inline bool PlatformHasTray(int code) {
    return code == kPlatformWin9x || code == kPlatformNt40 || code == kPlatformOther;
}

}  // namespace av::sched
