/*
 * Shows the progress, questions and results of the update roads and hands the user's answers back
 * to them. RoadDialog supplies colours, centring and joined texts, and each derived dialog tries
 * its own command table before passing a message down to it. The progress window and its terminate
 * question are modeless and share one RoadState: a button only records a stop request there, which
 * the road has to poll. The modal dialogs answer through their exit code, a flag such as GoAhead()
 * or Done(), or a string owned by the caller.
 */
#include "road_windows.h"

#include <cstdio>

#include "engine_binder.h"
#include "program_signature.h"
#include "resource.h"
#include "resource_strings.h"
#include "service_path.h"
#include "updater_text.h"
#include "zorcc.h"

namespace updater {

namespace {

constexpr COLORREF kRoadBackground = RGB(0xC0, 0xC0, 0xC0);
// Characters without the terminator; buffers need one more.
constexpr int kMaxPreDial = 126;
constexpr int kPortCount = 4;

}  // namespace

RoadDialog::RoadDialog(owl::Window* parent, int resource)
    : owl::Dialog(parent, resource), brush_(CreateSolidBrush(kRoadBackground)) {}

// The brush is handed out on each colour request, so it is kept for the life of the dialog object
// instead of being made per paint.
RoadDialog::~RoadDialog() { DeleteObject(brush_); }

void RoadDialog::SetupWindow() {
    owl::Dialog::SetupWindow();
    _ZorCenterWindow(GetHandle());
}

bool RoadDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::OnCtlColor<&RoadDialog::CtlColor>(),
    };
    // Derived dialogs must end their own HandleMessage here, or their controls lose the grey
    // background.
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

HBRUSH RoadDialog::CtlColor(HDC dc, HWND control, UINT type) {
    // Edit fields and list boxes get no grey brush, and their background mode is left alone.
    if (type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX) return nullptr;
    SetBkMode(dc, TRANSPARENT);
    (void)control;
    return brush_;
}

void RoadDialog::SetJoinedStrings(int id, UINT first, UINT last, const std::string& contact) {
    std::string text;
    // Both ends are included. The pieces are joined without a separator, so spaces between them
    // must be in the resources themselves, and an id that has no string is skipped. The contact is
    // filled in after joining, so the placeholder may stand in any piece.
    for (UINT s = first; s <= last; ++s) {
        if (const char* piece = av::LoadResourceString(GetModule() ? GetModule() : GetModuleHandleA(nullptr), s))
            text += piece;
    }
    SetDlgItemText(id, FillText(text, contact).c_str());
}

// --- the terminate question ---

TermDownLoadDialog::TermDownLoadDialog(owl::Window* parent, RoadState& state, std::string contact)
    : RoadDialog(parent, IDD_TERMINATE), state_(state), contact_(std::move(contact)) {}

void TermDownLoadDialog::SetupWindow() {
    RoadDialog::SetupWindow();
    SetJoinedStrings(IDC_TERM_TEXT, IDS_TERMINATE_FIRST, IDS_TERMINATE_LAST, contact_);
}

void TermDownLoadDialog::Ask() {
    // A second Cancel while the question is open reuses the window and brings it forward again;
    // when it cannot be created, nothing is asked and the transfer simply goes on.
    if (!IsWindow() && !Create()) return;
    // The template is not visible by itself: a question that is never shown
    // would leave a paid call with no way to stop it.
    HWND question = GetHandle();
    ::ShowWindow(question, SW_SHOW);
    SetForegroundWindow(question);
    ::SetFocus(::GetDlgItem(question, IDC_TERM_CONTINUE));
}

bool TermDownLoadDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_TERM_CONTINUE, &TermDownLoadDialog::CmContinue>(),
        owl::Command<IDC_TERM_TERMINATE, &TermDownLoadDialog::CmTerminate>(),
    };
    return owl::Dispatch(*this, table, m, result) || RoadDialog::HandleMessage(m, result);
}

// The window is destroyed but the object stays with the progress window, so Ask can create it
// again at the next Cancel.
void TermDownLoadDialog::CmContinue() { Destroy(IDC_TERM_CONTINUE); }

void TermDownLoadDialog::CmTerminate() {
    // Nothing is torn down here: the road is still running further up the call stack, and it ends
    // itself when it next looks at the request.
    state_.RequestStop();
    Destroy(IDC_TERM_TERMINATE);
}

