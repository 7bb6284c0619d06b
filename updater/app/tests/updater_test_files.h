// Small Win32 helpers shared by FETCHUPD's Wine tests: the test program's
// directory, whole-file reads and writes, a control's text, a package's
// entries, the updater's temporaries, another program's install.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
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

// One entry of an update package: `data` under the first name, with the
// second name and the actions byte.
inline std::string Entry(const char* first, const char* second, const std::string& data, uint8_t actions) {
    std::string e;
    const uint32_t length = uint32_t(26 + data.size());
    for (int i = 0; i < 4; ++i) e += char(length >> (8 * i));
    e += 'X';
    e += char(actions);
    e += char(0x02);
    e += char(0);
    std::string name1(13, '\0'), name2(13, '\0');
    name1.replace(0, std::strlen(first), first);
    name2.replace(0, std::strlen(second), second);
    return e + name1 + name2 + data;
}

// Files of the updater's temporary kind in the directory; with `remove`
// they are deleted (what an earlier run left, so a test sees only its own).
inline int Temporaries(const std::string& dir, bool remove = false) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "*.$T$").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        ++n;
        if (remove) DeleteFileA((dir + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return n;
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
