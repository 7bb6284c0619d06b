// procstop: ends the suite's running programs, found by their window titles
// and their program files, then releases the monitor driver's registration.
// No window, no arguments.
//
// Exit code: -1 when the monitor driver cannot be opened (after the programs
// have been ended), 1 when it was released and its handle closed, 0 when
// the release or the closing failed.
#include <windows.h>

#include <string>
#include <vector>

#include "monitor_driver.h"
#include "stop_list.h"

namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    if (!window) return FALSE;
    auto* windows = reinterpret_cast<std::vector<av::stop::TopWindow>*>(context);
    av::stop::TopWindow w;
    DWORD process = 0;
    w.processKnown = GetWindowThreadProcessId(window, &process) != 0 && process != 0;
    w.process = process;
    char title[av::stop::kTitleMax + 1] = {};
    GetWindowTextA(window, title, int(sizeof title));
    w.title = title;
    windows->push_back(w);
    return TRUE;
}

// The long form of a path, so that a short (8.3) spelling compares equal.
std::string LongPath(const std::string& path) {
    char buffer[MAX_PATH * 2] = {};
    DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

class Win32Stopper : public av::stop::StopperSystem {
public:
    std::vector<av::stop::TopWindow> TopWindows() override {
        std::vector<av::stop::TopWindow> windows;
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
        return windows;
    }

    bool ProcessImage(uint32_t id, std::string& path) override {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (!process) return false;
        char buffer[MAX_PATH * 2] = {};
        DWORD size = sizeof buffer;
        BOOL ok = QueryFullProcessImageNameA(process, 0, buffer, &size);
        CloseHandle(process);
        if (!ok || size == 0) return false;
        path = LongPath(std::string(buffer, size));
        return true;
    }

    std::string OwnDirectory() override {
        char buffer[MAX_PATH * 2] = {};
        DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
        if (n == 0 || n >= sizeof buffer) return std::string();
        std::string path = LongPath(std::string(buffer, n));
        size_t slash = path.find_last_of("\\/");
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }

    void Terminate(uint32_t id, uint32_t exitCode) override {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (!process) return;
        TerminateProcess(process, exitCode);
        CloseHandle(process);
    }

    bool OpenDriver() override { return av::OpenMonitorDriver(driver_); }
    bool ReleaseDriver() override { return av::DriverRelease(driver_, false) != 0; }
    bool CloseDriver() override {
        HANDLE handle = static_cast<HANDLE>(driver_.handle);
        driver_.handle = nullptr;
        driver_.standin = false;
        return handle && CloseHandle(handle);
    }

private:
    av::MonitorDriverHandle driver_;
};

}  // namespace

int main() {
    Win32Stopper system;
    return av::stop::RunStopper(system);
}
