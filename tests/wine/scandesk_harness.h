// Driving scandesk from a test, as a separate process under Wine.
//
// Each run gets a private copy of the program directory in %TEMP%
// (ProgramDirectory), so runs never share files. A run (ProgramRun) starts
// the program there, finds its windows by class and caption among the
// top-level windows of its own process (other tests' programs may be up at
// the same time), answers dialogs by posting WM_COMMAND for a button, and
// waits for the program's end. Every wait has a time limit; a program still
// running when its ProgramRun goes is ended (TerminateProcess), so a stuck
// program fails its test instead of hanging the run.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace scandesk_test {

// Time limit of each wait (a loaded machine runs several Wine programs at
// once).
inline constexpr DWORD kWaitLimitMs = 30000;
// The system dialog class: message boxes and dialogs of templates without a
// class of their own.
inline constexpr const char* kDialogClass = "#32770";

// The directory of this test program (the tree's bin directory), with its
// trailing backslash.
std::string BinDirectory();
// Whole-file helpers; Read gives "" for a missing file.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

struct DirectorySetup {
    bool testBuild = false;       // scandesk_testhooks.exe in place of scandesk.exe
    std::string exeName = "scandesk.exe";  // the program's name in the copy
    bool withEngine = true;       // SCANENG.DLL of the tree
    std::string avIni = "[Product]\r\nTitle=Harness Title\r\n";
};

// A private program directory: the program, ZorCC32.DLL, SCANENG.DLL,
// VIRSIG.DAT and AV.INI, as the setup says. Removed with everything in it
// when the object goes.
class ProgramDirectory {
public:
    explicit ProgramDirectory(const DirectorySetup& setup = DirectorySetup());
    ~ProgramDirectory();
    ProgramDirectory(const ProgramDirectory&) = delete;
    ProgramDirectory& operator=(const ProgramDirectory&) = delete;

    bool Ok() const { return ok_; }
    // The directory with its trailing backslash, and a file in it.
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + name; }
    const std::string& ExeName() const { return exeName_; }

    bool Put(const std::string& name, const std::string& bytes) const { return WriteFileBytes(File(name), bytes); }
    bool CopyIn(const std::string& from, const std::string& name) const;
    std::string Read(const std::string& name) const { return ReadFileBytes(File(name)); }
    bool Exists(const std::string& name) const { return FileExists(File(name)); }

private:
    std::string path_;
    std::string exeName_;
    bool ok_ = false;
};

// One run of the program of a ProgramDirectory.
class ProgramRun {
public:
    // Starts the program with `arguments` (the text after the program's
    // name), the directory as its current directory, and the environment
    // of this process plus `environment` (name, value pairs).
    ProgramRun(const ProgramDirectory& directory, const std::string& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD ProcessId() const { return processId_; }

    // A visible top-level window of the program whose class and caption
    // are as given (null: any), now; null when there is none.
    HWND Find(const char* className, const char* caption) const;
    // The same, waiting until it appears; null when the time limit passes
    // or the program ends first.
    HWND WaitForWindow(const char* className, const char* caption, DWORD limitMs = kWaitLimitMs) const;
    // Every visible top-level window of the program.
    std::vector<HWND> TopWindows() const;
    // Presses a dialog's button: posts WM_COMMAND (id, BN_CLICKED) with the
    // button's window.
    bool Press(HWND dialog, int id) const;
    // Waits for the end; true and the exit code when the program ended in
    // time.
    bool WaitForExit(DWORD* exitCode, DWORD limitMs = kWaitLimitMs);
    bool HasEnded() const;

private:
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
};

// A window's text (for another process's window: what the system keeps).
std::string WindowText(HWND window);
// The class name of a window.
std::string WindowClass(HWND window);
// The texts of a dialog's child windows, in their order.
std::vector<std::string> ChildTexts(HWND dialog);

}  // namespace scandesk_test
