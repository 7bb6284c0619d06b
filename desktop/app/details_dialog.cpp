/*
 * Splits one tab-separated result line into object, virus and action while the dialog is
 * constructed, and copies the three texts into the controls once the window exists. The
 * constructor uses the engine handle to look the virus up, and the same handle goes along when
 * more information is asked for. An empty virus text skips that request, both by the disabled
 * button and by the handler's own test.
 */
#include "details_dialog.h"

#include "more_information.h"
#include "resource.h"
#include "tovo_app.h"

namespace av {

namespace {

constexpr int kCentreDy = 25;
constexpr AvU16 kAnyKind = 0xFFFF;

// Strips blanks only, so tabs stay. Text of nothing but blanks must return early, because substr
// throws when its start is npos.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

DetailsDialog::DetailsDialog(owl::Window* parent, const std::string& line, AvBuffer* handle)
    : TovoDialog(parent, IDD_DETAILS), handle_(handle) {
    // For "A.EXE \tVir\tCleaned" the tabs are at 6 and 10, so the virus is the 3 characters from
    // 7. Without a tab the whole line is the object; without a second one the virus takes the
    // rest.
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    object_ = Trimmed(line.substr(0, tab1));
    if (tab1 != std::string::npos) virus_ = Trimmed(line.substr(tab1 + 1, tab2 == std::string::npos ? tab2 : tab2 - tab1 - 1));
    // The action is kept as it stands, blanks and further tabs included.
    if (tab2 != std::string::npos) action_ = line.substr(tab2 + 1);
    // The virus list is positioned at the virus for "More information".
    TovoApp* app = TovoApp::Current();
    if (app && handle_ && app->Engine()._DllAvFindFirstVirusName) {
        AvU16 exact = 0, index = 0, count = 0;
        app->Engine()._DllAvFindFirstVirusName(handle_, virus_.c_str(), &exact, &index, &count, kAnyKind);
    }
}

bool DetailsDialog::EvInitDialog(HWND focus) {
    const bool result = TovoDialog::EvInitDialog(focus);
    SetDlgItemText(IDC_DETAILS_OBJECT, object_.c_str());
    SetDlgItemText(IDC_DETAILS_VIRUS, virus_.c_str());
    SetDlgItemText(IDC_DETAILS_ACTION, action_.c_str());
    // An object that could not be scanned names no virus to tell about.
    if (HWND more = GetDlgItem(IDC_MORE_INFO)) ::EnableWindow(more, !virus_.empty());
    if (ZorvApplication* app = GetZorvApp()) app->CenterWindow(GetHandle(), kCentreDy);
    return result;
}

void DetailsDialog::CmMoreInformation() {
    if (!virus_.empty()) ShowMoreInformation(this, handle_, virus_.c_str());
}

bool DetailsDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &DetailsDialog::CmOk>(),
        owl::Command<IDC_MORE_INFO, &DetailsDialog::CmMoreInformation>(),
    };
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

}  // namespace av
