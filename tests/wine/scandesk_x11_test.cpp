// scandesk on a screen of its own (Wine's X11 driver, tools/wine-x11-run):
// what a user meets with a real mouse and keyboard. The program runs as a
// separate process (its test build, which records help, shell and program
// starts instead of making them); clicks and keys go through the X server,
// so a disabled window takes none, and every check of what is shown or
// focused waits. Screenshots of the windows go to build/screenshots.
//
// Each top-level window that closes costs Wine about two seconds here, so
// the cases open few.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "job_files.h"
#include "options_record.h"
#include "resource.h"
#include "scandesk_harness.h"
#include "scandesk_scan_lists.h"
#include "x11_desktop.h"

namespace scandesk_test {
namespace {

using x11_desktop::ClickWindow;
using x11_desktop::IsShownAndFocused;
using x11_desktop::PressKeys;
using x11_desktop::Screenshot;
using x11_desktop::WaitUntil;

constexpr const char* kFrameClass = "ZorvScannerWindowClass";
constexpr int kBoxTextId = 12000;
constexpr int kFileNameField = 0x47C;  // the file dialogs' name box (cmb13)

std::string Fixture(const std::string& name) { return BinDirectory() + "..\\fixtures\\" + name; }

// The program's top-level window that holds a child `id`, or none.
HWND TopWith(const ProgramRun& run, int id) {
    for (HWND w : run.TopWindows()) {
        if (GetDlgItem(w, id)) return w;
    }
    return nullptr;
}

HWND WaitTopWith(const ProgramRun& run, int id) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = TopWith(run, id)) != nullptr; });
    return found;
}

HWND MdiClientOf(HWND frame) { return FindWindowExA(frame, nullptr, "MDIClient", nullptr); }

size_t MdiChildCount(HWND frame) {
    size_t n = 0;
    for (HWND c = GetWindow(MdiClientOf(frame), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
    return n;
}

// The calls the test build recorded (help, shell, program starts), without
// the scan windows' engine calls and the engine's polls it logs too.
std::string RecordedCalls(const std::string& file) {
    const std::string all = ReadFileBytes(file);
    std::string calls;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        end = end == std::string::npos ? all.size() : end + 1;
        const std::string line = all.substr(start, end - start);
        if (line.rfind("engine ", 0) != 0 && line.rfind("poll ", 0) != 0) calls += line;
        start = end;
    }
    return calls;
}

// What the program shows at a moment: its top-level windows and MDI children.
struct Scene {
    std::vector<HWND> tops;
    size_t children = 0;
    bool operator==(const Scene&) const = default;
};

Scene SceneOf(const ProgramRun& run, HWND frame) {
    Scene scene{run.TopWindows(), MdiChildCount(frame)};
    std::sort(scene.tops.begin(), scene.tops.end());
    return scene;
}

// A short wait in which nothing is expected to happen (a click that must do
// nothing is given time to do something).
void Settle(DWORD ms = 600) {
    WaitUntil([] { return false; }, ms);
}

// The toolbar's buttons clicked with the mouse, then Alt+X, while a modal
// question is up: nothing opens, nothing is recorded, the program and the
// question stay.
void ClickEveryToolbarButton(const ProgramRun& run, HWND frame, HWND toolbar, HWND question,
                             const std::string& callsFile) {
    const Scene before = SceneOf(run, frame);
    const std::string callsBefore = RecordedCalls(callsFile);
    EXPECT_FALSE(IsWindowEnabled(toolbar)) << "the toolbar is live behind the question";
    for (int id : {CM_NEW_SCAN, CM_VIRUS_LIST, CM_INTERNET, CM_SCHEDULER, CM_OPTIONS, IDC_HELP_BUTTON, CM_EXIT}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(ClickWindow(GetDlgItem(toolbar, id)));
        Settle();
        EXPECT_FALSE(run.HasEnded());
        EXPECT_TRUE(IsWindow(frame));
        EXPECT_TRUE(SceneOf(run, frame) == before) << "a window opened or closed";
        EXPECT_EQ(RecordedCalls(callsFile), callsBefore);
    }
    // Alt+X goes to the question, which has the keys.
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(question); }));
    ASSERT_TRUE(PressKeys("alt+x"));
    Settle();
    EXPECT_FALSE(run.HasEnded());
    EXPECT_TRUE(SceneOf(run, frame) == before);
    EXPECT_TRUE(IsShownAndFocused(question));
}

