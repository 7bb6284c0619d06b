// scandesk's other windows in the test's own process: the options window
// (pages, refusals, Cancel and OK), driven through the frame's commands on a
// TovoApp started with the tree's engine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "options_pages.h"
#include "options_record.h"
#include "resource.h"
#include "scheduler_dialog.h"
#include "scandesk_harness.h"
#include "system_calls.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "virus_list.h"
#include "virus_print.h"
#include "recording_canvas.h"

namespace scandesk_test {
namespace {

// Answers the modal boxes this thread opens while it lives: `answer` gets
// each activated window of this process.
class BoxAnswer {
public:
    explicit BoxAnswer(std::function<void(HWND)> answer) {
        answer_ = std::move(answer);
        hook_ = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    ~BoxAnswer() {
        UnhookWindowsHookEx(hook_);
        answer_ = nullptr;
    }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        DWORD owner = 0;
        HWND window = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_ACTIVATE && answer_ && GetWindowThreadProcessId(window, &owner) &&
            owner == GetCurrentProcessId()) {
            answer_(window);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline std::function<void(HWND)> answer_;
    HHOOK hook_;
};

// The text control of the desktop's message boxes.
constexpr int kBoxTextId = 12000;

// A started application with its frame and first scan window.
struct StartedApp {
    StartedApp() {
        path = BinDirectory() + "scandesk.exe";
        args = {path};
        for (std::string& a : args) argv.push_back(a.data());
        app = std::make_unique<av::TovoApp>(int(argv.size()), argv.data());
        app->InitMainWindow();
        frame = app->GetFrame();
        if (frame && frame->Create()) Pump();
    }
    ~StartedApp() {
        app->SetExitRequest();
        app->IdleAction(0);
        app->MessageLoop();
        app.reset();
    }
    void Pump() {
        for (int i = 0; i < 5; ++i) {
            app->PumpWaitingMessages();
            Sleep(5);
        }
    }
    void Command(UINT id) {
        SendMessageA(frame->GetHandle(), WM_COMMAND, id, 0);
        Pump();
    }
    std::string path;
    std::vector<std::string> args;
    std::vector<char*> argv;
    std::unique_ptr<av::TovoApp> app;
    av::TovoWindow* frame = nullptr;
};

// This thread's top-level window whose caption begins with `prefix`.
struct WindowSearch {
    std::string prefix;
    HWND found = nullptr;
};

BOOL CALLBACK MatchCaption(HWND w, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    if (IsWindowVisible(w) && WindowText(w).rfind(search->prefix, 0) == 0) {
        search->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND FindOwnWindow(const std::string& prefix) {
    WindowSearch search{prefix};
    EnumThreadWindows(GetCurrentThreadId(), MatchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The control `id` of the page shown in the options window (the page is
// the options window's child dialog; the window's own controls have none).
HWND PageControl(HWND options, int id) {
    for (HWND child = GetWindow(options, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (HWND item = GetDlgItem(child, id)) return item;
    }
    return nullptr;
}

void CheckRadio(HWND options, int id) {
    HWND radio = PageControl(options, id);
    ASSERT_NE(radio, nullptr) << id;
    SendMessageA(radio, BM_CLICK, 0, 0);
}

void SetCheck(HWND options, int id, bool on) {
    HWND box = PageControl(options, id);
    ASSERT_NE(box, nullptr) << id;
    SendMessageA(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ChoosePage(HWND options, int index) {
    HWND list = GetDlgItem(options, IDC_PAGE_LIST);
    SendMessageA(list, LB_SETCURSEL, WPARAM(index), 0);
    SendMessageA(options, WM_COMMAND, MAKEWPARAM(IDC_PAGE_LIST, LBN_SELCHANGE), LPARAM(list));
}

int SelectedPage(HWND options) { return int(SendDlgItemMessageA(options, IDC_PAGE_LIST, LB_GETCURSEL, 0, 0)); }

TEST(OptionsWindow, PagesRefusalsCancelAndOk) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    av::OptionsRecord& current = s.app->CurrentOptions();
    const av::OptionsRecord before = current;
    const uint16_t preCureBefore = s.app->CurrentFlags().words[av::desk::kWordPreCure];

    HMENU utilities = GetSubMenu(GetMenu(s.frame->GetHandle()), 1);
    SendMessageA(s.frame->GetHandle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(utilities), 1);
    EXPECT_FALSE(GetMenuState(utilities, CM_OPTIONS, MF_BYCOMMAND) & MF_GRAYED);

    s.Command(CM_OPTIONS);
    HWND options = FindOwnWindow("Options");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(WindowText(options), "Options - Virus");
    EXPECT_TRUE(s.frame->IsOptionsWindowOpen());
    EXPECT_EQ(s.app->GetHelpContext(), 2u);
    EXPECT_EQ(SendDlgItemMessageA(options, IDC_PAGE_LIST, LB_GETCOUNT, 0, 0), 7);
    s.Command(CM_OPTIONS);  // only one options window
    EXPECT_EQ(FindOwnWindow("Options"), options);

    // The Virus page shows the record; leaving it stores the new action.
    EXPECT_EQ(SendMessageA(PageControl(options, IDC_ACTION_ASK), BM_GETCHECK, 0, 0), BST_CHECKED);
    CheckRadio(options, IDC_ACTION_DELETE);
    ChoosePage(options, av::desk::kPageScan);
    EXPECT_EQ(WindowText(options), "Options - Scan");
    EXPECT_EQ(current.virusAction, av::kVirusDelete);
    EXPECT_EQ(s.app->CurrentFlags().words[av::desk::kWordPreCure], 2);

    // "Scan specific files." with no type refuses to be left with 12078.
    CheckRadio(options, IDC_SPECIFIC_FILES);
    for (int id : {IDC_TYPE_EXE, IDC_TYPE_COM, IDC_TYPE_OVL, IDC_TYPE_OTHER}) SetCheck(options, id, false);
    std::vector<std::string> boxTexts;
    {
        BoxAnswer answer([&](HWND box) {
            if (!GetDlgItem(box, kBoxTextId)) return;  // not a message box
            boxTexts = ChildTexts(box);
            PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
        });
        ChoosePage(options, av::desk::kPageLogs);
    }
    EXPECT_NE(std::find(boxTexts.begin(), boxTexts.end(),
                        "There are no specific file types. Please mark something to scan."),
              boxTexts.end());
    EXPECT_EQ(WindowText(options), "Options - Scan");
    EXPECT_EQ(SelectedPage(options), av::desk::kPageScan);
    CheckRadio(options, IDC_ALL_FILES);

    // The scroll bar moves page by page; the list follows, and back.
    SendMessageA(options, WM_VSCROLL, SB_LINEDOWN, LPARAM(GetDlgItem(options, IDC_PAGE_SCROLL)));
    EXPECT_EQ(WindowText(options), "Options - Logs");
    EXPECT_EQ(SelectedPage(options), av::desk::kPageLogs);
    SendMessageA(options, WM_VSCROLL, SB_BOTTOM, LPARAM(GetDlgItem(options, IDC_PAGE_SCROLL)));
    EXPECT_EQ(WindowText(options), "Options - Other");
    ChoosePage(options, av::desk::kPageVirus);
    EXPECT_EQ(WindowText(options), "Options - Virus");
    EXPECT_EQ(SendMessageA(PageControl(options, IDC_ACTION_DELETE), BM_GETCHECK, 0, 0), BST_CHECKED);

    // Templates: Enter in an edit adds its name to the list and the record.
    ChoosePage(options, av::desk::kPageTemplates);
    s.Pump();  // the page fills its lists on a posted message
    HWND include = PageControl(options, IDC_INCLUDE_LIST);
    ASSERT_NE(include, nullptr);
    const LRESULT listed = SendMessageA(include, LB_GETCOUNT, 0, 0);
    EXPECT_GT(listed, 0);
    SetWindowTextA(PageControl(options, IDC_INCLUDE_EDIT), "*.doc");
    SetFocus(PageControl(options, IDC_INCLUDE_EDIT));
    SendMessageA(options, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(SendMessageA(include, LB_GETCOUNT, 0, 0), listed + 1);
    EXPECT_TRUE(av::desk::ListHasName(current.inclusionList, sizeof current.inclusionList, "*.DOC"));
    EXPECT_EQ(WindowText(options), "Options - Templates");  // Enter did not close the window
    ChoosePage(options, av::desk::kPageVirus);

    // Cancel puts back the record and the option words.
    SendMessageA(options, WM_COMMAND, IDC_CANCEL_BUTTON, 0);
    s.Pump();
    EXPECT_FALSE(IsWindow(options));
    EXPECT_FALSE(s.frame->IsOptionsWindowOpen());
    EXPECT_EQ(current.virusAction, before.virusAction);
    EXPECT_EQ(current.filesToScan, before.filesToScan);
    EXPECT_FALSE(av::desk::ListHasName(current.inclusionList, sizeof current.inclusionList, "*.DOC"));
    EXPECT_EQ(s.app->CurrentFlags().words[av::desk::kWordPreCure], preCureBefore);

    // OK keeps what the page stored and rebuilds the words. Save Default
    // first stores the page, writes the default options file and makes the
    // options the default ones; the page is shown again.
    s.Command(CM_OPTIONS);
    options = FindOwnWindow("Options");
    ASSERT_NE(options, nullptr);
    CheckRadio(options, IDC_ACTION_REPORT);
    const std::string defaults = s.frame->DefaultOptionsFile();
    struct Remove {
        std::string path;
        ~Remove() { DeleteFileA(path.c_str()); }
    } remove{defaults};
    SendMessageA(options, WM_COMMAND, IDC_OPTIONS_SAVE_DEFAULT, 0);
    EXPECT_EQ(WindowText(options), "Options - Virus");
    EXPECT_EQ(s.app->StartOptions().virusAction, av::kVirusReport);
    const std::string saved = ReadFileBytes(defaults);
    av::OptionsRecord fromFile;
    ASSERT_EQ(av::DecodeOptionsFile(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), fromFile),
              av::OptionsFileStatus::kOk);
    EXPECT_EQ(fromFile.virusAction, av::kVirusReport);
    SendMessageA(options, WM_COMMAND, IDC_OK_BUTTON, 0);
    s.Pump();
    EXPECT_FALSE(IsWindow(options));
    EXPECT_EQ(current.virusAction, av::kVirusReport);
    EXPECT_EQ(s.app->CurrentFlags().words[av::desk::kWordPreCure], 0);
    EXPECT_EQ(s.frame->GetDefaultOptionsFlag(), 0);
    EXPECT_EQ(s.app->GetHelpContext(), 0u);
}

// The virus list dialog inside the frame's MDI client.
HWND FindVirusList(av::TovoWindow* frame) {
    HWND client = FindWindowExA(frame->GetHandle(), nullptr, "MDICLIENT", nullptr);
    for (HWND child = GetWindow(client, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (WindowText(child) != "Virus List") continue;
        for (HWND inner = GetWindow(child, GW_CHILD); inner; inner = GetWindow(inner, GW_HWNDNEXT)) {
            if (GetDlgItem(inner, IDC_VIRUS_NAMES)) return inner;
        }
    }
    return nullptr;
}

std::string SelectedName(HWND list) {
    const LRESULT sel = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR) return std::string();
    char text[512] = {};
    SendMessageA(list, LB_GETTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text));
    return text;
}

TEST(VirusList, PagesSearchesDescribesAndPrints) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    s.Command(CM_VIRUS_LIST);
    HWND dialog = FindVirusList(s.frame);
    ASSERT_NE(dialog, nullptr);
    s.Command(CM_VIRUS_LIST);  // only one virus list
    EXPECT_EQ(FindVirusList(s.frame), dialog);
    HWND list = GetDlgItem(dialog, IDC_VIRUS_NAMES);
    const int lines = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    ASSERT_GT(lines, 1);
    EXPECT_EQ(SelectedName(list), "EICAR-Test-File");
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);

    // Typing selects the first name at or after the text.
    SetDlgItemTextA(dialog, IDC_SEARCH_EDIT, "zorv.test.m");
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_EDIT, EN_UPDATE), LPARAM(GetDlgItem(dialog, IDC_SEARCH_EDIT)));
    EXPECT_EQ(SelectedName(list), "Zorv.Test.MacroExcel");
    // End: the last page, its last line; Home: the first page, line 0.
    SendMessageA(list, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(SelectedName(list), "Zorv.Test.Vxd");
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), lines - 1);
    SendMessageA(list, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(SelectedName(list), "EICAR-Test-File");
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    const std::string second = SelectedName(list);

    // The information window describes the selected virus from VIRINFO.DAT.
    std::vector<std::string> shown;
    {
        BoxAnswer answer([&](HWND box) {
            if (!GetDlgItem(box, IDC_INFO_NAME)) return;
            char name[512] = {}, description[1024] = {};
            GetDlgItemTextA(box, IDC_INFO_NAME, name, sizeof name);
            GetDlgItemTextA(box, IDC_INFO_DESCRIPTION, description, sizeof description);
            shown = {name, description};
            PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
        });
        SendMessageA(list, WM_KEYDOWN, VK_HOME, 0);
        SendMessageA(dialog, WM_COMMAND, IDC_MORE_INFO, 0);
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "EICAR-Test-File");
    EXPECT_EQ(shown[1].rfind("EICAR-Test-File is not a virus.", 0), 0u) << shown[1];

    // Printing all names, summary: every name once, in order; the list is
    // back on its virus afterwards.
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    auto* listDialog = dynamic_cast<av::VirusListDialog*>(owl::Window::FromHandle(dialog));
    ASSERT_NE(listDialog, nullptr);
    owl::RecordingCanvas canvas(SIZE{2400, 600}, 300);
    {
        av::VirusPrintOut out(*listDialog, "Names", listDialog->CurrentVirus(), false, false);
        EXPECT_GT(owl::PrintPages(out, canvas), 1);
    }
    std::vector<std::string> names;
    for (const std::string& t : canvas.Texts()) {
        if (t.rfind("Zorv.", 0) == 0 || t.rfind("EICAR", 0) == 0) names.push_back(t);
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "EICAR-Test-File");
    EXPECT_EQ(names.back(), "Zorv.Test.Vxd");
    EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(listDialog->CurrentVirus().name, second);
    EXPECT_EQ(SelectedName(list), second);

    // The current virus alone, in detail: one page with its description.
    owl::RecordingCanvas one;
    {
        av::VirusPrintOut out(*listDialog, "One", listDialog->CurrentVirus(), true, true);
        EXPECT_EQ(owl::PrintPages(out, one), 1);
    }
    bool heading = false;
    for (const std::string& t : one.Texts()) heading = heading || t.find(second) != std::string::npos;
    EXPECT_TRUE(heading);

    // The navigable information window: Previous at the first name disables
    // Previous and focuses Next; Next at the last name the other way round.
    SendMessageA(list, WM_KEYDOWN, VK_HOME, 0);
    {
        av::VirusInformationDialog info(listDialog, listDialog);
        ASSERT_TRUE(info.Create());
        HWND w = info.GetHandle();
        char name[512] = {};
        GetDlgItemTextA(w, IDC_INFO_NAME, name, sizeof name);
        EXPECT_STREQ(name, "EICAR-Test-File");
        SendMessageA(w, WM_COMMAND, IDC_INFO_PREVIOUS, 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, IDC_INFO_PREVIOUS)));
        EXPECT_EQ(GetFocus(), GetDlgItem(w, IDC_INFO_NEXT));
        SendMessageA(w, WM_COMMAND, IDC_INFO_NEXT, 0);
        GetDlgItemTextA(w, IDC_INFO_NAME, name, sizeof name);
        EXPECT_EQ(name, SelectedName(list));
        EXPECT_NE(std::string(name), "EICAR-Test-File");
        SendMessageA(list, WM_KEYDOWN, VK_END, 0);
        SendMessageA(w, WM_COMMAND, IDC_INFO_NEXT, 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, IDC_INFO_NEXT)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(w, IDC_INFO_PREVIOUS)));
        GetDlgItemTextA(w, IDC_INFO_NAME, name, sizeof name);
        EXPECT_STREQ(name, "Zorv.Test.Vxd");
        info.Destroy();
    }

