// taskplan's entry: the application, the main window, the message loop.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "pages_dlg.h"
#include "shell_win32.h"
#include "system_win32.h"

// Builds the services, then the main window on top of them, and runs the message loop, whose
// result becomes the exit code; a failed construction ends with 1, a second copy with 0.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program = path;

    av::sched::Win32Services services;
    av::sched::Win32Prompts& prompts = services.prompts;
    // The directory keeps its trailing backslash: "C:\AV\taskplan.exe" gives "C:\AV\".
    const av::sched::SchedulerSystem system =
        services.System(program, program.substr(0, program.rfind('\\') + 1), av::sched::GetPlatformCode());

    av::sched::TPagesDlg window(system);
    vcl::Application& app = vcl::Application::Instance();
    app.SetMainForm(&window);
    if (!window.Construct()) return 1;
    // A second copy has woken the first: it makes no window and ends.
    if (window.IsSecondCopy()) return 0;
    // Set only now because the window handle comes from Construct.
    prompts.owner = window.Handle();
    // FVIRTKEY matches the X key itself, so Alt+X works whatever the Caps Lock state.
    ACCEL exit = {FALT | FVIRTKEY, 'X', av::sched::kCmExit};
    HACCEL accelerators = CreateAcceleratorTableA(&exit, 1);
    app.SetAccelerators(accelerators);
    ShowWindow(window.Handle(), SW_SHOWNORMAL);
    int code = app.Run();
    // Destroyed after Run returns, since the loop uses the table; null means its creation failed.
    if (accelerators) DestroyAcceleratorTable(accelerators);
    return code;
}