// A modal question is up ("Overwrite ?", then a virus-found dialog and its
// question): the toolbar's buttons and Alt+X do nothing, the question stays,
// and its Yes still writes the file; Esc and Enter in the virus-found dialog
// ask before the virus is left, and Exit works again once it is answered.
TEST(ScandeskOnScreen, NothingActsBehindAModalQuestion) {
    ASSERT_TRUE(x11_desktop::OnXScreen()) << "run through tools/wine-x11-run";
    DirectorySetup setup;
    setup.testBuild = true;
    ProgramDirectory dir(setup);
    ASSERT_TRUE(dir.Ok());
    const std::string calls = dir.File("CALLS.TXT");
    ASSERT_TRUE(dir.Put("CALLS.TXT", ""));
    const std::string infected = ReadFileBytes(Fixture("infected\\com-append-small.com"));
    ASSERT_FALSE(infected.empty()) << "the fixtures are not built";
    ASSERT_TRUE(CreateDirectoryA(dir.File("SCAN").c_str(), nullptr));
    ASSERT_TRUE(dir.Put("SCAN\\V.COM", infected));
    ASSERT_TRUE(WriteScanList(dir.File("LIST.SCL"), {dir.File("SCAN")}));
    av::OptionsRecord options;
    ASSERT_TRUE(av::MakeUnattendedOptions(options, "", "SCAN.REP"));
    options.virusAction = av::kVirusAsk;
    options.cannotHandleAction = av::kCannotAsk;
    options.reportTo = 0;
    options.scanAlsoFor = 0;
    ASSERT_TRUE(av::WriteOptionsFileTo(options, dir.File("OPTS.OPT").c_str()));
    const std::string saved = dir.File("SAVED.OPT");
    ASSERT_TRUE(dir.Put("SAVED.OPT", "junk"));

    ProgramRun run(dir, "LIST.SCL -OOPTS.OPT", {{"SCANDESK_TEST_CALLS", calls}});
    ASSERT_TRUE(run.Started());
    HWND frame = run.WaitForWindow(kFrameClass, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND toolbar = WaitTopWith(run, CM_NEW_SCAN);
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return MdiChildCount(frame) == 1 && IsShownAndFocused(frame); }));
    EXPECT_TRUE(IsWindowEnabled(toolbar));

    // "Overwrite ?" of Save Options.
    PostMessageA(frame, WM_COMMAND, CM_SAVE_OPTIONS, 0);
    HWND fileDialog = run.WaitForWindow(kDialogClass, "Save Options file");
    ASSERT_NE(fileDialog, nullptr);
    EXPECT_FALSE(IsWindowEnabled(toolbar)) << "the toolbar is live behind the file dialog";
    SetDlgItemTextA(fileDialog, kFileNameField, saved.c_str());
    PostMessageA(fileDialog, WM_COMMAND, IDOK, 0);
    HWND question = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        question = TopWith(run, IDC_YES_BUTTON);
        return question && IsShownAndFocused(question);
    }));
    EXPECT_EQ(WindowText(GetDlgItem(question, kBoxTextId)), "File may already exist. Overwrite ?");
    Screenshot("scandesk_overwrite_question");
    ClickEveryToolbarButton(run, frame, toolbar, question, calls);
    ASSERT_TRUE(ClickWindow(GetDlgItem(question, IDC_YES_BUTTON)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(saved).size() == av::kOptionsFileSize; }))
        << "Yes wrote nothing";
    EXPECT_EQ(ReadFileBytes(saved).substr(0, 3), std::string("W\0\x1A", 3));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(toolbar) != FALSE; }));

    // A virus-found dialog: Scan Now in the scan window.
    HWND scanClient = nullptr;
    for (HWND c = GetWindow(MdiClientOf(frame), GW_CHILD); c && !scanClient; c = GetWindow(c, GW_HWNDNEXT)) {
        for (HWND inner = GetWindow(c, GW_CHILD); inner; inner = GetWindow(inner, GW_HWNDNEXT)) {
            if (GetDlgItem(inner, IDC_SCAN_NOW)) scanClient = inner;
        }
    }
    ASSERT_NE(scanClient, nullptr);
    ASSERT_TRUE(ClickWindow(GetDlgItem(scanClient, IDC_SCAN_NOW)));
    HWND virus = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        virus = TopWith(run, IDC_IGNORE);
        return virus && IsShownAndFocused(virus);
    }));
    Screenshot("scandesk_virus_found");
    ClickEveryToolbarButton(run, frame, toolbar, virus, calls);

    // Esc asks as Ignore; No keeps the dialog. Enter presses the focused
    // button (Stop), which asks too.
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(virus); }));
        ASSERT_TRUE(PressKeys(key));
        ASSERT_TRUE(WaitUntil([&] {
            question = TopWith(run, IDC_YES_BUTTON);
            return question && IsShownAndFocused(question);
        })) << "no question: the virus would be left";
        EXPECT_EQ(WindowText(GetDlgItem(question, kBoxTextId)),
                  "The VIRUS will stay !\nDo you really want to ignore it ?");
        if (key[0] == 'E') Screenshot("scandesk_ignore_question");
        ASSERT_TRUE(ClickWindow(GetDlgItem(question, IDC_NO_BUTTON)));
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
        EXPECT_TRUE(IsWindow(virus));
    }
    ASSERT_TRUE(ClickWindow(GetDlgItem(virus, IDC_REMOVE)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(virus); }));
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(dir.File("SCAN\\V.COM")) != infected; }))
        << "the virus was not removed";

    // No question left: Exit works.
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(toolbar) != FALSE && !TopWith(run, IDC_IGNORE); }));
    ASSERT_TRUE(ClickWindow(GetDlgItem(toolbar, CM_EXIT)));
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code)) << "Exit did not end the program";
    EXPECT_EQ(code, 0u);
    // Only the help quit of the end was recorded: no help, browser or
    // program was started behind a question.
    EXPECT_EQ(RecordedCalls(calls), "WinHelp scandesk.HLP 2 0\r\n");
}

