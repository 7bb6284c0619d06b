// TPagesDlg: the Edit selected job page: its controls, showing a job in
// them and reading it back, the number fields and their arrows, the
// 12-hour display, saving, Undo and dropped files.
#include <windows.h>

#include <commctrl.h>

#include "numbers.h"
#include "pages_dlg.h"
#include "write_notices.h"

namespace av::sched {

namespace {

constexpr int kDateGroupLeft = 220;
constexpr int kDateFieldY = 40;
constexpr int kNumberFieldWidth = 25;
constexpr const char* kProgramFilter =
    "Programs (*.EXE;*.COM;*.BAT;*.LNK)|*.EXE;*.COM;*.BAT;*.LNK|All files(*.*)|*.*";

// Ties an up-down control to its number field. `min` and `max` lie one step outside the values a
// field may hold, as 0 and 32 for the days 1..31 or -1 and 24 for the hours 0..23, so that a step
// past the last value can be told from a valid one. `width` is the digit count handed to
// NormalizeNumberField.
struct ArrowSpec {
    int upDown;
    int field;
    int min;
    int max;
    int width;
};
// MakeEditPage passes the same ranges to MakeUpDown for the controls it makes; a changed range has
// to be changed in both places.
constexpr ArrowSpec kArrows[] = {
    {kUpDownDay, kEditDay, 0, 32, 2},   {kUpDownMon, kEditMon, 0, 13, 2},  {kUpDownYear, kEditYear, 1979, 2101, 4},
    {kUpDownHour, kEditHour, -1, 24, 2}, {kUpDownMin, kEditMin, -1, 60, 2}, {kUpDown1, kEditEvery, 0, 101, 3},

    {kUpDownAlarm, kEditAlarm, 0, 1001, 4},
};

// Takes the number of either the arrows or the field, and gives null for a control that is not in
// the table.
const ArrowSpec* ArrowsOf(int id) {
    for (const ArrowSpec& a : kArrows)
        if (a.upDown == id || a.field == id) return &a;
    return nullptr;
}

// The key filter of the number fields and the Enter keys of the text
// fields, as a subclass of the edit control.
constexpr const char* kNextFieldProp = "VclNextField";
constexpr const char* kOldProcProp = "VclOldProc";
constexpr const char* kNumbersProp = "VclNumbersOnly";

// Runs in front of the edit control's own procedure. What it needs to know about a control is kept
// in window properties, so one procedure serves the number fields and the text fields alike.
LRESULT CALLBACK EditFilterProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    auto old = reinterpret_cast<WNDPROC>(GetPropA(edit, kOldProcProp));
    HWND next = static_cast<HWND>(GetPropA(edit, kNextFieldProp));
    // The dialog code asks here who gets the Enter key. Without this answer Enter would go to the
    // default button and the WM_CHAR below would not arrive.
    if (message == WM_GETDLGCODE && next && lParam &&
        reinterpret_cast<MSG*>(lParam)->message == WM_KEYDOWN && reinterpret_cast<MSG*>(lParam)->wParam == VK_RETURN)
        return DLGC_WANTALLKEYS;
    if (message == WM_CHAR) {
        if (wParam == '\r' && next) {
            // The focus moves only to a field that can take it. In message mode the parameters
            // field is hidden, so Enter in the message field stays there. The character is
            // swallowed in either case.
            if (IsWindowEnabled(next) && IsWindowVisible(next)) SetFocus(next);
            return 0;
        }
        if (GetPropA(edit, kNumbersProp) && !IsNumberFieldKey(int(wParam))) return 0;
    }
    return CallWindowProcA(old, edit, message, wParam, lParam);
}

void Subclass(HWND edit) {
    // A second call must change nothing: it would store EditFilterProc as its own predecessor, and
    // CallWindowProcA would then call it without end.
    if (!edit || GetPropA(edit, kOldProcProp)) return;
    SetPropA(edit, kOldProcProp,
             reinterpret_cast<HANDLE>(SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditFilterProc))));
}

}  // namespace

void TPagesDlg::AllowNumbersOnly(HWND edit) {
    Subclass(edit);
    SetPropA(edit, kNumbersProp, reinterpret_cast<HANDLE>(1));
}