    SendMessageA(dialog, WM_COMMAND, IDC_CLOSE_BUTTON, 0);
    s.Pump();
    EXPECT_EQ(FindVirusList(s.frame), nullptr);
}

// The About box's texts, read when it opens, then closed.
std::map<int, std::string> AboutTexts(StartedApp& s) {
    std::map<int, std::string> texts;
    BoxAnswer answer([&](HWND box) {
        if (!GetDlgItem(box, IDC_PROGRAM_VERSION)) return;
        for (int id : {IDC_PROGRAM_VERSION, IDC_PROGRAM_DATE, IDC_ENGINE_VERSION, IDC_ENGINE_DATE, IDC_DATA_VERSION,
                       IDC_DATA_DATE, IDC_ABOUT_TEXT}) {
            char text[256] = {};
            GetDlgItemTextA(box, id, text, sizeof text);
            texts[id] = text;
        }
        PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
    });
    s.Command(CM_ABOUT);
    return texts;
}

TEST(AboutBox, VersionsAndDatesInTheOptionsOrder) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    struct Case {
        uint8_t order;
        const char* programDate;
    };
    const Case cases[] = {{av::kDateDmy, "01/12/1998"}, {av::kDateMdy, "12/01/1998"}, {av::kDateYmd, "1998/12/01"}};
    std::string engineDate;
    for (const Case& c : cases) {
        s.app->CurrentOptions().dateOrder = c.order;
        std::map<int, std::string> texts = AboutTexts(s);
        ASSERT_FALSE(texts.empty()) << int(c.order);
        EXPECT_EQ(texts[IDC_PROGRAM_VERSION], "22.16");
        EXPECT_EQ(texts[IDC_PROGRAM_DATE], c.programDate);
        EXPECT_FALSE(texts[IDC_ENGINE_VERSION].empty());
        EXPECT_FALSE(texts[IDC_DATA_VERSION].empty());
        ASSERT_EQ(texts[IDC_ENGINE_DATE].size(), 10u);
        ASSERT_EQ(texts[IDC_DATA_DATE].size(), 10u);
        // The engine's dates come month/day/year (no iDate) and are turned
        // like the program's.
        if (c.order == av::kDateYmd) {
            EXPECT_EQ(texts[IDC_DATA_DATE][4], '/');
        } else {
            EXPECT_EQ(texts[IDC_DATA_DATE][2], '/');
        }
        if (c.order == av::kDateDmy) engineDate = texts[IDC_ENGINE_DATE];
        if (c.order == av::kDateMdy) {
            EXPECT_EQ(texts[IDC_ENGINE_DATE], engineDate.substr(3, 3) + engineDate.substr(0, 3) + engineDate.substr(6));
        }
    }
}

