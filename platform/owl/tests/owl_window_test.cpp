// The class layer's windows under Wine: response tables, routing, set-up,
// closing, deferred deletion, exceptions at the window procedure, dialogs,
// MDI and the message loop's hooks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace owl_test {
namespace {

// The values lie in the WM_APP range, which the system leaves to applications. kShared has an
// entry in both the base and the derived table, kBaseOnly in the base table alone, and kNeither in
// none, so it falls through to the default.
constexpr UINT kShared = WM_APP + 1;
constexpr UINT kBaseOnly = WM_APP + 2;
constexpr UINT kNeither = WM_APP + 3;
constexpr UINT kThrow = WM_APP + 4;
constexpr UINT kDestroySelf = WM_APP + 5;
constexpr UINT kPumpInside = WM_APP + 6;
constexpr int kChildId = 9;

// Shared by the windows below and not reset between tests, so a test that compares it clears it
// first.
std::vector<std::string> g_log;

// --- windows used by the tests ----------------------------------------------

class BaseWindow : public owl::Window, Counted {
public:
    BaseWindow() : owl::Window(nullptr, "base") {}

    // Dispatch answers true when the table had an entry for the message, and the || then stops the
    // search. Otherwise the base class looks in its own table, so a message climbs the class
    // hierarchy one level at a time.
    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::On<kShared, &BaseWindow::Shared>(),
            owl::On<kBaseOnly, &BaseWindow::BaseOnly>(),
            owl::Command<kDoCommand, &BaseWindow::CmDo>(),
        };
        return owl::Dispatch(*this, table, m, result) || owl::Window::HandleMessage(m, result);
    }
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Creating a window brings many messages through here; logging just this one keeps the
        // expected log exact.
        if (msg == kNeither) {
            g_log.push_back("default");
        }
        return owl::Window::DefWindowProc(msg, wParam, lParam);
    }

    LRESULT Shared(WPARAM wParam, LPARAM)
    {
        g_log.push_back("base shared");
        return 10 + static_cast<LRESULT>(wParam);
    }
    LRESULT BaseOnly(WPARAM, LPARAM)
    {
        g_log.push_back("base only");
        return 20;
    }
    void CmDo() { g_log.push_back("base do"); }
};

class DerivedWindow : public BaseWindow {
public:
    // An entry here hides the one BaseWindow has for the same message. The base handler then runs
    // only if the derived handler calls it, as Shared does.
    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::On<kShared, &DerivedWindow::Shared>(),
            owl::On<WM_SIZE, &DerivedWindow::EvSize>(),
            owl::On<WM_LBUTTONDOWN, &DerivedWindow::EvLButtonDown>(),
            owl::On<kThrow, &DerivedWindow::Throw>(),
        };
        return owl::Dispatch(*this, table, m, result) || BaseWindow::HandleMessage(m, result);
    }

    LRESULT Shared(WPARAM wParam, LPARAM lParam)
    {
        g_log.push_back("derived shared");
        return BaseWindow::Shared(wParam, lParam) + 100;  // chains to the base handler
    }
    void EvSize(UINT type, SIZE size)
    {
        sizeType = type;
        lastSize = size;
        DefaultProcessing();
    }
    void EvLButtonDown(UINT keys, POINT p)
    {
        lastKeys = keys;
        lastPoint = p;
    }
    void Throw() { throw std::runtime_error("handler failed"); }

    // 99 is none of the SIZE_ codes, so it cannot be mistaken for a value delivered by WM_SIZE.
    UINT sizeType = 99;
    SIZE lastSize{};
    UINT lastKeys = 0;
    POINT lastPoint{};
};

class SetupChild : public owl::Window, Counted {
public:
    // The id is set before the window exists, so the parent can find this object with ChildWithId
    // even while it has no handle.
    explicit SetupChild(owl::Window* parent) : owl::Window(parent, "child") { Attr().id = kChildId; }
    void SetupWindow() override
    {
        // The handle is checked before the base call, which shows that the window already exists
        // when SetupWindow starts.
        g_log.push_back(GetHandle() ? "child setup" : "child setup without a window");
        owl::Window::SetupWindow();
    }
};

class SetupParent : public owl::Window, Counted {
public:
    // The pointer is not kept because the child attaches itself to the parent object, which owns
    // it and deletes it.
    SetupParent() : owl::Window(nullptr, "parent") { new SetupChild(this); }
    void SetupWindow() override
    {
        g_log.push_back("parent before base");
        // The base call creates the child windows. Code placed before it finds child objects
        // without handles, so work on the children belongs after it.
        owl::Window::SetupWindow();
        g_log.push_back(ChildWithId(kChildId)->GetHandle() ? "parent after base, child made" : "child missing");
    }
};

