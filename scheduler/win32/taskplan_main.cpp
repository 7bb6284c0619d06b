// taskplan's entry: the application, the main window, the message loop.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "pages_dlg.h"
#include "shell_win32.h"
#include "system_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program = path;

    av::sched::Win32ProfileFiles profiles;
    av::sched::Win32Clock clock;
    av::sched::Win32JobActions actions;
    av::sched::StdioTextFiles files;
    av::sched::Win32Prompts prompts;
    av::sched::Win32Shell shell;
    vcl::GdiPrinter printer;
    av::sched::SchedulerSystem system;
    system.profiles = &profiles;
    system.clock = &clock;
    system.actions = &actions;
    system.files = &files;
    system.prompts = &prompts;
    system.shell = &shell;
    system.printer = &printer;
    system.notifyIcon = Shell_NotifyIconA;
    system.programPath = program;
    system.programDir = program.substr(0, program.rfind('\\') + 1);
    system.platformCode = av::sched::GetPlatformCode();

    av::sched::TPagesDlg window(system);
    vcl::Application& app = vcl::Application::Instance();
    app.SetMainForm(&window);
    if (!window.Construct()) return 1;
    // A second copy has woken the first: it makes no window and ends.
    if (window.IsSecondCopy()) return 0;
    prompts.owner = window.Handle();
    ACCEL exit = {FALT | FVIRTKEY, 'X', av::sched::kCmExit};
    HACCEL accelerators = CreateAcceleratorTableA(&exit, 1);
    app.SetAccelerators(accelerators);
    ShowWindow(window.Handle(), SW_SHOWNORMAL);
    int code = app.Run();
    if (accelerators) DestroyAcceleratorTable(accelerators);
    return code;
}