// --- the progress window ---

ScanMemTovoBarWindow::ScanMemTovoBarWindow(owl::Window* parent, RoadState& state, HFONT statusFont, HWND owner,
                                           std::string caption, std::string contact)
    : RoadDialog(parent, IDD_PROGRESS), state_(state), statusFont_(statusFont), owner_(owner),
      caption_(std::move(caption)), contact_(std::move(contact)) {}

void ScanMemTovoBarWindow::SetupWindow() {
    RoadDialog::SetupWindow();
    SetCaption("");
    if (statusFont_) SendDlgItemMessageA(GetHandle(), IDC_PROGRESS_STATUS, WM_SETFONT, WPARAM(statusFont_), TRUE);
}

bool ScanMemTovoBarWindow::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_CANCEL, &ScanMemTovoBarWindow::CmCancel9998>(),
        owl::Command<IDCANCEL, &ScanMemTovoBarWindow::CmEscape>(),
    };
    return owl::Dispatch(*this, table, m, result) || RoadDialog::HandleMessage(m, result);
}

void ScanMemTovoBarWindow::CmCancel9998() {
    // Before the call is charged there is nothing to lose, so Cancel stops without a question.
    if (!state_.charged) {
        state_.RequestStop();
        return;
    }
    // Charged: ask first; the transfer goes on meanwhile.
    if (!terminate_) terminate_ = new TermDownLoadDialog(this, state_, contact_);
    terminate_->Ask();
}

// Once the call is paid for, Escape asks as Cancel does.
void ScanMemTovoBarWindow::CmEscape() { CmCancel9998(); }

void ScanMemTovoBarWindow::CloseTerminateDialog() {
    // The user may have closed the question already, and then only the object is left.
    if (terminate_ && terminate_->IsWindow()) terminate_->Destroy(0);
}

HWND ScanMemTovoBarWindow::TerminateDialog() const {
    return terminate_ && terminate_->IsWindow() ? terminate_->GetHandle() : nullptr;
}

void ScanMemTovoBarWindow::SetItem(int item, const char* text) {
    // Reports that arrive while no window exists are dropped, so the roads need not check for one.
    if (IsWindow()) SetDlgItemText(item, text);
}

void ScanMemTovoBarWindow::SetBar(int percent) {
    if (IsWindow()) SendDlgItemMessageA(GetHandle(), IDC_PROGRESS_BAR, ZorSetBarPosMessage, WPARAM(percent), 0);
}

// The box belongs to owner_, the window given at construction, not to the progress window.
// BoxIcon::kNone adds no icon flag and leaves a plain OK box.
void ScanMemTovoBarWindow::Box(const char* text, BoxIcon icon) {
    UINT type = MB_OK;
    if (icon == BoxIcon::kExclamation) type |= MB_ICONEXCLAMATION;
    if (icon == BoxIcon::kStop) type |= MB_ICONSTOP;
    ::MessageBoxA(owner_, text, caption_.c_str(), type);
}

void ScanMemTovoBarWindow::Pump() {
    // The road runs on the thread that owns the windows, so clicks on Cancel get through only when
    // messages are pumped. CmCancel9998 can therefore run inside this call, and a caller should
    // look at the stop request after it.
    if (owl::Application* app = GetApplication()) app->PumpWaitingMessages();
}

void ScanMemTovoBarWindow::Status(const char* text) {
    SetItem(kItemStatus, text);
    // Of the package progress reports only this one pumps messages; CurrentFile, Bytes and Percent
    // just change their controls.
    Pump();
}

void ScanMemTovoBarWindow::CurrentFile(const char* text) { SetItem(kItemFile, text); }

void ScanMemTovoBarWindow::Bytes(uint32_t done, uint32_t length, uint32_t total) {
    char text[48];
    // With done 512, length 2048 and total 4096 the two fields read "512/2048" and "4096". Two
    // ten-digit numbers, the slash and the terminator take 22 characters, well within the buffer.
    std::snprintf(text, sizeof text, "%lu/%lu", static_cast<unsigned long>(done), static_cast<unsigned long>(length));
    SetItem(kItemFileBytes, text);
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(total));
    SetItem(kItemTotalBytes, text);
}