// The answer and the count are public so that a test can first refuse a close, then allow it, and
// see whether the question was asked.
class Refusing : public owl::Window, Counted {
public:
    explicit Refusing(owl::Window* parent) : owl::Window(parent) { Attr().id = kChildId; }
    bool CanClose() override
    {
        ++asked;
        return allow;
    }
    bool allow = false;
    int asked = 0;
};

// What a deleted window's handler saw, kept outside the window.
int g_liveInside = 0;
int g_liveAfterPump = 0;
int g_condemnedAfterPump = 0;

class SelfDestroyer : public owl::Window, Counted {
public:
    // An object with delete-on-close set is deleted by the class layer once its window is gone, so
    // it has to be allocated with new.
    SelfDestroyer() : owl::Window(nullptr, "self") { SetDeleteOnClose(true); }

    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::On<kDestroySelf, &SelfDestroyer::DestroySelf>(),
            owl::On<kPumpInside, &SelfDestroyer::PumpInside>(),
        };
        return owl::Dispatch(*this, table, m, result) || owl::Window::HandleMessage(m, result);
    }
    LRESULT DestroySelf(WPARAM, LPARAM)
    {
        ::DestroyWindow(GetHandle());
        // The count is taken after the window has gone but with the handler still on the stack.
        // Had the object been deleted along with its window, it would already be one lower.
        g_liveInside = g_liveWindows;
        return marker_;  // the object is still whole after its window went
    }
    void PumpInside()
    {
        // This pump runs inside a handler, so a window destroyed by one of its messages must
        // outlive the call. Both figures are taken before this handler returns, since the pending
        // list may be emptied later.
        App().PumpWaitingMessages();
        g_liveAfterPump = g_liveWindows;
        g_condemnedAfterPump = owl::CondemnedWindowCount();
    }

private:
    int marker_ = 5;
};

// Destroys its window while Create is still running. Delete-on-close is set to show that a failed
// creation does not trigger it: the creator still holds the pointer and must delete it.
class FailingSetup : public owl::Window, Counted {
public:
    FailingSetup() : owl::Window(nullptr, "failing") { SetDeleteOnClose(true); }
    void SetupWindow() override
    {
        owl::Window::SetupWindow();
        ::DestroyWindow(GetHandle());
    }
};

class CountingListBox : public owl::ListBox {
public:
    using owl::ListBox::ListBox;
    void MeasureItem(MEASUREITEMSTRUCT& mis) override
    {
        ++measured;
        // The test reads this height back from the control, which proves that the measuring
        // request reached this object.
        mis.itemHeight = 18;
    }
    // The drawing overrides just count. The test sends a structure without a device context, so
    // there is nothing to draw on.
    void ODADrawEntire(DRAWITEMSTRUCT&) override { ++drawn; }
    void ODAFocus(DRAWITEMSTRUCT&) override { ++focused; }
    int measured = 0;
    int drawn = 0;
    int focused = 0;
};

class KeyEdit : public owl::Edit {
public:
    using owl::Edit::Edit;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::On<WM_CHAR, &KeyEdit::EvChar>(),
            owl::On<WM_KEYDOWN, &KeyEdit::EvKeyDown>(),
        };
        return owl::Dispatch(*this, table, m, result) || owl::Edit::HandleMessage(m, result);
    }
    void EvChar(UINT key, UINT, UINT)
    {
        chars.push_back(static_cast<char>(key));
        // The key is recorded first and then still handled by the edit control, so typed
        // characters do end up in its text.
        DefaultProcessing();
    }
    void EvKeyDown(UINT key, UINT, UINT)
    {
        keys.push_back(key);
        DefaultProcessing();
    }
    std::string chars;
    std::vector<UINT> keys;
};

