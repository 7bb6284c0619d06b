// The frame's start-up (the handler of its start-up message): engine, data,
// integrity check, memory scan, data age, first scan window.
#include <cstdio>

#include "av_flags.h"
#include "file_wrappers.h"
#include "installation_settings.h"
#include "options_files.h"
#include "profile.h"
#include "resource.h"
#include "tovo_app.h"
#include "tovo_mdi_client.h"
#include "tovo_window.h"
#include "zorv_message_box.h"
#include "zorv_process_bar.h"

#ifndef SCANDESK_INTEGRITY_VALUE
#error "the build fixes the integrity value (SCANDESK_INTEGRITY_VALUE)"
#endif

namespace av {

namespace {

constexpr AvU16 kInitNoMemory = AV_ERR_NO_MEMORY;
constexpr int kBoxX = 140;
constexpr int kBoxY = 100;
constexpr int kBoxWidth = 360;
constexpr int kBoxHeight = 230;
constexpr DWORD kBoxStylesRemoved = WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_SYSMENU;
constexpr size_t kTextSize = 1024;
// Option word 9 (MemoryOptions) and the options' memory bits.
constexpr int kMemoryOptionsWord = 9;
constexpr uint8_t kOtherWarnOld = 0x02;
constexpr char kMonitorWindowClass[] = "ZorvGuardmonWindow";
constexpr int kDosYearBase = 1980;

}  // namespace

uint32_t ExpectedIntegrityValue() { return uint32_t(SCANDESK_INTEGRITY_VALUE); }

// Tells the engine the frame's window and the program directory without its closing backslash:
// "C:\AV\" goes as "C:\AV". It needs the engine handle, so it follows _DllAvInitialize.
void TovoWindow::SetEngineWindow() {
    const EngineBinding& engine = app_.Engine();
    if (!engine._DllAvDllSetWindowHandle || !handle_) return;
    std::string directory = app_.GetProgramDirectory();
    if (!directory.empty() && directory.back() == '\\') directory.pop_back();
    engine._DllAvDllSetWindowHandle(handle_, reinterpret_cast<AvWindow>(GetHandle()), directory.c_str());
}

// On failure the text is left in errorText_ and false is returned; showing it and closing the
// frame is up to EvStartup.
bool TovoWindow::InitializeEngine() {
    EngineBinding& engine = app_.Engine();
    if (engine._DllAvInitialize(&handle_) == kInitNoMemory) {
        errorText_ = Text(IDS_NO_MEMORY_INITIALIZE);
        startupFailed_ = true;
        return false;
    }
    engineInitialised_ = true;
    // The engine goes after the last scan window's duplicate: its data is
    // unloaded (when it was loaded), the handle ended and the library
    // released when the last holder lets go.
    auto loaded = std::make_shared<bool>(false);
    // The flag is shared by the frame and the release function below. EvStartup sets it once the
    // data is loaded, and the release function can still read it when the frame no longer exists.
    dataLoadedFlag_ = loaded;
    EngineBinding* binding = &engine;
    AvBuffer* handle = handle_;
    // Captures local values and not the frame, because it may run after the frame is gone; the
    // binding it points to belongs to the application and must still exist then. The library goes
    // last, since the two calls before it are made through it.
    origin_ = std::make_shared<desk::EngineOrigin>(handle_, [binding, handle, loaded] {
        if (*loaded && binding->_DllAvUnloadData) binding->_DllAvUnloadData(handle);
        if (binding->_DllAvTerminate) binding->_DllAvTerminate(handle);
        UnloadEngineLibrary(*binding);
    });
    SetEngineWindow();
    // The origin already exists here, so a failure still releases the engine in the usual way.
    if (av::ApplyAvFlags(engine, handle_, &app_.CurrentFlags()) == -1) {
        errorText_ = Text(IDS_INVALID_FLAGS);
        startupFailed_ = true;
        return false;
    }
    return true;
}

// The error box runs messages, so the frame can be closed while it is shown; hence the second test
// before closing.
void TovoWindow::FailStartup(const char* text) {
    if (!Alive()) return;
    ShowError(text);
    if (Alive()) CloseWindow(IDCANCEL);
}

// The result may be null, after an error message, and start-up then goes on without a box, so
// users of progressBox_ test it. The box gets the address of ui_.answer. The caller keeps the
// pointer in progressBox_, and DeleteProgressBox frees it.
ZorvProcessBar* TovoWindow::MakeProgressBox(bool withCancel, UINT windowName) {
    TovoMDIClient* client = Client();
    ZorvProcessBar* box = nullptr;
    if (client && client->GetHandle()) {
        box = withCancel ? new ZorvProcessBarWithCancel(client, &ui_.answer) : new ZorvProcessBar(client, &ui_.answer);
        // The styles are taken off before Create, so the window is made without them.
        box->ModifyStyle(kBoxStylesRemoved, 0);
        box->SetPlacement(kBoxX, kBoxY, kBoxWidth, kBoxHeight);
        if (!box->Create()) {
            delete box;
            // Set to null so that a failed Create ends in the same message as a missing client
            // window.
            box = nullptr;
        }
    }
    if (!box) {
        ShowErrorId(IDS_CANNOT_CREATE_WINDOW, Text(windowName).c_str());
        return nullptr;
    }
    box->SetCaption(productTitle_.c_str());
    return box;
}

void TovoWindow::DeleteProgressBox() {
    ZorvProcessBar* box = progressBox_;
    // The member is cleared before the window is destroyed, so that HasProgressBox finds no box if
    // it is asked meanwhile.
    progressBox_ = nullptr;
    if (!box) return;
    if (box->GetHandle()) box->Destroy();
    delete box;
}

// Runs the start-up steps in a fixed order, once. Boxes and engine calls can let messages through,
// and the user may close the frame during them, so Alive() is tested before going on and the
// method returns without touching the frame further.
LRESULT TovoWindow::EvStartup(WPARAM, LPARAM) {
    if (startupStarted_ || !app_.IsEngineBound()) return 0;
    // Set before the first step, so that a second start-up message arriving during a box or an
    // engine call is ignored.
    startupStarted_ = true;
    EngineBinding& engine = app_.Engine();
    OptionsRecord& options = app_.CurrentOptions();

    // 1-2. The engine.
    ui_.answer = 0;
    if (!InitializeEngine()) {
        FailStartup(errorText_.c_str());
        return 0;
    }
    progressBox_ = nullptr;

    // 3-4. Product settings, caption, custom message.
    Win32Profile avIni(app_.GetSettingsFile());
    ReadProductSettings(avIni, product_);
    productTitle_ = std::string(product_.title) + Text(IDS_TITLE_SUFFIX);
    SetCaption(productTitle_.c_str());
    // The short name must be set before the custom message file is read, because GetShortName
    // supplies it to that call.
    app_.SetShortName(product_.shortName);
    ReadCustomMessageFile(app_.GetProgramDirectory(), app_.GetShortName(), options);

    // 5-6. The data, with a progress box.
    progressBox_ = MakeProgressBox(false, IDS_BAR_WINDOW);
    if (!Alive()) return 0;
    if (progressBox_) progressBox_->SetText(Text(IDS_LOADING_DATA).c_str());
    HCURSOR arrow = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    const AvU16 loaded = engine._DllAvLoadData(handle_);
    // SetCursor gave back the earlier cursor, or null if there was none; then the standard arrow
    // is used.
    SetCursor(arrow ? arrow : LoadCursorA(nullptr, IDC_ARROW));
    DeleteProgressBox();
    if (!Alive()) return 0;
    if (loaded != AV_OK) {
        startupFailed_ = true;
        errorText_.clear();
        if (loaded == AV_ERR_NO_MEMORY) errorText_ = Text(IDS_NO_MEMORY_LOAD);
        if (loaded == AV_ERR_DATA_OPEN) errorText_ = Text(IDS_NO_DATA_FILE);
        if (loaded == AV_ERR_BAD_DATA) errorText_ = Text(IDS_BAD_DATA_FILE);
        FailStartup(errorText_.c_str());
        return 0;
    }

    // 7. The frame's own record.
    ui_ = desk::UIBuffer{};
    // The record is cleared before the engine gets its address, and the box that pointed to its
    // answer has been deleted by then.
    engine._DllAvSetUIBuffer(handle_, &ui_);
    dataLoaded_ = true;
    // From now on the release function unloads the data as well; after a failed load it must not.
    if (dataLoadedFlag_) *dataLoadedFlag_ = true;

    // 8-10. The integrity of the program file.
    progressBox_ = MakeProgressBox(true, IDS_INTEGRITY_WINDOW);
    if (!Alive()) return 0;
    if (progressBox_) progressBox_->SetText(Text(IDS_INTEGRITY_CHECK).c_str());
    HANDLE program = OpenFileRead(app_.GetProgramPath());
    if (program == INVALID_HANDLE_VALUE) {
        DeleteProgressBox();
        FailStartup(Text(IDS_CANNOT_OPEN_PROGRAM).c_str());
        return 0;
    }
    const AvU32 value = engine._DllAvCheckIntegrity(handle_, reinterpret_cast<AvFileHandle>(program));
    // Closed before any test of the result, so the early returns below do not leave the program
    // file open.
    CloseFileHandle(program);
    if (!Alive()) return 0;
    // A cancelled check gives 0, which is never the expected value.
    if (value != ExpectedIntegrityValue()) {
        // Only Yes goes on with a modified program.
        if (AskQuestion(Text(IDS_PROGRAM_MODIFIED).c_str()) != kBoxYes) {
            DeleteProgressBox();
            if (Alive()) CloseWindow(IDCANCEL);
            return 0;
        }
        if (!Alive()) return 0;
        // The question took the focus, and the box is still needed: ScanMemory goes on using it
        // and deletes it at the end.
        if (progressBox_ && progressBox_->GetHandle()) progressBox_->SetFocus();
    }

    // 11. Memory, as the options say.
    ScanMemory();
    if (!Alive()) return 0;

    // 12. The monitor.
    monitorPresent_ = FindWindowA(kMonitorWindowClass, nullptr) != nullptr;

    // 13-14. The data's age.
    if (!WarnOldData()) {
        if (Alive()) CloseWindow(IDCANCEL);
        return 0;
    }
    if (!Alive()) return 0;

    // 15. Ready: the first scan window (with /S or /X its scan runs from
    // here, and the frame may be gone when it returns).
    app_.SetBusy(false);
    // Set before the first scan window is made, so that StartupDone() already answers true during
    // a scan started from it.
    startupDone_ = true;
    CmNewScan();
    return 0;
}

// Makes one engine pass for each kind of memory chosen, with option word 9 naming that kind alone.
// With conventional and extended memory chosen, the word is 0x01 and then 0x10, and upper memory
// is skipped. The progress box is deleted at the end even if nothing was chosen.
void TovoWindow::ScanMemory() {
    struct MemoryPart {
        uint8_t optionBit;
        uint16_t word;
        UINT text;
    };
    static constexpr MemoryPart kParts[] = {
        {kMemoryConventional, 0x01, IDS_SCANNING_MEMORY},
        {kMemoryUpper, 0x02, IDS_SCANNING_UPPER_MEMORY},
        {kMemoryExtended, 0x10, IDS_SCANNING_EXTENDED_MEMORY},
    };
    EngineBinding& engine = app_.Engine();
    AvFlags& words = app_.CurrentFlags();
    const uint8_t memory = app_.CurrentOptions().memoryToScan;
    ui_.flags |= desk::kUiFlagMemoryScan;
    ui_.answer = 0;
    bool first = true;
    for (const MemoryPart& part : kParts) {
        // The answer was set to 0 above, so a non-zero one comes from a pass already made and ends
        // the remaining ones. The first pass is made without this test.
        if (!first && ui_.answer != 0) break;
        if (!(memory & part.optionBit)) continue;
        first = false;
        words.words[kMemoryOptionsWord] = part.word;
        av::ApplyAvFlags(engine, handle_, &words);
        if (progressBox_ && progressBox_->GetHandle()) {
            progressBox_->SetCaption(productTitle_.c_str());
            progressBox_->SetText(Text(part.text).c_str());
        }
        engine._DllAvScanMemory(handle_);
        if (!Alive()) return;
    }
    ui_.flags &= ~desk::kUiFlagMemoryScan;
    // The word is cleared and applied once more, so the last part's value does not stay in force
    // for later scans.
    words.words[kMemoryOptionsWord] = 0;
    av::ApplyAvFlags(engine, handle_, &words);
    DeleteProgressBox();
}

// True means go on: the warning is switched off, the data is recent enough, or the user answered
// Yes.
bool TovoWindow::WarnOldData() {
    AvU16 engineVersion = 0, dataVersion = 0, engineDate = 0, dataDate = 0;
    if (app_.Engine()._DllAvGetEngineVersions) {
        app_.Engine()._DllAvGetEngineVersions(handle_, &engineVersion, &dataVersion, &engineDate, &dataDate);
    }
    const OptionsRecord& options = app_.CurrentOptions();
    if (!(options.other & kOtherWarnOld)) return true;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The date is packed as in DOS: the year since 1980 from bit 9 up, the month in bits 5 to 8.
    // 0x2A61 gives 21 + 1980 = 2001 and month 3.
    const int dataYear = (dataDate >> 9) + kDosYearBase;
    const int dataMonth = (dataDate >> 5) & 0x0F;
    // Whole calendar months, days ignored: data of March 2001 is 10 months old throughout January
    // 2002. A monthCount of 11 then passes silently, while 10 asks.
    const int months = (now.wYear * 12 + now.wMonth) - (dataYear * 12 + dataMonth);
    if (options.monthCount > months) return true;
    const std::string format = Text(IDS_DATA_TOO_OLD);
    char text[kTextSize];
    std::snprintf(text, sizeof text, format.c_str(), productTitle_.c_str(), months, product_.contact);
    return AskQuestion(text) == kBoxYes;
}

}  // namespace av
