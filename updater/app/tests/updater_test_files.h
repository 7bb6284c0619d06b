// Small Win32 helpers shared by FETCHUPD's Wine tests: the test program's
// directory, whole-file reads and writes, a control's text, another
// program's install.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "win32_helpers.h"

namespace updater_test {

// The directory of this test program, where the built programs, the
// engine and our signature data are.
inline std::string ExeDirectory() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir = path;
    return dir.substr(0, dir.rfind('\\') + 1);
}

// The file's bytes, or "(missing)" when it cannot be opened.
inline std::string ReadFileBytes(const std::string& path) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "(missing)";
    std::string out(GetFileSize(f, nullptr), '\0');
    DWORD got = 0;
    if (!out.empty()) ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr);
    CloseHandle(f);
    out.resize(got);
    return out;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(f);
}

// The text of control `id` of a dialog.
inline std::string ItemText(HWND window, int id) {
    char text[1024] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

// Another program of the suite installing files: a thread holds the
// install mutex while this lives.
class InstallElsewhere {
public:
    InstallElsewhere() {
        other_ = std::thread([this] {
            av::InstallLock lock;
            SetEvent(taken_);
            WaitForSingleObject(done_, 60000);
        });
        WaitForSingleObject(taken_, 10000);
    }
    ~InstallElsewhere() {
        SetEvent(done_);
        other_.join();
        CloseHandle(taken_);
        CloseHandle(done_);
    }

private:
    HANDLE taken_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread other_;
};

}  // namespace updater_test