class RoutingDialog : public owl::Dialog, Counted {
public:
    // Each child is made with the id of a control in the template, and is bound to that control
    // instead of creating a new window. Passing this as the parent hands the objects over to the
    // dialog.
    explicit RoutingDialog(owl::Window* parent = nullptr, int resource = kTestDialog)
        : owl::Dialog(parent, resource),
          list(new CountingListBox(this, kListBox)),
          scroll(new owl::ScrollBar(this, kScrollBar)),
          edit(new KeyEdit(this, kFirstEdit))
    {
    }

    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::Command<kApply, &RoutingDialog::CmApply>(),
            owl::Command<kF5Command, &RoutingDialog::CmF5>(),
            owl::Notify<kFirstEdit, EN_CHANGE, &RoutingDialog::EditChanged>(),
            owl::Notify<kScrollBar, SB_LINEDOWN, &RoutingDialog::LineDown>(),
        };
        return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
    }
    LRESULT EvCommand(UINT id, HWND control, UINT code) override
    {
        // Returning without the base call ends the command here. Other ids go on to the base
        // class.
        if (id == 77) {
            ++swallowed;
            return 1;
        }
        return owl::Dialog::EvCommand(id, control, code);
    }
    void SetupWindow() override
    {
        owl::Dialog::SetupWindow();
        // The null check is needed because two null handles would also compare equal. Equality
        // with GetDlgItem shows that the object is bound to the template's control and has not
        // made a second list box.
        boundInSetup = list->GetHandle() != nullptr && list->GetHandle() == GetDlgItem(kListBox);
        // The bar needs its handle for this, so it follows the base call. The range leaves room
        // for the step from 0 to 1 that LineDown is expected to see.
        scroll->SetRange(0, 10);
    }

    void CmApply() { ++applied; }
    void CmF5() { ++f5; }
    void EditChanged() { ++edits; }
    // Stores the position instead of counting calls, so the test can tell whether the bar had
    // already moved when the notification arrived. The initial -1 lies outside the bar's range.
    void LineDown() { positionSeen = scroll->GetPosition(); }

    // These pointers do not own their objects; the dialog deletes them as their parent, so they
    // are invalid once it has been deleted.
    CountingListBox* list;
    owl::ScrollBar* scroll;
    KeyEdit* edit;
    bool boundInSetup = false;
    int applied = 0;
    int f5 = 0;
    int edits = 0;
    int swallowed = 0;
    int positionSeen = -1;
};

class ModalDialog : public owl::Dialog, Counted {
public:
    explicit ModalDialog(owl::Window* parent) : owl::Dialog(parent, kTestDialog) {}
    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::Command<kApply, &ModalDialog::CmApply>(),
        };
        return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
    }
    bool EvInitDialog(HWND focus) override
    {
        initialised = true;
        return owl::Dialog::EvInitDialog(focus);
    }
    bool CanClose() override
    {
        ++asked;
        return allowClose;
    }
    // The code given to EndDialog is what Execute returns, and the modal test looks for this 42.
    void CmApply() { EndDialog(42); }

    bool initialised = false;
    bool allowClose = true;
    int asked = 0;
};

class ClientDialog : public owl::Dialog, Counted {
public:
    ClientDialog() : owl::Dialog(nullptr, kClientDialog) {}
    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::Command<kDoCommand, &ClientDialog::CmDo>(),
            owl::CommandEnable<kGreyCommand, &ClientDialog::GreyEnabled>(),
        };
        return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
    }
    bool CanClose() override { return allow; }
    void CmDo() { ++done; }
    // Asked when a popup menu is about to open; false greys the item. kDoCommand has no such
    // entry, so its item is left as it is.
    bool GreyEnabled() { return false; }

    bool allow = true;
    int done = 0;
};

// --- response tables ---------------------------------------------------------

TEST(ResponseTables, DerivedTableThenBaseTableThenDefault)
{
    g_log.clear();
    DerivedWindow w;
    ASSERT_TRUE(w.Create());
    // The base handler gives 10 + 1 = 11 and the derived one adds 100, which makes 111.
    EXPECT_EQ(w.SendMessage(kShared, 1), 111);
    EXPECT_EQ(w.SendMessage(kBaseOnly), 20);
    EXPECT_EQ(w.SendMessage(kNeither), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"derived shared", "base shared", "base only", "default"}));
}

TEST(ResponseTables, HandlersGetTypedArguments)
{
    g_log.clear();
    DerivedWindow w;
    ASSERT_TRUE(w.Create());
    w.SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(120, 45));
    EXPECT_EQ(w.sizeType, static_cast<UINT>(SIZE_MAXIMIZED));
    EXPECT_EQ(w.lastSize.cx, 120);
    EXPECT_EQ(w.lastSize.cy, 45);
    // Mouse coordinates are signed 16-bit values, negative to the left of or above the client
    // area. Read as unsigned, -5 would arrive as 65531.
    w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(-5, 7));
    EXPECT_EQ(w.lastKeys, static_cast<UINT>(MK_LBUTTON | MK_SHIFT));
    EXPECT_EQ(w.lastPoint.x, -5);
    EXPECT_EQ(w.lastPoint.y, 7);
    // A menu command (code 0) and an accelerator (code 1) reach the base's entry.
    w.SendMessage(WM_COMMAND, MAKEWPARAM(kDoCommand, 0), 0);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(kDoCommand, 1), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"base do", "base do"}));
}

TEST(ResponseTables, ExceptionsStopAtTheWindowProcedure)
{
    DerivedWindow w;
    ASSERT_TRUE(w.Create());
    // The fault count runs on for the whole process, so the test compares it with its earlier
    // value and not with zero.
    const long before = owl::HandlerFaultCount();
    EXPECT_EQ(w.SendMessage(kThrow), 0);  // the default answer of an application message
    EXPECT_EQ(owl::HandlerFaultCount(), before + 1);
    // The depth must be lowered when a handler leaves by an exception too, not just when it
    // returns normally.
    EXPECT_EQ(owl::DispatchDepth(), 0);
    EXPECT_EQ(w.SendMessage(kShared, 2), 112) << "the window goes on working";
}

