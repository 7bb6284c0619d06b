#include "tovo_window.h"

#include "installation_settings.h"
#include "options_record.h"
#include "profile.h"
#include "resource.h"
#include "tovo_app.h"
#include "tovo_mdi_client.h"

namespace av {

namespace {

// The frame opens at this share of the screen's size.
constexpr double kInitialScreenShare = 0.8;
constexpr size_t kFileNameSize = 512;

}  // namespace

TovoWindow::TovoWindow(TovoApp& app, TovoMDIClient* client)
    : owl::DecoratedMDIFrame("", IDM_MAIN, client), app_(app) {
    ModifyStyle(WS_CHILD, WS_VISIBLE | WS_OVERLAPPEDWINDOW);
    Attr().w = int(kInitialScreenShare * GetSystemMetrics(SM_CXSCREEN));
    Attr().h = int(kInitialScreenShare * GetSystemMetrics(SM_CYSCREEN));
    char options[kFileNameSize], scanList[kFileNameSize], help[kFileNameSize];
    MakeDefaultFileNames(app.GetProgramPath(), options, scanList, help, kFileNameSize);
    helpFile_ = help;
}

void TovoWindow::SetupWindow() {
    owl::DecoratedMDIFrame::SetupWindow();
    RECT r = GetWindowRect();
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    SetWindowPos(GetHandle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    app_.SetBusy(true);
    PostMessage(kStartupMessage);
}

bool TovoWindow::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<kStartupMessage, &TovoWindow::EvStartup>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::DecoratedMDIFrame::HandleMessage(m, result);
}

LRESULT TovoWindow::EvStartup(WPARAM, LPARAM) {
    Win32Profile avIni(app_.GetSettingsFile());
    ProductSettings product;
    ReadProductSettings(avIni, product);
    productTitle_ = product.title;
    if (const char* suffix = app_.GetString(IDS_TITLE_SUFFIX)) productTitle_ += suffix;
    SetCaption(productTitle_.c_str());
    app_.SetShortName(product.shortName);
    versionOffset_ = product.versionOffset;
    app_.SetBusy(false);
    startupDone_ = true;
    return 0;
}

}  // namespace av