void TPagesDlg::MakeEditPage() {
    HWND page = mainPage_.Page(kEditPage);
    using vcl::Bounds;
    vcl::MakeGroupBox(page, "Frequency", Bounds{10, 10, 200, 60});
    // The entry's index is used as the job's frequency and compared with kOneTime, so the order of
    // the list must not change.
    HWND freq = vcl::MakeComboList(page, kComboBoxFreq, Bounds{20, 36, 95, 200},
                                   {"Hours", "Days", "Weeks", "Months", "Years", "One time"});
    labelEvery_ = vcl::MakeLabel(page, "Every", Bounds{119, 39, 32, 16});
    HWND every = vcl::MakeEdit(page, kEditEvery, Bounds{152, 36, 38, 22}, 3);
    vcl::MakeUpDown(page, kUpDown1, every, 0, 101);

    groupDate_ = vcl::MakeGroupBox(page, "Start date", Bounds{kDateGroupLeft, 10, 170, 60});
    // The x of 0 for the day and month labels and fields is a placeholder; PlaceDateFields puts
    // them in their order at the end. The year keeps its place.
    labelDay_ = vcl::MakeLabel(page, "Day", Bounds{0, 24, 35, 14});
    labelMonth_ = vcl::MakeLabel(page, "Month", Bounds{0, 24, 35, 14});
    labelYear_ = vcl::MakeLabel(page, "Year", Bounds{kDateGroupLeft + 90, 24, 35, 14});
    HWND day = vcl::MakeEdit(page, kEditDay, Bounds{0, kDateFieldY, kNumberFieldWidth, 22}, 2);
    HWND month = vcl::MakeEdit(page, kEditMon, Bounds{0, kDateFieldY, kNumberFieldWidth, 22}, 2);
    HWND year = vcl::MakeEdit(page, kEditYear, Bounds{kDateGroupLeft + 90, kDateFieldY, 48, 22}, 4);
    vcl::MakeUpDown(page, kUpDownDay, day, 0, 32);
    vcl::MakeUpDown(page, kUpDownMon, month, 0, 13);
    vcl::MakeUpDown(page, kUpDownYear, year, 1979, 2101);

    vcl::MakeGroupBox(page, "Start time", Bounds{400, 10, 250, 60});
    vcl::MakeLabel(page, "Hour", Bounds{410, 24, 35, 14});
    vcl::MakeLabel(page, "Minute", Bounds{470, 24, 40, 14});
    HWND hour = vcl::MakeEdit(page, kEditHour, Bounds{410, kDateFieldY, kNumberFieldWidth, 22}, 2);
    HWND minute = vcl::MakeEdit(page, kEditMin, Bounds{470, kDateFieldY, kNumberFieldWidth, 22}, 2);
    vcl::MakeUpDown(page, kUpDownHour, hour, -1, 24);
    vcl::MakeUpDown(page, kUpDownMin, minute, -1, 60);
    // The button's caption is the state itself: it is read back as text when a job is saved or the
    // hour is stepped.
    HWND amPm = vcl::MakeButton(page, kAmPm, kAm, Bounds{530, 38, 40, 24});

    vcl::MakeGroupBox(page, "Mode job", Bounds{10, 80, 200, 60});
    HWND radioProg = vcl::MakeRadioButton(page, kRadioButProg, "Run program", Bounds{20, 96, 180, 18}, true);
    HWND radioMess = vcl::MakeRadioButton(page, kRadioButMess, "Display message", Bounds{20, 116, 180, 18}, false);
    groupModeRun_ = vcl::MakeGroupBox(page, "Mode run", Bounds{220, 80, 170, 60});
    HWND run = vcl::MakeComboList(page, kComboBoxRun, Bounds{230, 104, 140, 200},
                                  {"Normal", "Minimized", "Maximized", "Hidden"});
    HWND audible = vcl::MakeCheckBox(page, kCheckBoxAudible, "Audible job", Bounds{410, 104, 150, 20});

    // The two labels share one place and SetEditorMode shows one of them, since the same edit
    // field holds the program or the message.
    labelProgram_ = vcl::MakeLabel(page, "Program", Bounds{10, 153, 75, 16});
    labelMessage_ = vcl::MakeLabel(page, "Message", Bounds{10, 153, 75, 16});
    HWND prog = vcl::MakeEdit(page, kEditProg, Bounds{90, 150, 450, 22}, kJobTextMax);
    HWND progButton = vcl::MakeButton(page, kButtonProg, "&Program", Bounds{550, 149, 90, 24});
    labelParam_ = vcl::MakeLabel(page, "Parameters", Bounds{10, 183, 75, 16});
    HWND param = vcl::MakeEdit(page, kEditParam, Bounds{90, 180, 450, 22}, kJobTextMax);
    labelDesc_ = vcl::MakeLabel(page, "Description", Bounds{10, 213, 75, 16});
    HWND desc = vcl::MakeEdit(page, kEditDesc, Bounds{90, 210, 450, 22}, kJobTextMax);
    HWND save = vcl::MakeButton(page, kSaveButEvent, "&Save", Bounds{450, 270, 90, 28});
    HWND undo = vcl::MakeButton(page, kButtonUndo, "&Undo", Bounds{550, 270, 90, 28});

    for (HWND field : {every, day, month, year, minute}) AllowNumbersOnly(field);
    AllowNumbersOnly(hour);  // EditHourKeyPress: the same filter
    Subclass(desc);
    // Enter goes round in a ring: description, program, parameters and back to the description.
    SetPropA(desc, kNextFieldProp, prog);
    Subclass(prog);
    SetPropA(prog, kNextFieldProp, param);
    Subclass(param);
    SetPropA(param, kNextFieldProp, desc);

    editHints_.Add(freq, "Here you specify the frequency you wish to set");
    editHints_.Add(every, "Specify the interval of time");
    for (HWND w : {day, month, year}) editHints_.Add(w, "Set the date that the job will start");
    for (HWND w : {hour, minute}) editHints_.Add(w, "Set the time that the job will start");
    editHints_.Add(amPm, "Button to switch between AM and PM");
    editHints_.Add(radioProg, "The job is a Windows program to perform");
    editHints_.Add(radioMess, "The job is a message to display");
    editHints_.Add(prog, "Specify the program name to perfom");
    editHints_.Add(progButton, "This button allows you to\nchoose a program from a list");
    editHints_.Add(param, "Specify parameters of program.\nLeave blank if there are no parameters");
    editHints_.Add(desc, "Note the description of program");
    editHints_.Add(run, "Specifies how the window\napplication is to be shown");
    editHints_.Add(audible, "Specify if you wish to hear a sound\nwhen a job will be activated");
    editHints_.Add(save, "Push this button to save the changes made");
    editHints_.Add(undo, "Push this button to restore the fields");
    // Has to come after the day and month controls are made, since it looks them up by number.
    PlaceDateFields();
}