// --- set-up, closing and deletion ----------------------------------------------

TEST(WindowLife, SetupWindowRunsWithTheWindowAndBaseMakesTheChildren)
{
    g_log.clear();
    SetupParent parent;
    ASSERT_TRUE(parent.Create());
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"parent before base", "child setup", "parent after base, child made"}));
    EXPECT_EQ(GetParent(parent.ChildWithId(kChildId)->GetHandle()), parent.GetHandle());
}

TEST(WindowLife, CanCloseOfAChildVetoesClosing)
{
    const int live = g_liveWindows;
    {
        // The parent is a plain owl::Window, which is not counted, so the live count rises by one
        // for the child alone.
        owl::Window parent(nullptr, "closing");
        auto* child = new Refusing(&parent);
        ASSERT_TRUE(parent.Create());
        parent.SendMessage(WM_CLOSE);
        EXPECT_TRUE(parent.IsWindow());
        EXPECT_EQ(child->asked, 1);
        child->allow = true;
        // Now that the child agrees, both windows go, but both objects stay: the parent lives
        // until the end of the scope and takes the child with it.
        parent.SendMessage(WM_CLOSE);
        EXPECT_EQ(parent.GetHandle(), nullptr);
        EXPECT_EQ(child->GetHandle(), nullptr);
        EXPECT_EQ(g_liveWindows, live + 1) << "the parent owns the child object";
    }
    EXPECT_EQ(g_liveWindows, live);
}

TEST(WindowLife, WindowDestroyedInItsOwnHandlerIsDeletedAfterUnwinding)
{
    const int live = g_liveWindows;
    auto* w = new SelfDestroyer;
    ASSERT_TRUE(w->Create());
    // The handle is saved because the object no longer has it after the destruction. The message
    // is sent directly and no message loop runs here, so the object stays pending until the test
    // empties the list.
    HWND h = w->GetHandle();
    EXPECT_EQ(SendMessageA(h, kDestroySelf, 0, 0), 5);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(g_liveInside, live + 1);
    EXPECT_EQ(g_liveWindows, live + 1) << "waits on the pending-delete list";
    EXPECT_EQ(owl::CondemnedWindowCount(), 1);
    // The return value is the number of objects deleted. After this call w is a dangling pointer.
    EXPECT_EQ(owl::DeleteCondemnedWindows(), 1);
    EXPECT_EQ(g_liveWindows, live);
}

TEST(WindowLife, WindowDestroyedInANestedPumpWaitsForTheStackToUnwind)
{
    const int live = g_liveWindows;
    auto* outer = new SelfDestroyer;
    auto* inner = new SelfDestroyer;
    ASSERT_TRUE(outer->Create());
    ASSERT_TRUE(inner->Create());
    // Posted, not sent, so that inner is destroyed by the pump running inside outer's handler. At
    // that moment the stack still holds outer's handler, so inner has to wait even though its own
    // handler has finished.
    inner->PostMessage(kDestroySelf);
    outer->SendMessage(kPumpInside);
    EXPECT_EQ(inner->GetHandle(), nullptr);
    EXPECT_EQ(g_liveAfterPump, live + 2) << "not deleted while a handler runs";
    EXPECT_EQ(g_condemnedAfterPump, 1);
    Settle();
    // Once outer's handler has returned, inner can be deleted, and just outer is left. Its window
    // was never closed, so the test deletes it itself.
    EXPECT_EQ(g_liveWindows, live + 1);
    delete outer;
    EXPECT_EQ(g_liveWindows, live);
}

TEST(WindowLife, WindowThatFailsInCreationIsLeftToItsCreator)
{
    const int live = g_liveWindows;
    auto* w = new FailingSetup;
    EXPECT_FALSE(w->Create());
    // If the object were on the pending list here, the delete below would be followed by a second
    // one.
    EXPECT_EQ(owl::CondemnedWindowCount(), 0);
    delete w;
    EXPECT_EQ(g_liveWindows, live);
}

// --- dialogs ---------------------------------------------------------------------

