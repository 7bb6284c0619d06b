// FETCHUPD's main function: the age from the first argument, then the
// application.
#include "owl_main.h"
#include "update_app.h"
#include "updater_text.h"

int OwlMain(int argc, char* argv[]) {
    updater::UpdaterStart start;
    start.argc = argc;
    start.argv = argv;
    start.age = updater::ParseAge(argc, argv);
    updater::ShellUrlLauncher launcher;
    updater::Win32PortOpener ports;
    updater::UpdateApp app(start, launcher, ports);
    return app.Run();
}
