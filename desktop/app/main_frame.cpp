/*
 * Allocates a new frame object around the application's existing MDI client.
 */
#include "main_frame.h"

#include "tovo_app.h"
#include "tovo_window.h"

namespace av {

TovoWindow* CreateMainFrame(TovoApp& app, const CommandLine&) {
    return new TovoWindow(app, app.GetMDIClient());
}

}  // namespace av