TEST(Dialogs, CommandsNotificationsAndOwnerDrawReachTheTables)
{
    const int live = g_liveWindows;
    auto* d = new RoutingDialog;
    ASSERT_TRUE(d->Create());
    EXPECT_TRUE(d->boundInSetup);
    // The list measured its items while the template was being made.
    EXPECT_GE(d->list->measured, 1);
    EXPECT_EQ(SendMessageA(d->GetDlgItem(kListBox), LB_GETITEMHEIGHT, 0, 0), 18);

    d->SendMessage(WM_COMMAND, MAKEWPARAM(kApply, 0), 0);
    SendMessageA(d->GetDlgItem(kApply), BM_CLICK, 0, 0);
    EXPECT_EQ(d->applied, 2) << "a menu command and a button's click";

    // The edit control sends EN_CHANGE during this call, so the count can be checked without
    // pumping messages.
    SetWindowTextA(d->GetDlgItem(kFirstEdit), "x");
    EXPECT_EQ(d->edits, 1);

    d->SendMessage(WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(d->GetDlgItem(kScrollBar)));
    EXPECT_EQ(d->positionSeen, 1) << "the scroll bar moved itself before the table saw it";

    d->SendMessage(WM_COMMAND, 77, 0);
    EXPECT_EQ(d->swallowed, 1);

    // The dialog picks the child by control id, and the item action then selects the method to
    // call, so the other fields can stay zero.
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTBOX;
    dis.CtlID = kListBox;
    dis.itemAction = ODA_DRAWENTIRE;
    d->SendMessage(WM_DRAWITEM, kListBox, reinterpret_cast<LPARAM>(&dis));
    dis.itemAction = ODA_FOCUS;
    d->SendMessage(WM_DRAWITEM, kListBox, reinterpret_cast<LPARAM>(&dis));
    EXPECT_EQ(d->list->drawn, 1);
    EXPECT_EQ(d->list->focused, 1);

    // The template's edit control is bound: its messages reach its table.
    SendMessageA(d->GetDlgItem(kFirstEdit), WM_CHAR, 'a', 1);
    EXPECT_EQ(d->edit->chars, "a");
    // One character was set as text earlier and one has just been typed, which makes two.
    EXPECT_EQ(d->GetDlgItemText(kFirstEdit).size(), 2u);

    // Destroying the window leaves the dialog object alive, because delete-on-close is not set;
    // the object is deleted separately below.
    d->Destroy();
    EXPECT_EQ(d->GetHandle(), nullptr);
    EXPECT_EQ(d->list->GetHandle(), nullptr);
    delete d;
    EXPECT_EQ(g_liveWindows, live);
}

TEST(Dialogs, ExecuteRunsModallyAndReturnsTheEndCode)
{
    owl::Window owner(nullptr, "owner");
    ASSERT_TRUE(owner.Create());
    struct Case {
        int button;
        int expected;
    };
    const Case cases[] = {{IDOK, IDOK}, {IDCANCEL, IDCANCEL}, {kApply, 42}};
    for (const Case& c : cases) {
        ModalDialog d(&owner);
        bool answered = false;
        bool ownerDisabled = false;
        ActivationAnswer answer([&](HWND h) {
            // Other windows may be activated while this is in place, so the callback reacts to
            // this dialog alone, and once.
            if (!answered && owl::Window::FromHandle(h) == &d) {
                answered = true;
                // This has to be noted while the dialog runs, because the owner is enabled again
                // by the time Execute returns.
                ownerDisabled = !IsWindowEnabled(owner.GetHandle());
                PostMessageA(h, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(h, c.button)));
            }
        });
        EXPECT_EQ(d.Execute(), c.expected) << c.button;
        EXPECT_TRUE(d.initialised);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(IsWindowEnabled(owner.GetHandle()));
        EXPECT_EQ(d.GetHandle(), nullptr);
    }
}

