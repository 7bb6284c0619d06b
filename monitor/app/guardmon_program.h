// guardmon's program-wide state: the program directory, the engine and its
// option words, the sound library, the installation's settings and the
// window title. One instance, used on the program's one thread.
#pragma once

#include <windows.h>

#include <string>

#include "av_flags.h"
#include "engine_binder.h"
#include "installation_settings.h"
#include "klang.h"
#include "product_name.h"
#include "text_format.h"

namespace guardmon {

// Window messages of the monitor.
enum : UINT {
    kDriverDetectionMessage = 0x404,
    kTrayMessage = 0x407,   // GuardmonTrayMessage
    kCloseMessage = 0x408,  // GuardmonCloseMessage: close without asking
};
inline constexpr const char* kWindowClass = "ZorvGuardmonWindow";
inline constexpr const char* kMutexName = "Tarvine_Mutex";
inline constexpr const char* kApplicationName = "GUARDMON";
// Option word 11: the action the engine takes on an infected object.
inline constexpr int kPreCureWord = 11;

struct SoundLibrary {
    HMODULE module = nullptr;
    KlangAlarmFn alarm = nullptr;    // ordinal 2
    KlangArmFn arm = nullptr;        // ordinal 3
    KlangDisarmFn disarm = nullptr;  // ordinal 4
};

struct Program {
    char directory[MAX_PATH + 1] = {};  // with its trailing backslash
    av::EngineBinding engine{};
    AvBuffer* handle = nullptr;
    av::AvFlags words{};
    bool started = false;
    bool forcedClose = false;
    bool closeConfirmed = false;
    SoundLibrary sound;
    av::MonitorSettings settings{};
    char productName[mon::kTitleMax + 1] = {};  // converted (ConvertProductName)
    char title[mon::kTitleMax + 1] = {};
    HWND activeAtStart = nullptr;
    // What the start has to tell the user, told once the driver watches.
    bool dataUpdateRefused = false;  // VIRSIG._DW failed its trial and was deleted
    bool dataTrialBlocked = false;   // VIRSIG._DW waits: VIRSIG.TRY is in the way
    bool updateWaits = false;        // the engine and data update waits: a file in use
    bool previousHeld = false;       // the update is in; a running program keeps the old pair
    bool updateInstalled = false;    // the update is in and in use
    int serverUpdateResult = 2;      // InstallServerUpdate's result (2: nothing to tell)
    // VIRSIG.DAT as loaded (last-write time and size), and as last refused.
    uint64_t dataStamp[2] = {0, 0};
    uint64_t refusedDataStamp[2] = {0, 0};
};

Program& TheProgram();

// The program directory without its trailing backslash, as the engine
// takes it.
std::string DataDirectory();

// The guardmon option words: 1, 0, 0, 0, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20,
// 0, 0, 0 (word 9: conventional memory; word 11 the action, set per scan).
void SetMonitorOptionWords(av::AvFlags& words);
// Sets word 11 and passes the 17 words to the engine.
void ApplyPreCure(AvU16 action);

// Notes the stamp of the data file just loaded.
void NoteLoadedData();
// Before an action: when VIRSIG.DAT has changed since it was loaded (an
// update put new data in place while the monitor runs, and its driver
// reports with them), the new data are loaded into a new engine handle
// that takes over; data that do not load leave the old in use.
void RefreshEngineData();

// The sound library's calls, each only when bound.
void SoundAlarm(int kind, const char* name, const char* object);
void SoundArm();
void SoundDisarm();

// Loads string `id` of the program into a static 1,024-character buffer
// (valid until the next call). A missing string shows "Cannot find resource:
// %i" (owned by the active window, captioned with the title, exclamation)
// and gives null.
const char* LoadMonitorString(int id);

// LoadMonitorString as a TextSource for the portable core.
class MonitorStrings : public mon::TextSource {
public:
    const char* Text(int id) override { return LoadMonitorString(id); }
};

// The program's instance (its resources).
HINSTANCE Instance();

}  // namespace guardmon