TEST(VirusList, WithoutTheDescriptionFileTheListStillWorks) {
    const std::string info = BinDirectory() + "VIRINFO.DAT", kept = BinDirectory() + "VIRINFO.KEEP";
    ASSERT_TRUE(MoveFileA(info.c_str(), kept.c_str()));
    struct Restore {
        std::string from, to;
        ~Restore() { MoveFileA(from.c_str(), to.c_str()); }
    } restore{kept, info};

    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    std::vector<std::string> errors;
    {
        BoxAnswer answer([&](HWND box) {
            if (!GetDlgItem(box, kBoxTextId)) return;
            char t[512] = {};
            GetDlgItemTextA(box, kBoxTextId, t, sizeof t);
            errors.push_back(t);
            PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
        });
        s.Command(CM_VIRUS_LIST);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"Cannot read the file VIRINFO.DAT"}));
    HWND dialog = FindVirusList(s.frame);
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_VIRUS_NAMES);
    EXPECT_EQ(SelectedName(list), "EICAR-Test-File");
    auto* listDialog = dynamic_cast<av::VirusListDialog*>(owl::Window::FromHandle(dialog));
    ASSERT_NE(listDialog, nullptr);
    EXPECT_TRUE(listDialog->CurrentVirus().Empty());
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    const std::string second = SelectedName(list);

    // Printing all names still walks the list and comes back.
    owl::RecordingCanvas canvas(SIZE{2400, 600}, 300);
    {
        av::VirusPrintOut out(*listDialog, "Names", listDialog->CurrentVirus(), false, false);
        EXPECT_GT(owl::PrintPages(out, canvas), 1);
    }
    const std::vector<std::string> texts = canvas.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Zorv.Test.Vxd"), texts.end());
    EXPECT_EQ(SelectedName(list), second);
}