TEST(Dialogs, CanCloseRefusesOkButNotCancel)
{
    owl::Window owner(nullptr, "owner");
    ASSERT_TRUE(owner.Create());
    ModalDialog d(&owner);
    d.allowClose = false;
    bool answered = false;
    ActivationAnswer answer([&](HWND h) {
        if (!answered && owl::Window::FromHandle(h) == &d) {
            answered = true;
            // The two commands are handled in this order. OK asks CanClose and is refused, then
            // Cancel ends the dialog without asking, which leaves the count at 1. If Cancel asked
            // as well, the dialog would stay open and Execute would not return.
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    });
    EXPECT_EQ(d.Execute(), IDCANCEL);
    EXPECT_EQ(d.asked, 1);
}

TEST(Dialogs, ExecuteOfAMissingTemplateReturnsZero)
{
    owl::Dialog missing(nullptr, 4321);
    EXPECT_EQ(missing.Execute(), 0);
}

// Keyboard navigation is checked by where the Tab key went, not by the focus,
// which another program's window may take meanwhile: IsDialogMessage handles
// Tab itself, so a routed Tab never reaches the edit control.
TEST(Dialogs, ModelessDialogGetsKeyboardNavigationAndItsAccelerators)
{
    auto* d = new RoutingDialog;
    ASSERT_TRUE(d->SetAcceleratorTable(kTestAccelerators));
    ASSERT_TRUE(d->Create());
    d->Show(SW_SHOW);
    HWND first = d->GetDlgItem(kFirstEdit);
    PostMessageA(first, WM_KEYDOWN, VK_TAB, 0);
    // The Q proves that keys do reach the edit control. Without it, a missing Tab could just as
    // well mean that nothing had been delivered.
    PostMessageA(first, WM_KEYDOWN, 'Q', 0);
    Settle();
    EXPECT_EQ(d->edit->keys, std::vector<UINT>{'Q'}) << "Tab went to the dialog's navigation";
    PostMessageA(first, WM_KEYDOWN, VK_F5, 0);
    Settle();
    EXPECT_EQ(d->f5, 1);
    EXPECT_EQ(d->edit->keys, std::vector<UINT>{'Q'}) << "the accelerator took F5";
    delete d;
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT msg, WPARAM, LPARAM)
{
    // True for WM_INITDIALOG lets the system set the initial focus; false for the rest leaves them
    // to the default dialog handling.
    return msg == WM_INITDIALOG;
}

TEST(Dialogs, RegisteredModelessDialogOfOtherCodeGetsKeyboardNavigation)
{
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kTestDialog), nullptr,
                                     PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    // A control of another code's dialog can be bound too, through an alias.
    owl::Window alias(dialog);
    // The alias stands in as the parent object for a dialog that the class layer did not create.
    // Create then finds the existing control by its id and binds to it.
    auto* first = new KeyEdit(&alias, kFirstEdit);
    ASSERT_TRUE(first->Create());

    // The same key is posted twice, and the registration is the one thing that differs: while
    // registered, the dialog's navigation takes Tab.
    App().AddModelessDialog(dialog);
    PostMessageA(first->GetHandle(), WM_KEYDOWN, VK_TAB, 0);
    Settle();
    EXPECT_TRUE(first->keys.empty());
    App().RemoveModelessDialog(dialog);
    PostMessageA(first->GetHandle(), WM_KEYDOWN, VK_TAB, 0);
    Settle();
    EXPECT_EQ(first->keys, std::vector<UINT>{VK_TAB}) << "no longer registered: the edit gets the key";
    DestroyWindow(dialog);
}

TEST(Dialogs, DialogWithItsOwnWindowClass)
{
    class OwnClassDialog : public owl::Dialog {
    public:
        OwnClassDialog() : owl::Dialog(nullptr, kOldFormDialog) {}
        const char* GetClassName() override { return "OwlTestDialogClass"; }
        void GetWindowClass(WNDCLASSEXA& wc) override
        {
            // The base fills in the class first, so what a dialog's window class needs is kept and
            // just the style is replaced.
            owl::Dialog::GetWindowClass(wc);
            wc.style = CS_HREDRAW | CS_VREDRAW;
        }
    };
    OwnClassDialog d;
    ASSERT_TRUE(d.Create());
    char name[64] = {};
    GetClassNameA(d.GetHandle(), name, sizeof name);
    EXPECT_STREQ(name, "OwlTestDialogClass");
    // Reading the style back from the live window shows that the changed values were used when the
    // class was registered.
    EXPECT_EQ(GetClassLongPtrA(d.GetHandle(), GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_NE(d.GetDlgItem(kFirstEdit), nullptr);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(d.GetHandle(), nullptr) << "IDOK ends a modeless dialog too";
}

// --- frames and MDI ----------------------------------------------------------------

TEST(Frames, MdiFrameHoldsDialogChildrenAndRoutesCommands)
{
    // The frame takes over the MDI client and the status bar, so the delete of the frame at the
    // end is enough for them.
    auto* client = new owl::MDIClient;
    auto* frame = new owl::DecoratedMDIFrame("Frame", kTestMenu, client);
    frame->SetStatusBar(new owl::StatusBar);
    ASSERT_TRUE(frame->Create());
    frame->Show(SW_SHOW);

    auto* dialog = new ClientDialog;
    auto* child = new owl::MDIChild(*client, "Child", dialog);
    ASSERT_TRUE(child->Create());
    EXPECT_EQ(client->GetActiveMDIChild(), child);
    EXPECT_EQ(GetParent(dialog->GetHandle()), child->GetHandle());
    // GetParent also returns the owner of a popup window, so the style bit is needed to show that
    // the dialog is a real child.
    EXPECT_NE(GetWindowLongPtrA(dialog->GetHandle(), GWL_STYLE) & WS_CHILD, 0);
    const RECT area = child->GetClientRect();
    const RECT made = dialog->GetWindowRect();
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height the
    // dialog has to fill.
    EXPECT_EQ(made.right - made.left, area.right);
    EXPECT_EQ(made.bottom - made.top, area.bottom);
    EXPECT_NE(dialog->GetDlgItem(kFirstEdit), nullptr);

    frame->SetStatusText("Scanning");
    EXPECT_EQ(frame->GetStatusBar()->GetText(), "Scanning");
    RECT clientRect = client->GetWindowRect();
    RECT barRect = frame->GetStatusBar()->GetWindowRect();
    EXPECT_LE(clientRect.bottom, barRect.top) << "the MDI client stops above the status bar";

    // A menu command goes to the active child's client window.
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(kDoCommand, 0), 0);
    EXPECT_EQ(dialog->done, 1);
    HMENU file = GetSubMenu(GetMenu(frame->GetHandle()), 0);
    // Windows sends this message just before a popup opens. Sending it by hand runs the enablers
    // without showing the menu.
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    EXPECT_NE(GetMenuState(file, kGreyCommand, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(file, kDoCommand, MF_BYCOMMAND) & MF_GRAYED, 0u) << "no enabler: left as it was";

    // Close All asks CanClose; the closed child is deleted after unwinding.
    dialog->allow = false;
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(owl::CmCloseChildren, 0), 0);
    EXPECT_TRUE(child->IsWindow());
    dialog->allow = true;
    // Taken after the refused close and before the one that succeeds. Only the dialog is a counted
    // object, so the deletion lowers the figure by one. Neither child nor dialog may be used after
    // Settle.
    const int live = g_liveWindows;
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(owl::CmCloseChildren, 0), 0);
    EXPECT_EQ(client->GetMDIChildren().size(), 0u);
    EXPECT_EQ(g_liveWindows, live);
    Settle();
    EXPECT_EQ(g_liveWindows, live - 1);
    delete frame;
}

