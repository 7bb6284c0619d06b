/*
 * Connects a scan core to its windows: it passes the step message and the window's end to the
 * core, and carries out the core's requests for boxes, progress and results. OpenProgressWindow
 * must precede EnterScanning, which activates the window recorded there, and LeaveScanning
 * reverses what EnterScanning did to the scan window. The core pointer doubles as the state: once
 * it is null, step messages are ignored and no results window opens.
 */
#include "tovo_scanner.h"

#include <cstdio>

#include "resource.h"
#include "results_dialog.h"
#include "tovo_app.h"
#include "tovo_mdi_child.h"
#include "tovo_mdi_client.h"
#include "tovo_window.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr size_t kTextSize = 1024;
// The results window and the scan window after a scan: 50 pixels from the
// top, 72 pixels shorter than the client area.
constexpr int kResultsTop = 50;
constexpr int kResultsShorter = 72;

// The size of a dialog template in pixels of `dialog`'s font.
SIZE TemplateSize(HWND dialog, HINSTANCE module, int templateId) {
    SIZE size{0, 0};
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(5));  // RT_DIALOG
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD length = found ? SizeofResource(module, found) : 0;
    if (!bytes) return size;
    // DLGTEMPLATEEX starts with the words 1 and 0xFFFF; its cx and cy lie
    // at bytes 22 and 24, DLGTEMPLATE's at 14 and 16.
    const bool extended = length >= 26 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
    const size_t at = extended ? 22 : 14;
    // The four bytes of cx and cy must lie inside the resource: 18 bytes are needed for the plain
    // template and 26 for the extended one. Anything shorter gives the zero size.
    if (length < at + 4) return size;
    // Each word is put together from its low byte and then its high byte, so 0x2C 0x01 is 300.
    // These are dialog units; MapDialogRect turns them into pixels and needs an existing dialog
    // for its font.
    RECT r{0, 0, short(bytes[at] | (bytes[at + 1] << 8)), short(bytes[at + 2] | (bytes[at + 3] << 8))};
    MapDialogRect(dialog, &r);
    size.cx = r.right;
    size.cy = r.bottom;
    return size;
}

}  // namespace

TovoScanner::TovoScanner(owl::Window* parent, owl::ResId resource, uint32_t helpContext, TovoWindow& frame)
    : TovoDialog(parent, resource, helpContext), frame_(frame) {
    createError_ = desk::ScanWindowCore::Create(frame.ScanDeps(), this, &core_);
    // After a failure the pointer is reset, so the other methods need to test only core_ and not
    // the error as well.
    if (createError_) core_ = nullptr;
    frame_.SetEngineWindow();
}

TovoScanner::~TovoScanner() { EndCore(); }

// The member is cleared before Destroy is called, so the destructor following WM_DESTROY, or a
// call that comes back in during Destroy, finds no core and does not destroy it twice.
void TovoScanner::EndCore() {
    desk::ScanWindowCore* core = core_;
    core_ = nullptr;
    progress_.Detach();
    if (core) core->Destroy();
}

owl::MDIChild* TovoScanner::OwnChild() const { return dynamic_cast<owl::MDIChild*>(GetParentObject()); }

HWND TovoScanner::ProgressWindow() const {
    return progressWindow_ && ::IsWindow(progressWindow_) ? progressWindow_ : nullptr;
}

void TovoScanner::EvScanStepMessage() {
    if (core_) core_->EvScanStep();
}

void TovoScanner::EvDestroy() {
    // The core ends before the default processing, while this window's handle still exists.
    EndCore();
    DefaultProcessing();
}

// The MDI child is closed rather than this dialog, because the dialog is its client window and
// goes with it.
void TovoScanner::CloseOwnChild(int retVal) {
    if (owl::MDIChild* child = OwnChild(); child && child->GetHandle()) {
        child->CloseWindow(retVal);
    }
}

void TovoScanner::CmCloseButton() { CloseOwnChild(IDCANCEL); }

