// The test build of scandesk (scandesk_testhooks.exe): see start_hooks.h.
#include <cstdio>
#include <cstdlib>

#include "help.h"
#include "program_signature.h"
#include "start_hooks.h"
#include "system_calls.h"

namespace av {

namespace {

constexpr const char* kKeyVariable = "SCANDESK_TEST_KEY";
constexpr const char* kCallsVariable = "SCANDESK_TEST_CALLS";

// Opens and closes the file for each line, so what was recorded is on disk even if the program
// ends abruptly. Without the variable, or when the file cannot be opened, the line is dropped and
// the program carries on.
void Record(const char* line) {
    const char* path = std::getenv(kCallsVariable);
    if (!path || !path[0]) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

const char* OrNone(const char* text) { return text ? text : "(none)"; }

BOOL RecordWinHelp(HWND, const char* file, UINT command, ULONG_PTR data) {
    char line[768];
    std::snprintf(line, sizeof line, "WinHelp %s %u %llu", OrNone(file), command,
                  static_cast<unsigned long long>(data));
    Record(line);
    return TRUE;
}

HINSTANCE RecordShellExecute(HWND, const char* verb, const char* file, const char* parameters, const char*,
                             int showCommand) {
    char line[1024];
    std::snprintf(line, sizeof line, "ShellExecute %s %s %s %d", OrNone(verb), OrNone(file), OrNone(parameters),
                  showCommand);
    Record(line);
    // ShellExecute reports success with a value above 31, so 33 passes the caller's test.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));  // success
}

// Returning false makes FindOrStartScheduler give up at once instead of waiting ten seconds for a
// window that will not come.
bool RecordStartProgram(const char* path, int showCommand) {
    char line[1024];
    std::snprintf(line, sizeof line, "StartProgram %s %d", OrNone(path), showCommand);
    Record(line);
    return false;  // not started: the program is not there
}

BOOL RecordExitWindows(UINT flags, DWORD) {
    char line[64];
    std::snprintf(line, sizeof line, "ExitWindowsEx %u", flags);
    Record(line);
    return TRUE;
}

// The key of SCANDESK_TEST_KEY; without it (or with a malformed one) the
// built-in key.
class TestKeyVerifier : public ProgramVerifier {
public:
    // The variable is read once, at construction. A key that does not parse leaves hasKey_ false,
    // so key_ is never used half filled.
    TestKeyVerifier() {
        const char* hex = std::getenv(kKeyVariable);
        hasKey_ = hex && ParsePublicKeyHex(hex, key_);
    }
    bool Verify(const char* path) const override {
        // Only a result of exactly 1 counts as verified; every other value is a refusal.
        return VerifyProgramSignature(path, hasKey_ ? key_ : TrustedProgramKey()) == 1;
    }

private:
    uint8_t key_[kPublicKeySize] = {};
    bool hasKey_ = false;
};

}  // namespace

// Has to run before the first such call, since anything made earlier would reach the real system.
void InstallStartHooks() {
    SetWinHelpFunction(RecordWinHelp);
    SetShellExecuteFunction(RecordShellExecute);
    SetExitWindowsFunction(RecordExitWindows);
    SetStartProgramFunction(RecordStartProgram);
}

const ProgramVerifier& StartVerifier() {
    // Built on the first call, so SCANDESK_TEST_KEY must be set by then; later changes have no
    // effect.
    static const TestKeyVerifier verifier;
    return verifier;
}

namespace {

// The scan calls, recorded before they are made, so a test can see the order
// in which the scan windows' steps ran.
class RecordingScanEngine : public desk::FunctionScanEngine {
public:
    using desk::FunctionScanEngine::FunctionScanEngine;
    AvU16 ScanFile(AvBuffer* handle, const char* path, AvFileHandle file) override {
        Log("ScanFile", handle, path);
        return desk::FunctionScanEngine::ScanFile(handle, path, file);
    }
    AvU16 ScanDirectoryFirst(AvBuffer* handle, char* pathBuffer) override {
        // Logged before the call because the buffer is writable: the line shows the path as it was
        // passed in, whatever the engine leaves there.
        Log("ScanDirectoryFirst", handle, pathBuffer);
        return desk::FunctionScanEngine::ScanDirectoryFirst(handle, pathBuffer);
    }
    AvU16 ScanDirectoryNext(AvBuffer* handle, char* pathBuffer) override {
        Log("ScanDirectoryNext", handle, pathBuffer);
        return desk::FunctionScanEngine::ScanDirectoryNext(handle, pathBuffer);
    }

private:
    static void Log(const char* call, AvBuffer* handle, const char* path) {
        char line[768];
        // The handle is printed with "%p" as in the poll lines, so a test can match scan calls and
        // polls of the same handle by text.
        std::snprintf(line, sizeof line, "engine %s %p %s", call, static_cast<void*>(handle), OrNone(path));
        Record(line);
    }
};

}  // namespace

void ObserveNotification(uint16_t code, AvBuffer* handle) {
    // Only idle polls are recorded; other notifications would bury the order of the steps.
    if (code != AvNotifyIdle) return;
    char line[64];
    std::snprintf(line, sizeof line, "poll %p", static_cast<void*>(handle));
    Record(line);
}

std::unique_ptr<desk::ScanEngine> MakeDesktopScanEngine(const desk::ScanEngineFunctions& functions) {
    // Takes the same functions as the shipped engine and forwards each call to them, so scanning
    // really happens and is only logged on the way.
    return std::make_unique<RecordingScanEngine>(functions);
}

}  // namespace av
