// TGuardmonApp: the monitor's application object. Its construction keeps a
// single instance (the mutex "Tarvine_Mutex"), binds the engine, reads the
// installation's settings, loads the sound library and the signature data;
// Run either wakes the copy that already runs or runs the main window; its
// destruction, after a complete start, releases all of it.
#pragma once

#include <windows.h>

#include "application.h"

namespace guardmon {

class GuardmonApp : public owl::Application {
public:
    GuardmonApp();
    ~GuardmonApp() override;

    int Run() override;
    void InitMainWindow() override;

    // Exit codes of Run.
    static constexpr int kExitOk = 0;
    static constexpr int kExitStartFailed = 1;

private:
    bool Start();
    bool LoadSoundLibrary();

    HANDLE mutex_ = nullptr;
    bool otherCopy_ = false;
    bool startFailed_ = false;
};

// The program's start: the program directory, the downloaded files put in
// place, the active window remembered, then the application run.
int GuardmonMain();

}  // namespace guardmon