struct ShellCall {
    HWND owner;
    std::string file, parameters, directory;
};
std::vector<ShellCall> g_shell;
INT_PTR g_shellResult = 42;

HINSTANCE RecordShell(HWND owner, const char*, const char* file, const char* parameters, const char* directory, int) {
    g_shell.push_back({owner, file ? file : "", parameters ? parameters : "", directory ? directory : ""});
    return reinterpret_cast<HINSTANCE>(g_shellResult);
}

// The text of the error box a command shows, or empty when none opens.
std::string ErrorBoxOf(StartedApp& s, UINT command) {
    std::string text;
    BoxAnswer answer([&](HWND box) {
        if (!GetDlgItem(box, kBoxTextId)) return;
        char t[1024] = {};
        GetDlgItemTextA(box, kBoxTextId, t, sizeof t);
        text = t;
        PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
    });
    s.Command(command);
    return text;
}

TEST(Links, InternetOpensOnlyWebAddressesAndUpdatesStartsTheUpdater) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    const std::string ini = BinDirectory() + "AV.INI";
    ASSERT_FALSE(FileExists(ini));  // the in-process tests run without one
    struct Restore {
        std::string ini;
        av::ShellExecuteFunction old = av::SetShellExecuteFunction(RecordShell);
        ~Restore() {
            av::SetShellExecuteFunction(old);
            DeleteFileA(ini.c_str());
        }
    } restore{ini};
    g_shell.clear();

    EXPECT_EQ(ErrorBoxOf(s, CM_INTERNET), "The Web address is missing in <AV.INI> file.");
    EXPECT_TRUE(g_shell.empty());
    WritePrivateProfileStringA("INTERNET", "DEFAULT URL", "C:\\WINDOWS\\NOTEPAD.EXE", ini.c_str());
    EXPECT_EQ(ErrorBoxOf(s, CM_INTERNET).rfind("The Web address in <AV.INI> must begin", 0), 0u);
    EXPECT_TRUE(g_shell.empty());

    // No browser remembered and no wizard: the shell opens the address in
    // the program directory; nothing is remembered.
    WritePrivateProfileStringA("INTERNET", "DEFAULT URL", "http://www.example.com/", ini.c_str());
    EXPECT_EQ(ErrorBoxOf(s, CM_INTERNET), "");
    ASSERT_EQ(g_shell.size(), 1u);
    EXPECT_EQ(g_shell[0].file, "http://www.example.com/");
    EXPECT_EQ(g_shell[0].owner, s.frame->GetHandle());
    EXPECT_EQ(g_shell[0].directory, BinDirectory());
    char saved[64] = {};
    GetPrivateProfileStringA("AvBrowsers", "BrowserName32", "(none)", saved, sizeof saved, ini.c_str());
    EXPECT_STREQ(saved, "(none)");

    // Updates: FETCHUPD.EXE of the program directory with "0", or the box
    // naming the full path when it is not there.
    g_shell.clear();
    const std::string updater = BinDirectory() + "FETCHUPD.EXE";
    const std::string box = ErrorBoxOf(s, CM_UPDATES);
    if (FileExists(updater)) {
        EXPECT_EQ(box, "");
        ASSERT_EQ(g_shell.size(), 1u);
        EXPECT_EQ(g_shell[0].file, updater);
        EXPECT_EQ(g_shell[0].parameters, "0");
        EXPECT_EQ(g_shell[0].owner, nullptr);
    } else {
        EXPECT_EQ(box, "<" + updater + "> not found");
        EXPECT_TRUE(g_shell.empty());
    }
}

