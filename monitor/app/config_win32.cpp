/*
 * Loads the monitor's settings from the registry, lets the user edit them on a two-page property
 * sheet, and hands the result to both the driver and the registry. The pages share one edited copy
 * of the settings: each keeps its own page state while the user clicks and writes it into the copy
 * in Apply. RunPropertySheet takes that copy over only after the sheet closed with success and a
 * page was applied, then saves it. One pointer to the running sheet keeps a second one from
 * opening.
 */
#include "config_win32.h"

#include "guardmon_program.h"
#include "resource.h"

namespace guardmon {

namespace {

// The sheet while it runs; a second Properties command brings it forward.
owl::PropertySheet* g_openSheet = nullptr;

// Goes through the ids from `first` to `last`, both included, and returns the first checked one,
// or 0 when none is checked.
int CheckedRadio(const owl::Window& page, int first, int last) {
    for (int id = first; id <= last; ++id)
        if (page.IsDlgButtonChecked(id) == BST_CHECKED) return id;
    return 0;
}

// The page is a child of the sheet, so the parent handle is where the change notice must go.
void TellSheetChanged(const owl::Window& page) {
    HWND sheet = GetParent(page.GetHandle());
    if (sheet) PropSheet_Changed(sheet, page.GetHandle());
}

}  // namespace

bool Win32ConfigRegistry::OpenForRead(const std::string& path) {
    // The object holds one key at a time; without this, opening a second path would leak the first
    // handle.
    Close();
    return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key_) == ERROR_SUCCESS;
}

bool Win32ConfigRegistry::CreateForWrite(const std::string& path) {
    Close();
    DWORD disposition = 0;
    // Opens the key if it exists, keeping its values, and creates it otherwise. Both outcomes
    // count as success, so the disposition is not looked at.
    return RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &key_, &disposition) == ERROR_SUCCESS;
}

// Reads at most `maxSize` bytes and trims `data` to the size actually stored: a DWORD read with
// room for 16 leaves 4 bytes. `type` is written only on success, and after a failed query the
// contents of `data` mean nothing.
bool Win32ConfigRegistry::QueryValue(const char* name, uint32_t* type, std::vector<uint8_t>& data, size_t maxSize) {
    if (!key_) return false;
    data.assign(maxSize, 0);
    DWORD size = DWORD(maxSize);
    DWORD valueType = 0;
    if (RegQueryValueExA(key_, name, nullptr, &valueType, data.data(), &size) != ERROR_SUCCESS) return false;
    // With a `maxSize` of 0 the buffer pointer may be null, and the query then succeeds and
    // reports just the needed size. This check turns that case into a failure.
    if (size > maxSize) return false;
    data.resize(size);
    *type = valueType;
    return true;
}