void ScanMemTovoBarWindow::Percent(int percent) { SetBar(percent); }

// --- Line 900 notice ---

Line900Dialog::Line900Dialog(owl::Window* parent, std::string contact)
    : RoadDialog(parent, IDD_LINE900), contact_(std::move(contact)) {}

void Line900Dialog::SetupWindow() {
    RoadDialog::SetupWindow();
    SetJoinedStrings(IDC_LINE900_TEXT, IDS_LINE900_FIRST, IDS_LINE900_LAST, contact_);
}

bool Line900Dialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_LINE900_CONTINUE, &Line900Dialog::CmContinue>(),
        owl::Command<IDC_LINE900_CANCEL, &Line900Dialog::CmCancelNotice>(),
    };
    return owl::Dispatch(*this, table, m, result) || RoadDialog::HandleMessage(m, result);
}

void Line900Dialog::CmContinue() {
    // The road reads this flag and not the exit code. It starts false, so a notice closed in any
    // other way counts as a refusal.
    goAhead_ = true;
    EndDialog(IDC_LINE900_CONTINUE);
}

void Line900Dialog::CmCancelNotice() {
    goAhead_ = false;
    EndDialog(IDC_LINE900_CANCEL);
}

// --- the package dialog ---

CompuserveDialog::CompuserveDialog(owl::Window* parent, std::string& path)
    : RoadDialog(parent, IDD_COMPUSERVE), path_(path) {}

void CompuserveDialog::SetupWindow() {
    RoadDialog::SetupWindow();
    // The limit holds for typing only: text set by the program, as in the next step, may be
    // longer, which is why CmDone cuts it again.
    SendDlgItemMessageA(GetHandle(), IDC_SERVICE_PATH, EM_LIMITTEXT, kMaxEditedPackagePath, 0);
    SetDlgItemText(IDC_SERVICE_PATH, path_.c_str());
}

bool CompuserveDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_SERVICE_DONE, &CompuserveDialog::CmDone>(),
        owl::Command<IDC_SERVICE_FAILED, &CompuserveDialog::CmFailed>(),
    };
    return owl::Dispatch(*this, table, m, result) || RoadDialog::HandleMessage(m, result);
}

void CompuserveDialog::CmDone() {
    done_ = true;
    std::string text = GetDlgItemText(IDC_SERVICE_PATH);
    if (text.size() > kMaxEditedPackagePath) text.resize(kMaxEditedPackagePath);
    // path_ is the caller's string. It changes only here, so after "failed" the caller keeps the
    // path it passed in.
    path_ = text;
    EndDialog(IDC_SERVICE_DONE);
}

void CompuserveDialog::CmFailed() { EndDialog(IDC_SERVICE_FAILED); }

// --- modem setup ---

ModemSetupDialog::ModemSetupDialog(owl::Window* parent, std::string avIni)
    : RoadDialog(parent, IDD_MODEM_SETUP), avIni_(std::move(avIni)) {}

void ModemSetupDialog::SetupWindow() {
    RoadDialog::SetupWindow();
    char text[kMaxPreDial + 1];
    GetPrivateProfileStringA("MODEM", "PreDial", "", text, sizeof text, avIni_.c_str());
    preDial_ = text;
    SendDlgItemMessageA(GetHandle(), IDC_PREDIAL, EM_LIMITTEXT, kMaxPreDial, 0);
    SetDlgItemText(IDC_PREDIAL, text);
    // The file counts from 1 and keeps 0 for automatic, while port_ is one lower: ComPort 0 gives
    // -1, ComPort 2 gives 1 (COM2).
    port_ = int(GetPrivateProfileIntA("MODEM", "ComPort", 0, avIni_.c_str())) - 1;
    // The port buttons must have consecutive ids starting at IDC_PORT_AUTO: port_ 1 checks
    // IDC_PORT_AUTO + 2. A value outside the range, such as ComPort 7, checks none.
    if (port_ >= -1 && port_ < kPortCount) ::CheckDlgButton(GetHandle(), IDC_PORT_AUTO + 1 + port_, BST_CHECKED);
}

bool ModemSetupDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK, &ModemSetupDialog::CmOkButton>(),
        owl::Command<IDC_CANCEL, &ModemSetupDialog::CmCancelButton>(),
        owl::Command<IDOK, &ModemSetupDialog::CmEnter>(),
    };
    return owl::Dispatch(*this, table, m, result) || RoadDialog::HandleMessage(m, result);
}