// Lays out day and month by the date type. With `first` at 225, the first field stands at 225 and
// its arrows at 250, the second at 265 and 290, which leaves the year at 310 free. The arrows are
// windows of their own and do not follow their field, so they are moved too.
void TPagesDlg::PlaceDateFields() {
    const int first = kDateGroupLeft + 5;
    const bool monthFirst = options_.dateType == kMonthFirst;
    HWND firstField = Control(monthFirst ? kEditMon : kEditDay), secondField = Control(monthFirst ? kEditDay : kEditMon);
    HWND firstArrows = Control(monthFirst ? kUpDownMon : kUpDownDay),
         secondArrows = Control(monthFirst ? kUpDownDay : kUpDownMon);
    vcl::MoveControl(firstField, first, kDateFieldY);
    vcl::MoveControl(firstArrows, first + 25, kDateFieldY);
    vcl::MoveControl(secondField, first + 40, kDateFieldY);
    vcl::MoveControl(secondArrows, first + 65, kDateFieldY);
    vcl::MoveControl(monthFirst ? labelMonth_ : labelDay_, first, 24);
    vcl::MoveControl(monthFirst ? labelDay_ : labelMonth_, first + 40, 24);
}

void TPagesDlg::ShowJobInEditor(const JobRecord& job) {
    EditorFields f;
    // These three start with what the page shows now, so whatever ShowJobInFields leaves alone is
    // written back unchanged below.
    f.parameters = vcl::GetText(Control(kEditParam));
    f.description = vcl::GetText(Control(kEditDesc));
    f.runModeIndex = vcl::ComboIndex(Control(kComboBoxRun));
    ShowJobInFields(job, options_, system_.clock->Now(), f);
    vcl::SetComboIndex(Control(kComboBoxFreq), f.frequencyIndex);
    vcl::SetChecked(Control(kCheckBoxAudible), f.audible);
    vcl::SetText(Control(kEditEvery), f.every);
    bool wasMessage = vcl::IsChecked(Control(kRadioButMess));
    vcl::SetChecked(Control(kRadioButMess), f.messageMode);
    vcl::SetChecked(Control(kRadioButProg), !f.messageMode);
    // SetEditorMode is called directly, not through EditorCommand, which would also clear the
    // program field. It moves the focus to that field as a side effect.
    if (wasMessage != f.messageMode) {
        // As a click on the newly checked button.
        SetEditorMode(f.messageMode ? kMessageJob : kProgramJob);
    }
    vcl::SetText(Control(kEditDay), f.day);
    vcl::SetText(Control(kEditMon), f.month);
    vcl::SetText(Control(kEditYear), f.year);
    vcl::SetText(Control(kEditHour), f.hour);
    vcl::SetText(Control(kEditMin), f.minute);
    if (options_.timeType == kTwelveHour) vcl::SetText(Control(kAmPm), f.amPm);
    vcl::SetText(Control(kEditProg), f.program);
    vcl::SetText(Control(kEditParam), f.parameters);
    vcl::SetText(Control(kEditDesc), f.description);
    vcl::SetComboIndex(Control(kComboBoxRun), f.runModeIndex);
}

