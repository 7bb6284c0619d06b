// TovoWindow: scandesk's main frame, an MDI frame of the window class
// "ZorvScannerWindowClass" with menu 1000, the MDI client, a status bar and
// the toolbar band under the menu.
//
// Construction fills the options with their defaults and reads the -O
// options file (else the default "_<name>_.OPT" of the current directory);
// SetupWindow centres the frame, makes the post queue, greys Exit and Close
// (busy) and posts the start-up message (0x97), whose handler EvStartup
// (frame_startup.cpp) initialises the engine, loads the data, checks the
// program file's integrity, scans memory as the options say and opens the
// first scan window. Every engine notification of the desktop's handles
// arrives as AvNotifyMessage (EvAvNotify, frame_notify.cpp) and is answered
// by the engine callback core (desktop/core engine_callback.h).
//
// The frame keeps what the scan windows share: the engine handle (held
// through desk::EngineOrigin, so the engine goes only after the last scan
// window's duplicate), the post queue through which the scan steps of
// several windows alternate, the window registry, the 14 close-button slots
// that number the scan windows, and the default-options and
// scan-list-commands flags.
//
// Closing: Exit, the close box, Alt+F4 and the system menu's Close close
// every MDI child, set the exit request and close the frame; the
// application ends its loop at the next idle step. While a modal window of
// the program is up (a question, a virus-found dialog, a file dialog) Exit
// does nothing and the toolbar is disabled, so no question is left behind
// without the program that asked it. The frame may be closed
// from inside a nested loop (the /X exit closes it from inside the scan step
// that ends the scan, which itself runs inside the start-up message); every
// handler that pumps messages checks that the frame's window still exists
// before it goes on. The frame object lives until the application ends.
//
// What TovoApp asks of its frame: GetHelpFile, GetHelpContext,
// SetHelpContext, GetPrinter, GetProductTitle, GetVersionOffset,
// IsStartupDone, IsOptionsWindowOpen, IsToolBarShown, ShowToolBar,
// SetDefaultOptionsFlag, SetScanListCommands and the status bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine_callback.h"
#include "installation_settings.h"
#include "owl.h"
#include "post_queue.h"
#include "scan_registry.h"
#include "scan_window.h"
#include "ui_buffer.h"

namespace av {

class Scanner;
class TovoApp;
class TovoMDIClient;
class ToolBar;
class ZorvProcessBar;
class Win32DeskFiles;
class Win32TreeDisk;
class ResourceDeskStrings;

// Posted once by the frame to itself when its window is set up; its handler
// runs the start-up that needs a window.
inline constexpr UINT kStartupMessage = 0x97;
// The frame's window class; other programs find the desktop by it.
inline constexpr const char* kTovoWindowClass = "ZorvScannerWindowClass";
// Scan windows are numbered by these slots (1 to 14).
inline constexpr int kCloseButtonSlots = 14;
// The value of 32-bit exclusive-or of the program file's words that the
// integrity check expects (fixed when the program is built).
uint32_t ExpectedIntegrityValue();

class TovoWindow : public owl::DecoratedMDIFrame {
public:
    // No parent, an empty caption, menu resource 1000, the MDI client (which
    // the frame adopts). Visible overlapped window, 80 % of the screen. The
    // options are read here (see the file comment).
    TovoWindow(TovoApp& app, TovoMDIClient* client);
    // Destroys its window first when it still exists (so every window's
    // handlers run), then the windows' objects, then lets go of the engine.
    ~TovoWindow() override;

    TovoApp& App() const { return app_; }
    TovoMDIClient* Client() const;

    const char* GetClassName() override { return kTovoWindowClass; }
    void SetupWindow() override;
    // Marks the close-button slots, quits WinHelp, then the base.
    void CloseWindow(int retVal = 0) override;
    // 61536 (SC_CLOSE as a command) closes; IDOK and IDCANCEL are
    // swallowed; the rest takes the frame's routing.
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // --- what TovoApp uses ---
    const char* GetHelpFile() const { return helpFile_.c_str(); }
    uint32_t GetHelpContext() const { return helpContext_; }
    void SetHelpContext(uint32_t context) { helpContext_ = context; }
    owl::Printer* GetPrinter() const { return printer_.get(); }
    // The product title as the caption shows it; empty before the start-up.
    const char* GetProductTitle() const { return productTitle_.c_str(); }
    int GetVersionOffset() const { return product_.versionOffset; }
    const ProductSettings& Product() const { return product_; }
    bool IsStartupDone() const { return startupDone_; }
    bool IsOptionsWindowOpen() const { return optionsWindowOpen_; }
    void SetOptionsWindowOpen(bool open) { optionsWindowOpen_ = open; }
    bool IsToolBarShown() const { return toolBarShown_; }
    void ShowToolBar();
    void SetDefaultOptionsFlag(int value) { defaultOptions_ = value; }
    int GetDefaultOptionsFlag() const { return defaultOptions_; }
    void SetScanListCommands(int value) { scanListCommands_ = value; }

