// The one place where scandesk's start hands over to its frame: the
// application's InitMainWindow calls CreateMainFrame and then decorates the
// frame (icon, accelerators, status bar) and makes it the main window. A
// different frame class is put in by changing this function (and the frame's
// own files); the start sequence in TovoApp stays as it is.
#pragma once

#include "command_line.h"

namespace av {

class TovoApp;
class TovoWindow;

// Makes the frame object (not yet its window) with no parent, an empty
// caption, menu resource 1000 and the application's MDI client, which the
// frame adopts. `commandLine` is the application's record (the frame reads
// the options file name from it). Never null.
TovoWindow* CreateMainFrame(TovoApp& app, const CommandLine& commandLine);

}  // namespace av