TEST(Frames, FrameTakesTheSizeOfItsDialogClient)
{
    // The frame is on the stack but its client is not, since the frame owns and deletes the
    // client.
    auto* dialog = new ClientDialog;
    owl::FrameWindow frame(nullptr, "Update", dialog, true);
    ASSERT_TRUE(frame.Create());
    const RECT area = frame.GetClientRect();
    const RECT made = dialog->GetWindowRect();
    EXPECT_EQ(area.right, made.right - made.left);
    EXPECT_EQ(area.bottom, made.bottom - made.top);
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(kDoCommand, 0), 0);
    EXPECT_EQ(dialog->done, 1);
}

// --- the message loop -----------------------------------------------------------

TEST(MessageLoop, IdleActionCountsAndTheBreakFlagEndsTheLoop)
{
    owl::Window target(nullptr, "idle");
    ASSERT_TRUE(target.Create());
    std::vector<long> counts;
    bool posted = false;
    App().onIdle = [&](long count) {
        counts.push_back(count);
        if (!posted) {
            posted = true;
            // The message is posted before the callback returns false, which ends the idle work.
            // Without it the loop would wait for input that might not come. It wakes the loop and
            // the count restarts, giving 0, then 0, 1, 2, where the break follows.
            target.PostMessage(WM_NULL);
            return false;
        }
        if (count == 2) {
            App().BreakMessageLoop(7);
            return false;
        }
        return true;
    };
    EXPECT_EQ(App().MessageLoop(), 7);
    // The application object outlives the test while the callback refers to local variables, so it
    // must be removed before they go out of scope.
    App().onIdle = nullptr;
    // The break request must be used up by the loop it ended, or the next loop would stop at once.
    EXPECT_FALSE(App().IsBreakRequested());
    ASSERT_GE(counts.size(), 4u);
    EXPECT_EQ(counts.front(), 0);
    EXPECT_EQ(counts.back(), 2);
    // Other messages may arrive between idle calls and restart the count, so the test checks the
    // rule of zero or one more than before, not an exact list.
    for (size_t i = 1; i < counts.size(); ++i) {
        EXPECT_TRUE(counts[i] == 0 || counts[i] == counts[i - 1] + 1) << i;
    }
}

TEST(MessageLoop, ProcessAppMsgSeesEveryMessageFirstAndMayEatIt)
{
    g_log.clear();
    DerivedWindow w;
    ASSERT_TRUE(w.Create());
    int seen = 0;
    App().onMessage = [&](MSG& msg) {
        if (msg.hwnd == w.GetHandle()) {
            ++seen;
        }
        // True means that the message is dealt with and goes no further. kBaseOnly is therefore
        // seen but not logged, while kNeither passes on to the window's default handling.
        return msg.message == kBaseOnly;
    };
    w.PostMessage(kBaseOnly);
    w.PostMessage(kNeither);
    Settle();
    App().onMessage = nullptr;
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"default"}));
}

class AcceleratedWindow : public owl::Window, Counted {
public:
    AcceleratedWindow() : owl::Window(nullptr, "main") {}
    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::Command<kF5Command, &AcceleratedWindow::CmF5>(),
        };
        return owl::Dispatch(*this, table, m, result) || owl::Window::HandleMessage(m, result);
    }
    void CmF5() { ++f5; }
    int f5 = 0;
};

