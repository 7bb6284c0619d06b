#include "update_app.h"


#include "resource.h"
#include "resource_strings.h"
#include "updater_text.h"

namespace updater {

namespace {
constexpr int kEngineFailedExit = 1;
}  // namespace

TUpdateFrame::TUpdateFrame(const char* title, UpdateDlg* client)
    : owl::FrameWindow(nullptr, title, client, true), client_(client) {
    ModifyStyle(WS_MAXIMIZEBOX | WS_THICKFRAME, 0);
    SetIconResource(1);
}

const char* TUpdateFrame::GetClassName() { return "zOrVUpdatesClassName"; }

void TUpdateFrame::SetupWindow() {
    owl::FrameWindow::SetupWindow();
    if (client_) client_->PlaceFrame();
}

bool TUpdateFrame::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_ACTIVATE, &TUpdateFrame::EvActivate>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::FrameWindow::HandleMessage(m, result);
}

void TUpdateFrame::EvActivate(UINT state, bool, HWND) {
    HWND client = client_ ? client_->GetHandle() : nullptr;
    if (state == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (client && focus && ::IsChild(client, focus)) lastFocus_ = focus;
        DefaultProcessing();
        return;
    }
    DefaultProcessing();  // the focus to the frame, and from it to the client
    if (client && lastFocus_ && ::IsChild(client, lastFocus_) && ::IsWindowEnabled(lastFocus_) &&
        ::IsWindowVisible(lastFocus_))
        ::SetFocus(lastFocus_);
}

bool TUpdateFrame::CanClose() {
    if (client_ && client_->RoadRunning()) return false;
    return owl::FrameWindow::CanClose();
}

UpdateApp::UpdateApp(const UpdaterStart& start, UrlLauncher& launcher, PortOpener& ports)
    : owl::Application("FETCHUPD"), start_(start), launcher_(launcher), ports_(ports) {}

void UpdateApp::InitMainWindow() {
    HINSTANCE module = GetModuleHandleA(nullptr);
    edition_ = IsEditionText(av::LoadResourceString(module, IDS_EDITION));
    auto* dialog = new UpdateDlg(nullptr, start_, launcher_, ports_);
    if (dialog->EngineFailed()) {
        MessageBoxA(nullptr, "Unable to load DLL", dialog->ErrorCaption().c_str(), MB_OK);
        delete dialog;
        engineFailed_ = true;
        return;
    }
    auto* frame = new TUpdateFrame("", dialog);
    SetMainWindow(frame);
}

int UpdateApp::Run() {
    InitMainWindow();
    if (engineFailed_) return kEngineFailedExit;
    return owl::Application::Run();
}

}  // namespace updater
