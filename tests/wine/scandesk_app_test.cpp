// scandesk's application object in the test's own process: its start with
// the tree's engine, the desktop's answers to the dialog layer, the busy
// state of the close commands, the MDI child count and the exit request.
// The program path given is the tree's sealed scandesk.exe, so the
// start-up's integrity check passes and the start-up runs to its first scan
// window.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "help.h"
#include "resource.h"
#include "scandesk_harness.h"
#include "tovo_app.h"
#include "tovo_mdi_client.h"
#include "tovo_window.h"

namespace scandesk_test {
namespace {

struct HelpCall {
    HWND window;
    std::string file;
    UINT command;
    ULONG_PTR data;
};
std::vector<HelpCall> g_help;

BOOL RecordHelp(HWND window, const char* file, UINT command, ULONG_PTR data) {
    g_help.push_back({window, file ? file : "(none)", command, data});
    return TRUE;
}

bool IsGrey(HMENU menu, UINT command) { return (GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED) != 0; }

bool HasChildText(HWND window, const std::string& text) {
    const std::vector<std::string> texts = ChildTexts(window);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void Pump(av::TovoApp& app) {
    for (int i = 0; i < 5; ++i) {
        app.PumpWaitingMessages();
        Sleep(10);
    }
}

TEST(TovoAppInProcess, StartAnswersBusyStateAndExit) {
    std::string path = BinDirectory() + "scandesk.exe";
    // No /S or /X: the first scan window must not scan the current drive.
    std::vector<std::string> args = {path, "myscl", "-Omyopt"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    auto app = std::make_unique<av::TovoApp>(int(argv.size()), argv.data());
    EXPECT_EQ(av::TovoApp::Current(), app.get());

    // The start: command line, program directory, all 58 operations bound.
    EXPECT_TRUE(app->IsEngineBound());
    EXPECT_EQ(app->Engine().boundCount, 58);
    EXPECT_STREQ(app->GetScanListFileName(), "myscl.SCL");
    EXPECT_STREQ(app->GetOptionsFileName(), "myopt.OPT");
    EXPECT_FALSE(app->IsExitAfterScanSwitch());
    EXPECT_FALSE(app->IsStartScanSwitch());
    app->FreeOptionsFileName();
    EXPECT_EQ(app->GetOptionsFileName(), nullptr);
    EXPECT_EQ(std::string(app->GetProgramDirectory()), BinDirectory());
    EXPECT_EQ(std::string(app->GetSettingsFile()), BinDirectory() + "AV.INI");

    // Answers that need no frame.
    EXPECT_FALSE(app->HasExtraDialogs());
    EXPECT_STREQ(app->GetString(IDS_TITLE_SUFFIX), " for Windows 95/98");
    EXPECT_EQ(app->ShowMessageBox("caption", "text", 0, nullptr, false), 0);  // not a box type: nothing shown
    EXPECT_EQ(app->GetBackgroundBrush(), GetStockObject(LTGRAY_BRUSH));
    EXPECT_EQ(app->GetStatusWindow(), nullptr);
    EXPECT_EQ(app->GetHelpFile(), nullptr);
    av::WinHelpFunction old = av::SetWinHelpFunction(RecordHelp);
    app->OnHelpKey();
    EXPECT_TRUE(g_help.empty());  // no frame, no help

    // The frame: busy (Exit and Close grey) until its start-up message.
    app->InitMainWindow();
    av::TovoWindow* frame = app->GetFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->Create());
    HWND w = frame->GetHandle();
    EXPECT_EQ(WindowClass(w), "ZorvScannerWindowClass");
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE) & WS_MAXIMIZEBOX, 0);
    EXPECT_TRUE(app->IsBusy());
    EXPECT_TRUE(IsGrey(GetMenu(w), CM_EXIT));
    EXPECT_TRUE(IsGrey(GetSystemMenu(w, FALSE), SC_CLOSE));
    Pump(*app);
    EXPECT_FALSE(app->IsBusy());
    EXPECT_FALSE(IsGrey(GetMenu(w), CM_EXIT));
    EXPECT_FALSE(IsGrey(GetSystemMenu(w, FALSE), SC_CLOSE));
    EXPECT_EQ(WindowText(w), "zOrV AntiVirus for Windows 95/98");  // no AV.INI: the defaults
    EXPECT_STREQ(app->GetAppName(), "zOrV AntiVirus for Windows 95/98");
    // The start-up ended with the first scan window and the toolbar.
    EXPECT_TRUE(frame->IsStartupDone());
    EXPECT_TRUE(HasChildText(w, "Scanner 1"));
    EXPECT_TRUE(frame->IsToolBarShown());
    // The commands of the other windows are there; New Scan and, with a
    // scan window open and idle, the scan-list commands are not grey.
    HMENU file = GetSubMenu(GetMenu(w), 0);
    HMENU utilities = GetSubMenu(GetMenu(w), 1);
    HMENU help = GetSubMenu(GetMenu(w), 3);
    for (HMENU popup : {file, utilities, help}) {
        SendMessageA(w, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    }
    for (UINT command : {CM_VIRUS_LIST, CM_OPTIONS, CM_INTERNET, CM_SCHEDULER, CM_UPDATES}) {
        EXPECT_FALSE(IsGrey(utilities, command)) << command;
    }
    EXPECT_FALSE(IsGrey(help, CM_ABOUT));
    EXPECT_FALSE(IsGrey(utilities, CM_NEW_SCAN));
    EXPECT_FALSE(IsGrey(file, CM_LOAD_SCAN_LIST));
    EXPECT_FALSE(IsGrey(file, CM_SAVE_SCAN_LIST));

    // Busy only greys once and only clears what it greyed.
    app->SetBusy(true);
    app->SetBusy(true);
    EXPECT_TRUE(IsGrey(GetMenu(w), CM_EXIT));
    EXPECT_FALSE(app->AreCloseCommandsEnabled());
    app->SetBusy(false);
    EXPECT_FALSE(IsGrey(GetMenu(w), CM_EXIT));
    EXPECT_FALSE(IsGrey(GetSystemMenu(w, FALSE), SC_CLOSE));
    EXPECT_TRUE(app->AreCloseCommandsEnabled());

    // Status window, client rectangle, status text, help.
    av::TovoMDIClient* client = app->GetMDIClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(app->GetStatusWindow(), client->GetHandle());
    RECT r{}, expected = client->GetClientRect();
    app->GetMainClientRect(r);
    EXPECT_TRUE(EqualRect(&r, &expected));
    frame->GetStatusBar()->SetHintText("a hint");
    app->ClearStatusText();
    EXPECT_EQ(frame->GetStatusBar()->GetText(), "  ");
    app->SetHelpContext(7);
    EXPECT_EQ(app->GetHelpContext(), 7u);
    app->OnHelpKey();
    ASSERT_EQ(g_help.size(), 1u);
    EXPECT_EQ(g_help[0].window, w);
    EXPECT_EQ(g_help[0].file, av::ProgramBaseName(path.c_str()) + ".HLP");
    EXPECT_EQ(g_help[0].command, UINT(HELP_CONTEXT));
    EXPECT_EQ(g_help[0].data, 1u);
    av::SetWinHelpFunction(old);

    // MDI children are counted as they come and go (the scan window is one).
    EXPECT_EQ(client->ChildCount(), 1);
    auto* child = new owl::MDIChild(*client, "child");
    ASSERT_TRUE(child->Create());
    EXPECT_EQ(client->ChildCount(), 2);
    child->Destroy();
    Pump(*app);
    EXPECT_EQ(client->ChildCount(), 1);

    // An exit request ends the loop at the next idle step.
    EXPECT_FALSE(app->IsBreakRequested());
    app->IdleAction(0);
    EXPECT_FALSE(app->IsBreakRequested());
    app->SetExitRequest();
    app->IdleAction(0);
    EXPECT_TRUE(app->IsBreakRequested());
    EXPECT_EQ(app->MessageLoop(), 0);

    app.reset();  // the frame first, then the engine
    EXPECT_EQ(av::TovoApp::Current(), nullptr);
    EXPECT_FALSE(IsWindow(w));
}

}  // namespace
}  // namespace scandesk_test