// Collects the page as it stands, without judging it; SaveEditedJob runs CheckJob on the result.
// The AM/PM caption is read in 24-hour mode as well, and the options passed along tell
// ReadJobFromFields which clock is in use.
JobRecord TPagesDlg::ReadJobFromEditor() const {
    EditorFields f;
    f.frequencyIndex = vcl::ComboIndex(Control(kComboBoxFreq));
    f.audible = vcl::IsChecked(Control(kCheckBoxAudible));
    f.every = vcl::GetText(Control(kEditEvery));
    f.day = vcl::GetText(Control(kEditDay));
    f.month = vcl::GetText(Control(kEditMon));
    f.year = vcl::GetText(Control(kEditYear));
    f.hour = vcl::GetText(Control(kEditHour));
    f.minute = vcl::GetText(Control(kEditMin));
    f.amPm = vcl::GetText(Control(kAmPm));
    f.messageMode = vcl::IsChecked(Control(kRadioButMess));
    f.program = vcl::GetText(Control(kEditProg));
    f.parameters = vcl::GetText(Control(kEditParam));
    f.description = vcl::GetText(Control(kEditDesc));
    f.runModeIndex = vcl::ComboIndex(Control(kComboBoxRun));
    return ReadJobFromFields(f, options_, system_.clock->Now());
}

// Switches the page between a program job and a message job. The program field stays visible in
// both, because it also takes the message text; the controls that make sense for a program alone
// are hidden. Texts and radio buttons are not changed here, so the caller sets those.
void TPagesDlg::SetEditorMode(int mode) {
    const bool message = mode == kMessageJob;
    vcl::SetVisible(labelProgram_, !message);
    vcl::SetVisible(labelMessage_, message);
    HWND prog = Control(kEditProg);
    vcl::SetVisible(prog, true);
    SendMessageA(prog, EM_SETREADONLY, FALSE, 0);
    // Together with the two calls for program mode below, this undoes the disabling done by
    // EnableScanJobLock, so a lock must be set after the mode and not before.
    vcl::SetEnabled(Control(kRadioButMess), true);
    for (HWND w : {Control(kButtonProg), Control(kEditDesc), Control(kEditParam), labelParam_, labelDesc_,
                   groupModeRun_, Control(kComboBoxRun)})
        vcl::SetVisible(w, !message);
    editHints_.Set(prog, message ? "Note the message to display" : "Specify the program name to perfom");
    if (!message) {
        vcl::SetEnabled(prog, true);
        vcl::SetEnabled(Control(kButtonProg), true);
    }
    SetFocus(prog);
    vcl::SetVisible(Control(kAmPm), options_.timeType == kTwelveHour);
    // Borrows the handler of the frequency list to enable or disable the "Every" field for the
    // frequency now chosen.
    EditorCommand(kComboBoxFreq, CBN_SELCHANGE, Control(kComboBoxFreq));
}

