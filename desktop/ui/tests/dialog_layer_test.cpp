// The dialog layer under Wine: message boxes, status hints, help, the F1
// hook, cannot-close mode, progress boxes, customer help, placement, colours
// and the engine-handle helpers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "engine_buffers.h"
#include "resource.h"
#include "tovo_dialog.h"
#include "ui_test_support.h"
#include "zorcc.h"
#include "zorv_about_help_dialog.h"
#include "zorv_frame_window.h"
#include "zorv_message_box.h"
#include "zorv_process_bar.h"

using ui_test::ActivationAnswer;
using ui_test::App;
using ui_test::HelpRecorder;
using ui_test::LoadText;

namespace {

// Text beyond 2047 characters is cut. A null window, as GetDlgItem gives for an absent control,
// yields an empty string because the buffer starts zeroed.
std::string WindowText(HWND hwnd)
{
    char text[2048] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

std::string ItemText(HWND dialog, int id)
{
    return WindowText(GetDlgItem(dialog, id));
}

// Posts the click instead of sending it, so a modal box handles it in its own loop after the
// activation handler has returned. The control's handle goes along as in a real click; it is null
// when the window has no control with that id.
void PostCommand(HWND window, UINT id)
{
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// Sets or clears the Ctrl and Alt keys in the thread's keyboard state and
// puts the state back when it goes.
class KeyState {
public:
    // The whole table is saved before anything changes; the new state differs from it in Ctrl and
    // Alt alone. SetKeyboardState works on the calling thread's table, so code that asks
    // GetKeyState on this thread sees the keys as held.
    KeyState(bool ctrl, bool alt)
    {
        GetKeyboardState(saved_);
        BYTE state[256];
        GetKeyboardState(state);
        // The high bit of a key's byte means that the key is down.
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_MENU] = alt ? 0x80 : 0;
        SetKeyboardState(state);
    }
    ~KeyState() { SetKeyboardState(saved_); }
    // A copy would put the saved state back a second time, possibly over a newer one.
    KeyState(const KeyState&) = delete;
    KeyState& operator=(const KeyState&) = delete;

private:
    BYTE saved_[256];
};

// A main window that records how it was asked to close.
class RecordingFrame : public owl::FrameWindow {
public:
    RecordingFrame() : owl::FrameWindow(nullptr, "Main") {}
    // Does not call the base class, so the window stays open and one test can ask it to close
    // again and again.
    void CloseWindow(int retVal) override { closedWith = retVal; }
    // -1 means that nobody asked; it differs from IDCANCEL (2), the value the exit tests expect.
    int closedWith = -1;
};

// The desktop's MDI client in small: shows the hint string of a control in
// the frame's status bar, or clears it.
class HintClient : public owl::MDIClient {
public:
    // Must be set before the first hint arrives, since EvStatusHint uses it without a check.
    owl::StatusBar* bar = nullptr;

    // The control's id doubles as the id of its hint string. The 1 returned here is the answer the
    // status hint test expects back from the dialog that forwarded the hint.
    LRESULT EvStatusHint(WPARAM show, LPARAM id)
    {
        bar->SetText(show ? LoadText(static_cast<UINT>(id)).c_str() : "");
        return 1;
    }
    bool HandleMessage(const owl::Message& m, LRESULT& result) override
    {
        static constexpr owl::Response table[] = {
            owl::On<av::StatusHintMessage, &HintClient::EvStatusHint>(),
        };
        // The own table is tried first; a message it does not take goes on to the MDI client, so
        // ordinary window behaviour is kept.
        return owl::Dispatch(*this, table, m, result) || owl::MDIClient::HandleMessage(m, result);
    }
};

// F1 as the keyboard hook sees a key press (scan code 0x3B, one repeat).
constexpr LPARAM kF1Press = 0x003B0001;
// The previous key state: set when the key was already down, so on auto-repeats and on the
// release.
constexpr LPARAM kRepeatBit = LPARAM{1} << 30;
// The transition state: set when the key goes up.
constexpr LPARAM kReleaseBit = LPARAM{1} << 31;

}  // namespace

// ---- Message boxes ----------------------------------------------------------

TEST(MessageBoxes, EndsOnlyByItsButtonsWithTheirResults)
{
    App();
    struct Case {
        int type;
        UINT button;
        int expected;
        int textControl;
    };
    // The expected results equal Windows' own IDOK (1), IDYES (6) and IDNO (7).
    const Case cases[] = {
        {av::kExclamationBox, IDC_OK_BUTTON, 1, IDC_MESSAGE_TEXT},
        {av::kQuestionBox, IDC_YES_BUTTON, 6, IDC_MESSAGE_TEXT},
        {av::kQuestionBox, IDC_NO_BUTTON, 7, IDC_MESSAGE_TEXT},
        {av::kExclamationBox, IDOK, 1, IDC_MESSAGE_TEXT},
        // IDOK presses the focused button: the question opens on Yes.
        {av::kQuestionBox, IDOK, 6, IDC_MESSAGE_TEXT},
    };
    for (const Case& c : cases) {
        // A box may be activated more than once. The flag lets the first activation alone post the
        // messages, so none are left over for the next case's box.
        bool answered = false;
        std::string caption;
        std::string text;
        ActivationAnswer answer([&](HWND h) {
            if (answered) {
                return;
            }
            answered = true;
            // Caption and text are read here because the window no longer exists once the modal
            // call below returns.
            caption = WindowText(h);
            text = ItemText(h, c.textControl);
            // Esc, the close box and WM_CLOSE come first and must change
            // nothing; then the button.
            PostCommand(h, IDCANCEL);
            // Posted messages are handled in their order, so Esc, the close box and WM_CLOSE are
            // all dealt with before the button. A box that ended on one of them would not have
            // waited for the button's result.
            PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            PostMessageA(h, WM_CLOSE, 0, 0);
            PostCommand(h, c.button);
        });
        EXPECT_EQ(av::ShowZorvMessageBox("The caption", "The text", c.type, nullptr, false), c.expected)
            << c.type << " " << c.button;
        EXPECT_TRUE(answered);
        EXPECT_EQ(caption, "The caption");
        EXPECT_EQ(text, "The text");
    }
}

// Enter as the user presses it (a key press reaching the box's loop): the
// focused button answers; with no button focused the box gives 1, which no
// caller takes for Yes.
struct EnterCase {
    int type;
    int focus;        // control to focus; 0: none (the key reaches the box)
    bool byTab;       // the focus moved as Tab moves it (WM_NEXTDLGCTL)
    int expected;
};
// A timer procedure gets no data of the caller's, so the current case and its box reach PressEnter
// through these two globals.
EnterCase g_enter{};
// Null until the box is first activated; once set, it keeps a second activation from starting
// another timer.
HWND g_enterBox = nullptr;

// Runs from the box's own message loop, which dispatches the timer. It first puts the focus where
// the case wants it, then posts Enter to the focused window, or to the box when nothing has the
// focus.
void CALLBACK PressEnter(HWND, UINT, UINT_PTR timer, DWORD)
{
    // The timer would repeat; one press per box is wanted.
    KillTimer(nullptr, timer);
    HWND box = g_enterBox;
    // The box may have ended before the timer came due.
    if (!IsWindow(box)) {
        return;
    }
    // WM_NEXTDLGCTL also moves the default-button mark, as Tab does, whereas SetFocus moves the
    // focus alone. Both ways must lead to the same answer: with No focused, 7 either way.
    if (g_enter.focus && g_enter.byTab) {
        SendMessageA(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(box, g_enter.focus)), TRUE);
    } else {
        // SetFocus with null leaves no window of the thread focused, so GetFocus below gives null
        // and the box itself becomes the target.
        SetFocus(g_enter.focus ? GetDlgItem(box, g_enter.focus) : nullptr);
    }
    HWND target = GetFocus() ? GetFocus() : box;
    // Repeat count 1 and scan code 0x1C, Enter. The release below adds bits 30 and 31, which a
    // real key-up carries.
    PostMessageA(target, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageA(target, WM_KEYUP, VK_RETURN, 0xC01C0001);
}

TEST(MessageBoxes, EnterPressesTheFocusedButton)
{
    App();
    const EnterCase cases[] = {
        {av::kQuestionBox, IDC_YES_BUTTON, false, 6},
        {av::kQuestionBox, IDC_NO_BUTTON, false, 7},
        {av::kQuestionBox, IDC_NO_BUTTON, true, 7},
        {av::kQuestionBox, IDC_YES_BUTTON, true, 6},
        {av::kQuestionBox, 0, false, 1},
        {av::kExclamationBox, IDC_OK_BUTTON, false, 1},
        {av::kExclamationBox, 0, false, 1},
    };
    for (const EnterCase& c : cases) {
        g_enter = c;
        g_enterBox = nullptr;
        ActivationAnswer answer([&](HWND h) {
            if (g_enterBox) {
                return;
            }
            g_enterBox = h;
            // The press waits for the timer instead of coming from this handler: activation
            // happens while the box is still opening, and a focus set now could be replaced by the
            // box's initial one.
            SetTimer(nullptr, 0, 1, PressEnter);
        });
        EXPECT_EQ(av::ShowZorvMessageBox("Caption", "Text", c.type, nullptr, false), c.expected)
            << c.type << " " << c.focus << " " << c.byTab;
    }
}

// A text longer than the template's room (many words, a long path, many
// lines) shows whole: the text control holds all of it as it draws it, the
// buttons stand below it and everything lies inside the box.
TEST(MessageBoxes, ALongTextShowsWhole)
{
    App();
    std::string words;
    // 60 times 14 characters make 840, more than the 511 the box shows.
    for (int i = 0; i < 60; ++i) {
        words += "several words ";
    }
    // The path has no blank in it, so word wrapping alone finds no place to break its 138
    // characters.
    const std::string path = "The options file C:\\" + std::string(90, 'd') + "\\" + std::string(40, 'n') +
                             ".OPT is damaged and was not loaded.";
    // Twelve short lines, the heading and settings 0 to 10, to test the height where the other two
    // texts test wrapping.
    std::string lines = "These settings were reset:";
    for (int i = 0; i < 11; ++i) {
        lines += "\nSetting number " + std::to_string(i);
    }
    for (const std::string& text : {words, path, lines}) {
        for (int type : {av::kExclamationBox, av::kQuestionBox}) {
            SCOPED_TRACE(text.substr(0, 20));
            bool looked = false;
            ActivationAnswer answer([&](HWND h) {
                if (looked) {
                    return;
                }
                looked = true;
                HWND control = GetDlgItem(h, IDC_MESSAGE_TEXT);
                RECT client{};
                GetClientRect(control, &client);
                const LONG style = GetWindowLongA(control, GWL_STYLE);
                HDC dc = GetDC(control);
                // A fresh DC has the system font; without the control's own font the measured size
                // would not be that of the text on the screen.
                HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
                const std::string shown = ItemText(h, IDC_MESSAGE_TEXT);
                // The box keeps at most 511 characters: the 840 of the first text are cut there,
                // while the two shorter texts must come through whole.
                EXPECT_EQ(shown, text.substr(0, 511));
                RECT need{0, 0, client.right, 0};
                // DT_CALCRECT draws nothing. It keeps the given width and extends the height, but
                // widens the rectangle when a word does not fit. The flags follow the control's
                // style, or the lines would break at other places than in the control.
                DrawTextA(dc, shown.c_str(), -1, &need,
                          DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS |
                              ((style & SS_EDITCONTROL) ? DT_EDITCONTROL : 0));
                SelectObject(dc, old);
                ReleaseDC(control, dc);
                // A wider result would mean that a word, such as the long path, sticks out at the
                // right.
                EXPECT_LE(need.right, client.right);
                EXPECT_LE(need.bottom, client.bottom);
                RECT box{}, textRect{};
                GetClientRect(h, &box);
                GetWindowRect(control, &textRect);
                // Both rectangles are needed in the box's client coordinates to be compared; a
                // RECT is passed as its two corner points.
                MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&textRect), 2);
                EXPECT_LE(textRect.right, box.right);
                for (int id : {IDC_OK_BUTTON, IDC_YES_BUTTON, IDC_NO_BUTTON}) {
                    HWND button = GetDlgItem(h, id);
                    // All three ids are tried for both kinds of box; a button that this one lacks
                    // is passed over.
                    if (!button) {
                        continue;
                    }
                    RECT r{};
                    GetWindowRect(button, &r);
                    MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&r), 2);
                    EXPECT_GE(r.top, textRect.bottom) << id;
                    EXPECT_LE(r.bottom, box.bottom) << id;
                    EXPECT_LE(r.right, box.right) << id;
                }
                RECT frame{};
                GetWindowRect(h, &frame);
                EXPECT_LE(frame.right - frame.left, GetSystemMetrics(SM_CXSCREEN));
                // The box stays up until a button answers it, so each kind gets one of its own.
                PostCommand(h, type == av::kQuestionBox ? IDC_NO_BUTTON : IDC_OK_BUTTON);
            });
            av::ShowZorvMessageBox("Caption", text.c_str(), type, nullptr, false);
            // The checks above live in the handler; if it never ran, the test would pass without
            // having looked at anything.
            EXPECT_TRUE(looked);
        }
    }
}

