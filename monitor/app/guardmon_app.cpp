/*
 * Brings the monitor up, runs it and takes it down again, all through the shared Program.
 * GuardmonMain sets the title and directory and installs downloaded files first, because Start
 * depends on them. Start then works in a fixed order: mutex, engine, settings, sound library,
 * option words, signature data. A step that fails undoes the earlier ones itself, except the
 * mutex; the destructor releases engine and sound only when Program::started is set.
 */
#include "guardmon_app.h"

#include <cstring>
#include <string>

#include "guardmon_program.h"
#include "guardmon_window.h"
#include "product_name.h"
#include "profile.h"
#include "program_signature.h"
#include "resource.h"
#include "win32_helpers.h"
#include "zorcc.h"

namespace guardmon {

namespace {

constexpr const char* kInitialTitle = mon::kInitialTitle;
constexpr const char* kSoundLibrary = "KLANG32.DLL";

// Until ReadInstallationSettings builds the real title, the caption is kInitialTitle, which
// GuardmonMain copies in before GuardmonApp exists.
void ErrorBox(const char* text) {
    MessageBoxA(GetActiveWindow(), text, TheProgram().title, MB_OK | MB_ICONEXCLAMATION);
}

void ReadInstallationSettings() {
    Program& p = TheProgram();
    av::Win32Profile avIni((std::string(p.directory) + "AV.INI").c_str());
    av::ReadMonitorSettings(avIni, p.settings);
    mon::CopyText(p.productName, sizeof p.productName, p.settings.productName);
    mon::ConvertProductName(p.productName);
    const char* suffix = LoadMonitorString(IDS_TITLE_SUFFIX);
    const std::string title = mon::BuildWindowTitle(p.productName, suffix);
    mon::CopyText(p.title, sizeof p.title, title.c_str());
}

}  // namespace

GuardmonApp::GuardmonApp() : owl::Application(kApplicationName, nullptr, SW_SHOWMINNOACTIVE) {
    startFailed_ = !Start();
}

bool GuardmonApp::Start() {
    Program& p = TheProgram();
    // One step: of two copies started at once exactly one creates the
    // mutex; the other learns that it exists.
    mutex_ = CreateMutexA(nullptr, TRUE, kMutexName);
    // CreateMutexA returns a handle even when the mutex exists; only GetLastError, read before any
    // other call, tells the cases apart. Clearing mutex_ keeps the destructor from releasing a
    // mutex this copy does not own.
    if (mutex_ && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex_);
        mutex_ = nullptr;
        otherCopy_ = true;
        return false;
    }

    if (!av::LoadEngineLibrary(p.engine)) {
        const char* text = LoadMonitorString(IDS_ENGINE_ERROR);
        ErrorBox(text ? text : "Error loading Virus Engine.");
        av::UnloadEngineLibrary(p.engine);
        return false;
    }
    if (p.engine._DllAvInitialize(&p.handle) != AV_OK || !p.handle) {
        ErrorBox("Error loading data file ");
        av::UnloadEngineLibrary(p.engine);
        return false;
    }
    ReadInstallationSettings();
    if (p.settings.alarmSound && !LoadSoundLibrary()) {
        p.engine._DllAvTerminate(p.handle);
        p.handle = nullptr;
        av::UnloadEngineLibrary(p.engine);
        return false;
    }

    const std::string dir = DataDirectory();
    // The window, directory, option words and message setting go in before the data load.
    // RefreshEngineData prepares its replacement handle in the same order, so keep the two in
    // step.
    p.engine._DllAvDllSetWindowHandle(p.handle, AvWindow(0), dir.c_str());
    SetMonitorOptionWords(p.words);
    av::ApplyAvFlags(p.engine, p.handle, &p.words);
    p.engine._DllAvDllEnableDisableMessages(p.handle, 0);
    if (p.engine._DllAvLoadData(p.handle) != AV_OK) {
        ErrorBox("Error loading data file ");
        p.engine._DllAvTerminate(p.handle);
        p.handle = nullptr;
        av::UnloadEngineLibrary(p.engine);
        if (p.sound.module) FreeLibrary(p.sound.module);
        p.sound = SoundLibrary();
        return false;
    }
    // Without this stamp the first RefreshEngineData would take the file as changed and load it a
    // second time.
    NoteLoadedData();
    SoundArm();
    p.started = true;
    return true;
}

