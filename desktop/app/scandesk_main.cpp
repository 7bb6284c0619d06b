// scandesk's main function.
#include <windows.h>

#include <memory>
#include <vector>

#include "command_line.h"
#include "owl.h"
#include "owl_main.h"
#include "start_hooks.h"
#include "tovo_app.h"
#include "usage_dialog.h"

namespace {

constexpr DWORD kPathSize = 1024;

// The program's full path, as the class library's start-up code puts it in
// argv[0]; the runtime's argv[0] is only what the command line said.
std::string ModulePath(const char* fallback) {
    char path[kPathSize];
    DWORD n = GetModuleFileNameA(nullptr, path, kPathSize);
    if (n == 0 || n >= kPathSize) return fallback ? fallback : "";
    return std::string(path, n);
}

// The usage box, owned by the window at the top of the Z order when that
// window is one of this program's (another program's window would be
// disabled while the box is up). Always 0.
int ShowUsage(const char* programPath) {
    owl::Application classLibrary("TOVO");  // the dialog's modal loop
    HWND top = GetTopWindow(nullptr);
    DWORD process = 0;
    if (top) GetWindowThreadProcessId(top, &process);
    std::unique_ptr<owl::Window> alias;
    if (top && process == GetCurrentProcessId()) alias = std::make_unique<owl::Window>(top);
    auto dialog = std::make_unique<av::UsageDialog>(alias.get(), programPath);
    dialog->Execute();
    return 0;
}

}  // namespace

int OwlMain(int argc, char* argv[]) {
    av::InstallStartHooks();
    const std::string programPath = ModulePath(argc > 0 ? argv[0] : nullptr);
    std::vector<char*> args(argv, argv + (argc > 0 ? argc : 0));
    if (args.empty()) args.push_back(nullptr);
    args[0] = const_cast<char*>(programPath.c_str());
    const int count = int(args.size());

    if (av::HasUsageSwitch(count, args.data())) return ShowUsage(programPath.c_str());

    auto app = std::make_unique<av::TovoApp>(count, args.data());
    return app->Run();
}