// A type other than the two box constants returns 0, a result that no button gives, so a caller
// can tell it from an answer.
TEST(MessageBoxes, OtherTypesShowNothing)
{
    App();
    bool shown = false;
    // Nothing should call this. If a box does appear, it is answered, so the test fails at the end
    // instead of waiting for ever.
    ActivationAnswer answer([&](HWND h) {
        shown = true;
        PostCommand(h, IDOK);
    });
    EXPECT_EQ(av::ShowZorvMessageBox("Caption", "Text", 152, nullptr, true), 0);
    EXPECT_EQ(av::ShowZorvMessageBox("Caption", "Text", 0, nullptr, false), 0);
    EXPECT_FALSE(shown);
}

TEST(MessageBoxes, ErrorsAndQuestionsCarryTheirCaptions)
{
    App().Reset();
    struct Case {
        bool question;
        const char* caption;
        UINT button;
        int expected;
    };
    const Case cases[] = {
        {false, "Error", IDC_OK_BUTTON, 1},
        {true, "Warning", IDC_NO_BUTTON, 7},
    };
    owl::Window owner(nullptr, "Owner");
    // A popup needs no parent and can own the box.
    owner.Attr().style = WS_POPUP;
    ASSERT_TRUE(owner.Create());
    for (const Case& c : cases) {
        std::string caption;
        bool ownerDisabled = false;
        ActivationAnswer answer([&](HWND h) {
            // The caption doubles as the guard: once it is filled, later activations do nothing.
            if (caption.empty()) {
                caption = WindowText(h);
                // Has to be read while the box is up, since the owner is disabled for the length
                // of the modal call.
                ownerDisabled = !IsWindowEnabled(owner.GetHandle());
                PostCommand(h, c.button);
            }
        });
        const int result = c.question ? av::AskWarningQuestion(App(), &owner, "Go on?")
                                      : av::ShowErrorBox(App(), &owner, "It failed.");
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(caption, c.caption);
        EXPECT_TRUE(ownerDisabled) << "the box is modal to its owner";
    }
}

