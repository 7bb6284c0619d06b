// The form layer under Wine (null graphics driver): forms and their events,
// the page control, the list view, the timer, modal forms and menus.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "controls.h"
#include "dialogs.h"
#include "form.h"
#include "list_view.h"
#include "menu.h"
#include "page_control.h"
#include "printer.h"
#include "recording_printer.h"
#include "timer.h"

namespace vcl {
namespace {

constexpr int kButtonId = 100;
constexpr UINT_PTR kTimerId = 7;

// Counts the events a form receives and lets a test refuse closing through allowClose. Each
// handler checks the id, so other controls and timers do not disturb the counts.
class TestForm : public Form {
public:
    int commands = 0;
    int ticks = 0;
    int activations = 0;
    bool allowClose = true;
    int closeQueries = 0;
    PageControl pages;

protected:
    void OnCommand(int id, int, HWND) override {
        if (id == kButtonId) ++commands;
    }
    void OnTimer(UINT_PTR id) override {
        if (id == kTimerId) ++ticks;
    }
    LRESULT OnNotify(NMHDR* header) override {
        LRESULT result = 0;
        // The return value can be ignored: for a notification from another control, result keeps
        // its 0.
        pages.HandleNotify(header, result);
        return result;
    }
    bool FormCloseQuery() override {
        ++closeQueries;
        return allowClose;
    }
    void FormActivate() override { ++activations; }
};

// Handles messages for about the given time. The short sleep keeps the loop from using a whole
// processor while it waits.
void Pump(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    while (GetTickCount() < end) {
        Application::Instance().ProcessMessages();
        Sleep(5);
    }
}

TEST(VclForm, ControlsOnAPageReportToTheForm) {
    TestForm form;
    FormLayout layout;
    layout.caption = "Form";
    ASSERT_TRUE(form.Create(layout));
    ASSERT_TRUE(form.pages.Create(form.Handle(), 50, Bounds{0, 0, 300, 200}, {"One", "Two"}));
    // The button sits on the second page, which is hidden at this point. Its click goes to the
    // page panel first and is counted only if the panel forwards WM_COMMAND to the form.
    HWND button = MakeButton(form.pages.Page(1), kButtonId, "B", Bounds{10, 10, 50, 20});
    ASSERT_NE(button, nullptr);
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(form.commands, 1);

    EXPECT_EQ(form.pages.ActivePage(), 0);
    // IsWindowVisible also depends on the parents, so the page can only be expected to be visible
    // when the form is.
    EXPECT_TRUE(IsWindowVisible(form.pages.Page(0)) || !IsWindowVisible(form.Handle()));
    int changes = 0;
    bool allow = false;
    form.pages.OnChanging = [&] { return allow; };
    form.pages.OnChange = [&] { ++changes; };
    // The notification is built by hand and sent to the form, taking the same path as a real click
    // on a tab. A refusal must come back as TRUE and a permission as FALSE.
    NMHDR changing = {form.pages.Handle(), 50, UINT(TCN_SELCHANGING)};
    EXPECT_EQ(SendMessageA(form.Handle(), WM_NOTIFY, 50, reinterpret_cast<LPARAM>(&changing)), TRUE);
    allow = true;
    EXPECT_EQ(SendMessageA(form.Handle(), WM_NOTIFY, 50, reinterpret_cast<LPARAM>(&changing)), FALSE);
    form.pages.SetActivePage(1);
    EXPECT_EQ(changes, 0);  // set in code: no event
    NMHDR change = {form.pages.Handle(), 50, UINT(TCN_SELCHANGE)};
    // TCN_SELCHANGE carries no page number. The handler asks the tab control, which answers 1
    // because of the SetActivePage call above, and shows that panel.
    SendMessageA(form.Handle(), WM_NOTIFY, 50, reinterpret_cast<LPARAM>(&change));
    EXPECT_EQ(changes, 1);
    // Reads the style bit itself, which tells whether the panel was shown or hidden even while the
    // form is not visible.
    EXPECT_EQ(GetWindowLongA(form.pages.Page(0), GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_NE(GetWindowLongA(form.pages.Page(1), GWL_STYLE) & WS_VISIBLE, 0);

    form.allowClose = false;
    form.Close();
    EXPECT_EQ(form.closeQueries, 1);
    // A refused close query must leave the window in existence.
    EXPECT_TRUE(IsWindow(form.Handle()));
}

TEST(VclForm, AFormThatNamesItsClassIsFoundByIt) {
    TestForm plain, named, secondNamed;
    ASSERT_TRUE(plain.Create(FormLayout{}));
    FormLayout layout;
    layout.caption = "Same caption";
    layout.className = "VclTestOwnClass";
    ASSERT_TRUE(named.Create(layout));
    ASSERT_TRUE(secondNamed.Create(layout));  // the class is registered once
    char name[64] = {};
    GetClassNameA(plain.Handle(), name, sizeof name);
    EXPECT_STRNE(name, "VclTestOwnClass");
    HWND found = FindWindowA("VclTestOwnClass", nullptr);
    // Both named forms share class and caption, so the search may return either one.
    EXPECT_TRUE(found == named.Handle() || found == secondNamed.Handle());
    EXPECT_EQ(FindWindowA("VclTestOwnClass", "Other caption"), nullptr);
}

TEST(VclListView, RowsCellsImagesAndSelection) {
    TestForm form;
    ASSERT_TRUE(form.Create(FormLayout{}));
    ListView list;
    ASSERT_TRUE(list.Create(form.Handle(), 60, Bounds{0, 0, 300, 200}));
    list.AddColumn("A", 50);
    list.AddColumn("B", 50);
    // A single letter with its padding fits in 50 pixels, so the requested width is kept.
    EXPECT_EQ(list.ColumnWidth(0), 50);
    // A caption wider than the column asked for widens it.
    list.AddColumn("Frequency of the job", 20);
    const int caption = int(SendMessageA(list.Handle(), LVM_GETSTRINGWIDTHA, 0,
                                         reinterpret_cast<LPARAM>("Frequency of the job")));
    EXPECT_GT(caption, 20);
    // The column must be wider than the bare text, which shows that the header padding was added.
    EXPECT_GT(list.ColumnWidth(2), caption);
    EXPECT_EQ(list.SelectedIndex(), -1);
    // Row i gets the text "a" plus i and image i, so a mix-up of rows would show in the checks
    // below.
    for (int i = 0; i < 3; ++i) list.SetRow(list.AddRow(), {"a" + std::to_string(i), "b"}, i);
    // Index 7 lies outside rows 0 to 2, so neither a new row nor a changed one may result.
    list.SetRow(7, {"ignored"}, 0);
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.Cell(2, 0), "a2");
    EXPECT_EQ(list.Cell(2, 1), "b");
    EXPECT_EQ(list.Image(1), 1);
    list.SelectRow(2);
    EXPECT_EQ(list.SelectedIndex(), 2);
    list.DeleteRow(0);
    // Deleting the first row moves the others up, so the former row 1 now answers at index 0.
    EXPECT_EQ(list.Cell(0, 0), "a1");
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
}

TEST(VclTimer, TicksWhileEnabledOnly) {
    TestForm form;
    ASSERT_TRUE(form.Create(FormLayout{}));
    // Declared after the form, so it is destroyed first and stops its timer while the window still
    // exists.
    Timer timer(form.Handle(), kTimerId);
    timer.SetInterval(20);
    timer.SetEnabled(true);
    Pump(300);
    // Only asks for some tick, not a number, since timer messages may come late or be merged on a
    // busy machine.
    EXPECT_GT(form.ticks, 0);
    timer.SetEnabled(false);
    // KillTimer does not remove a WM_TIMER that is already queued. This short pump lets such a
    // tick arrive before the count is taken.
    Pump(30);
    int ticks = form.ticks;
    Pump(150);
    EXPECT_EQ(form.ticks, ticks);
}

TEST(VclModal, EndsWithItsResultAndCloseIsCancel) {
    TestForm owner;
    ASSERT_TRUE(owner.Create(FormLayout{}));
    TestForm dialog;
    ASSERT_TRUE(dialog.Create(FormLayout{}, owner.Handle()));
    HWND button = MakeButton(dialog.Handle(), kButtonId, "B", Bounds{0, 0, 10, 10});
    // Both messages are posted beforehand because ShowModal does not return until the dialog ends.
    // The click is queued ahead of the close, so the command is counted before the dialog is
    // cancelled.
    PostMessageA(button, BM_CLICK, 0, 0);
    PostMessageA(dialog.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(dialog.ShowModal(owner.Handle()), kModalCancel);
    EXPECT_EQ(dialog.commands, 1);
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
}

TEST(VclMenu, ItemsAndReplacement) {
    HMENU bar = BuildMainMenu({{"&File", {{"&Print", 1}, {"-", 0}, {"E&xit", 2}}}, {"&Help", {{"&About", 3}}}});
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    // The separator counts as an item, so File has three.
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 0)), 3);
    // The bar was never given to a window, so the test has to destroy it.
    DestroyMenu(bar);
    PopupMenu popup;
    popup.SetItems({{"&Minimize", 10}, {"&Terminate", 11}});
    popup.ReplaceItem(0, {"&Maximize", 10});
    EXPECT_EQ(popup.Items()[0].caption, "&Maximize");
    // Index 5 is outside the two items, so the list must keep its size.
    popup.ReplaceItem(5, {"x", 1});
    EXPECT_EQ(popup.Items().size(), 2u);
}

TEST(VclDialogs, FilterBecomesNulSeparated) {
    static const char kExpected[] = "Data files (*.INI)\0*.INI\0All files (*.*)\0*.*\0";
    // The length is passed explicitly because the text contains NULs. sizeof also counts the
    // terminator of the literal, which gives the double NUL that ends a filter list.
    EXPECT_EQ(FilterForDialog("Data files (*.INI)|*.INI|All files (*.*)|*.*"),
              std::string(kExpected, sizeof kExpected));
}

// The program makes the copies: whatever the print dialog left in the
// printer's device mode, the driver is asked for one uncollated copy.
TEST(VclPrinter, TheDriverIsAskedForOneCopy) {
    // Fields, copies in the device mode, copies from the dialog, and the expected result. The last
    // case has a dialog count of 0, which must still give one copy.
    struct Case {
        DWORD fields;
        short driverCopies;
        int dialogCopies;
        int copies;
    } cases[] = {
        {DM_COPIES | DM_COLLATE, 3, 1, 3},  // the dialog put the count in the device mode
        {DM_COPIES, 1, 4, 4},               // the dialog kept it for the program
        {0, 0, 2, 2},                       // a driver without copies
        {DM_COPIES, 1, 0, 1},
    };
    for (const Case& c : cases) {
        DEVMODEA mode = {};
        mode.dmSize = sizeof mode;
        mode.dmFields = c.fields;
        mode.dmCopies = c.driverCopies;
        // Starts as collated in each case, so the check below can tell that the function switched
        // it off.
        mode.dmCollate = DMCOLLATE_TRUE;
        EXPECT_EQ(TakeCopiesFromDriver(&mode, c.dialogCopies), c.copies);
        EXPECT_EQ(mode.dmCopies, 1);
        EXPECT_TRUE(mode.dmFields & DM_COPIES);
        if (c.fields & DM_COLLATE) {
            EXPECT_EQ(mode.dmCollate, DMCOLLATE_FALSE);
        }
    }
    // Without a device mode the dialog's count is passed through.
    EXPECT_EQ(TakeCopiesFromDriver(nullptr, 5), 5);
}

TEST(VclPrinter, TheRecordingPrinterRecordsWhatItIsAsked) {
    RecordingPrinter printer(300, 3300);
    int copies = 0;
    printer.copiesAsked = 2;
    ASSERT_TRUE(printer.ChooseJob(nullptr, copies));
    EXPECT_EQ(copies, 2);
    ASSERT_TRUE(printer.BeginDoc("Doc"));
    printer.SetFontPoints(12);
    printer.WriteText(1, 2, "one");
    printer.NewPage();
    printer.WriteText(3, 4, "two");
    printer.EndDoc();
    // BeginDoc starts page 1 and NewPage adds the second; EndDoc leaves the number alone.
    EXPECT_EQ(printer.pages, 2);
    ASSERT_EQ(printer.Page(2).size(), 1u);
    EXPECT_EQ(printer.Page(2)[0].text, "two");
    // The size was set on page 1 and must carry over to text on page 2.
    EXPECT_EQ(printer.Page(2)[0].points, 12);
    EXPECT_EQ(printer.PixelsPerInchY(), 300);
    printer.confirm = false;
    EXPECT_FALSE(printer.ChooseJob(nullptr, copies));
}

}  // namespace
}  // namespace vcl
