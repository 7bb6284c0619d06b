// New Scan: the scan windows the frame makes, and what they share.
#include <cstdio>

#include "desk_win32.h"
#include "frame_adapters.h"
#include "resource.h"
#include "scanner.h"
#include "tool_bar.h"
#include "tovo_app.h"
#include "tovo_mdi_child.h"
#include "tovo_mdi_client.h"
#include "virus_list.h"
#include "zorv_message_box.h"

namespace av {

namespace {
constexpr int kToolBarHeight = 50;
constexpr size_t kCaptionSize = 256;
constexpr int kVirusListTop = 50;
constexpr int kVirusListBottomGap = 72;
}  // namespace

// The pointers from get() leave ownership with the frame. The engine's origin is shared instead,
// so the engine can stay until the last scan window has let go of it.
desk::ScanWindowDeps TovoWindow::ScanDeps() {
    desk::ScanWindowDeps deps;
    deps.engine = scanEngine_.get();
    deps.origin = origin_;
    deps.files = files_.get();
    deps.strings = strings_.get();
    deps.desktop = &app_;
    deps.manager = &app_.Manager();
    deps.queue = queue_;
    deps.registry = &registry_;
    deps.disk = disk_.get();
    return deps;
}

// There is no origin until InitializeEngine has made one, so without an engine the command does
// nothing.
void TovoWindow::CmNewScan() {
    if (!Alive() || !origin_) return;
    ShowToolBar();
    TovoMDIClient* client = Client();
    if (!client || !client->GetHandle() || !client->CanCreateChild()) return;

    auto* scanner = new Scanner(client, *this);
    // A non-zero value is the string id of the failure. The scanner has not been given to a child
    // window yet, so it is deleted here.
    if (const uint16_t message = scanner->CreateError()) {
        delete scanner;
        const std::string text = Text(message);
        const std::string caption = Text(IDS_ERROR);
        // The engine's failure has no owner; the tree's belongs to the frame.
        app_.ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox,
                            message == desk::kStrNoDuplicate ? nullptr : this, false);
        return;
    }
    const std::string title = Text(IDS_SCANNER);
    auto* child = new TovoMDIChild(*client, title.c_str(), scanner, 0, 0, IDI_SCANNER);
    if (!child->Create()) {
        delete child;
        ShowErrorId(IDS_CANNOT_CREATE_WINDOW, title.c_str());
        return;
    }
    const RECT area = GetClientRect();
    const int top = toolBarShown_ ? kToolBarHeight : 0;
    owl::StatusBar* bar = GetStatusBar();
    const int barHeight = bar && bar->GetHandle() ? bar->GetHeight() : 0;
    // The child fills the space between the bars. A client area 600 high with the tool bar's 50
    // and a status bar of 20 gives 600 - 50 - 20 + 1 = 531.
    child->MoveWindow(area.left, top, area.right - area.left, area.bottom - area.top - top - barHeight + 1, true);
    client->SendMessage(WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->GetHandle()), 0);
    char caption[kCaptionSize];
    std::snprintf(caption, sizeof caption, Text(IDS_SCANNER_NUMBER).c_str(), scanner->GetScanNumber());
    child->SetCaption(caption);
    // With /S or /X every scan window opened here starts at once.
    if ((app_.IsStartScanSwitch() || app_.IsExitAfterScanSwitch()) && scanner->GetHandle()) {
        // Sent rather than posted, so the handler runs before this method returns. The frame may
        // be gone by then, so this must stay the last step and no member may be used after it.
        scanner->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SCAN_NOW, BN_CLICKED), 0);
    }
}

// Keeps a single virus list: while its window exists, the command only brings it to the front.
void TovoWindow::CmVirusList() {
    if (!Alive() || !origin_) return;
    if (virusList_ && ::IsWindow(virusList_)) {
        ::ShowWindow(virusList_, SW_SHOWNORMAL);
        ::BringWindowToTop(virusList_);
        return;
    }
    // A handle left from a closed window is dropped before the new one is made, so a failure below
    // leaves none behind.
    virusList_ = nullptr;
    TovoMDIClient* client = Client();
    if (!client || !client->GetHandle() || !client->CanCreateChild()) return;
    auto* list = new VirusListDialog(client, handle_, origin_);
    const std::string title = Text(IDS_VIRUS_LIST);
    auto* child = new TovoMDIChild(*client, title.c_str(), list, 0, 0, IDI_VIRUS_LIST);
    if (!child->Create()) {
        delete child;
        ShowErrorId(IDS_CANNOT_CREATE_WINDOW, title.c_str());
        return;
    }
    const RECT area = client->GetClientRect();
    const int width = (area.right - area.left) / 2;
    // The list takes the right half: 801 wide gives width 400 at x = 401. With a height of 600 it
    // is 528 high and ends 22 above the bottom.
    child->MoveWindow(area.right - area.left - width, kVirusListTop, width,
                      area.bottom - area.top - kVirusListBottomGap, true);
    client->SendMessage(WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->GetHandle()), 0);
    virusList_ = child->GetHandle();
}

}  // namespace av