// ---- Status hints -----------------------------------------------------------

TEST(StatusHints, ADesktopDialogShowsTheHintStringOfTheControlInTheStatusBar)
{
    App().Reset();
    auto* client = new HintClient;
    owl::DecoratedMDIFrame frame("Frame", IDM_MAIN, client);
    auto* bar = new owl::StatusBar;
    frame.SetStatusBar(bar);
    client->bar = bar;
    ASSERT_TRUE(frame.Create());
    // The dialog finds the receiver of its hints through this handle, which exists only after the
    // frame has been created.
    App().statusWindow = client->GetHandle();

    av::TovoDialog dialog(&frame, IDD_SCANNER, 10);
    ASSERT_TRUE(dialog.Create());
    HWND d = dialog.GetHandle();

    // One hint travels from the control's message at the dialog to the status window, where
    // HintClient loads the string and fills the bar. The answer 1 comes back the same way.
    EXPECT_EQ(SendMessageA(d, av::ControlHintMessage, 1, IDC_SCAN_NOW), 1);
    EXPECT_EQ(bar->GetText(), "Scan selected drive for viruses.");

    // The real control: the pointer comes onto the button.
    SendMessageA(GetDlgItem(d, IDC_SAVE_DEFAULT_LIST), WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
    EXPECT_EQ(bar->GetText(), "Save current directory list as default.");

    SendMessageA(d, av::ControlHintMessage, 0, IDC_SAVE_DEFAULT_LIST);
    EXPECT_EQ(bar->GetText(), "");

    // A dialog of the layer that does not forward hints leaves the bar alone.
    av::ZorvDialog plain(&frame, IDD_SCANNER);
    ASSERT_TRUE(plain.Create());
    bar->SetText("unchanged");
    // The 0 shows that the message went unanswered; the marker text shows that the bar was not
    // even cleared.
    EXPECT_EQ(SendMessageA(plain.GetHandle(), av::ControlHintMessage, 1, IDC_SCAN_NOW), 0);
    EXPECT_EQ(bar->GetText(), "unchanged");

    // Without a status window nothing is forwarded.
    App().statusWindow = nullptr;
    EXPECT_EQ(SendMessageA(d, av::ControlHintMessage, 1, IDC_SCAN_NOW), 0);
    EXPECT_EQ(bar->GetText(), "unchanged");

    // Closing a dialog of the layer clears the status text.
    dialog.CloseWindow(IDCANCEL);
    // Exactly one clearing: the other dialog is still open at this point.
    EXPECT_EQ(App().clearedStatus, 1);
    App().Reset();
}

// ---- Help -------------------------------------------------------------------

TEST(Help, CommandHelpOpensWinHelpOnTheDialogsContextElseTheApplications)
{
    struct Case {
        uint32_t own;
        uint32_t application;
        bool helpFile;
        bool called;
        uint32_t context;
    };
    // The dialog's own context wins (10 over 5), and 0 falls back to the application's (5). With
    // both 0, or without a help file, there is no call, and the last column is not looked at.
    const Case cases[] = {
        {10, 5, true, true, 10},
        {0, 5, true, true, 5},
        {0, 0, true, false, 0},
        {10, 5, false, false, 0},
    };
    for (const Case& c : cases) {
        App().Reset();
        App().helpContext = c.application;
        App().helpFile = "SCANDESK.HLP";
        // The file name stays set in every case, so the last one shows that this flag decides, not
        // the name.
        App().hasHelpFile = c.helpFile;
        HelpRecorder help;
        av::TovoDialog dialog(nullptr, IDD_ABOUT, c.own);
        ASSERT_TRUE(dialog.Create());
        SendMessageA(dialog.GetHandle(), WM_COMMAND, MAKEWPARAM(IDC_HELP_BUTTON, BN_CLICKED), 0);
        // An assertion that stops the test, because the lines below read the first call and there
        // may be none.
        ASSERT_EQ(help.Calls().size(), c.called ? 1u : 0u) << c.own << " " << c.application;
        if (c.called) {
            EXPECT_EQ(help.Calls()[0].window, dialog.GetHandle());
            EXPECT_EQ(help.Calls()[0].file, "SCANDESK.HLP");
            EXPECT_EQ(help.Calls()[0].command, static_cast<UINT>(HELP_CONTEXT));
            EXPECT_EQ(help.Calls()[0].data, c.context);
        }
    }
    App().Reset();
}

// Calls the hook procedure directly with made-up key data, so the outcome rests on the arguments,
// the thread's key state and the active window, not on who has the keyboard.
TEST(Help, TheKeyboardHookSendsF1ToTheApplicationAndCtrlF1ToTheActiveDialog)
{
    App().Reset();
    ASSERT_TRUE(App().IsHookInstalled());
    App().helpFile = "SCANDESK.HLP";
    App().hasHelpFile = true;
    HelpRecorder help;
    av::TovoDialog dialog(nullptr, IDD_ABOUT, 21);
    ASSERT_TRUE(dialog.Create());
    ShowWindow(dialog.GetHandle(), SW_SHOW);
    SetActiveWindow(dialog.GetHandle());
    // Ctrl+F1 goes to the active window, so the rest of the test means nothing unless the dialog
    // is that window.
    ASSERT_EQ(GetActiveWindow(), dialog.GetHandle());

    {
        KeyState keys(false, false);
        // A keyboard hook that returns 0 lets the key go on to its window.
        EXPECT_EQ(av::ZorvApplication::KeyboardFilterH(HC_ACTION, VK_F1, kF1Press), 0);
    }
    EXPECT_EQ(App().helpKeys, 1);
    EXPECT_EQ(App().contextHelpKeys, 0);
    // Plain F1 is counted at the application and opens no help for the dialog.
    EXPECT_TRUE(help.Calls().empty());

    {
        KeyState keys(true, false);
        EXPECT_EQ(av::ZorvApplication::KeyboardFilterH(HC_ACTION, VK_F1, kF1Press), 0);
    }
    EXPECT_EQ(App().contextHelpKeys, 1);
    ASSERT_EQ(help.Calls().size(), 1u);
    EXPECT_EQ(help.Calls()[0].window, dialog.GetHandle());
    // 21 is the dialog's own context, given to its constructor above.
    EXPECT_EQ(help.Calls()[0].data, 21u);

    // A press acts once: its auto-repeats, its release, a look at the queue
    // without removal and other keys do nothing.
    {
        // Ctrl is held so that a press taken by mistake would show in both the context count and
        // the recorded calls.
        KeyState keys(true, false);
        av::ZorvApplication::KeyboardFilterH(HC_ACTION, VK_F1, kF1Press | kRepeatBit);
        av::ZorvApplication::KeyboardFilterH(HC_ACTION, VK_F1, kF1Press | kRepeatBit | kReleaseBit);
        av::ZorvApplication::KeyboardFilterH(HC_NOREMOVE, VK_F1, kF1Press);
        av::ZorvApplication::KeyboardFilterH(HC_ACTION, VK_F2, kF1Press);
    }
    EXPECT_EQ(App().helpKeys, 1);
    EXPECT_EQ(App().contextHelpKeys, 1);
    EXPECT_EQ(help.Calls().size(), 1u);

    // Ctrl+F1 on a dialog whose context and the application's are both 0
    // shows no help.
    av::TovoDialog noHelp(nullptr, IDD_ABOUT, 0);
    ASSERT_TRUE(noHelp.Create());
    ShowWindow(noHelp.GetHandle(), SW_SHOW);
    SetActiveWindow(noHelp.GetHandle());
    {
        KeyState keys(true, false);
        av::ZorvApplication::KeyboardFilterH(HC_ACTION, VK_F1, kF1Press);
    }
    // The key still reaches the application, so its count rises from 1 to 2; what is left out is
    // the WinHelp call, which stays at one.
    EXPECT_EQ(App().contextHelpKeys, 2);
    EXPECT_EQ(help.Calls().size(), 1u);
    App().Reset();
}

// Sends real input through the system instead of calling the hook procedure, which shows that the
// installed hook gets the key and counts a press with its release once.
TEST(Help, RealKeyPressesReachTheHookOncePerPress)
{
    App().Reset();
    App().helpFile = "SCANDESK.HLP";
    App().hasHelpFile = true;
    HelpRecorder help;
    av::TovoDialog dialog(nullptr, IDD_ABOUT, 21);
    ASSERT_TRUE(dialog.Create());
    HWND d = dialog.GetHandle();
    ShowWindow(d, SW_SHOW);

    // Keyboard input goes to the foreground window; other programs of a
    // test run may take the foreground for a moment, so a press that went
    // elsewhere is tried again.
    auto press = [&](bool ctrl) {
        // Room for the longest sequence: Ctrl down, F1 down, F1 up, Ctrl up. Without Ctrl two
        // entries are used.
        INPUT keys[4] = {};
        int n = 0;
        auto key = [&](WORD vk, bool up) {
            keys[n].type = INPUT_KEYBOARD;
            keys[n].ki.wVk = vk;
            keys[n].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            ++n;
        };
        // Ctrl goes down before F1 and comes up after it, so it is held at the moment the hook
        // sees the press.
        if (ctrl) {
            key(VK_CONTROL, false);
        }
        key(VK_F1, false);
        key(VK_F1, true);
        if (ctrl) {
            key(VK_CONTROL, true);
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The sum of both counters is watched, so a press counted as the wrong kind also ends
            // the wait and then fails in the checks below.
            const int before = App().helpKeys + App().contextHelpKeys;
            SetForegroundWindow(d);
            SetActiveWindow(d);
            SendInput(static_cast<UINT>(n), keys, sizeof(INPUT));
            // Up to 20 rounds with a pause of 5 ms, about 100 ms for each of the five attempts;
            // the loop ends as soon as a counter moves.
            for (int i = 0; i < 20 && App().helpKeys + App().contextHelpKeys == before; ++i) {
                ui_test::Settle();
                Sleep(5);
            }
            // The counter moves on the press. This further round lets the release be handled too,
            // so a second count caused by it would show in the caller's checks.
            ui_test::Settle();
            if (App().helpKeys + App().contextHelpKeys != before) {
                return true;
            }
        }
        return false;
    };
    // Without the keyboard the test can say nothing, so it is skipped. Once this press has
    // arrived, the Ctrl press below is required to arrive as well.
    if (!press(false)) {
        GTEST_SKIP() << "the test window never had the keyboard";
    }
    EXPECT_EQ(App().helpKeys, 1) << "once for a press and its release";
    EXPECT_TRUE(help.Calls().empty());
    ASSERT_TRUE(press(true));
    EXPECT_EQ(App().helpKeys, 1);
    EXPECT_EQ(App().contextHelpKeys, 1);
    ASSERT_EQ(help.Calls().size(), 1u);
    EXPECT_EQ(help.Calls()[0].window, d);
    EXPECT_EQ(help.Calls()[0].data, 21u);
    App().Reset();
}

// ---- The desktop dialog: accelerators and Exit --------------------------------

TEST(TovoDialog, AltXAndTheExitCommandCloseTheMainWindowWithCancel)
{
    App().Reset();
    auto* main = new RecordingFrame;
    App().SetMainWindow(main);
    ASSERT_TRUE(main->Create());
    av::TovoDialog dialog(main, IDD_ABOUT, 0);
    ASSERT_TRUE(dialog.Create());
    HWND d = dialog.GetHandle();
    ASSERT_NE(dialog.GetAcceleratorTable(), nullptr) << "accelerator table 1001";

    // The command comes straight to the dialog here; the cases below reach the same command
    // through the accelerator table.
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(CM_EXIT, 0), 0);
    EXPECT_EQ(main->closedWith, IDCANCEL);

    struct Case {
        UINT message;
        WPARAM key;
        bool alt;
        bool exits;
    };
    // Character accelerators tell upper from lower case, so both x and X are tried. A plain x must
    // stay ordinary typing, and Alt with another letter must not exit.
    const Case cases[] = {
        {WM_SYSCHAR, 'x', true, true},
        {WM_SYSCHAR, 'X', true, true},
        {WM_CHAR, 'x', false, false},
        {WM_SYSCHAR, 'y', true, false},
    };
    for (const Case& c : cases) {
        // An earlier case may have left IDCANCEL here, which would hide a missing exit or look
        // like a wrong one.
        main->closedWith = -1;
        KeyState keys(false, c.alt);
        // Bit 29 of the key data says that Alt was down. It is set to agree with the key state
        // above, so the message looks the same whichever of the two is consulted.
        MSG msg{d, c.message, c.key, c.alt ? 0x20000001 : 0x00000001, 0, {}};
        // The command is sent, not posted, so the frame has recorded the request by the time this
        // returns.
        const bool translated = TranslateAcceleratorA(d, dialog.GetAcceleratorTable(), &msg) != 0;
        EXPECT_EQ(translated, c.exits) << static_cast<char>(c.key);
        EXPECT_EQ(main->closedWith, c.exits ? IDCANCEL : -1) << static_cast<char>(c.key);
    }

    // While a modal window of the program is up (this dialog run modally,
    // a message box), Exit and Alt+X leave the main window alone: the
    // question would stay behind without the program that asked it.
    {
        // Counts as one modal window until the end of this block; the depth is back at 0 right
        // after it.
        av::ZorvApplication::ModalScope modal;
        EXPECT_EQ(App().ModalDepth(), 1);
        main->closedWith = -1;
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(CM_EXIT, 0), 0);
        KeyState keys(false, true);
        MSG msg{d, WM_SYSCHAR, 'x', 0x20000001, 0, {}};
        TranslateAcceleratorA(d, dialog.GetAcceleratorTable(), &msg);
        EXPECT_EQ(main->closedWith, -1);
    }
    EXPECT_EQ(App().ModalDepth(), 0);
    bool sawModal = false;
    {
        ActivationAnswer answer([&](HWND h) {
            // Read inside the handler, because the depth is 0 again once the box has ended.
            sawModal = App().ModalDepth() == 1;
            main->closedWith = -1;
            // Sent directly to the modeless dialog, which the box does not own and so can still
            // get commands while the box waits.
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(CM_EXIT, 0), 0);
            PostCommand(h, IDC_OK_BUTTON);
        });
        av::ShowZorvMessageBox("Caption", "Text", av::kExclamationBox, nullptr, false);
    }
    EXPECT_TRUE(sawModal);
    EXPECT_EQ(main->closedWith, -1);
    EXPECT_EQ(App().ModalDepth(), 0);
    // The dialog goes before the main window is given up, since that window is its parent.
    dialog.Destroy();
    App().SetMainWindow(nullptr);
}

