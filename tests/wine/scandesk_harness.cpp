/*
 * Lets tests run the real program as a child process and look at its windows from outside. A
 * ProgramDirectory copies the binaries found beside the test into a fresh temporary directory, and
 * a ProgramRun starts the copy there and finds its windows by process id. The free functions read
 * files, captions and class names for both the helpers and the tests. A directory must outlive the
 * runs started in it, because a running program holds its files open and they could not be
 * removed.
 */
#include "scandesk_harness.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace scandesk_test {

namespace {

constexpr DWORD kPollMs = 50;
// With kPollMs between attempts, removal is retried for about 20 * 50 ms = 1 second and then given
// up silently.
constexpr int kRemoveAttempts = 20;
constexpr DWORD kPathSize = 1024;

// The directory must end in a backslash, since the search pattern and the child paths are appended
// directly. Failures are not reported; the caller checks whether the directory is still there.
void RemoveTree(const std::string& directory) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Following these two entries would recurse without end.
            if (name == "." || name == "..") continue;
            const std::string path = directory + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + "\\");
            } else {
                // DeleteFileA refuses read-only files, so the attribute is cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        // Closed before the directory is removed, because an open search can keep it in place.
        FindClose(search);
    }
    RemoveDirectoryA(directory.c_str());
}

// A null className or caption matches any window. The vector belongs to the caller.
struct FindContext {
    DWORD processId;
    const char* className;
    const char* caption;
    std::vector<HWND>* found;
};

// Returns TRUE for rejected windows too, as FALSE would end the enumeration early.
BOOL CALLBACK CollectWindow(HWND window, LPARAM lParam) {
    auto* c = reinterpret_cast<FindContext*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != c->processId || !IsWindowVisible(window)) return TRUE;
    if (c->className && WindowClass(window) != c->className) return TRUE;
    if (c->caption && WindowText(window) != c->caption) return TRUE;
    c->found->push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectChildText(HWND window, LPARAM lParam) {
    reinterpret_cast<std::vector<std::string>*>(lParam)->push_back(WindowText(window));
    return TRUE;
}

}  // namespace

std::string BinDirectory() {
    char path[kPathSize];
    DWORD n = GetModuleFileNameA(nullptr, path, kPathSize);
    // A truncated path is reported with a length equal to the buffer size; it is treated as empty
    // rather than used cut off.
    std::string p(path, n < kPathSize ? n : 0);
    size_t slash = p.find_last_of('\\');
    // The trailing backslash is kept so that callers can append a file name directly.
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// A file that cannot be opened and an empty file both give an empty string.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// True for directories as well, which the cleanup of ProgramDirectory relies on.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// --- ProgramDirectory ---

ProgramDirectory::ProgramDirectory(const DirectorySetup& setup) : exeName_(setup.exeName) {
    static int counter = 0;
    char temp[kPathSize];
    GetTempPathA(kPathSize, temp);
    std::ostringstream name;
    // The counter separates directories within one process and the process id separates processes
    // running together; the tick count helps when an id is reused.
    name << temp << "scandesk-" << GetCurrentProcessId() << "-" << ++counter << "-" << GetTickCount() << "\\";
    path_ = name.str();
    if (!CreateDirectoryA(path_.c_str(), nullptr)) return;
    const std::string bin = BinDirectory();
    // The chain stops at the first copy that fails. The test build is stored under the same
    // exeName_ as the normal one, so ProgramRun starts either in the same way.
    ok_ = CopyIn(bin + (setup.testBuild ? "scandesk_testhooks.exe" : "scandesk.exe"), exeName_) &&
          CopyIn(bin + "ZorCC32.DLL", "ZorCC32.DLL") && CopyIn(bin + "VIRSIG.DAT", "VIRSIG.DAT") &&
          (!setup.withEngine || CopyIn(bin + "SCANENG.DLL", "SCANENG.DLL")) && Put("AV.INI", setup.avIni);
}

ProgramDirectory::~ProgramDirectory() {
    // A program ended a moment ago may still hold its files for a while.
    for (int i = 0; i < kRemoveAttempts && FileExists(path_); ++i) {
        RemoveTree(path_);
        if (FileExists(path_)) Sleep(kPollMs);
    }
}

bool ProgramDirectory::CopyIn(const std::string& from, const std::string& name) const {
    return CopyFileA(from.c_str(), File(name).c_str(), FALSE) != 0;
}

// --- ProgramRun ---

ProgramRun::ProgramRun(const ProgramDirectory& directory, const std::string& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
    // The child takes this process's environment as it is when it is made.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const auto& [name, value] : environment) {
        char old[kPathSize];
        DWORD n = GetEnvironmentVariableA(name.c_str(), old, kPathSize);
        // The "\x01" marker means that there is no value to put back; the restoring loop then
        // passes null, which removes the variable.
        saved.emplace_back(name, n && n < kPathSize ? std::string(old, n) : std::string("\x01"));
        SetEnvironmentVariableA(name.c_str(), value.c_str());
    }
    // The quotes keep a path with spaces together as the program name.
    std::string command = "\"" + directory.File(directory.ExeName()) + "\"";
    if (!arguments.empty()) command += " " + arguments;
    // CreateProcessA takes a non-const command line, so it gets a writable, null-terminated copy.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.Path().c_str(), &si,
                       &pi)) {
        // The thread handle is not needed. The process handle is kept for waiting and for the exit
        // code, and the destructor closes it.
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        processId_ = pi.dwProcessId;
    }
    // Runs whether or not the process started, so later runs do not inherit these variables.
    for (const auto& [name, value] : saved) {
        SetEnvironmentVariableA(name.c_str(), value == "\x01" ? nullptr : value.c_str());
    }
}

