// GetWindowsPlatform's codes: 0 the version query failed, 1 another
// platform, 2 another Windows NT version, 3 Windows NT 3.51, 4 Windows NT
// 4.0, 5 Windows 95 or 98, 7 Win32s (6 is not used).
#pragma once

namespace av {

enum : int {
    kPlatformUnknown = 0,
    kPlatformOther = 1,
    kPlatformOtherNt = 2,
    kPlatformNt351 = 3,
    kPlatformNt40 = 4,
    kPlatformWin9x = 5,
    kPlatformWin32s = 7,
};

// The code for GetVersionEx's platform id (0 Win32s, 1 Windows 9x, 2 NT) and
// version numbers.
int PlatformCodeFromVersion(unsigned platformId, unsigned major, unsigned minor);

}  // namespace av