// ---- Cannot-close mode ------------------------------------------------------

TEST(ZorvDialog, CannotCloseModeIgnoresTheCloseBoxAndEsc)
{
    App().Reset();
    av::ZorvDialog dialog(nullptr, IDD_ABOUT);
    dialog.SetCannotClose(true);
    ASSERT_TRUE(dialog.Create());
    HWND d = dialog.GetHandle();

    SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    // The system uses the low four bits of a system command itself, so 0xF062 must be treated like
    // SC_CLOSE, 0xF060.
    SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE | 0x2, 0);  // the low bits do not matter
    // IDCANCEL is the command a dialog gets for Esc.
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    SendMessageA(d, WM_CLOSE, 0, 0);
    // Lets anything that was posted run first; a close still waiting in the queue would make the
    // window look as if it had stayed.
    ui_test::Settle();
    EXPECT_TRUE(IsWindow(d));

    // The same close box now works, so it was the mode, and not a broken close, that kept the
    // window.
    dialog.SetCannotClose(false);
    SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    ui_test::Settle();
    EXPECT_FALSE(IsWindow(d));
}

// ---- Colours ----------------------------------------------------------------

TEST(ZorvDialog, ButtonsStaticsAndTheDialogTakeTheApplicationsBrush)
{
    App().Reset();
    av::ZorvDialog dialog(nullptr, IDD_ABOUT);
    ASSERT_TRUE(dialog.Create());
    HWND d = dialog.GetHandle();
    HDC dc = GetDC(d);
    struct Case {
        UINT message;
        bool applicationBrush;
        bool transparent;
    };
    // Statics and buttons get the application's brush with a transparent text background, and the
    // dialog and message box colours the brush alone. Edit fields, list boxes and scroll bars get
    // another answer than that brush.
    const Case cases[] = {
        {WM_CTLCOLORSTATIC, true, true}, {WM_CTLCOLORBTN, true, true},     {WM_CTLCOLORDLG, true, false},
        {WM_CTLCOLORMSGBOX, true, false}, {WM_CTLCOLOREDIT, false, false}, {WM_CTLCOLORLISTBOX, false, false},
        {WM_CTLCOLORSCROLLBAR, false, false},
    };
    for (const Case& c : cases) {
        // The cases share one DC, so the mode is put back each time; otherwise TRANSPARENT from
        // the case before would be carried on.
        SetBkMode(dc, OPAQUE);
        // The same button handle goes with every message, so a difference between two cases comes
        // from the message alone.
        const auto brush = reinterpret_cast<HBRUSH>(SendMessageA(d, c.message, reinterpret_cast<WPARAM>(dc),
                                                                 reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_OK_BUTTON))));
        EXPECT_EQ(brush == App().brush, c.applicationBrush) << c.message;
        EXPECT_EQ(GetBkMode(dc) == TRANSPARENT, c.transparent) << c.message;
    }
    ReleaseDC(d, dc);
}