ProgramRun::~ProgramRun() {
    if (!process_) return;
    if (!HasEnded()) {
        TerminateProcess(process_, 255);
        // Termination is asynchronous; waiting gives the process time to let go of its files
        // before its directory is deleted.
        WaitForSingleObject(process_, kWaitLimitMs);
    }
    CloseHandle(process_);
}

// The zero timeout makes this a poll. A program that did not start counts as ended, which keeps
// WaitForWindow from sitting out its limit.
bool ProgramRun::HasEnded() const { return !process_ || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

std::vector<HWND> ProgramRun::TopWindows() const {
    std::vector<HWND> found;
    FindContext c{processId_, nullptr, nullptr, &found};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&c));
    return found;
}

HWND ProgramRun::Find(const char* className, const char* caption) const {
    std::vector<HWND> found;
    FindContext c{processId_, className, caption, &found};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&c));
    return found.empty() ? nullptr : found.front();
}

HWND ProgramRun::WaitForWindow(const char* className, const char* caption, DWORD limitMs) const {
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND w = Find(className, caption)) return w;
        // The search comes first, so a window already there is found even with a limit of 0.
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (HasEnded() || GetTickCount() - start > limitMs) return nullptr;
        Sleep(kPollMs);
    }
}

bool ProgramRun::Press(HWND dialog, int id) const {
    HWND button = GetDlgItem(dialog, id);
    // Posted rather than sent, so the test does not block if the handler opens a modal dialog.
    // True means that the message was queued, not that it was handled.
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

// On a timeout exitCode is left untouched. It may be null when the caller needs just the wait.
bool ProgramRun::WaitForExit(DWORD* exitCode, DWORD limitMs) {
    if (!process_ || WaitForSingleObject(process_, limitMs) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    if (exitCode) *exitCode = code;
    return true;
}

// --- windows ---

std::string WindowText(HWND window) {
    char text[kPathSize];
    int n = GetWindowTextA(window, text, sizeof text);
    return std::string(text, n > 0 ? size_t(n) : 0);
}

std::string WindowClass(HWND window) {
    char name[256];
    int n = GetClassNameA(window, name, sizeof name);
    return std::string(name, n > 0 ? size_t(n) : 0);
}

std::vector<std::string> ChildTexts(HWND dialog) {
    std::vector<std::string> texts;
    // The enumeration covers nested children too and finishes before returning, so passing the
    // address of a local is fine.
    EnumChildWindows(dialog, CollectChildText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

}  // namespace scandesk_test
