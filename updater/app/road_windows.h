// The windows of the download roads: the progress window (the RoadView of
// the roads), the terminate question, the notices, the package dialog, the
// modem setup and the restart dialog. All are plain dialogs on the updater's
// templates, centred on the screen by the control library, their texts drawn
// transparently on light grey.
#pragma once

#include <windows.h>

#include <string>

#include "owl.h"
#include "road_state.h"
#include "service_package.h"
#include "updater_text.h"
#include "win32_io.h"

namespace updater {

// Centring, grey background, transparent texts.
class RoadDialog : public owl::Dialog {
public:
    RoadDialog(owl::Window* parent, int resource);
    ~RoadDialog() override;
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

protected:
    HBRUSH CtlColor(HDC dc, HWND control, UINT type);
    // Joins string resources first..last into control `id`, with "%s"
    // replaced by `contact` (whom to call for help).
    void SetJoinedStrings(int id, UINT first, UINT last, const std::string& contact = std::string());

private:
    HBRUSH brush_;
};

// "Watchkeep - Terminate Download", modeless, above the progress window:
// "Continue Download" (the default, and Escape) closes it, "Terminate
// Download" sets the stop request and closes it.
class TermDownLoadDialog : public RoadDialog {
public:
    TermDownLoadDialog(owl::Window* parent, RoadState& state, std::string contact);
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    // Creates it when it is not open, shows it and gives "Continue
    // Download" the focus.
    void Ask();

private:
    void CmContinue();
    void CmTerminate();
    RoadState& state_;
    std::string contact_;
};

// The progress window, modeless; what the roads report goes here.
class ScanMemTovoBarWindow : public RoadDialog, public RoadView, public PackageProgress {
public:
    // `owner` owns the boxes, which are captioned `caption`. `statusFont`
    // (kept by the caller) is set on the status line. `contact` is whom the
    // terminate question tells the user to call (SupportContact).
    ScanMemTovoBarWindow(owl::Window* parent, RoadState& state, HFONT statusFont, HWND owner, std::string caption,
                         std::string contact = SupportContact(std::string()));
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // RoadView.
    void SetItem(int item, const char* text) override;
    void SetBar(int percent) override;
    void Box(const char* text, BoxIcon icon) override;
    void Pump() override;
    // PackageProgress.
    void Status(const char* text) override;
    void CurrentFile(const char* text) override;
    void Bytes(uint32_t done, uint32_t length, uint32_t total) override;
    void Percent(int percent) override;

    // Closes the terminate dialog when it is open.
    void CloseTerminateDialog();
    // The terminate question while it is open (for tests), else null.
    HWND TerminateDialog() const;

private:
    void CmCancel9998();
    void CmEscape();
    RoadState& state_;
    HFONT statusFont_;
    HWND owner_;
    std::string caption_;
    std::string contact_;
    TermDownLoadDialog* terminate_ = nullptr;
};

// "Update via Line 900", modal: GoAhead() after Continue. `contact` is whom
// the notice tells the user to call (SupportContact).
class Line900Dialog : public RoadDialog {
public:
    explicit Line900Dialog(owl::Window* parent, std::string contact = SupportContact(std::string()));
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    bool GoAhead() const { return goAhead_; }

private:
    void CmContinue();
    void CmCancelNotice();
    std::string contact_;
    bool goAhead_ = false;
};

// "Update via Compuserve", modal: the package path; Done() after
// "Download completed successfully".
class CompuserveDialog : public RoadDialog {
public:
    CompuserveDialog(owl::Window* parent, std::string& path);
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    bool Done() const { return done_; }

private:
    void CmDone();
    void CmFailed();
    std::string& path_;
    bool done_ = false;
};

// "Modem Setup", modal: [MODEM] PreDial and ComPort of "AV.INI". Enter
// is OK: what was typed is kept and written.
class ModemSetupDialog : public RoadDialog {
public:
    ModemSetupDialog(owl::Window* parent, std::string avIni);
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void TakeControls();
    void CmOkButton();
    void CmCancelButton();
    void CmEnter();
    std::string avIni_;
    int port_ = -1;  // ComPort - 1: -1 automatic, 0..3 COM1..COM4
    std::string preDial_;
};

// "Download Completed Successfully", modal: the release of the engine that
// came with the update; ends with 1602 (restart) or 1601. `engine` is that
// engine's path ("SCANENG._DW" of the pay line, "SCANENG.DLL" put in place
// by a package); empty when the update brought no engine, and then the
// dialog has no release line.
class TBootDialog : public RoadDialog {
public:
    // `verify` is the publisher check (empty: PublisherCheck).
    TBootDialog(owl::Window* parent, std::string engine, int versionOffset, ProgramCheck verify = nullptr);
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // The release text of a downloaded engine library: "%.2d.%.2d", or
    // "00.00" when it fails the publisher check or cannot be bound.
    static std::string DownloadedRelease(const std::string& path, int versionOffset,
                                         const ProgramCheck& verify = PublisherCheck());

private:
    void CmBoot();
    void CmExit();
    std::string engine_;
    int versionOffset_;
    ProgramCheck verify_;
};

}  // namespace updater
