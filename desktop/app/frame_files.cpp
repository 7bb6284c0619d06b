// The frame's file commands: options files and scan lists, and the file
// dialogs they use.
#include <cstdio>
#include <cstring>

#include "file_wrappers.h"
#include "options_files.h"
#include "options_window.h"
#include "resource.h"
#include "scanner.h"
#include "tovo_app.h"
#include "tovo_mdi_client.h"
#include "tovo_window.h"
#include "zorv_dialog.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr size_t kFilterSize = 256;

// The extension is put in twice: "OPT" gives "Options Files (*.OPT)|*.OPT|All Files (*.*)|*.*|".
// The comparison is case-sensitive, so "opt" would get the general label. snprintf cuts a result
// that is too long but still ends it with a zero.
std::string Filter(const char* extension) {
    const char* format = "Files (*.%s)|*.%s|All Files (*.*)|*.*|";
    if (std::strcmp(extension, "OPT") == 0) format = "Options Files (*.%s)|*.%s|All Files (*.*)|*.*|";
    if (std::strcmp(extension, "SCL") == 0) format = "Scanner List Files (*.%s)|*.%s|All Files (*.*)|*.*|";
    char filter[kFilterSize];
    std::snprintf(filter, sizeof filter, format, extension, extension);
    return filter;
}

// A directory has attributes too, so its name also counts as existing.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// The path is emptied first and filled only on success, so after false it is empty whatever it
// held before.
bool TovoWindow::AskOpenFileName(std::string& path, const char* title, const char* extension) {
    path.clear();
    const std::string filter = Filter(extension);
    owl::FileDialogRequest request;
    request.filter = filter.c_str();
    request.defaultExtension = extension;
    request.title = title;
    request.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    std::string chosen;
    {
        // The scope covers the file dialog alone and has ended before an error box is shown.
        ZorvApplication::ModalScope modal;
        if (!owl::AskOpenFileName(GetHandle(), request, chosen)) return false;
    }
    // OFN_FILEMUSTEXIST already makes the dialog insist on an existing file; this test catches one
    // that is gone by the time the dialog has returned.
    if (!FileExists(chosen)) {
        ShowErrorId(IDS_CANNOT_OPEN_FILE);
        return false;
    }
    path = chosen;
    return true;
}

// The overwrite question is asked here, after the file dialog has closed, since the flags do not
// request the dialog's own prompt. A refusal ends the command with an empty path; the file dialog
// is not shown again.
bool TovoWindow::AskSaveFileName(std::string& path, const char* title, const char* extension) {
    path.clear();
    const std::string filter = Filter(extension);
    owl::FileDialogRequest request;
    request.filter = filter.c_str();
    request.defaultExtension = extension;
    request.title = title;
    request.flags = OFN_EXPLORER | OFN_HIDEREADONLY;
    std::string chosen;
    {
        ZorvApplication::ModalScope modal;
        if (!owl::AskSaveFileName(GetHandle(), request, chosen)) return false;
    }
    // Only Yes overwrites.
    if (FileExists(chosen) && AskQuestion(Text(IDS_OVERWRITE_QUESTION).c_str()) != kBoxYes) return false;
    path = chosen;
    return true;
}

namespace {

// The name the options window gives each setting of the range check.
UINT SettingName(OptionsSetting setting) {
    switch (setting) {
    case OptionsSetting::kVirusAction: return IDS_SETTING_VIRUS_ACTION;
    case OptionsSetting::kCannotHandleAction: return IDS_SETTING_CANNOT_HANDLE;
    case OptionsSetting::kSamples: return IDS_SETTING_SAMPLES;
    case OptionsSetting::kScanningMode: return IDS_SETTING_SCANNING_MODE;
    case OptionsSetting::kFilesToScan: return IDS_SETTING_FILES_TO_SCAN;
    case OptionsSetting::kReportNameMode: return IDS_SETTING_REPORT_NAME;
    case OptionsSetting::kExistingReport: return IDS_SETTING_EXISTING_REPORT;
    case OptionsSetting::kHeuristic: return IDS_SETTING_HEURISTIC;
    case OptionsSetting::kDateOrder: return IDS_SETTING_DATE_ORDER;
    case OptionsSetting::kTimeFormat: return IDS_SETTING_TIME_FORMAT;
    case OptionsSetting::kMonthCount: return IDS_SETTING_MONTH_COUNT;
    }
    // A value without a case above still gets a name, so the message has no blank line.
    return IDS_SETTING_VIRUS_ACTION;
}

}  // namespace