// ---- Placement --------------------------------------------------------------

TEST(Placement, DialogsOpenCentredOverTheMainWindowOrAtItsCorner)
{
    App().Reset();
    auto* main = new owl::FrameWindow(nullptr, "Main");
    main->Attr().x = 100;
    main->Attr().y = 60;
    main->Attr().w = 600;
    main->Attr().h = 400;
    App().SetMainWindow(main);
    ASSERT_TRUE(main->Create());
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(main->GetHandle(), &placement));
    // The expected places are worked out from the rectangle the window really got, as the system
    // may not grant exactly what was asked for.
    const RECT r = placement.rcNormalPosition;

    HWND small = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 201, 101, nullptr, nullptr, nullptr, nullptr);
    HWND large = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 700, 100, nullptr, nullptr, nullptr, nullptr);
    struct Case {
        HWND window;
        int dy;
        int x;
        int y;
    };
    // With the main window at 100, 60 and 600 by 400 in size, the small one goes to x = 100 + 399
    // / 2 = 299 and y = 60 + 299 / 2 = 209, or 234 with dy 25. The large one is wider than 600, so
    // it starts at the corner 100, 60, although its height would fit; dy is still added.
    const Case cases[] = {
        {small, 0, r.left + (r.right - r.left - 201) / 2, r.top + (r.bottom - r.top - 101) / 2},
        {small, 25, r.left + (r.right - r.left - 201) / 2, r.top + (r.bottom - r.top - 101) / 2 + 25},
        {large, 0, r.left, r.top},
        {large, 25, r.left, r.top + 25},
    };
    for (const Case& c : cases) {
        App().CenterWindow(c.window, c.dy);
        RECT w{};
        GetWindowRect(c.window, &w);
        EXPECT_EQ(w.left, c.x);
        EXPECT_EQ(w.top, c.y);
        EXPECT_EQ(w.right - w.left, c.window == small ? 201 : 700) << "the size is kept";
    }

    // Every dialog of the layer opens centred.
    av::ZorvDialog dialog(main, IDD_ABOUT);
    ASSERT_TRUE(dialog.Create());
    // Nobody calls CenterWindow for this dialog; creating it has to be enough.
    const RECT d = dialog.GetWindowRect();
    EXPECT_EQ(d.left, r.left + (r.right - r.left - (d.right - d.left)) / 2);
    EXPECT_EQ(d.top, r.top + (r.bottom - r.top - (d.bottom - d.top)) / 2);
    dialog.Destroy();

    DestroyWindow(small);
    DestroyWindow(large);
    App().SetMainWindow(nullptr);

    // Without a main window the screen is the reference.
    RECT screen{};
    App().GetMainClientRect(screen);
    EXPECT_EQ(screen.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(screen.bottom, GetSystemMetrics(SM_CYSCREEN));
}