// True means that nothing is left to save, which includes a job that was not changed. False means
// that the check or the write failed; the page then keeps its contents so that the user can
// correct them.
bool TPagesDlg::SaveEditedJob() {
    JobRecord job = ReadJobFromEditor();
    // With no job selected the page is compared with a fresh default job, so an untouched new job
    // is not written.
    JobRecord stored = jobs_->Current() >= 0 ? jobs_->Job(jobs_->Current()) : MakeDefaultJob(system_.clock->Now());
    if (!JobsDiffer(job, stored)) return true;
    JobCheck check = CheckJob(job);
    if (check != JobCheck::kOk) {
        // Some check results may come without a text; the job is refused all the same, just
        // silently.
        if (const char* message = JobCheckMessage(check)) ShowError(message);
        return false;
    }
    const bool adding = newJob_ || jobs_->Current() < 0;
    const int index = adding ? jobs_->SaveNewJob(job) : jobs_->SaveChangedJob(job);
    // Tested before any row is touched, because kWriteFailed is not a row number.
    if (index == kWriteFailed) {
        // The page keeps what the user typed; the list is as the file is.
        ShowError(JobSaveFailureText(jobs_->JobFile()).c_str());
        return false;
    }
    if (adding) {
        AddJobRow(job);
        newJob_ = false;
    } else {
        ShowJobRow(index, job);
    }
    NoteEditorFilled();
    return true;
}

// Takes the snapshot by reading the page back, so it holds what the controls give after conversion
// and not the record they were filled from.
void TPagesDlg::NoteEditorFilled() { editorFilled_ = ReadJobFromEditor(); }

// The flag changes together with the lock, and the Save and Undo buttons use it to recognise a job
// that was handed over.
void TPagesDlg::EnableScanJobLock(bool locked) {
    for (int id : {kEditProg, kButtonProg, kRadioButMess}) vcl::SetEnabled(Control(id), !locked);
    handedOverMarker_ = locked;
}

void TPagesDlg::SaveButEventClick() {
    bool saved = SaveEditedJob();
    // A handed-over job ends the visit to this page: once saved, the lock is lifted, the list is
    // shown with its last row selected and the program is minimised. If saving fails, the lock and
    // the page stay.
    if (handedOverMarker_ && saved) {
        EnableScanJobLock(false);
        SetEditorMode(kProgramJob);
        mainPage_.SetActivePage(kJobsPage);
        ShowGroupSpeed(true);
        SelectJobRow(jobs_->Count() - 1);
        MinimiseApplication();
    }
}

// Goes back to the stored job if one is selected, else to the job that was handed over, else to a
// default job for the present time. The snapshot is then renewed, so the restored page is the new
// starting point.
void TPagesDlg::ButtonUndoClick() {
    JobRecord job = MakeDefaultJob(system_.clock->Now());
    if (jobs_->Current() >= 0)
        job = jobs_->Job(jobs_->Current());
    else if (handedOverMarker_)
        job = handedOver_;
    ShowJobInEditor(job);
    NoteEditorFilled();
}

void TPagesDlg::NumberFieldExit(int id) {
    const ArrowSpec* a = ArrowsOf(id);
    // The interval and the alarm are left as typed; UpDownClick brings them into range when their
    // arrows are used.
    if (!a || id == kEditEvery || id == kEditAlarm) return;
    HWND field = Control(id);
    Arrows arrows{a->min, a->max, 0};
    // On leaving the field the day keeps the full range whatever the month is; the month's length
    // counts in UpDownClick.
    if (id == kEditDay) arrows.max = 32;
    vcl::SetText(field, NormalizeNumberField(vcl::GetText(field), a->width, arrows));
    if (id == kEditHour && options_.timeType == kTwelveHour) {
        std::string hour = vcl::GetText(field), amPm = vcl::GetText(Control(kAmPm));
        int position = 0;
        // The hour and the caption belong together, so when the fold reports a change both are
        // written back.
        if (FoldTwelveHour(hour, amPm, position)) {
            vcl::SetText(field, hour);
            vcl::SetText(Control(kAmPm), amPm);
        }
    }
}