// Reads into a copy, puts out-of-range settings back to defaults and only then replaces the
// current options. For kCannotOpen nothing has been shown and the caller must report it; for
// kRefused the message has already been given. The engine's flags and the open scan windows are
// not touched here: CmLoadOptions brings them into line afterwards.
TovoWindow::OptionsLoad TovoWindow::LoadOptionsFile(const std::string& path, owl::Window* owner) {
    HANDLE file = OpenFileRead(path.c_str());
    if (file == INVALID_HANDLE_VALUE) return OptionsLoad::kCannotOpen;
    OptionsRecord& current = app_.CurrentOptions();
    OptionsRecord read = current;  // the current options change only when the file is taken
    const OptionsFileStatus status = ReadOptionsFile(file, read);
    CloseFileHandle(file);
    const std::string caption = Text(IDS_ERROR);
    char text[kWorkTextSize];
    if (status != OptionsFileStatus::kOk) {
        if (status == OptionsFileStatus::kBadContents) {
            std::snprintf(text, sizeof text, Text(IDS_OPTIONS_DAMAGED).c_str(), path.c_str());
        } else {
            std::snprintf(text, sizeof text, "%s", Text(IDS_NOT_OPTIONS_FILE).c_str());
        }
        app_.ShowMessageBox(caption.c_str(), text, kExclamationBox, owner, false);
        return OptionsLoad::kRefused;
    }
    // The defaults start as a copy of what was read, so a field that SetDefaultOptions leaves
    // alone keeps the file's value. GetProfileInt gives 100 when the profile has no iDate entry.
    OptionsRecord defaults = read;
    SetDefaultOptions(defaults, app_.GetProgramDirectory(), GetProfileIntA("intl", "iDate", 100));
    OptionsSetting reset[kOptionsSettingCount];
    const size_t resetCount = ResetOutOfRangeOptions(read, defaults, reset);
    current = read;
    // With the exit-after-scan switch the settings are still reset, but no box is shown that would
    // wait for an answer.
    if (resetCount > 0 && !app_.IsExitAfterScanSwitch()) {
        std::string names;
        // The names are joined by line breaks, with none before the first.
        for (size_t i = 0; i < resetCount; ++i) names += (i ? "\n" : "") + Text(SettingName(reset[i]));
        std::snprintf(text, sizeof text, Text(IDS_OPTIONS_RESET).c_str(), path.c_str(), names.c_str());
        app_.ShowMessageBox(caption.c_str(), text, kExclamationBox, owner, false);
    }
    return OptionsLoad::kLoaded;
}

void TovoWindow::CmLoadOptions() {
    std::string path;
    if (!AskOpenFileName(path, Text(IDS_OPEN_OPTIONS).c_str(), "OPT")) return;
    switch (LoadOptionsFile(path, Alive() ? this : nullptr)) {
    case OptionsLoad::kCannotOpen: ShowErrorId(IDS_CANNOT_OPEN_FILE); return;
    case OptionsLoad::kRefused: return;  // nothing changed
    case OptionsLoad::kLoaded: break;
    }
    // The load may have shown a message box, during which the frame can be closed, so it is tested
    // again before the windows are updated.
    if (!Alive()) return;
    // The flag words are rebuilt from the new options before the scan windows are gone through.
    OptionsToAvFlags(app_.CurrentOptions(), app_.CurrentFlags().words);
    ApplyOptionsToScanWindows();
}

void TovoWindow::ApplyOptionsToScanWindows() {
    // A window closed meanwhile leaves the registry, so the walk never
    // reaches it.
    for (desk::ScanWindowCore* core = registry_.First(); core; core = registry_.After(core)) {
        // Windows whose registry flag is not 1 are passed over and keep their masks and list.
        if (registry_.Flag(core) != 1) continue;
        auto* scanner = dynamic_cast<Scanner*>(core->Ui());
        if (scanner && defaultOptions_) scanner->CheckDlgButton(IDC_USE_DEFAULT_OPTIONS, BST_UNCHECKED);
        core->ApplyCurrentMasks();
        core->Tree().GotoFirst();
        if (scanner) scanner->RefreshList();
    }
    // Cleared only after the walk, because the loop tests it for each window to decide whether the
    // check box must be cleared.
    defaultOptions_ = 0;
}