// Clicks the middle of item `index` of a list box of another process.
bool ClickListItem(HWND list, int index) {
    RECT item{};
    if (SendMessageA(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
        // The rectangle does not cross processes: items are 50 pixels high
        // from the list's top item.
        const LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
        const LRESULT height = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
        RECT client{};
        GetClientRect(list, &client);
        item = RECT{0, LONG((index - top) * height), client.right, LONG((index - top + 1) * height)};
    }
    // The part of the item the list shows.
    RECT client{};
    GetClientRect(list, &client);
    if (item.bottom > client.bottom) item.bottom = client.bottom;
    if (item.top >= item.bottom) return false;
    POINT middle{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(list, &middle);
    return x11_desktop::ClickAt(middle);
}

// The options window's page shown now (the child dialog holding `id`).
HWND PageWith(HWND options, int id) {
    for (HWND c = GetWindow(options, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgItem(c, id)) return c;
    }
    return nullptr;
}

RECT InParentOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A control's text by WM_GETTEXT, also of another process (GetWindowText
// gives only what the system keeps, not an edit's or a status bar's text).
std::string EditText(HWND edit) {
    char text[256] = {};
    SendMessageA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string StatusText(HWND frame) {
    HWND bar = FindWindowExA(frame, nullptr, "msctls_statusbar32", nullptr);
    return bar ? EditText(bar) : std::string("(no status bar)");
}

// The windows whose look changed, as a user meets them: the box that says a
// kept update went in, the box naming the reset settings of an options file, the options pages (Detection's frames,
// one "What to report" radio, the page list's chosen item whole, the month
// count refused), the status bar back to its idle text after the options
// window, customer help at its first line, the damaged-file box. Each is
// photographed for a person to look at.
TEST(ScandeskOnScreen, TheChangedWindowsAsShown) {
    ASSERT_TRUE(x11_desktop::OnXScreen()) << "run through tools/wine-x11-run";
    DirectorySetup setup;
    setup.testBuild = true;
    ProgramDirectory dir(setup);
    ASSERT_TRUE(dir.Ok());
    std::string help;
    for (int i = 1; i <= 60; ++i) help += "Line " + std::to_string(i) + " of the customer help text.\n";
    ASSERT_TRUE(dir.Put("CUSTOMER.TXT", help));
    av::OptionsRecord options;
    ASSERT_TRUE(av::MakeUnattendedOptions(options, "", "SCAN.REP"));
    options.reportTo = 0;
    options.whatToReport = 0xFF;
    options.samples = 7;
    options.monthCount = -31073;
    ASSERT_TRUE(av::WriteOptionsFileTo(options, dir.File("ODD.OPT").c_str()));
    uint8_t bytes[av::kOptionsFileSize];
    av::EncodeOptionsFile(options, bytes);
    std::memset(bytes + av::kOptionsHeaderSize + 1035, 'D', 512);  // report directory without its end
    ASSERT_TRUE(dir.Put("DAMAGED.OPT", std::string(reinterpret_cast<char*>(bytes), sizeof bytes)));
    // A kept update of the data, which the start puts in and tells of.
    ASSERT_TRUE(dir.Put("VIRSIG._DW", dir.Read("VIRSIG.DAT")));

    ProgramRun run(dir, "-OODD.OPT");
    ASSERT_TRUE(run.Started());
    // Its box comes first, shown whole and focused.
    HWND update = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        update = run.Find(kDialogClass, "Update");
        return update && IsShownAndFocused(update);
    }));
    const std::vector<std::string> updateTexts = ChildTexts(update);
    EXPECT_NE(std::find(updateTexts.begin(), updateTexts.end(),
                        "The downloaded update of the engine and the virus signatures was installed and is now in use."),
              updateTexts.end());
    Screenshot("scandesk_update_installed_box");
    ASSERT_TRUE(ClickWindow(GetDlgItem(update, IDOK)));
    EXPECT_FALSE(dir.Exists("VIRSIG._DW"));
    // The reset box comes before the frame.
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        box = TopWith(run, kBoxTextId);
        return box && IsShownAndFocused(box);
    }));
    EXPECT_EQ(WindowText(GetDlgItem(box, kBoxTextId)),
              "These settings of the options file ODD.OPT were out of range and are set to their "
              "defaults:\nCopy samples\nMonths after release date");
    Screenshot("scandesk_options_reset_box");
    ASSERT_TRUE(ClickWindow(GetDlgItem(box, IDC_OK_BUTTON)));
    HWND frame = run.WaitForWindow(kFrameClass, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND toolbar = WaitTopWith(run, CM_NEW_SCAN);
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return MdiChildCount(frame) == 1 && IsShownAndFocused(frame); }));

    // The options window through its toolbar button.
    ASSERT_TRUE(ClickWindow(GetDlgItem(toolbar, CM_OPTIONS)));
    HWND options_ = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        options_ = TopWith(run, IDC_PAGE_LIST);
        return options_ && IsShownAndFocused(options_);
    }));
    HWND list = GetDlgItem(options_, IDC_PAGE_LIST);
    EXPECT_EQ(WindowText(options_), "Options - Virus");
    HWND page = PageWith(options_, IDC_SAMPLES_NONE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_SAMPLES_NONE, BM_GETCHECK, 0, 0), BST_CHECKED);
    Screenshot("scandesk_options_virus");

    ASSERT_TRUE(ClickListItem(list, 3));
    ASSERT_TRUE(WaitUntil([&] { return WindowText(options_) == "Options - Detection"; }));
    page = PageWith(options_, IDC_HEURISTIC);
    ASSERT_NE(page, nullptr);
    // Every group of the page, the last one's bottom edge included, lies
    // inside the page's own frame with room to spare, as on the other pages.
    RECT area{};
    GetClientRect(page, &area);
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == IDC_PAGE_FRAME) continue;
        const RECT r = InParentOf(c);
        EXPECT_LE(r.bottom, area.bottom - 6) << GetDlgCtrlID(c) << " " << WindowText(c);
    }
    Settle(300);
    Screenshot("scandesk_options_detection");

    ASSERT_TRUE(ClickListItem(list, 2));
    ASSERT_TRUE(WaitUntil([&] { return WindowText(options_) == "Options - Logs"; }));
    page = PageWith(options_, IDC_REPORT_ALL);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_REPORT_ALL, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_REPORT_INFECTED, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    Settle(300);
    Screenshot("scandesk_options_logs");

    // "Alarm", which the list shows in part, and then "Other", the last
    // item: each shown whole once chosen.
    const auto wholeInView = [&](int index) {
        const LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
        const LRESULT height = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
        RECT client{};
        GetClientRect(list, &client);
        return index >= top && (index - top + 1) * height <= client.bottom;
    };
    EXPECT_FALSE(wholeInView(5));
    ASSERT_TRUE(ClickListItem(list, 5));
    ASSERT_TRUE(WaitUntil([&] { return WindowText(options_) == "Options - Alarm"; }));
    EXPECT_TRUE(wholeInView(5)) << "the chosen item is cut off";
    Settle(300);
    Screenshot("scandesk_options_alarm");
    ASSERT_TRUE(ClickListItem(list, 6));
    ASSERT_TRUE(WaitUntil([&] { return WindowText(options_) == "Options - Other"; }));
    EXPECT_TRUE(wholeInView(6)) << "the chosen item is cut off";
    page = PageWith(options_, IDC_OUTDATED_MONTHS);
    ASSERT_NE(page, nullptr);
    HWND months = GetDlgItem(page, IDC_OUTDATED_MONTHS);
    EXPECT_EQ(EditText(months), "6");
    ASSERT_TRUE(ClickWindow(months));
    ASSERT_TRUE(PressKeys("End BackSpace BackSpace 9 9 9 9 9"));
    ASSERT_TRUE(WaitUntil([&] { return EditText(months) == "99999"; }));
    Screenshot("scandesk_options_other");
    ASSERT_TRUE(ClickListItem(list, 2));  // Logs
    HWND refusal = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        refusal = TopWith(run, kBoxTextId);
        return refusal && IsShownAndFocused(refusal);
    }));
    EXPECT_EQ(WindowText(GetDlgItem(refusal, kBoxTextId)), "Enter a number of months from 0 to 32767.");
    Screenshot("scandesk_month_count_refused");
    ASSERT_TRUE(ClickWindow(GetDlgItem(refusal, IDC_OK_BUTTON)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(refusal); }));
    EXPECT_EQ(WindowText(options_), "Options - Other");
    SendMessageA(months, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("12"));

    // OK with the mouse: its hint shows while the pointer rests on it, and
    // goes with the window.
    ASSERT_TRUE(ClickWindow(GetDlgItem(options_, IDC_OK_BUTTON)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(options_); }));
    EXPECT_TRUE(WaitUntil([&] { return StatusText(frame) == "  "; }, 3000)) << StatusText(frame);
    Screenshot("scandesk_status_after_options");

    // Customer help: the first line, the caret at the start, nothing
    // selected.
    PostMessageA(frame, WM_COMMAND, CM_CUSTOMER_HELP, 0);
    HWND customer = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        customer = TopWith(run, IDC_CUSTOMER_TEXT);
        return customer && IsShownAndFocused(customer);
    }));
    Settle(500);
    HWND text = GetDlgItem(customer, IDC_CUSTOMER_TEXT);
    const LRESULT selection = SendMessageA(text, EM_GETSEL, 0, 0);
    EXPECT_EQ(LOWORD(selection), 0);
    EXPECT_EQ(HIWORD(selection), 0);
    EXPECT_EQ(SendMessageA(text, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    Screenshot("scandesk_customer_help");
    ASSERT_TRUE(ClickWindow(GetDlgItem(customer, IDC_OK_BUTTON)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(customer); }));

    // Load Options of a damaged file: named as damaged, with its path.
    PostMessageA(frame, WM_COMMAND, CM_LOAD_OPTIONS, 0);
    HWND fileDialog = run.WaitForWindow(kDialogClass, "Open Options file");
    ASSERT_NE(fileDialog, nullptr);
    SetDlgItemTextA(fileDialog, kFileNameField, dir.File("DAMAGED.OPT").c_str());
    PostMessageA(fileDialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitUntil([&] {
        box = TopWith(run, kBoxTextId);
        return box && IsShownAndFocused(box);
    }));
    EXPECT_EQ(WindowText(GetDlgItem(box, kBoxTextId)),
              "The options file " + dir.File("DAMAGED.OPT") + " is damaged and was not loaded.");
    Screenshot("scandesk_options_damaged");
    ASSERT_TRUE(ClickWindow(GetDlgItem(box, IDC_OK_BUTTON)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));

    ASSERT_TRUE(ClickWindow(GetDlgItem(toolbar, CM_EXIT)));
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
}

// The usage box of a program with a long name shows both lines whole.
TEST(ScandeskOnScreen, TheUsageBoxShowsItsLinesWhole) {
    ASSERT_TRUE(x11_desktop::OnXScreen()) << "run through tools/wine-x11-run";
    DirectorySetup setup;
    setup.exeName = "scandesk-with-a-rather-long-program-name-of-its-own.exe";
    ProgramDirectory dir(setup);
    ASSERT_TRUE(dir.Ok());
    ProgramRun run(dir, "/?");
    ASSERT_TRUE(run.Started());
    HWND usage = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        usage = TopWith(run, IDC_USAGE_SYNTAX);
        return usage && IsShownAndFocused(usage);
    }));
    EXPECT_EQ(WindowText(GetDlgItem(usage, IDC_USAGE_SYNTAX)),
              "scandesk-with-a-rather-long-program-name-of-its-own [/?]  [[file.scl] [-Ofile.opt] [/X | /S]]");
    Screenshot("scandesk_usage_long_name");
    ASSERT_TRUE(ClickWindow(GetDlgItem(usage, IDC_OK_BUTTON)));
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace scandesk_test