// A window with the scheduler's title that records its wake messages and
// the request waiting in AV.INI when each arrives.
struct FakeScheduler {
    static inline std::vector<std::string> requests;
    static inline std::vector<LPARAM> wakes;
    static inline std::string ini;
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == av::SchedulerWakeMessage) {
            char value[1024] = {};
            GetPrivateProfileStringA("zOrV AntiVirus Job Manager", "Parameters", "", value, sizeof value, ini.c_str());
            requests.push_back(value);
            wakes.push_back(lParam);
            return 0;
        }
        return DefWindowProcA(w, msg, wParam, lParam);
    }
    explicit FakeScheduler(const std::string& settings) {
        ini = settings;
        requests.clear();
        wakes.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "FakeTaskplan";
        RegisterClassA(&wc);
        window = CreateWindowA("FakeTaskplan", "zOrV AntiVirus Job Manager", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
    }
    ~FakeScheduler() {
        if (window) DestroyWindow(window);
    }
    HWND window;
};

UINT NoWinExec(const char*, UINT) { return 2; }  // file not found

TEST(SchedulerHandOff, PresetsRequestWakeAndFailures) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    const std::string dir = BinDirectory();
    const std::string ini = dir + "AV.INI", opt = dir + "SCHEDULE.OPT", scl = dir + "SCHEDULE.SCL";
    struct Cleanup {
        std::vector<std::string> files;
        av::WinExecFunction old = av::SetWinExecFunction(NoWinExec);
        ~Cleanup() {
            av::SetWinExecFunction(old);
            for (const std::string& f : files) DeleteFileA(f.c_str());
        }
    } cleanup{{ini, opt, scl}};
    for (const std::string& f : cleanup.files) DeleteFileA(f.c_str());

    // First use: SCHEDULE.OPT with the presets, the dialog with bare names;
    // the missing scan list is saved from the scan window on Yes.
    {
        FakeScheduler scheduler(ini);
        std::vector<std::string> edits;
        bool answered = false;
        BoxAnswer answer([&](HWND box) {
            if (GetDlgItem(box, IDC_ADD_SCAN_JOB) && !answered) {
                answered = true;
                char a[512] = {}, b[512] = {};
                GetDlgItemTextA(box, IDC_JOB_SCAN_LIST, a, sizeof a);
                GetDlgItemTextA(box, IDC_JOB_OPTIONS, b, sizeof b);
                edits = {a, b};
                PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
            } else if (GetDlgItem(box, kBoxTextId)) {
                PostMessageA(box, WM_COMMAND, 9996, 0);  // Yes
            }
        });
        s.Command(CM_SCHEDULER);
        EXPECT_EQ(edits, (std::vector<std::string>{"SCHEDULE.SCL", "SCHEDULE.OPT"}));
        ASSERT_EQ(FakeScheduler::wakes.size(), 1u);
        EXPECT_EQ(FakeScheduler::wakes[0], av::kSchedulerWakeParameter);
        EXPECT_EQ(FakeScheduler::requests[0], s.app->GetProgramPath() + std::string("*") + scl + "*" + opt);
        EXPECT_TRUE(FileExists(scl));
    }
    const std::string bytes = ReadFileBytes(opt);
    av::OptionsRecord preset;
    ASSERT_EQ(av::DecodeOptionsFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), preset),
              av::OptionsFileStatus::kOk);
    EXPECT_EQ(preset.virusAction, av::kVirusReport);
    EXPECT_EQ(preset.cannotHandleAction, av::kCannotIgnore);
    EXPECT_EQ(preset.reportTo, av::kReportToFile);
    EXPECT_STREQ(preset.reportFileName, "SCANNER.LOG");
    EXPECT_EQ(std::string(preset.reportDirectory) + "\\", dir);

    // "View existing jobs" writes no request but still wakes the scheduler.
    WritePrivateProfileStringA("zOrV AntiVirus Job Manager", "Parameters", nullptr, ini.c_str());
    {
        FakeScheduler scheduler(ini);
        BoxAnswer answer([&](HWND box) {
            if (!GetDlgItem(box, IDC_VIEW_JOBS)) return;
            SendMessageA(GetDlgItem(box, IDC_VIEW_JOBS), BM_CLICK, 0, 0);
            PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
        });
        s.Command(CM_SCHEDULER);
        ASSERT_EQ(FakeScheduler::wakes.size(), 1u);
        EXPECT_EQ(FakeScheduler::requests[0], "");
    }

    // Esc: nothing is handed over. An options file that is not one: 12087.
    // No scheduler and none starts: 12102.
    {
        FakeScheduler scheduler(ini);
        BoxAnswer answer([&](HWND box) {
            if (GetDlgItem(box, IDC_ADD_SCAN_JOB)) PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        });
        s.Command(CM_SCHEDULER);
        EXPECT_TRUE(FakeScheduler::wakes.empty());
    }
    std::string error;
    auto run = [&](const std::string& optionsName) {
        error.clear();
        bool answered = false;
        BoxAnswer answer([&](HWND box) {
            if (GetDlgItem(box, IDC_ADD_SCAN_JOB) && !answered) {
                answered = true;
                SetDlgItemTextA(box, IDC_JOB_OPTIONS, optionsName.c_str());
                PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
            } else if (GetDlgItem(box, kBoxTextId)) {
                char t[1024] = {};
                GetDlgItemTextA(box, kBoxTextId, t, sizeof t);
                error = t;
                PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
            }
        });
        s.Command(CM_SCHEDULER);
    };
    WriteFileBytes(dir + "NOTOPT.OPT", "not an options file");
    run("NOTOPT.OPT");
    DeleteFileA((dir + "NOTOPT.OPT").c_str());
    EXPECT_EQ(error, "The file you have selected is not an AntiVirus options file.");
    run("SCHEDULE.OPT");
    EXPECT_EQ(error, "Cannot execute scheduler program");
}

}  // namespace
}  // namespace scandesk_test