bool Win32ConfigRegistry::SetDword(const char* name, uint32_t value) {
    if (!key_) return false;
    const DWORD v = value;
    return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

void Win32ConfigRegistry::Close() {
    if (key_) RegCloseKey(key_);
    // Cleared so that a repeated Close, including the one in the destructor, does not close the
    // handle twice.
    key_ = nullptr;
}

void ConfigControl::Load(const char* productName) {
    // The path is kept in the object because SaveMonitorConfig later writes to the same key.
    path = mon::ConfigKeyPath(mon::kRegistryRoot, productName);
    Win32ConfigRegistry registry;
    config = mon::ReadMonitorConfig(registry, path);
}

void SendDriverOptions(av::MonitorDriverHandle& driver, const mon::MonitorConfig& config) {
    av::DriverSetOptions(driver, mon::BuildDriverOptions(config.whatFilesToScan));
}

void SaveMonitorConfig(av::MonitorDriverHandle& driver, const ConfigControl& control) {
    // The driver is told first, so the new options reach it even when the registry cannot be
    // written. Only the choice of files to scan is sent; the other settings go to the registry
    // alone.
    SendDriverOptions(driver, control.config);
    Win32ConfigRegistry registry;
    mon::WriteMonitorConfig(registry, control.path, control.config);
}

HandleVirusPage::HandleVirusPage(mon::MonitorConfig& config, const char* title)
    : owl::PropertyPage(IDD_ACTIONS_PAGE, title), config_(config), page_(mon::ActionsPage::FromConfig(config)) {}

bool HandleVirusPage::HandleMessage(const owl::Message& m, LRESULT& result) {
    // One handler serves all five buttons because it reads the state of the whole page again
    // instead of asking which button was clicked.
    static constexpr owl::Response table[] = {
        owl::Command<IDC_BUTTON1, &HandleVirusPage::Clicked>(), owl::Command<IDC_BUTTON2, &HandleVirusPage::Clicked>(),
        owl::Command<IDC_BUTTON3, &HandleVirusPage::Clicked>(), owl::Command<IDC_BUTTON4, &HandleVirusPage::Clicked>(),
        owl::Command<IDC_BUTTON5, &HandleVirusPage::Clicked>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::PropertyPage::HandleMessage(m, result);
}

void HandleVirusPage::SetupWindow() {
    owl::PropertyPage::SetupWindow();
    // A radio id of 0 means no choice is set, and then no button is checked.
    if (page_.radio) CheckDlgButton(page_.radio, BST_CHECKED);
    CheckDlgButton(mon::ActionsPage::kCheckBox, page_.checkFloppy ? BST_CHECKED : BST_UNCHECKED);
}

void HandleVirusPage::Clicked() {
    const int radio = CheckedRadio(*this, mon::ActionsPage::kFirstRadio, mon::ActionsPage::kLastRadio);
    const bool box = IsDlgButtonChecked(mon::ActionsPage::kCheckBox) == BST_CHECKED;
    // The sheet is notified only when Update returns true.
    if (page_.Update(radio, box)) TellSheetChanged(*this);
}

bool HandleVirusPage::Apply() {
    // Until this point the clicks have changed only `page_`; here they reach the settings shared
    // with the other page.
    page_.Apply(config_);
    return true;
}

DetectionPageWindow::DetectionPageWindow(mon::MonitorConfig& config, const char* title)
    : owl::PropertyPage(IDD_DETECTION_PAGE, title), config_(config), page_(mon::DetectionPage::FromConfig(config)) {}

bool DetectionPageWindow::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_BUTTON1, &DetectionPageWindow::Clicked>(),
        owl::Command<IDC_BUTTON2, &DetectionPageWindow::Clicked>(),
        owl::Command<IDC_BUTTON3, &DetectionPageWindow::Clicked>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::PropertyPage::HandleMessage(m, result);
}

void DetectionPageWindow::SetupWindow() {
    owl::PropertyPage::SetupWindow();
    CheckDlgButton(page_.radio, BST_CHECKED);
    CheckDlgButton(mon::DetectionPage::kCheckBox, page_.floppyBoot ? BST_CHECKED : BST_UNCHECKED);
}

void DetectionPageWindow::Clicked() {
    // With two choices, anything other than "all files" counts as program files, so the result is
    // never 0 as it can be from CheckedRadio.
    const int radio = IsDlgButtonChecked(mon::DetectionPage::kAllFiles) == BST_CHECKED
                          ? mon::DetectionPage::kAllFiles
                          : mon::DetectionPage::kProgramFiles;
    const bool box = IsDlgButtonChecked(mon::DetectionPage::kCheckBox) == BST_CHECKED;
    if (page_.Update(radio, box)) TellSheetChanged(*this);
}

bool DetectionPageWindow::Apply() {
    page_.Apply(config_);
    return true;
}

bool RunPropertySheet(owl::Window* owner, av::MonitorDriverHandle& driver, ConfigControl& control) {
    // Reached when the command comes again while Execute below is still running. The handle is
    // tested because the sheet object exists before its window does.
    if (g_openSheet) {
        if (g_openSheet->GetHandle()) SetForegroundWindow(g_openSheet->GetHandle());
        return false;
    }
    MonitorStrings strings;
    const char* t;
    // A string that cannot be loaded becomes empty text, so the sheet still opens. The copies live
    // until the function ends, which keeps the pointers given to the pages and the sheet valid
    // while it runs.
    const std::string caption = (t = strings.Text(IDS_PROPERTIES)) ? t : "";
    const std::string actions = (t = strings.Text(IDS_ACTIONS)) ? t : "";
    const std::string detection = (t = strings.Text(IDS_DETECTION)) ? t : "";

    // Both pages hold a reference to this copy, so it is declared before them, and a cancelled
    // sheet leaves `control` unchanged.
    mon::MonitorConfig edited = control.config;
    HandleVirusPage actionsPage(edited, actions.c_str());
    DetectionPageWindow detectionPage(edited, detection.c_str());
    owl::PropertySheet sheet(owner, caption.c_str());
    sheet.AddFlags(PSH_NOAPPLYNOW);
    sheet.AddPage(actionsPage);
    sheet.AddPage(detectionPage);
    g_openSheet = &sheet;
    const int result = sheet.Execute();
    // The sheet is a local object, so the pointer must be cleared before returning, or the next
    // Properties command would use a dead object.
    g_openSheet = nullptr;
    // A result of 0 (cancelled) or -1 (failed) ends here, and so does OK with neither page
    // applied. Nothing is then sent or saved.
    if (result < 1 || !(actionsPage.WasApplied() || detectionPage.WasApplied())) return false;
    control.config = edited;
    SaveMonitorConfig(driver, control);
    return true;
}

}  // namespace guardmon