// Steps from the text in the field and not from the control's own position, so a number typed by
// hand is the starting point. Of `delta` just the sign counts: one click is one step.
void TPagesDlg::UpDownClick(int id, int delta) {
    const ArrowSpec* a = ArrowsOf(id);
    if (!a || delta == 0) return;
    HWND field = Control(a->field);
    const long long typed = LeadingNumber(vcl::GetText(field).substr(0, kNumberFieldRead));
    if (id == kUpDown1 || id == kUpDownAlarm) {
        // The gap and the alarm stop at their ends instead of wrapping.
        long long n = typed + (delta > 0 ? 1 : -1);
        // The table's ends are outside the valid values, so the interval stays within 1..100: 100
        // stepped up gives 101 and is cut back to 100, 1 stepped down gives 0 and becomes 1 again.
        if (n < a->min + 1) n = a->min + 1;
        if (n > a->max - 1) n = a->max - 1;
        vcl::SetText(field, std::to_string(n));
        return;
    }
    if (id == kUpDownHour && options_.timeType == kTwelveHour) {
        std::string hour = vcl::GetText(field), amPm = vcl::GetText(Control(kAmPm));
        int position = 0;
        StepTwelveHour(hour, amPm, delta > 0, position);
        vcl::SetText(field, hour);
        vcl::SetText(Control(kAmPm), amPm);
        return;
    }
    Arrows arrows{a->min, a->max, 0};
    if (id == kUpDownDay) {
        long long month = LeadingNumber(vcl::GetText(Control(kEditMon)));
        // The last day depends on the month and year now in their fields, so both are read at each
        // click.
        arrows.max = DayArrowsMaximum(int(month), LeadingNumber(vcl::GetText(Control(kEditYear))));
    }
    long long position = typed + (delta > 0 ? 1 : -1);
    // The stepped value may land on an end but not beyond it: minute 59 stepped up gives 60, the
    // upper end, and a typed 75 gives 76 and is cut to 60. Clamping comes before the cast, so the
    // value fits an int.
    if (position < arrows.min) position = arrows.min;
    if (position > arrows.max) position = arrows.max;
    arrows.position = int(position);
    std::string text = StepUpDown(arrows, delta > 0);
    vcl::SetText(field, text);
}

// On the edit page the dropped file goes into the job being edited; on another page it starts a
// new one.
void TPagesDlg::EvDropFiles(const std::string& dropped) {
    const std::string path = dropped.substr(0, kJobTextMax);
    JobRecord base;
    if (mainPage_.ActivePage() == kEditPage) {
        base = ReadJobFromEditor();
    } else {
        // The flag and the cleared selection make a later save add a job instead of overwriting
        // the one that was selected.
        newJob_ = true;
        jobs_->SetCurrent(-1);
        ShowGroupSpeed(false);
        mainPage_.SetActivePage(kEditPage);
        base = MakeDefaultJob(system_.clock->Now());
        // The dropped file is the user's change to a new job.
        editorFilled_ = base;
    }
    // The target stays empty for a file that is not a link. The dropped path itself is passed on
    // in either case.
    std::string target = IsLinkFile(path) ? system_.shell->ResolveLink(path) : std::string();
    JobRecord job = JobFromDroppedFile(path, target, base);
    // ShowJobInEditor changes the mode only when the radio button changes, so the page is set up
    // for a program here even if it already shows one. The description gets the focus last, since
    // SetEditorMode puts it on the program field.
    SetEditorMode(kProgramJob);
    ShowJobInEditor(job);
    SetFocus(Control(kEditDesc));
}

// Handles the page's control notifications. SetEditorMode also calls it with a selection change of
// its own making, so that case must not count on a user's action.
void TPagesDlg::EditorCommand(int id, int code, HWND control) {
    switch (id) {
    case kSaveButEvent: SaveButEventClick(); return;
    case kButtonUndo: ButtonUndoClick(); return;
    case kButtonProg: {
        std::string path;
        // When no file is chosen the field keeps its text.
        if (ChooseFile(kProgramFilter, "Choose an executable file", path))
            vcl::SetText(Control(kEditProg), path.substr(0, kJobTextMax));
        return;
    }
    case kRadioButProg:
    case kRadioButMess:
        if (code == BN_CLICKED) {
            SetEditorMode(id == kRadioButMess ? kMessageJob : kProgramJob);
            // Program and message share this field, so a click on either radio button empties it;
            // a program path would make no sense as a message.
            vcl::SetText(Control(kEditProg), "");
        }
        return;
    case kComboBoxFreq:
        if (code == CBN_SELCHANGE) {
            // A one-time job has no interval, so the field and its label are greyed out but keep
            // their number.
            bool periodic = vcl::ComboIndex(Control(kComboBoxFreq)) != kOneTime;
            vcl::SetEnabled(labelEvery_, periodic);
            vcl::SetEnabled(Control(kEditEvery), periodic);
        }
        return;
    case kAmPm:
        vcl::SetText(Control(kAmPm), vcl::GetText(Control(kAmPm)) == kAm ? kPm : kAm);
        SetFocus(Control(kSaveButEvent));
        return;
    case kEditDay:
    case kEditMon:
    case kEditYear:
    case kEditHour:
    case kEditMin:
        // The number is put in order when the user leaves the field, not while typing, so a
        // half-typed year is not changed under the user's hands.
        if (code == EN_KILLFOCUS) NumberFieldExit(id);
        return;
    default: return;
    }
}

}  // namespace av::sched