// A library that cannot be loaded is no failure: the start goes on without sound. One that loads
// but lacks the alarm entry is; arm and disarm may be missing, since SoundArm and SoundDisarm test
// for null.
bool GuardmonApp::LoadSoundLibrary() {
    Program& p = TheProgram();
    // The error mode belongs to the whole process, so every path runs on to the line that puts the
    // old one back.
    const UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(kSoundLibrary);
    bool ok = true;
    if (module) {
        p.sound.module = module;
        p.sound.alarm = reinterpret_cast<KlangAlarmFn>(
            reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(KLANG_ORDINAL_ALARM))));
        p.sound.arm = reinterpret_cast<KlangArmFn>(
            reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(KLANG_ORDINAL_ARM))));
        p.sound.disarm = reinterpret_cast<KlangDisarmFn>(
            reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(KLANG_ORDINAL_DISARM))));
        if (!p.sound.alarm) {
            const char* text = LoadMonitorString(IDS_ENGINE_ERROR);
            ErrorBox(text ? text : "Error loading Virus Engine.");
            FreeLibrary(module);
            p.sound = SoundLibrary();
            ok = false;
        }
    }
    SetErrorMode(oldMode);
    return ok;
}

GuardmonApp::~GuardmonApp() {
    Program& p = TheProgram();
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    if (!p.started) return;
    // The engine's functions live in its library, so data and handle go before it is unloaded;
    // likewise SoundDisarm must run before FreeLibrary.
    p.engine._DllAvUnloadData(p.handle);
    p.engine._DllAvTerminate(p.handle);
    p.handle = nullptr;
    av::UnloadEngineLibrary(p.engine);
    SoundDisarm();
    if (p.sound.module) FreeLibrary(p.sound.module);
    p.sound = SoundLibrary();
}

int GuardmonApp::Run() {
    if (otherCopy_ || startFailed_) {
        if (HWND first = FindWindowA(kWindowClass, nullptr)) {
            // The copy the user just started may pass the foreground on; the
            // first copy could not take it by itself.
            DWORD firstProcess = 0;
            GetWindowThreadProcessId(first, &firstProcess);
            if (firstProcess) AllowSetForegroundWindow(firstProcess);
            // Posted rather than sent, so this copy can end without waiting for the first one to
            // handle it. The message looks like a double click on the tray icon.
            PostMessageA(first, kTrayMessage, 0, WM_LBUTTONDBLCLK);
        }
        // A second copy has both flags set, so otherCopy_ decides: giving way to the first copy
        // counts as success.
        return otherCopy_ ? kExitOk : kExitStartFailed;
    }
    return owl::Application::Run();
}

void GuardmonApp::InitMainWindow() {
    _ZorLoadDLL();
    SetMainWindow(new GuardmonWindow(TheProgram().title));
}

int GuardmonMain() {
    Program& p = TheProgram();
    mon::CopyText(p.title, sizeof p.title, kInitialTitle);
    av::GetProgramDirectory(p.directory);
    {
        av::DownloadedProgramVerifier verifier;
        const av::DownloadReport downloads =
            av::InstallDownloadedFiles(verifier, p.directory, av::DownloadSet::kMonitor);
        // Said once the driver watches: a box now would hold protection off
        // for as long as nobody answers it.
        p.dataUpdateRefused = downloads.dataRefused;
        p.dataTrialBlocked = downloads.trialBlocked;
        p.updateWaits = downloads.updateWaits;
        p.previousHeld = downloads.previousHeld;
        p.updateInstalled = downloads.updateInstalled;
    }
    // Taken before GuardmonApp exists, whose error boxes or main window could become the
    // foreground window themselves.
    p.activeAtStart = GetForegroundWindow();
    GuardmonApp app;
    return app.Run();
}

}  // namespace guardmon