void TovoWindow::CmSaveOptions() {
    std::string path;
    if (!AskSaveFileName(path, Text(IDS_SAVE_OPTIONS).c_str(), "OPT")) return;
    HANDLE file = CreateFileReadWrite(path.c_str());
    if (file == INVALID_HANDLE_VALUE) {
        ShowErrorId(IDS_CANNOT_OPEN_FILE);
        return;
    }
    WriteOptionsFile(file, app_.CurrentOptions());
    CloseFileHandle(file);
}

namespace {

// The scan window of the active MDI child, or none.
Scanner* ActiveScanner(TovoMDIClient* client, std::string& caption) {
    // The caption is filled in for whatever child is active, even one that is not a scan window,
    // and is left unchanged when there is no child. The cast gives null for other kinds of client
    // window.
    owl::MDIChild* child = client ? client->GetActiveMDIChild() : nullptr;
    if (!child) return nullptr;
    caption = child->GetCaption();
    return dynamic_cast<Scanner*>(child->GetClientWindow());
}

}  // namespace

// Loads into the active scan window only; unlike saving, it does not fall back on another one.
void TovoWindow::CmLoadScanList() {
    std::string caption;
    Scanner* scanner = ActiveScanner(Client(), caption);
    if (!scanner) return;
    std::string path;
    if (!AskOpenFileName(path, Text(IDS_OPEN_SCAN_LIST).c_str(), "SCL")) return;
    scanner = ActiveScanner(Client(), caption);  // the dialog ran a loop
    if (!scanner || !scanner->Core()) return;
    // The caption is the one fetched after the dialog. A window whose caption lacks the scanner
    // text is turned down with a beep and no message.
    if (caption.find(Text(IDS_SCANNER)) == std::string::npos) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    // Only a negative result is an error; zero is accepted and the list is refreshed.
    if (scanner->Core()->LoadScanList(path.c_str()) < 0) {
        ShowErrorId(IDS_CANNOT_OPEN_FILE);
        return;
    }
    scanner->RefreshList(true);
}

// Prefers the active scan window and otherwise takes the first usable one in the registry. A
// window is returned only if it has a core, which lets SaveScanWindowList use Core() without
// testing it.
Scanner* TovoWindow::ListScanWindow() {
    std::string caption;
    if (Scanner* active = ActiveScanner(Client(), caption); active && active->Core()) return active;
    // Another child is active (the virus list, a results window): the first
    // open scan window.
    for (desk::ScanWindowCore* core = registry_.First(); core; core = registry_.After(core)) {
        if (auto* scanner = dynamic_cast<Scanner*>(core->Ui()); scanner && scanner->Core() && scanner->GetHandle()) {
            return scanner;
        }
    }
    return nullptr;
}

void TovoWindow::CmSaveScanList() {
    // Which window's list is saved is settled before a name is asked for.
    if (!ListScanWindow()) {
        ShowErrorId(IDS_NO_SCAN_WINDOW);
        return;
    }
    std::string path;
    if (!AskSaveFileName(path, Text(IDS_SAVE_SCAN_LIST).c_str(), "SCL")) return;
    SaveScanWindowList(path, this);
}

// Saves the list of the window that ListScanWindow gives now, which need not be the one found
// before the name was asked for. Failures are shown over the given owner and return false.
bool TovoWindow::SaveScanWindowList(const std::string& path, owl::Window* owner) {
    const std::string caption = Text(IDS_ERROR);
    // Shows the message and returns false, so that each failure is a single return statement.
    auto refuse = [&](UINT id) {
        const std::string text = Text(id);
        app_.ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox, owner, false);
        return false;
    };
    Scanner* scanner = ListScanWindow();  // the file dialog ran a loop
    if (!scanner) return refuse(IDS_NO_SCAN_WINDOW);
    if (scanner->Core()->SaveScanList(path.c_str()) < 0) return refuse(IDS_CANNOT_OPEN_FILE);
    return true;
}

}  // namespace av

namespace av {

// One options window at a time: while the flag is set the command does nothing.
void TovoWindow::CmOptions() {
    if (optionsWindowOpen_ || !Alive()) return;
    auto* options = new Options(this, handle_);
    if (!options->Create()) {
        // Not made: the object is ours to delete (Create's false).
        delete options;
        // Cleared on failure so that a later command can try again.
        optionsWindowOpen_ = false;
        char text[kWorkTextSize];
        std::snprintf(text, sizeof text, Text(IDS_CANNOT_CREATE_WINDOW).c_str(), Text(IDS_OPTIONS).c_str());
        ShowError(text);
    }
}

}  // namespace av