bool TovoScanner::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<kScanStepMessage, &TovoScanner::EvScanStepMessage>(),
        owl::On<WM_DESTROY, &TovoScanner::EvDestroy>(),
        owl::Command<IDC_CLOSE_BUTTON, &TovoScanner::CmCloseButton>(),
    };
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

// --- desk::ScanWindowUi ---

void TovoScanner::ShowError(uint16_t id, const std::string& argument, bool beep) {
    ZorvApplication* app = GetZorvApp();
    if (!app) return;
    const std::string format = frame_.Strings().Load(id);
    char text[kTextSize];
    std::snprintf(text, sizeof text, format.c_str(), argument.c_str());
    const std::string caption = frame_.Strings().Load(IDS_ERROR);
    owl::Window* owner = GetHandle() ? static_cast<owl::Window*>(this) : &frame_;
    app->ShowMessageBox(caption.c_str(), text, kExclamationBox, owner, beep);
}

void TovoScanner::CloseSelf() { CloseOwnChild(IDCANCEL); }

bool TovoScanner::UseDefaultOptionsChecked() {
    return GetHandle() && IsDlgButtonChecked(IDC_USE_DEFAULT_OPTIONS) == BST_CHECKED;
}

std::string TovoScanner::Title() {
    owl::MDIChild* child = OwnChild();
    return child && child->GetHandle() ? child->GetCaption() : std::string();
}

