// TPagesDlg: the Options page, saving and applying options, and the
// desktop and Startup shortcut buttons.
#include "numbers.h"
#include "pages_dlg.h"
#include "shortcut_name.h"
#include "write_notices.h"

namespace av::sched {

namespace {

constexpr const char* kDataFilter = "Data files (*.INI)|*.INI|All files (*.*)|*.*";
constexpr const char* kLogFilter = "Log files (*.LOG)|*.LOG|All files (*.*)|*.*";
// The same length as the limit given to the alarm edit field below.
constexpr size_t kAlarmFieldRead = 4;
// Bytes of INSTALL.CTL and INSTALL.LOG looked at.
constexpr size_t kInstallFileRead = kInstallFileMax;

}  // namespace

// Only creates the controls and their hints; the values come later from OptionsToControls. It must
// run before any method here that looks up a control by id.
void TPagesDlg::MakeOptionsPage() {
    HWND page = mainPage_.Page(kOptionsPage);
    using vcl::Bounds;
    vcl::MakeGroupBox(page, "Date mode", Bounds{10, 10, 200, 56});
    // The order of the items matters here and in the time list: dateType and timeType are used
    // directly as list indices.
    HWND date = vcl::MakeComboList(page, kOptDateType, Bounds{20, 32, 170, 100}, {"DD/MM/YYYY", "MM/DD/YYYY"});
    vcl::MakeGroupBox(page, "Time mode", Bounds{220, 10, 200, 56});
    HWND time = vcl::MakeComboList(page, kOptTimeType, Bounds{230, 32, 170, 100}, {"12 hour (am/pm)", "24 hour"});
    vcl::MakeGroupBox(page, "Confirmation", Bounds{430, 10, 220, 56});
    HWND ask = vcl::MakeCheckBox(page, kCheckBoxAsk, "Ask before deleting jobs", Bounds{440, 32, 200, 20});
    HWND hints = vcl::MakeCheckBox(page, kCheckBoxHints, "Show tools tips", Bounds{10, 76, 200, 20});
    HWND quiet =
        vcl::MakeCheckBox(page, kCheckBoxDisableMessages, "Disable Windows messages", Bounds{220, 76, 200, 20});
    HWND writeLog = vcl::MakeCheckBox(page, kCheckBoxWriteLog, "Write to log file", Bounds{430, 76, 200, 20});
    vcl::MakeGroupBox(page, "Parameters file name", Bounds{10, 104, 320, 56});
    HWND data = vcl::MakeEdit(page, kEditData, Bounds{20, 126, 250, 22}, kFileNameMax);
    HWND dataButton = vcl::MakeButton(page, kSpeedButtonDir, "...", Bounds{278, 125, 40, 24});
    groupLogName_ = vcl::MakeGroupBox(page, "Log file name", Bounds{340, 104, 310, 56});
    HWND log = vcl::MakeEdit(page, kEditLog, Bounds{350, 126, 240, 22}, kFileNameMax);
    HWND logButton = vcl::MakeButton(page, kSpeedButtonLog, "...", Bounds{598, 125, 40, 24});
    vcl::MakeGroupBox(page, "Length of alarm", Bounds{10, 168, 150, 56});
    HWND alarm = vcl::MakeEdit(page, kEditAlarm, Bounds{20, 190, 60, 22}, 4);
    vcl::MakeUpDown(page, kUpDownAlarm, alarm, 0, 1001);
    AllowNumbersOnly(alarm);
    HWND clear = vcl::MakeButton(page, kSpeedButtonClear, "Clear Log file", Bounds{170, 188, 110, 26});
    HWND desktop = vcl::MakeButton(page, kSpeedButtonDesktop, "Add in Desktop", Bounds{290, 188, 170, 26});
    HWND startup = vcl::MakeButton(page, kSpeedButtonStartup, "Add in Startup", Bounds{470, 188, 170, 26});
    HWND undo = vcl::MakeButton(page, kUndoOptBut, "&Undo", Bounds{450, 270, 90, 28});
    HWND save = vcl::MakeButton(page, kSaveOptBut, "&Save", Bounds{550, 270, 90, 28});

    optionHints_.Add(date, "Specify the conventional date format of your country");
    optionHints_.Add(time, "Specify the conventional time format of your country");
    optionHints_.Add(ask, "Specify if you wish to\nconfirm each time you delete a job");
    optionHints_.Add(hints, "Specify if you wish to see the message\nbox under Tools as you see now");
    optionHints_.Add(quiet, "Specify if you wish to disable all messages\nwhile the program is running");
    optionHints_.Add(writeLog, "Specify if you want a log file");
    optionHints_.Add(data, "Specify the file name you wish to use");
    optionHints_.Add(dataButton, "Push this button to choose \na data file name from a list");
    optionHints_.Add(log, "Specify the log file name you wish to use");
    optionHints_.Add(alarm, "Specify the length of alarm");
    optionHints_.Add(clear, "Push this button to clear the LOG file");
    optionHints_.Add(undo, "Push this button to restore the fields");
    optionHints_.Add(save, "Push this button to save the changes made");
    optionHints_.Add(desktop, "Button to install or remove this program in Desktop");
    optionHints_.Add(startup, "Button to install or remove this program in Startup group");
    // This one is shown whatever the option says.
    alwaysHints_.Add(logButton, "Browser for data file");
}

// Fills the page from options_, at start-up, whenever the page is opened and on Undo. Edits that
// were not saved are overwritten.
void TPagesDlg::OptionsToControls() {
    vcl::SetComboIndex(Control(kOptDateType), options_.dateType);
    vcl::SetComboIndex(Control(kOptTimeType), options_.timeType);
    vcl::SetChecked(Control(kCheckBoxAsk), options_.askDelete);
    vcl::SetChecked(Control(kCheckBoxHints), options_.showHints);
    vcl::SetChecked(Control(kCheckBoxDisableMessages), options_.disableMessages);
    vcl::SetChecked(Control(kCheckBoxWriteLog), options_.writeLog);
    vcl::SetText(Control(kEditData), options_.dataFileName);
    vcl::SetText(Control(kEditLog), options_.logFileName);
    // The log file name can be edited only while logging is on; OptionsCommand does the same when
    // the box is clicked.
    for (HWND w : {groupLogName_, Control(kEditLog), Control(kSpeedButtonLog)}) vcl::SetEnabled(w, options_.writeLog);
    vcl::SetText(Control(kEditAlarm), std::to_string(options_.alarm));
    // These captions are not options: they show whether the shortcut files exist now, and
    // ShortcutButtonClick reads them to choose its action.
    vcl::SetText(Control(kSpeedButtonDesktop), ShortcutCaption(true));
    vcl::SetText(Control(kSpeedButtonStartup), ShortcutCaption(false));
}

// Builds a separate record and leaves options_ alone, so CanLeavePage can compare the two to find
// unsaved changes.
SchedulerOptions TPagesDlg::ControlsToOptions() const {
    SchedulerOptions o;
    // Any index other than month first, such as -1 for no selection, gives day first. The time
    // mode falls back to 24 hours in the same way.
    o.dateType = vcl::ComboIndex(Control(kOptDateType)) == kMonthFirst ? kMonthFirst : kDayFirst;
    o.timeType = vcl::ComboIndex(Control(kOptTimeType)) == kTwelveHour ? kTwelveHour : kTwentyFourHour;
    o.askDelete = vcl::IsChecked(Control(kCheckBoxAsk));
    o.showHints = vcl::IsChecked(Control(kCheckBoxHints));
    o.disableMessages = vcl::IsChecked(Control(kCheckBoxDisableMessages));
    o.writeLog = vcl::IsChecked(Control(kCheckBoxWriteLog));
    o.dataFileName = vcl::GetText(Control(kEditData)).substr(0, kFileNameMax);
    o.logFileName = vcl::GetText(Control(kEditLog)).substr(0, kFileNameMax);
    // Only the first four characters count: "12345" is cut to "1234" before it is converted.
    o.alarm = ClampToInt(LeadingNumber(vcl::GetText(Control(kEditAlarm)).substr(0, kAlarmFieldRead)));
    return o;
}

// Returns false when the options are refused or cannot be written. CanLeavePage passes that on,
// which keeps the user on the page with the entries intact. options_ changes only after the INI
// file has been written, so a failure leaves the running program on its old settings.
bool TPagesDlg::SaveOptions() {
    SchedulerOptions o = ControlsToOptions();
    if (const char* problem = OptionsProblem(o)) {
        ShowError(problem);
        return false;
    }
    if (!SaveOptionsToIni(*system_.profiles, avIni_.c_str(), o)) {
        ShowError(OptionsSaveFailureText(avIni_).c_str());
        return false;
    }
    // Must be worked out before options_ is overwritten, or the two names would be equal and the
    // new job file would not be loaded.
    const bool reload = o.dataFileName != options_.dataFileName;
    options_ = o;
    ApplyOptions(reload);
    // The earlier current index belonged to the old file's jobs, so the first job of the new file
    // becomes current.
    if (reload && jobs_->Count() > 0) jobs_->SetCurrent(0);
    return true;
}

void TPagesDlg::ApplyHints() {
    editHints_.SetActive(options_.showHints);
    optionHints_.SetActive(options_.showHints);
    buttonHints_.SetActive(options_.showHints);
}

// Reload is true at start-up and when the data file name changed. LoadJobFile formats every row
// with the new options, so the date and time columns need a separate redraw only when the rows
// stay.
void TPagesDlg::ApplyOptions(bool reload) {
    ApplyHints();
    PlaceDateFields();
    vcl::SetVisible(Control(kAmPm), options_.timeType == kTwelveHour);
    if (reload) {
        LoadJobFile();
        return;
    }
    RedrawDateTimeColumns();
}

// Edits on this page stay in the controls until Save. Clearing the log and the two shortcut
// buttons act at once, and Undo does not take them back.
void TPagesDlg::OptionsCommand(int id, int code, HWND control) {
    switch (id) {
    case kCheckBoxWriteLog: {
        // Read from the box itself, because options_ still holds the saved value until Save.
        bool on = vcl::IsChecked(Control(kCheckBoxWriteLog));
        for (HWND w : {groupLogName_, Control(kEditLog), Control(kSpeedButtonLog)}) vcl::SetEnabled(w, on);
        return;
    }
    case kSpeedButtonDir:
    case kSpeedButtonLog: {
        std::string path;
        bool data = id == kSpeedButtonDir;
        if (ChooseFile(data ? kDataFilter : kLogFilter, data ? "Choose a data file" : "Choose a log file", path))
            vcl::SetText(Control(data ? kEditData : kEditLog), path.substr(0, kFileNameMax));
        return;
    }
    case kSpeedButtonClear: {
        // This is the log name in use, from options_, not a new name typed in the field but not
        // yet saved.
        std::string question = "Are you sure you want to erase <" + options_.logFileName + "> log file";
        // Remove is reached only after a Yes, so answering No neither deletes the file nor reports
        // a failure.
        if (AskYesNo(question.c_str()) && !system_.files->Remove(options_.logFileName))
            ShowError(LogClearFailureText(options_.logFileName).c_str());
        return;
    }
    case kUndoOptBut: OptionsToControls(); return;
    case kSaveOptBut: SaveOptions(); return;
    case kSpeedButtonDesktop: ShortcutButtonClick(true); return;
    case kSpeedButtonStartup: ShortcutButtonClick(false); return;
    default: return;
    }
}

// INSTALL.LOG is read only when INSTALL.CTL cannot be. A file that was not read is passed on as
// null, which differs from one that was read and is empty. The call needs its namespace, since the
// plain name would find this member instead.
std::string TPagesDlg::GetShortcutName() {
    std::string ctl, log;
    const bool haveCtl = system_.shell->ReadFile(system_.programDir + "INSTALL.CTL", kInstallFileRead, ctl);
    const bool haveLog = !haveCtl && system_.shell->ReadFile(system_.programDir + "INSTALL.LOG", kInstallFileRead, log);
    return av::sched::GetShortcutName(system_.programPath, haveCtl ? &ctl : nullptr, haveLog ? &log : nullptr);
}

// A folder that cannot be found counts as no shortcut, so the caption offers to add one.
std::string TPagesDlg::ShortcutCaption(bool desktop) {
    std::string folder = system_.shell->ShellFolder(desktop ? "Desktop" : "Startup");
    bool exists = !folder.empty() && system_.shell->FileExists(ShortcutPath(folder, GetShortcutName()));
    if (desktop) return exists ? "Delete from Desktop" : "Add in Desktop";
    return exists ? "Delete from Startup" : "Add in Startup";
}

// The button's caption decides the action, so its texts must stay identical to those in
// ShortcutCaption; any caption but the "Add" one leads to deletion. With "Add in Startup" showing,
// a click creates the link, the caption becomes "Delete from Startup" if the file then exists, and
// the next click deletes it.
void TPagesDlg::ShortcutButtonClick(bool desktop) {
    const std::string name = GetShortcutName();
    const std::string folder = system_.shell->ShellFolder(desktop ? "Desktop" : "Startup");
    HWND button = Control(desktop ? kSpeedButtonDesktop : kSpeedButtonStartup);
    const bool add = vcl::GetText(button) == (desktop ? "Add in Desktop" : "Add in Startup");
    if (!folder.empty()) {
        const std::string link = ShortcutPath(folder, name);
        if (add)
            system_.shell->CreateLink(system_.programPath, name, link);
        else
            system_.shell->DeleteFile(link);
        // Done for Startup only, after adding and deleting alike.
        if (!desktop) {
            const std::string programs = system_.shell->ShellFolder("Programs");
            if (!programs.empty()) system_.shell->TouchDirectory(programs + "\\Dummy group to ReFresh group Programs");
        }
    }
    // The caption says what is there now: a shortcut that could not be made
    // (or deleted) leaves it as it was.
    vcl::SetText(button, ShortcutCaption(desktop));
}

}  // namespace av::sched
