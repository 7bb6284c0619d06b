// Pausing the monitor driver around desktop scans.
#pragma once

namespace av {

// Each opens the monitor driver (the device, or its stand-in), sends
// DriverPause (code 4) or DriverResume (code 3) with no input and a 4-byte
// output, ignores the result and closes the handle. Without a driver nothing
// happens. The desktop pauses when its first scan starts and resumes when
// its last running scan ends.
void PauseMonitor();
void ResumeMonitor();

}  // namespace av