// Only the value 1 ticks the box; other values clear it. An unknown kind leaves box at 0 and
// changes nothing.
void TovoScanner::ReportDriveKind(int kindBit, int allTicked) {
    int box = 0;
    if (kindBit == desk::kDriveBitRemovable) box = IDC_SELECT_FLOPPIES;
    if (kindBit == desk::kDriveBitFixed) box = IDC_SELECT_HARD_DRIVES;
    if (kindBit == desk::kDriveBitOther) box = IDC_SELECT_NETWORK_DRIVES;
    if (box && GetHandle()) CheckDlgButton(box, allTicked == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// The result points to a member of this object, so the caller must not delete it. On failure null
// is returned and progress_ stays unattached.
desk::ProgressDialog* TovoScanner::OpenProgressWindow(desk::UIBuffer* ui) {
    TovoMDIClient* client = frame_.Client();
    if (!client || !client->GetHandle()) return nullptr;
    auto* dialog = new ScanningDialog(this, IDD_SCANNING, ui);
    const std::string caption = frame_.Strings().Load(IDS_SCANNER_SCANNING);
    auto* child = new TovoMDIChild(*client, caption.c_str(), dialog, 0, 0, IDI_SCANNER);
    // The child can exist although its dialog failed, so both are checked. A child with a window
    // must go through Destroy; one without is deleted directly.
    if (!child->Create() || !dialog->GetHandle()) {
        if (child->GetHandle()) {
            child->Destroy();  // deleted once its window is gone
        } else {
            delete child;
        }
        return nullptr;
    }
    // The child holds exactly the dialog, centred in the client area.
    const SIZE inside = TemplateSize(dialog->GetHandle(), GetModule(), IDD_SCANNING);
    // The rectangle starts as the dialog's inner size and grows outward, so its left and top
    // become negative. With 4 pixel borders an inner width of 300 gives -4 to 304, hence a width
    // of 308.
    RECT outer{0, 0, inside.cx, inside.cy};
    AdjustWindowRectEx(&outer, DWORD(GetWindowLongPtrA(child->GetHandle(), GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrA(child->GetHandle(), GWL_EXSTYLE)));
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    // Equal minimum and maximum fix the size. They must be set before MoveWindow, since without a
    // maximum EvGetMinMaxInfo would demand the whole client width.
    child->SetMinWidth(width).SetMinHeight(height).SetMaxWidth(width).SetMaxHeight(height);
    const RECT area = client->GetClientRect();
    child->MoveWindow(area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2,
                      width, height, true);
    progressWindow_ = child->GetHandle();
    progress_.Attach(dialog->GetHandle());
    return &progress_;
}

// The scan window is hidden and not closed, so its core lives on during the scan. Its controls
// stay disabled until LeaveScanning.
void TovoScanner::EnterScanning() {
    owl::MDIChild* own = OwnChild();
    if (own && own->GetHandle()) {
        own->Show(SW_HIDE);
        EnableControls(false);
        ClearHint();  // Scan Now's hint goes with the hidden window
        own->SetCaption(frame_.Strings().Load(IDS_SCANNER_NOT_ACTIVE).c_str());
    }
    if (HWND progress = ProgressWindow()) {
        if (TovoMDIClient* client = frame_.Client()) {
            client->SendMessage(WM_MDIACTIVATE, reinterpret_cast<WPARAM>(progress), 0);
        }
        ::SetFocus(progress);
    }
}

void TovoScanner::CloseProgressWindow() {
    HWND progress = ProgressWindow();
    // The handle is forgotten before the window is closed, so a call arriving during the close
    // finds no progress window.
    progressWindow_ = nullptr;
    progress_.Detach();
    // While the frame goes, its windows go with it.
    if (!progress || frame_.IsDestroying()) return;
    if (owl::Window* child = owl::Window::FromHandle(progress)) child->CloseWindow(0);
}

void TovoScanner::LeaveScanning(int scanNumber) {
    owl::MDIChild* own = OwnChild();
    // A scan can end because its window or the frame is going; there is then nothing to bring
    // back.
    if (!own || !own->GetHandle() || frame_.IsDestroying()) return;
    EnableControls(true);
    char caption[kTextSize];
    std::snprintf(caption, sizeof caption, frame_.Strings().Load(IDS_SCANNER_NUMBER).c_str(), scanNumber);
    own->SetCaption(caption);
    own->Show(SW_SHOW);
    if (TovoMDIClient* client = frame_.Client()) {
        client->SendMessage(WM_MDIACTIVATE, reinterpret_cast<WPARAM>(own->GetHandle()), 0);
    }
    ::SetFocus(own->GetHandle());
}

// Returns false when nothing was opened. The core is required because the results dialog is built
// on a reference to it.
bool TovoScanner::OpenResultsWindow() {
    TovoMDIClient* client = frame_.Client();
    owl::MDIChild* own = OwnChild();
    if (!client || !client->GetHandle() || !own || !core_ || frame_.IsDestroying()) return false;
    auto* results = new ResultsDialog(own, frame_, *core_, own->GetHandle());
    const std::string caption = frame_.Strings().Load(IDS_SCAN_RESULTS);
    auto* child = new TovoMDIChild(*client, caption.c_str(), results, 0, 0, IDI_RESULTS);
    if (!child->Create()) {
        if (child->GetHandle()) {
            child->Destroy();
        } else {
            delete child;
        }
        resultsWindow_ = nullptr;
        return false;
    }
    const RECT area = frame_.GetClientRect();
    const int width = area.right - area.left;
    // A frame client area 600 pixels high gives 528, so the windows span 50 to 578. Both get the
    // same rectangle, and the activation below brings the results to the front.
    const int height = area.bottom - area.top - kResultsShorter;
    own->MoveWindow(area.left, kResultsTop, width, height, true);
    child->MoveWindow(area.left, kResultsTop, width, height, true);
    char title[kTextSize];
    // Both captions are read before the child's is replaced. The scan window's caption must
    // already be restored by LeaveScanning, or the title would carry the one set by EnterScanning.
    std::snprintf(title, sizeof title, frame_.Strings().Load(IDS_RESULTS_OF).c_str(), child->GetCaption().c_str(),
                  own->GetCaption().c_str());
    child->SetCaption(title);
    client->SendMessage(WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->GetHandle()), 0);
    resultsWindow_ = child->GetHandle();
    return true;
}

}  // namespace av