// ---- Progress boxes ---------------------------------------------------------

TEST(ProcessBar, CancelEnterAndEscWriteTheStopAnswerAndTheBoxStays)
{
    App().Reset();
    // The box writes the user's answer into this word, so it must live as long as the box does.
    uint32_t answer = 0;
    av::ZorvProcessBarWithCancel box(nullptr, &answer);
    ASSERT_TRUE(box.Create());
    HWND b = box.GetHandle();
    box.SetCaption("zOrV AntiVirus");
    box.SetText("Loading data");
    EXPECT_EQ(WindowText(b), "zOrV AntiVirus");
    EXPECT_EQ(ItemText(b, IDC_PROCESS_TITLE), "Loading data");
    // A null text leaves the title as it was.
    box.SetText(nullptr);
    EXPECT_EQ(ItemText(b, IDC_PROCESS_TITLE), "Loading data");
    EXPECT_NE(SendDlgItemMessageA(b, IDC_PROCESS_TITLE, WM_GETFONT, 0, 0), 0) << "the title font";

    // Given and shown percent: values outside 0 to 100 are held at the nearer end, so 150 shows
    // 100 and -5 shows 0. The order makes the bar move at each step.
    const int percents[][2] = {{42, 42}, {150, 100}, {-5, 0}, {100, 100}};
    for (const auto& p : percents) {
        box.SetPercent(p[0]);
        EXPECT_EQ(SendDlgItemMessageA(b, IDC_PROCESS_BAR, ZorGetBarPosMessage, 0, 0), p[1]) << p[0];
    }

    // The cancel button, Enter and Esc.
    SendDlgItemMessageA(b, IDC_CANCEL_BUTTON, BM_CLICK, 0, 0);
    EXPECT_EQ(answer, av::kCancelAnswer);
    for (UINT command : {IDOK, IDCANCEL}) {
        // Cleared before each command; the answer of the step before would otherwise let a command
        // pass that wrote nothing.
        answer = 0;
        SendMessageA(b, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        EXPECT_EQ(answer, av::kCancelAnswer) << command;
    }
    ui_test::Settle();
    EXPECT_TRUE(IsWindow(b)) << "the owner closes the box";
    // Closing from code works even though the keys and the button leave the box open.
    box.CloseWindow();
    EXPECT_FALSE(IsWindow(b));

    // The plain box has no cancel button; without an answer word the keys
    // do nothing.
    av::ZorvProcessBar plain(nullptr, nullptr);
    ASSERT_TRUE(plain.Create());
    EXPECT_EQ(GetDlgItem(plain.GetHandle(), IDC_CANCEL_BUTTON), nullptr);
    // There is no word to write to here, so the command must do without the write and still leave
    // the box open.
    SendMessageA(plain.GetHandle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    ui_test::Settle();
    EXPECT_TRUE(IsWindow(plain.GetHandle()));
}

// ---- Customer help ----------------------------------------------------------

TEST(CustomerHelp, ShowsTheTextFileLineByLineAtTheGivenHeight)
{
    App().Reset();
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    const std::string path = std::string(directory) + "ui_customer_test.txt";
    struct Case {
        std::string content;
        std::string shown;
    };
    const std::string longLine(300, 'a');
    // Each piece read is followed by two carriage returns and a line feed, also when the file's
    // last line has no end. A piece holds at most 254 characters, so the line of 300 shows as 254
    // and 46.
    const Case cases[] = {
        {"First line\nSecond line\n", "First line\r\r\nSecond line\r\r\n"},
        {"", ""},
        {"no line end", "no line end\r\r\n"},
        {longLine + "\n", std::string(254, 'a') + "\r\r\n" + std::string(46, 'a') + "\r\r\n"},
    };
    for (const Case& c : cases) {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(c.content.c_str(), file);
        // Closed before the dialog is made, so the whole content is in the file when it is read.
        std::fclose(file);

        av::ZorvAboutHelpDialog help(nullptr, IDD_CUSTOMER_HELP, 80, path.c_str());
        ASSERT_TRUE(help.CanOpenText());
        std::string shown;
        RECT placed{};
        ActivationAnswer answer([&](HWND h) {
            // The empty file gives an empty text, so the text alone cannot tell whether the
            // handler has run; the window's rectangle is checked as well.
            if (shown.empty() && placed.bottom == 0) {
                shown = ItemText(h, IDC_CUSTOMER_TEXT);
                GetWindowRect(h, &placed);
                PostCommand(h, IDC_OK_BUTTON);
            }
        });
        // The result is IDCANCEL although the OK button ends the dialog.
        EXPECT_EQ(help.Execute(), IDCANCEL);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(placed.top, 80);
        EXPECT_EQ(placed.left, (GetSystemMetrics(SM_CXSCREEN) - (placed.right - placed.left)) / 2);
    }
    // The file is removed before the next dialog is made, which uses the same path to get the case
    // of a file that cannot be opened.
    std::remove(path.c_str());

    av::ZorvAboutHelpDialog missing(nullptr, IDD_CUSTOMER_HELP, 80, path.c_str());
    EXPECT_FALSE(missing.CanOpenText());

    av::ZorvAboutHelpDialog installed(nullptr, IDD_CUSTOMER_HELP, 80);
    const std::string own = installed.GetTextPath();
    // The last 13 characters are the backslash and the 12 of the file name. The directory before
    // them depends on where the test program lies, so it is not compared.
    EXPECT_EQ(own.substr(own.size() - 13), "\\CUSTOMER.TXT");
}

// ---- Frame window -----------------------------------------------------------

TEST(ZorvFrameWindow, ScreenLimitAndBackgroundColour)
{
    App().Reset();
    av::ZorvFrameWindow frame(nullptr, "Frame");
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.GetBackgroundColor(), av::g_defaultFrameColor);

    MINMAXINFO info{};
    SendMessageA(frame.GetHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The system's minimum differs between set-ups, so it is compared with the screen width and
    // not with a fixed number.
    EXPECT_LT(info.ptMinTrackSize.x, GetSystemMetrics(SM_CXSCREEN)) << "limit on: the system's minimum";
    frame.SetScreenLimit(false);
    // Cleared, so that the values checked next can only come from the second message.
    info = MINMAXINFO{};
    SendMessageA(frame.GetHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // With the limit off, the smallest size allowed is the whole screen.
    EXPECT_EQ(info.ptMinTrackSize.x, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(info.ptMinTrackSize.y, GetSystemMetrics(SM_CYSCREEN));

    HDC dc = GetDC(frame.GetHandle());
    // A known colour in the DC makes it visible whether ApplyBackgroundColor touched it.
    SetBkColor(dc, RGB(1, 2, 3));
    frame.SetBackgroundColor(RGB(10, 20, 30));
    // Choosing a colour is not enough: until painting is switched on, the call returns false and
    // leaves the DC alone.
    EXPECT_FALSE(frame.ApplyBackgroundColor(dc));
    EXPECT_EQ(GetBkColor(dc), RGB(1, 2, 3));
    frame.SetPaintBackground(true);
    EXPECT_TRUE(frame.ApplyBackgroundColor(dc));
    EXPECT_EQ(GetBkColor(dc), RGB(10, 20, 30));
    ReleaseDC(frame.GetHandle(), dc);
}

// ---- Engine handles and the program directory --------------------------------

namespace {

// Made-up addresses that are compared and never read through.
AvBuffer* const kOrigin = reinterpret_cast<AvBuffer*>(0x1000);
AvBuffer* const kDuplicate = reinterpret_cast<AvBuffer*>(0x2000);
AvU16 g_dupStatus = 0;
int g_freed = 0;

// Hands out the duplicate only for the expected origin and a status of 0, so a wrong origin would
// show as a null handle despite the success status.
AvU16 AVAPI FakeDup(AvBuffer** duplicate, AvBuffer* source)
{
    if (source == kOrigin && g_dupStatus == 0) {
        *duplicate = kDuplicate;
    }
    return g_dupStatus;
}

AvU16 AVAPI FakeFree(AvBuffer* duplicate)
{
    // Adds 1 for the right handle and 100 for any other, so the sum tells a wrong free from a
    // repeated one.
    g_freed += duplicate == kDuplicate ? 1 : 100;
    return 0;
}

}  // namespace

TEST(EngineBuffers, DuplicateAndFree)
{
    // Neither null nor one of the fake handles, so it shows that a failing call clears the
    // variable.
    AvBuffer* duplicate = reinterpret_cast<AvBuffer*>(0x3000);
    g_dupStatus = 10;
    EXPECT_FALSE(av::DupEngineBuffer(FakeDup, &duplicate, kOrigin));
    EXPECT_EQ(duplicate, nullptr) << "cleared first";
    g_dupStatus = 0;
    EXPECT_TRUE(av::DupEngineBuffer(FakeDup, &duplicate, kOrigin));
    EXPECT_EQ(duplicate, kDuplicate);

    g_freed = 0;
    av::FreeEngineBuffer(FakeFree, &duplicate);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(duplicate, nullptr);
    // The first call cleared the variable, so freeing twice does not reach the engine again.
    av::FreeEngineBuffer(FakeFree, &duplicate);
    EXPECT_EQ(g_freed, 1) << "nothing to free";
}

TEST(EngineBuffers, ExeDirectoryHasNoTrailingBackslash)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string expected(path);
    // Erases from the last backslash to the end, so the backslash goes with the program's name.
    expected.erase(expected.rfind('\\'));

    char buffer[512] = "untouched";
    av::GetExeDirectory(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), expected);

    // A full program path needs more than these 8 bytes, so the length check must return before
    // anything is written.
    char small[8] = "keep";
    av::GetExeDirectory(small, sizeof small);
    EXPECT_STREQ(small, "keep") << "a path that does not fit leaves the buffer";
}
