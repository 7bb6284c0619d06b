/*
 * Counts the open MDI children from their create and destroy messages and bases the limit for new
 * ones on that count. It also passes hints from the dialogs to the frame's status bar and opens a
 * scan window after a complete Close All. The frame is looked up through the application at each
 * call, since either may be absent.
 */
#include "tovo_mdi_client.h"

#include <cstdio>

#include "resource.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "zorv_dialog.h"
#include "zorv_message_box.h"

namespace av {

namespace {
constexpr int kMostOpenForNew = 10;
constexpr int kHintSize = 256;
}  // namespace

// This only answers the question and reports a refusal. EvMDICreate does not enforce the limit, so
// a caller must ask before it creates a child.
bool TovoMDIClient::CanCreateChild() {
    if (childCount_ <= kMostOpenForNew) return true;
    TovoApp* app = TovoApp::Current();
    if (!app) return false;
    const char* format = app->GetString(IDS_TOO_MANY_CHILDREN);
    char text[kHintSize];
    std::snprintf(text, sizeof text, format ? format : "%d", childCount_);
    const char* caption = app->GetString(IDS_ERROR);
    app->ShowMessageBox(caption ? caption : "", text, kExclamationBox, this, false);
    return false;
}

bool TovoMDIClient::CloseChildren() {
    TovoApp* app = TovoApp::Current();
    TovoWindow* frame = app ? app->GetFrame() : nullptr;
    // Every child goes, the last scan window included: a new one follows.
    if (frame) frame->SetClosingAll(true);
    const bool closed = owl::MDIClient::CloseChildren();
    // The flag is cleared whether or not the children closed, and before CmNewScan, so the new
    // scan window is made outside the closing state.
    if (frame) frame->SetClosingAll(false);
    if (!closed) return false;
    if (frame && !frame->IsExiting()) frame->CmNewScan();
    return true;
}

// Returns 0 only when the string cannot be loaded; a missing status bar still counts as handled.
LRESULT TovoMDIClient::EvStatusHint(WPARAM show, LPARAM id) {
    TovoApp* app = TovoApp::Current();
    TovoWindow* frame = app ? app->GetFrame() : nullptr;
    owl::StatusBar* bar = frame ? frame->GetStatusBar() : nullptr;
    if (!bar || !bar->GetHandle()) return 1;
    if (show) {
        char text[kHintSize];
        if (LoadStringA(app->GetInstance(), UINT(id), text, sizeof text) <= 0) return 0;
        // A repeated hint is not written again. Clearing the bar also empties lastHint_, so the
        // same hint can then be shown anew.
        if (lastHint_ != text) {
            bar->SetHintText(text);
            lastHint_ = text;
        }
    } else {
        app->ClearStatusText();
        lastHint_.clear();
    }
    return 1;
}

bool TovoMDIClient::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_MDICREATE, &TovoMDIClient::EvMDICreate>(),
        owl::On<WM_MDIDESTROY, &TovoMDIClient::EvMDIDestroy>(),
        owl::On<StatusHintMessage, &TovoMDIClient::EvStatusHint>(),
        owl::Command<CM_IGNORED, &TovoMDIClient::CmIgnored>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::MDIClient::HandleMessage(m, result);
}

LRESULT TovoMDIClient::EvMDICreate(WPARAM, LPARAM) {
    // A child that could not be made is not counted.
    LRESULT child = DefaultProcessing();
    if (child) ++childCount_;
    return child;
}

LRESULT TovoMDIClient::EvMDIDestroy(WPARAM, LPARAM) {
    // Lowered before the base processing, so code that runs during the destruction already sees
    // the smaller count.
    --childCount_;
    return DefaultProcessing();
}

}  // namespace av
