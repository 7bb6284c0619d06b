// procstop: ends the suite's running programs, found by their window titles,
// then releases the monitor driver's registration. No window, no arguments.
//
// Exit code: -1 when the monitor driver cannot be opened (after the programs
// have been ended), else the result of closing the driver's handle (1).
#include <windows.h>

#include "monitor_driver.h"
#include "stop_list.h"

namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    if (!window) return FALSE;
    auto* list = reinterpret_cast<av::stop::ProcessList*>(context);
    DWORD process = 0;
    if (GetWindowThreadProcessId(window, &process) == 0) return FALSE;
    char title[av::stop::kTitleMax + 1] = {};
    GetWindowTextA(window, title, int(sizeof title));
    if (av::stop::TitleMatches(title)) list->Add(process);
    return TRUE;
}

void TerminateListed(const av::stop::ProcessList& list) {
    for (uint32_t id : list.Ids()) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (!process) continue;
        TerminateProcess(process, av::stop::kTerminateExitCode);
        CloseHandle(process);
    }
}

int ReleaseMonitorDriver() {
    av::MonitorDriverHandle driver;
    if (!av::OpenMonitorDriver(driver)) return av::stop::kExitNoDriver;
    av::DriverRelease(driver, false);
    HANDLE handle = static_cast<HANDLE>(driver.handle);
    driver.handle = nullptr;
    return CloseHandle(handle) ? 1 : 0;
}

}  // namespace

int main() {
    av::stop::ProcessList list;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&list));
    TerminateListed(list);
    return ReleaseMonitorDriver();
}