TEST(MessageLoop, ApplicationAcceleratorsWorkWhileTheMainWindowIsEnabled)
{
    ASSERT_TRUE(App().LoadAccelerators(kTestAccelerators));
    // Allocated with new because SetMainWindow hands the object to the application; setting a null
    // main window later deletes it.
    auto* main = new AcceleratedWindow;
    ASSERT_TRUE(main->Create());
    App().SetMainWindow(main);
    main->PostMessage(WM_KEYDOWN, VK_F5);
    Settle();
    EXPECT_EQ(main->f5, 1);
    main->EnableWindow(false);  // as while a modal dialog runs
    // The disabled window still receives posted messages, so an unchanged count shows that the
    // accelerator was not translated.
    main->PostMessage(WM_KEYDOWN, VK_F5);
    Settle();
    EXPECT_EQ(main->f5, 1);
    const int live = g_liveWindows;
    App().SetMainWindow(nullptr);
    // The application is shared with the other tests, so the table must not stay behind and turn
    // their F5 keys into commands.
    App().SetAccelerators(nullptr);
    EXPECT_EQ(g_liveWindows, live - 1) << "the application owned its main window";
    EXPECT_FALSE(App().QuitReceived());
}

TEST(MessageLoop, QuitEndsNestedPumpsAndModalLoopsThenTheMainLoop)
{
    // The first pump takes WM_QUIT from the queue, so the application must remember it: the second
    // pump and the modal dialog still refuse to run. MessageLoop comes last because it returns the
    // exit code 3 and clears the remembered quit.
    PostQuitMessage(3);
    EXPECT_FALSE(App().PumpWaitingMessages());
    EXPECT_TRUE(App().QuitReceived());
    EXPECT_FALSE(App().PumpWaitingMessages());
    owl::Window owner(nullptr, "owner");
    ASSERT_TRUE(owner.Create());
    ModalDialog d(&owner);
    EXPECT_EQ(d.Execute(), IDCANCEL) << "a modal loop does not start while quitting";
    EXPECT_EQ(App().MessageLoop(), 3);
    EXPECT_FALSE(App().QuitReceived());
}

// --- property sheets ---------------------------------------------------------------

class TestPage : public owl::PropertyPage, Counted {
public:
    TestPage(int resource, const char* title) : owl::PropertyPage(resource, title) {}
    bool EvInitDialog(HWND focus) override
    {
        ++initialised;
        // Noted during initialisation because the sheet has no handle before Execute or after it.
        // Pages without a sheet set record null.
        sheetSeen = sheet ? sheet->GetHandle() : nullptr;
        return owl::PropertyPage::EvInitDialog(focus);
    }
    bool Apply() override
    {
        ++applied;
        return true;
    }
    owl::PropertySheet* sheet = nullptr;
    HWND sheetSeen = nullptr;
    int initialised = 0;
    int applied = 0;
};

TEST(PropertySheets, OkAppliesTheShownPagesAndCancelAppliesNone)
{
    struct Case {
        int button;
        bool applied;
    };
    const Case cases[] = {{PSBTN_OK, true}, {PSBTN_CANCEL, false}};
    for (const Case& c : cases) {
        TestPage first(kFirstPage, "Actions");
        TestPage second(kSecondPage, "Detection");
        owl::PropertySheet sheet(nullptr, "Properties");
        sheet.AddFlags(PSH_NOAPPLYNOW);
        sheet.AddPage(first);
        sheet.AddPage(second);
        first.sheet = &sheet;
        bool pressed = false;
        ActivationAnswer answer([&](HWND h) {
            if (!pressed) {
                pressed = true;
                // Posted so that the sheet handles the button press in its own loop, after the
                // callback has returned.
                PostMessageA(h, PSM_PRESSBUTTON, static_cast<WPARAM>(c.button), 0);
            }
        });
        const int result = sheet.Execute();
        // The exact value for OK is left open; it has to be positive, and for Cancel it must not
        // be.
        EXPECT_EQ(result > 0, c.applied) << result;
        EXPECT_NE(first.sheetSeen, nullptr) << "the sheet's window is known while it runs";
        EXPECT_EQ(sheet.GetHandle(), nullptr);
        EXPECT_EQ(first.initialised, 1);
        EXPECT_EQ(first.applied, c.applied ? 1 : 0);
        // A page's window is made when the page is first shown. Just the first page is opened
        // here, so the second is neither initialised nor given anything to apply.
        EXPECT_EQ(second.initialised, 0) << "never shown";
        EXPECT_EQ(first.GetHandle(), nullptr);
    }
}

}  // namespace
}  // namespace owl_test