    // --- what the scan windows and dialogs use ---
    void CmNewScan();
    // Runs the waiting messages while a long call is under way; returns at
    // once when `window` no longer exists.
    void PumpMessages(HWND window);
    // _DllAvDllSetWindowHandle: the frame's handle notifies this window; the
    // data directory is the program's.
    void SetEngineWindow();
    AvBuffer* EngineHandle() const { return handle_; }
    std::shared_ptr<desk::EngineOrigin> EngineOriginRef() const { return origin_; }
    desk::ScanWindowDeps ScanDeps();
    desk::ScanEngine& ScanEngine() { return *scanEngine_; }
    desk::DeskFiles& Files();
    const desk::DeskStrings& Strings() const;
    desk::ScanWindowRegistry& Registry() { return registry_; }
    // The close-button slots (null: free).
    HWND& Slot(int index) { return closeButtons_[index]; }
    int SlotsInUse() const;
    // True from the frame's WM_DESTROY on: the scan windows then leave other
    // windows alone.
    bool IsDestroying() const { return destroying_; }
    // Exit was chosen: Close All opens no new scan window.
    bool IsExiting() const { return exiting_ == -1; }
    // While Close All closes the children, the last scan window may close
    // too (a new one replaces it).
    bool IsClosingAll() const { return closingAll_; }
    void SetClosingAll(bool on) { closingAll_ = on; }
    // The virus list's MDI child is going: the Virus List command opens a
    // new list from now on.
    void VirusListClosed(HWND child) {
        if (virusList_ == child) virusList_ = nullptr;
    }
    HWND VirusListWindow() const { return virusList_; }
    const std::string& DefaultScanListName() const { return defaultScanList_; }
    const std::string& DefaultOptionsFile() const { return defaultOptionsFile_; }
    // The open scan windows that take part in option changes take the
    // current masks (unticking "Use default options" when the default
    // options were in force); then the default-options flag is cleared.
    void ApplyOptionsToScanWindows();
    void SetHelpTarget(HWND window) { helpTarget_ = window; }
    HWND GetHelpTarget() const { return helpTarget_; }
    // The toolbar's Exit button (nothing without a toolbar).
    void EnableExitButton(bool enable);
    // A modal window of the program is up: one of the application's
    // (ZorvApplication::ModalDepth), or one that disabled the frame.
    bool IsModalUp() const;
    // The toolbar is enabled exactly while no modal window is up (its
    // buttons keep their own state).
    void UpdateToolBarEnabled();
    void ToolBarDestroyed();
    bool IsPrinting() const { return printing_; }
    void SetPrinting(bool on) { printing_ = on; }
    // The frame's engine callback, for AvNotifyMessage.
    uint32_t EvAvNotify(uint16_t code, AvBuffer* handle);
    // The progress box of the start-up (none outside it).
    ZorvProcessBar* ProgressBox() const { return progressBox_; }

    // Message handlers.
    LRESULT EvStartup(WPARAM, LPARAM);
    LRESULT EvAvNotifyMessage(WPARAM code, LPARAM handle);
    void EvGetMinMaxInfo(MINMAXINFO& info);
    void EvSysCommand(UINT command, POINT point);
    void EvSetFocus(HWND lost);
    void EvWindowPosChanged(WINDOWPOS& pos);
    LRESULT EvEnable(WPARAM, LPARAM);
    void EvDestroy();

