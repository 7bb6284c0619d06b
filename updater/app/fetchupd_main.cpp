// FETCHUPD's main function: one copy per installation, the age from the
// first argument, then the application.
#include "browser_launcher.h"
#include "owl_main.h"
#include "update_app.h"
#include "updater_text.h"
#include "win32_helpers.h"

int OwlMain(int argc, char* argv[]) {
    char directory[av::kProgramDirectorySize];
    const updater::SingleCopy copy(av::GetProgramDirectory(directory));
    if (!copy.First()) {
        copy.ShowRunningCopy();
        return 0;
    }
    updater::UpdaterStart start;
    start.argc = argc;
    start.argv = argv;
    start.age = updater::ParseAge(argc, argv);
    updater::BrowserUrlLauncher launcher;
    updater::Win32PortOpener ports;
    updater::UpdateApp app(start, launcher, ports);
    return app.Run();
}