void ModemSetupDialog::TakeControls() {
    // Button 0 is automatic and stores -1, button 3 stores 2. When none is checked, port_ keeps
    // what SetupWindow read, so ComPort 7 survives an OK.
    for (int i = 0; i <= kPortCount; ++i)
        if (::IsDlgButtonChecked(GetHandle(), IDC_PORT_AUTO + i) == BST_CHECKED) port_ = i - 1;
    std::string text = GetDlgItemText(IDC_PREDIAL);
    if (text.size() > size_t(kMaxPreDial)) text.resize(kMaxPreDial);
    preDial_ = text;
}

void ModemSetupDialog::CmOkButton() {
    TakeControls();
    WritePrivateProfileStringA("MODEM", "PreDial", preDial_.c_str(), avIni_.c_str());
    // One digit: a value read from the file that no button shows is written
    // back as it was.
    char digit[16];
    // Back to the file's counting: port_ -1 is written as 0, port_ 1 as 2.
    std::snprintf(digit, sizeof digit, "%d", port_ + 1);
    WritePrivateProfileStringA("MODEM", "ComPort", digit, avIni_.c_str());
    EndDialog(IDC_OK);
}

// Nothing has been written before this point, so the file keeps its old settings.
void ModemSetupDialog::CmCancelButton() { EndDialog(IDC_CANCEL); }

// Enter keeps what was typed, as OK does.
void ModemSetupDialog::CmEnter() { CmOkButton(); }

// --- restart ---

TBootDialog::TBootDialog(owl::Window* parent, std::string engine, int versionOffset, ProgramCheck verify)
    : RoadDialog(parent, IDD_BOOT), engine_(std::move(engine)), versionOffset_(versionOffset),
      verify_(verify ? std::move(verify) : PublisherCheck()) {}

std::string TBootDialog::DownloadedRelease(const std::string& path, int versionOffset, const ProgramCheck& verify) {
    uint16_t word = 0;
    // The check comes before binding because binding loads the library; a file that fails it is
    // not loaded, and none of its functions are called.
    if (verify(path.c_str())) {
        av::EngineBinding engine;
        if (av::BindEngineLibrary(engine, path.c_str())) {
            AvBuffer* handle = nullptr;
            // Success needs both a zero result and a handle. Only then are the versions read and
            // the matching terminate call made.
            if (engine._DllAvInitialize(&handle) == 0 && handle) {
                AvU16 engineVersion = 0, dataVersion = 0, engineDate = 0, dataDate = 0;
                engine._DllAvGetEngineVersions(handle, &engineVersion, &dataVersion, &engineDate, &dataDate);
                word = engineVersion;
                engine._DllAvTerminate(handle);
            }
        }
        // Reached after a failed bind as well. The version has been copied into word by then, so
        // nothing refers to the library any more.
        av::UnloadEngineLibrary(engine);
    }
    // Zero stands for every failure above: a refused file, a failed bind or a failed start.
    return word == 0 ? "00.00" : ReleaseText(word, versionOffset);
}

void TBootDialog::SetupWindow() {
    RoadDialog::SetupWindow();
    if (!engine_.empty()) {
        // The engine is checked, loaded and unloaded again while the dialog is being set up.
        SetDlgItemText(IDC_BOOT_RELEASE, DownloadedRelease(engine_, versionOffset_, verify_).c_str());
        return;
    }
    // The engine did not change: no release to tell.
    SetDlgItemText(IDC_BOOT_RELEASE_TEXT, "The download of the update is complete.");
    ::ShowWindow(GetDlgItem(IDC_BOOT_RELEASE), SW_HIDE);
}

bool TBootDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_BOOT_BOOT, &TBootDialog::CmBoot>(),
        owl::Command<IDC_BOOT_EXIT, &TBootDialog::CmExit>(),
    };
    return owl::Dispatch(*this, table, m, result) || RoadDialog::HandleMessage(m, result);
}

// CommonEnding restarts the system for this exit code only.
void TBootDialog::CmBoot() { EndDialog(IDC_BOOT_BOOT); }

void TBootDialog::CmExit() { EndDialog(IDC_BOOT_EXIT); }

}  // namespace updater
