// The helpers of the desktop's common module (desktop/common) that the
// dialog layer calls. They are declared here, with the module's own
// signatures, so the dialog layer does not depend on the module's headers;
// the module defines them and desktop_ui links it.
#pragma once

#include <windows.h>

namespace av {

// The directory of the running program with its trailing backslash, in
// `buffer` (512 bytes); returns the buffer.
char* GetProgramDirectory(char* buffer);

// A font of that height, width and weight (face "MS Sens Serif"); the
// caller deletes it.
HFONT CreateLabelFont(int height, int width, int weight);

}  // namespace av
