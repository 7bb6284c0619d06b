/*
 * Fills the About box when it opens and answers its two buttons. The texts come from the main
 * window's product settings, the app's options and string table, and the engine behind the handle.
 * Each date is rewritten from the order it was produced in to the order chosen in the options.
 * Commands go through a response table first and fall back to the base dialog.
 */
#include "about_dialog.h"

#include "about_texts.h"
#include "engine_versions.h"
#include "resource.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "zorcc.h"
#include "zorv_about_help_dialog.h"
#include "zorv_message_box.h"

namespace av {

namespace {
constexpr int kLogoImages = 1;
constexpr int kIDateMissing = 0;  // a missing WIN.INI iDate counts as 0
}  // namespace

AboutDialog::AboutDialog(owl::Window* parent, AvBuffer* handle)
    : TovoDialog(parent, IDD_ABOUT, 0), handle_(handle) {}

bool AboutDialog::EvInitDialog(HWND focus) {
    const bool result = TovoDialog::EvInitDialog(focus);
    TovoApp* app = TovoApp::Current();
    TovoWindow* frame = app ? app->GetFrame() : nullptr;
    // Without an app or main window there are no settings to read, so the fields are left as the
    // base class set them up.
    if (!app || !frame) return result;
    const ProductSettings& product = frame->Product();
    const int dateOrder = app->CurrentOptions().dateOrder;

    if (desk::IsAboutTextShown(product.aboutText)) SetDlgItemText(IDC_ABOUT_TEXT, product.aboutText);
    SetDlgItemText(IDC_PROGRAM_VERSION, desk::ProgramVersionText(product.versionOffset).c_str());
    SetDlgItemText(IDC_PROGRAM_DATE, desk::ConvertDateOrder(desk::kProgramDate, kDateDmy, dateOrder).c_str());

    const int iDate = GetProfileIntA("intl", "iDate", kIDateMissing);
    // Zeroed so that without a handle the conversions and field updates below still get valid,
    // empty strings.
    char engineVersion[kVersionTextSize] = {}, dataVersion[kVersionTextSize] = {};
    char engineDate[kVersionTextSize] = {}, dataDate[kVersionTextSize] = {};
    if (handle_) {
        FormatEngineVersions(app->Engine(), handle_, engineVersion, dataVersion, engineDate, dataDate,
                             product.versionOffset, iDate);
    }
    // The engine dates were formatted with iDate, so the same value must give their source order;
    // the program date above starts from kDateDmy instead.
    const int from = desk::DateOrderOfIDate(iDate);
    SetDlgItemText(IDC_ENGINE_VERSION, engineVersion);
    SetDlgItemText(IDC_DATA_VERSION, dataVersion);
    SetDlgItemText(IDC_ENGINE_DATE, desk::ConvertDateOrder(engineDate, from, dateOrder).c_str());
    SetDlgItemText(IDC_DATA_DATE, desk::ConvertDateOrder(dataDate, from, dateOrder).c_str());

    // The message carries a pointer into this local string, so it must be sent, not posted: the
    // string is gone once the method returns.
    const std::string logo = app->GetString(IDS_LOGO_IMAGE);
    ::SendDlgItemMessageA(GetHandle(), IDC_LOGO, ZorSetImageMessage, kLogoImages,
                          reinterpret_cast<LPARAM>(logo.c_str()));
    return result;
}

void AboutDialog::CmCustomerHelp() {
    const RECT box = GetWindowRect();
    ZorvAboutHelpDialog help(this, IDD_CUSTOMER_HELP, box.top);
    if (help.CanOpenText()) {
        help.Execute();
        return;
    }
    if (TovoApp* app = TovoApp::Current()) {
        const std::string caption = app->GetString(IDS_CUSTOMER_HELP);
        const std::string text = app->GetString(IDS_NO_CUSTOMER_TEXT);
        app->ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox, this, false);
    }
}

bool AboutDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &AboutDialog::CmClose>(),
        owl::Command<IDC_HELP_BUTTON, &AboutDialog::CmCustomerHelp>(),
    };
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

}  // namespace av