    // Commands.
    void CmLoadOptions();
    void CmSaveOptions();
    void CmLoadScanList();
    void CmSaveScanList();
    void CmPrinterSetup();
    void CmExit();
    void CmHelpIndex();
    void CmHelpContents();
    void CmHelpOnHelp();
    void CmCustomerHelp();
    void CmMonitor();
    void CmManual();
    void CmOptions();
    void CmVirusList();
    void CmAbout();
    void CmInternet();
    void CmScheduler();
    void CmUpdates();
    bool CeScanListCommands() { return scanListCommands_ != 0; }
    bool CeMonitor() { return monitorPresent_; }

    // The scan window whose targets Save Scanner List and the scheduler
    // hand-off save: the active child's when that is a scan window, else the
    // first open scan window; none when no scan window is open.
    Scanner* ListScanWindow();
    // Writes that window's targets to `path`. False, after saying why in an
    // error box owned by `owner`, when there is no scan window (string
    // 12117) or the file cannot be written (12019).
    bool SaveScanWindowList(const std::string& path, owl::Window* owner);

    // Reads the options file `path` into the current options. A file that
    // cannot be opened changes nothing and says nothing (kCannotOpen: the
    // caller decides). A foreign file (12087) or a damaged one (12131, its
    // path) is refused in a box owned by `owner` (none: no owner) and
    // changes nothing. A taken file's settings that are out of range take
    // their built-in defaults, and one box (12130) names them and the file,
    // except in an /X run.
    enum class OptionsLoad { kLoaded, kCannotOpen, kRefused };
    OptionsLoad LoadOptionsFile(const std::string& path, owl::Window* owner);

    // File dialogs of the frame (see the commands); false when nothing was
    // chosen or the choice is refused.
    bool AskOpenFileName(std::string& path, const char* title, const char* extension);
    bool AskSaveFileName(std::string& path, const char* title, const char* extension);

private:
    class Adapters;
    friend class Adapters;

    void InitOptionsDefaults();
    void LoadStartOptions();
    bool InitializeEngine();
    // Error box owned by the frame (caption 11001, type 150).
    void ShowError(const char* text);
    void ShowErrorId(UINT id, const char* argument = nullptr);
    int AskQuestion(const char* text);
    void FailStartup(const char* text);
    ZorvProcessBar* MakeProgressBox(bool withCancel, UINT windowName);
    void DeleteProgressBox();
    bool Alive() const { return GetHandle() != nullptr && !destroying_; }
    void MarkSlotsClosing();
    void ScanMemory();
    // False when the user chose not to go on with old data.
    bool WarnOldData();
    std::string Text(UINT id) const;

    TovoApp& app_;
    HWND helpTarget_ = nullptr;
    HWND closeButtons_[kCloseButtonSlots] = {};
    int exiting_ = 0;
    bool toolBarShown_ = false;
    ToolBar* toolBar_ = nullptr;
    std::shared_ptr<desk::PostQueue> queue_;
    ZorvProcessBar* progressBox_ = nullptr;
    std::unique_ptr<owl::Printer> printer_;
    desk::ScanWindowRegistry registry_;

    // The engine and the cores' services.
    AvBuffer* handle_ = nullptr;
    std::shared_ptr<desk::EngineOrigin> origin_;
    std::shared_ptr<bool> dataLoadedFlag_;  // shared with origin_'s release
    std::unique_ptr<desk::ScanEngine> scanEngine_;
    std::unique_ptr<Win32DeskFiles> files_;
    std::unique_ptr<ResourceDeskStrings> strings_;
    std::unique_ptr<Win32TreeDisk> disk_;
    std::unique_ptr<Adapters> adapters_;
    std::unique_ptr<desk::EngineCallback> callback_;
    desk::UIBuffer ui_;

    std::string errorText_;
    bool startupStarted_ = false;
    bool startupFailed_ = false;
    bool startupDone_ = false;
    bool engineInitialised_ = false;
    bool dataLoaded_ = false;
    bool monitorPresent_ = false;
    bool optionsWindowOpen_ = false;
    HWND virusList_ = nullptr;  // the open virus list's MDI child
    bool closingAll_ = false;
    bool destroying_ = false;
    bool printing_ = false;
    int defaultOptions_ = 1;
    int scanListCommands_ = 0;
    uint32_t helpContext_ = 0;
    ProductSettings product_{};
    std::string productTitle_;
    std::string helpFile_;
    std::string defaultScanList_;
    std::string defaultOptionsFile_;
};

}  // namespace av
