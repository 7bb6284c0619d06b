// scandesk's other windows in the test's own process: the options window
// (pages, refusals, Cancel and OK), driven through the frame's commands on a
// TovoApp started with the tree's engine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "details_dialog.h"
#include "options_window.h"
#include "usage_dialog.h"
#include "virus_found_dialogs.h"
#include "options_pages.h"
#include "options_record.h"
#include "resource.h"
#include "results_dialog.h"
#include "scanner.h"
#include "scheduler_dialog.h"
#include "scandesk_harness.h"
#include "scan_registry.h"
#include "scan_window.h"
#include "virus_information.h"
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

// A started application with its frame and first scan window. `program`
// is the program path it is given (the tree's scandesk.exe by default),
// `more` the arguments after it.
struct StartedApp {
    explicit StartedApp(const std::string& program = std::string(), const std::vector<std::string>& more = {}) {
        path = program.empty() ? BinDirectory() + "scandesk.exe" : program;
        args = {path};
        args.insert(args.end(), more.begin(), more.end());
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
        EXPECT_EQ(GetFocus(), GetDlgItem(w, IDC_INFO_NEXT));  // the set-up's focus stays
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

// A window of the scheduler's class that records its wake messages, the
// request waiting in AV.INI when each arrives and whether the scan list the
// request names is there then.
struct FakeScheduler {
    static inline std::vector<std::string> requests;
    static inline std::vector<LPARAM> wakes;
    static inline std::vector<bool> listThere;
    static inline std::string ini;
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == av::SchedulerWakeMessage) {
            char value[1024] = {};
            GetPrivateProfileStringA("zOrV AntiVirus Job Manager", "Parameters", "", value, sizeof value, ini.c_str());
            requests.push_back(value);
            wakes.push_back(lParam);
            const std::string request = value;
            const size_t first = request.find('*'), second = request.find('*', first + 1);
            listThere.push_back(second != std::string::npos &&
                                FileExists(request.substr(first + 1, second - first - 1)));
            return 0;
        }
        return DefWindowProcA(w, msg, wParam, lParam);
    }
    static void Register() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = av::kSchedulerWindowClass;
        RegisterClassA(&wc);
    }
    static void Clear() {
        requests.clear();
        wakes.clear();
        listThere.clear();
    }
    // Made at once (`now`), or left for a later Open.
    explicit FakeScheduler(const std::string& settings, bool now = true) {
        ini = settings;
        Clear();
        Register();
        if (now) Open();
    }
    void Open() {
        // A title other than the scheduler's: it is found by its class.
        window = CreateWindowA(av::kSchedulerWindowClass, "Another title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }
    ~FakeScheduler() {
        if (window) DestroyWindow(window);
    }
    HWND window = nullptr;
};

bool NoStart(const char*, int) { return false; }  // the program is not there

// The scheduler's files in the program directory, removed before and after a
// test; meanwhile no scheduler program starts.
struct SchedulerFiles {
    std::string dir = BinDirectory();
    std::string ini = dir + "AV.INI", opt = dir + "SCHEDULE.OPT", scl = dir + "SCHEDULE.SCL";
    av::StartProgramFunction old = av::SetStartProgramFunction(NoStart);
    SchedulerFiles() { Remove(); }
    ~SchedulerFiles() {
        av::SetStartProgramFunction(old);
        Remove();
    }
    void Remove() const {
        for (const std::string* f : {&ini, &opt, &scl}) DeleteFileA(f->c_str());
    }
};

TEST(SchedulerHandOff, PresetsRequestWakeAndFailures) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    SchedulerFiles files;
    const std::string &dir = files.dir, &ini = files.ini, &opt = files.opt, &scl = files.scl;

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


// ---- Windows that close and open again, texts that fit ----------------

HWND MdiClient(av::TovoWindow* frame) { return FindWindowExA(frame->GetHandle(), nullptr, "MDICLIENT", nullptr); }

// The MDI children of the frame, first to last.
std::vector<HWND> MdiChildren(av::TovoWindow* frame) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(MdiClient(frame), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetWindowLongPtrA(child, GWL_EXSTYLE) & WS_EX_MDICHILD) children.push_back(child);
    }
    return children;
}

std::vector<std::string> MdiCaptions(av::TovoWindow* frame) {
    std::vector<std::string> captions;
    for (HWND child : MdiChildren(frame)) captions.push_back(WindowText(child));
    std::sort(captions.begin(), captions.end());
    return captions;
}

// The scan windows of the frame, in the registry's order.
std::vector<av::Scanner*> ScanWindows(av::TovoWindow* frame) {
    std::vector<av::Scanner*> windows;
    for (av::desk::ScanWindowCore* core = frame->Registry().First(); core; core = frame->Registry().After(core)) {
        if (auto* scanner = dynamic_cast<av::Scanner*>(core->Ui())) windows.push_back(scanner);
    }
    return windows;
}

// A window's rectangle in its parent's client coordinates.
RECT InParent(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Whether a static or edit control shows its whole text: the text as the
// control draws it, in its font, fits its client area.
testing::AssertionResult TextFits(HWND control) {
    const std::string text = WindowText(control);
    if (text.empty()) return testing::AssertionSuccess();
    const std::string kind = WindowClass(control);
    const LONG style = LONG(GetWindowLongPtrA(control, GWL_STYLE));
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT need{0, 0, client.right, 0};
    bool fits = true;
    if (_stricmp(kind.c_str(), "Edit") == 0) {
        if (style & ES_MULTILINE) {
            // A multi-line edit scrolls; it fits when every line can be
            // reached (a scroll bar when it is longer than the window).
            const LRESULT lines = SendMessageA(control, EM_GETLINECOUNT, 0, 0);
            TEXTMETRICA tm{};
            GetTextMetricsA(dc, &tm);
            fits = lines * tm.tmHeight <= client.bottom || (style & WS_VSCROLL);
        } else {
            const LRESULT margins = SendMessageA(control, EM_GETMARGINS, 0, 0);
            SIZE size{};
            GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
            need.right = size.cx + LOWORD(margins) + HIWORD(margins);
            need.bottom = size.cy;
            fits = need.right <= client.right && need.bottom <= client.bottom;
        }
    } else if (_stricmp(kind.c_str(), "Static") == 0) {
        UINT flags = DT_CALCRECT | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        flags |= (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
        if (style & SS_EDITCONTROL) flags |= DT_EDITCONTROL;
        DrawTextA(dc, text.c_str(), -1, &need, flags);
        fits = need.right <= client.right && need.bottom <= client.bottom;
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (fits) return testing::AssertionSuccess();
    return testing::AssertionFailure() << kind << " " << GetDlgCtrlID(control) << " \"" << text << "\" needs "
                                       << need.right << " x " << need.bottom << ", has " << client.right << " x "
                                       << client.bottom;
}

void ExpectAllTextsFit(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child)) {
            EXPECT_TRUE(TextFits(child));
        }
    }
}

TEST(VirusList, CloseClosesItsWindowAndTheCommandOpensItAgain) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    for (UINT close : {UINT(IDC_CLOSE_BUTTON), UINT(IDCANCEL)}) {
        s.Command(CM_VIRUS_LIST);
        HWND dialog = FindVirusList(s.frame);
        ASSERT_NE(dialog, nullptr) << close;
        HWND child = GetParent(dialog);
        EXPECT_EQ(s.frame->VirusListWindow(), child);
        // It opens in the right half of the client area.
        RECT area{};
        GetClientRect(MdiClient(s.frame), &area);
        const RECT at = InParent(child);
        EXPECT_EQ(at.right - at.left, area.right / 2) << close;
        EXPECT_EQ(at.left, area.right - area.right / 2) << close;
        EXPECT_GT(SendDlgItemMessageA(dialog, IDC_VIRUS_NAMES, LB_GETCOUNT, 0, 0), 1);

        // Close (and Esc) close the MDI child with it; the frame forgets it.
        SendMessageA(dialog, WM_COMMAND, close, 0);
        s.Pump();
        EXPECT_FALSE(IsWindow(child)) << close;
        EXPECT_EQ(s.frame->VirusListWindow(), nullptr) << close;
        EXPECT_EQ(MdiCaptions(s.frame), std::vector<std::string>{"Scanner 1"}) << close;
    }
}

TEST(CloseAll, ClosesEveryChildThenOpensScannerOne) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    auto& options = s.app->CurrentOptions();
    options.startTime = av::ScanClock{22, 10, 0, 33};  // minute, hour, hundredths, second
    options.endTime = options.startTime;

    // One scan window, its results window and the virus list.
    std::vector<av::Scanner*> scans = ScanWindows(s.frame);
    ASSERT_EQ(scans.size(), 1u);
    ASSERT_TRUE(scans[0]->OpenResultsWindow());
    s.Command(CM_VIRUS_LIST);
    s.Pump();
    std::vector<HWND> before = MdiChildren(s.frame);
    ASSERT_EQ(before.size(), 3u);
    s.Command(owl::CmCloseChildren);
    for (HWND old : before) EXPECT_FALSE(IsWindow(old));
    EXPECT_EQ(MdiCaptions(s.frame), std::vector<std::string>{"Scanner 1"});
    EXPECT_EQ(s.frame->VirusListWindow(), nullptr);
    EXPECT_EQ(ScanWindows(s.frame).size(), 1u);

    // Three scan windows: again exactly one new one, numbered 1.
    s.Command(CM_NEW_SCAN);
    s.Command(CM_NEW_SCAN);
    EXPECT_EQ(MdiCaptions(s.frame), (std::vector<std::string>{"Scanner 1", "Scanner 2", "Scanner 3"}));
    before = MdiChildren(s.frame);
    s.Command(owl::CmCloseChildren);
    for (HWND old : before) EXPECT_FALSE(IsWindow(old));
    EXPECT_EQ(MdiCaptions(s.frame), std::vector<std::string>{"Scanner 1"});
    // Its close button is hidden: it is the only one.
    std::vector<HWND> now = MdiChildren(s.frame);
    ASSERT_EQ(now.size(), 1u);
    HWND scanner = GetWindow(now[0], GW_CHILD);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(scanner, IDC_CLOSE_BUTTON)));
}

// The results window of the first scan window, opened as a scan's end
// opens it (the totals of a scan that found nothing).
HWND OpenResults(StartedApp& s) {
    std::vector<av::Scanner*> scans = ScanWindows(s.frame);
    if (scans.empty() || !scans[0]->OpenResultsWindow()) return nullptr;
    s.Pump();
    for (HWND child : MdiChildren(s.frame)) {
        for (HWND inner = GetWindow(child, GW_CHILD); inner; inner = GetWindow(inner, GW_HWNDNEXT)) {
            if (GetDlgItem(inner, IDC_RESULT_ELAPSED)) return inner;
        }
    }
    return nullptr;
}

TEST(ResultsWindow, TheElapsedTimeAndEveryTextFit) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    auto& options = s.app->CurrentOptions();
    options.startTime = av::ScanClock{0, 10, 0, 0};  // minute, hour, hundredths, second
    options.endTime = av::ScanClock{58, 18, 0, 57};  // 08:58:57, the widest digits
    HWND results = OpenResults(s);
    ASSERT_NE(results, nullptr);
    HWND elapsed = GetDlgItem(results, IDC_RESULT_ELAPSED);
    EXPECT_EQ(WindowText(elapsed), "08:58:57");
    EXPECT_TRUE(TextFits(elapsed));
    ExpectAllTextsFit(results);

    // With a larger font (as a system with large fonts gives) the values
    // still fit, inside their frame, once the window lays itself out.
    HFONT large = CreateFontA(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
    for (int id : {IDC_RESULT_FILES, IDC_RESULT_DIRECTORIES, IDC_RESULT_DRIVES, IDC_RESULT_ELAPSED}) {
        SendDlgItemMessageA(results, id, WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE);
    }
    RECT client{};
    GetClientRect(results, &client);
    SendMessageA(results, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    EXPECT_TRUE(TextFits(elapsed));
    const RECT field = InParent(elapsed), frame = InParent(GetDlgItem(results, IDC_RESULT_SCAN_FRAME));
    EXPECT_LE(field.right, frame.right);
    for (int id : {IDC_RESULT_FILES, IDC_RESULT_DIRECTORIES, IDC_RESULT_DRIVES}) {
        EXPECT_EQ(InParent(GetDlgItem(results, id)).right, field.right) << id;
    }

    // The columns of the list: the narrowest as before, a wide list shares
    // its width; the heads stand over the columns.
    EXPECT_EQ(av::ResultColumnsFor(400).virus, 150);
    EXPECT_EQ(av::ResultColumnsFor(400).action, 290);
    EXPECT_EQ(av::ResultColumnsFor(1000).virus, 360);
    EXPECT_EQ(av::ResultColumnsFor(1000).action, 680);
    HWND list = GetDlgItem(results, IDC_RESULT_LIST);
    RECT listClient{};
    GetClientRect(list, &listClient);
    const av::ResultColumns columns = av::ResultColumnsFor(listClient.right);
    EXPECT_EQ(InParent(GetDlgItem(results, IDC_RESULT_VIRUS_LABEL)).left, InParent(list).left + 2 + columns.virus);
    EXPECT_EQ(InParent(GetDlgItem(results, IDC_RESULT_ACTION_LABEL)).left, InParent(list).left + 2 + columns.action);
    SendMessageA(results, WM_COMMAND, IDC_CLOSE_BUTTON, 0);
    DeleteObject(large);
}

// The details of a result: an object that could not be scanned shows its
// path, no virus and "Cannot scan", and offers no information about a virus;
// an infected one does.
TEST(ResultsWindow, DetailsOfAnObjectThatCouldNotBeScanned) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    struct Case {
        std::string line, object, virus, action;
        bool moreInformation;
    } cases[] = {
        {"T:\\DEEP\\D15 \t   \t Cannot scan", "T:\\DEEP\\D15", "", " Cannot scan", false},
        {"T:\\V.COM \t Zorv.Test.Com \t Cleaned", "T:\\V.COM", "Zorv.Test.Com", " Cleaned", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        av::DetailsDialog details(s.frame, c.line, s.frame->EngineHandle());
        ASSERT_TRUE(details.Create());
        HWND box = details.GetHandle();
        const std::vector<std::string> seen = {WindowText(GetDlgItem(box, IDC_DETAILS_OBJECT)),
                                               WindowText(GetDlgItem(box, IDC_DETAILS_VIRUS)),
                                               WindowText(GetDlgItem(box, IDC_DETAILS_ACTION))};
        const bool enabled = IsWindowEnabled(GetDlgItem(box, IDC_MORE_INFO)) != 0;
        details.Destroy();
        EXPECT_EQ(seen, (std::vector<std::string>{c.object, c.virus, c.action}));
        EXPECT_EQ(enabled, c.moreInformation);
    }
}

TEST(VirusInformation, TheWholeDescriptionAndTheListsFit) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    s.Command(CM_VIRUS_LIST);
    HWND dialog = FindVirusList(s.frame);
    ASSERT_NE(dialog, nullptr);
    auto* listDialog = dynamic_cast<av::VirusListDialog*>(owl::Window::FromHandle(dialog));
    ASSERT_NE(listDialog, nullptr);

    // A description of 1,023 characters in sentences, every object and type.
    std::string description;
    for (int i = 0; description.size() < 1000; ++i) {
        description += "Sentence " + std::to_string(i) + " of the description tells more about the virus. ";
    }
    description.resize(1022);
    description += ".";
    av::VirusInformationDialog info(listDialog, nullptr);
    info.Record().name = "Zorv.Test.Everything";
    info.Record().text = description;
    info.Record().infectionFlags = 0xFF7B;
    info.Record().infoByte = 0xB3;
    info.Record().size = 65535;
    ASSERT_TRUE(info.Create());
    HWND w = info.GetHandle();
    HWND text = GetDlgItem(w, IDC_INFO_DESCRIPTION);
    // A read-only scrolling text holding the whole description.
    EXPECT_EQ(_stricmp(WindowClass(text).c_str(), "Edit"), 0) << WindowClass(text);
    const LONG style = LONG(GetWindowLongPtrA(text, GWL_STYLE));
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_EQ(WindowText(text), description);
    EXPECT_EQ(WindowText(GetDlgItem(w, IDC_INFO_TYPE)),
              "Stealth Virus, Trojan horse, Joke program, Virus dropper, Reviewer stuff, Encrypted, Self Modifying, "
              "Polymorphic, Destructive in some cases");
    EXPECT_EQ(WindowText(GetDlgItem(w, IDC_INFO_OBJECTS)),
              "COM files, EXE files, Special Files, Floppy disk boot sectors, Master Boot record, "
              "Partition boot sectors");
    ExpectAllTextsFit(w);
    info.Destroy();
}

// Scheduler started by the test: recorded, and its window opened by another
// thread after a while, as a program that takes its time to start.
std::vector<std::string> g_started;
DWORD g_schedulerDelay = 0;
thread_local bool t_quitOnDestroy = false;

LRESULT CALLBACK LateSchedulerProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY && t_quitOnDestroy) PostQuitMessage(0);
    return FakeScheduler::Proc(w, msg, wParam, lParam);
}

DWORD WINAPI LateScheduler(void*) {
    t_quitOnDestroy = true;
    Sleep(g_schedulerDelay);
    HWND w = CreateWindowA(av::kSchedulerWindowClass, "Late", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LateSchedulerProc));
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}

HANDLE g_lateThread = nullptr;
bool StartLateScheduler(const char* path, int) {
    g_started.push_back(path);
    g_lateThread = CreateThread(nullptr, 0, LateScheduler, nullptr, 0, nullptr);
    return g_lateThread != nullptr;
}

TEST(SchedulerHandOff, TheListComesFromAScanWindowAndTheSchedulerIsAwaited) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    SchedulerFiles files;
    const std::string &dir = files.dir, &ini = files.ini, &opt = files.opt, &scl = files.scl;

    // The dialog's OK; the question answered `answer`; the texts of the
    // error boxes that came.
    std::vector<std::string> errors;
    auto run = [&](int answer) {
        errors.clear();
        int dialogs = 0;
        BoxAnswer box([&](HWND w) {
            if (GetDlgItem(w, IDC_ADD_SCAN_JOB)) {
                // The first time OK; when the dialog comes back, Cancel.
                PostMessageA(w, WM_COMMAND, ++dialogs == 1 ? IDC_OK_BUTTON : IDC_CANCEL_BUTTON, 0);
            } else if (GetDlgItem(w, IDC_YES_BUTTON)) {
                PostMessageA(w, WM_COMMAND, answer, 0);
                // Anything but Yes leaves the dialog open: close it then.
                if (answer != IDC_YES_BUTTON) PostMessageA(FindOwnWindow("Scheduler"), WM_COMMAND, IDC_CANCEL_BUTTON, 0);
            } else if (GetDlgItem(w, kBoxTextId)) {
                errors.push_back(WindowText(GetDlgItem(w, kBoxTextId)));
                PostMessageA(w, WM_COMMAND, IDC_OK_BUTTON, 0);
                // The dialog stays after an error: close it next time round.
                PostMessageA(FindOwnWindow("Scheduler"), WM_COMMAND, IDC_CANCEL_BUTTON, 0);
            }
        });
        s.Command(CM_SCHEDULER);
    };

    // The virus list is active: Yes saves the scan window's list, and the
    // request reaches the scheduler only with the list in place.
    s.Command(CM_VIRUS_LIST);
    ASSERT_NE(FindVirusList(s.frame), nullptr);
    {
        FakeScheduler scheduler(ini);
        run(IDC_YES_BUTTON);
        EXPECT_TRUE(errors.empty());
        ASSERT_EQ(FakeScheduler::wakes.size(), 1u);
        EXPECT_TRUE(FakeScheduler::listThere[0]);
        EXPECT_EQ(FakeScheduler::requests[0], s.app->GetProgramPath() + std::string("*") + scl + "*" + opt);
    }
    const std::string saved = ReadFileBytes(scl);
    EXPECT_FALSE(saved.empty());

    // An unclear answer (1) to the question saves nothing and hands nothing
    // over.
    DeleteFileA(scl.c_str());
    WritePrivateProfileStringA("zOrV AntiVirus Job Manager", "Parameters", nullptr, ini.c_str());
    {
        FakeScheduler scheduler(ini);
        run(IDC_OK_BUTTON);
        EXPECT_TRUE(FakeScheduler::wakes.empty());
        EXPECT_FALSE(FileExists(scl));
    }

    // No scan window at all: the box says why, nothing is handed over.
    for (HWND child : MdiChildren(s.frame)) DestroyWindow(child);
    s.Pump();
    ASSERT_TRUE(ScanWindows(s.frame).empty());
    {
        FakeScheduler scheduler(ini);
        run(IDC_YES_BUTTON);
        EXPECT_EQ(errors, std::vector<std::string>{"No scanner window is open, so there is no list to save."});
        EXPECT_TRUE(FakeScheduler::wakes.empty());
        EXPECT_FALSE(FileExists(scl));
        char value[64] = {};
        GetPrivateProfileStringA("zOrV AntiVirus Job Manager", "Parameters", "", value, sizeof value, ini.c_str());
        EXPECT_STREQ(value, "");
    }

    // "View existing jobs" with no scheduler running: it is started from the
    // program directory and its window, which takes a few seconds to come,
    // is awaited and woken.
    g_started.clear();
    g_schedulerDelay = 2500;
    av::SetStartProgramFunction(StartLateScheduler);
    FakeScheduler::Register();
    FakeScheduler::Clear();
    {
        BoxAnswer answer([&](HWND box) {
            if (GetDlgItem(box, IDC_VIEW_JOBS)) {
                SendMessageA(GetDlgItem(box, IDC_VIEW_JOBS), BM_CLICK, 0, 0);
                PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
            } else if (GetDlgItem(box, kBoxTextId)) {
                errors.push_back(WindowText(GetDlgItem(box, kBoxTextId)));
                PostMessageA(box, WM_COMMAND, IDC_OK_BUTTON, 0);
            }
        });
        errors.clear();
        s.Command(CM_SCHEDULER);
    }
    EXPECT_EQ(g_started, std::vector<std::string>{dir + "TASKPLAN.EXE"});
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(FakeScheduler::wakes.size(), 1u);
    if (HWND late = FindWindowA(av::kSchedulerWindowClass, nullptr)) PostMessageA(late, WM_CLOSE, 0, 0);
    if (g_lateThread) {
        WaitForSingleObject(g_lateThread, kWaitLimitMs);
        CloseHandle(g_lateThread);
        g_lateThread = nullptr;
    }
}


// The system's file dialog (open or save): its file-name field.
constexpr int kFileNameField = 0x47C;  // cmb13

// Answers the file dialog with `path`, and every message box after it with
// `boxCommand` (its texts recorded).
struct FileAndBoxes {
    std::string path;
    UINT boxCommand = IDC_OK_BUTTON;
    int fileDialogs = 0;
    std::vector<std::string> boxes;
    std::unique_ptr<BoxAnswer> answer;
    void Start() {
        answer = std::make_unique<BoxAnswer>([this](HWND w) {
            if (GetDlgItem(w, kFileNameField)) {
                ++fileDialogs;
                SetDlgItemTextA(w, kFileNameField, path.c_str());
                PostMessageA(w, WM_COMMAND, IDOK, 0);
            } else if (GetDlgItem(w, kBoxTextId)) {
                boxes.push_back(WindowText(GetDlgItem(w, kBoxTextId)));
                PostMessageA(w, WM_COMMAND, boxCommand, 0);
            }
        });
    }
};

TEST(SaveScannerList, TheFirstScanWindowsListOrWhyNot) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    const std::string path = BinDirectory() + "SAVED13.SCL";
    struct Remove {
        std::string path;
        ~Remove() { DeleteFileA(path.c_str()); }
    } remove{path};
    DeleteFileA(path.c_str());

    // The virus list is active: the scan window's list is written.
    s.Command(CM_VIRUS_LIST);
    ASSERT_NE(FindVirusList(s.frame), nullptr);
    {
        FileAndBoxes answers;
        answers.path = path;
        answers.Start();
        s.Command(CM_SAVE_SCAN_LIST);
        EXPECT_EQ(answers.fileDialogs, 1);
        EXPECT_TRUE(answers.boxes.empty());
    }
    const std::string written = ReadFileBytes(path);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written.size() % 263, 0u);  // whole scan-list records

    // "Overwrite ?" answered with anything but Yes leaves the file as it is:
    // 1 (Enter with no button focused) and No alike; Yes overwrites.
    for (UINT command : {UINT(IDC_OK_BUTTON), UINT(IDC_NO_BUTTON), UINT(IDC_YES_BUTTON)}) {
        WriteFileBytes(path, "kept");
        FileAndBoxes answers;
        answers.path = path;
        answers.boxCommand = command;
        answers.Start();
        s.Command(CM_SAVE_SCAN_LIST);
        ASSERT_EQ(answers.boxes, std::vector<std::string>{"File may already exist. Overwrite ?"}) << command;
        if (command == IDC_YES_BUTTON) {
            EXPECT_EQ(ReadFileBytes(path), written);
        } else {
            EXPECT_EQ(ReadFileBytes(path), "kept") << command;
        }
    }

    // No scan window at all: the box says why before any name is asked for.
    for (HWND child : MdiChildren(s.frame)) DestroyWindow(child);
    s.Pump();
    DeleteFileA(path.c_str());
    {
        FileAndBoxes answers;
        answers.path = path;
        answers.Start();
        s.Command(CM_SAVE_SCAN_LIST);
        EXPECT_EQ(answers.fileDialogs, 0);
        EXPECT_EQ(answers.boxes, std::vector<std::string>{"No scanner window is open, so there is no list to save."});
    }
    EXPECT_FALSE(FileExists(path));
}

// The start-up's questions: only Yes goes on. Answered 1 (Enter with no
// button focused) or No, the program closes before its first scan window.
TEST(StartupQuestions, OnlyYesGoesOn) {
    const std::string dir = BinDirectory();
    // An options file that asks about data older than 0 months: always.
    const std::string options = dir + "OLDDATA13.OPT";
    // A copy of the program with one byte changed: the integrity check fails.
    const std::string modified = dir + "MODIFIED13.EXE";
    struct Remove {
        std::vector<std::string> files;
        ~Remove() {
            for (const std::string& f : files) DeleteFileA(f.c_str());
        }
    } remove{{options, modified}};
    av::OptionsRecord record;
    av::SetDefaultOptions(record, dir.c_str(), 0);
    record.other |= av::kOtherWarnOldData;
    record.monthCount = 0;
    uint8_t bytes[av::kOptionsFileSize];
    av::EncodeOptionsFile(record, bytes);
    ASSERT_TRUE(WriteFileBytes(options, std::string(reinterpret_cast<char*>(bytes), sizeof bytes)));
    std::string program = ReadFileBytes(dir + "scandesk.exe");
    ASSERT_GT(program.size(), 4096u);
    program[program.size() / 2] ^= 0x5A;
    ASSERT_TRUE(WriteFileBytes(modified, program));

    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        const char* question;
    };
    const Case cases[] = {
        {"data age", "", {"-O" + options}, "month(s) old"},
        {"modified program", modified, {}, "has been modified"},
    };
    for (const Case& c : cases) {
        for (UINT command : {UINT(IDC_OK_BUTTON), UINT(IDC_NO_BUTTON), UINT(IDC_YES_BUTTON)}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(command));
            std::vector<std::string> asked;
            BoxAnswer answer([&](HWND w) {
                if (!GetDlgItem(w, IDC_YES_BUTTON)) return;
                asked.push_back(WindowText(GetDlgItem(w, kBoxTextId)));
                PostMessageA(w, WM_COMMAND, command, 0);
            });
            StartedApp s(c.program, c.arguments);
            ASSERT_NE(s.frame, nullptr);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_NE(asked[0].find(c.question), std::string::npos) << asked[0];
            if (command == IDC_YES_BUTTON) {
                EXPECT_TRUE(s.frame->IsStartupDone());
                EXPECT_EQ(ScanWindows(s.frame).size(), 1u);
            } else {
                EXPECT_FALSE(s.frame->IsStartupDone());
                EXPECT_FALSE(s.frame->GetHandle() && IsWindow(s.frame->GetHandle()));
            }
        }
    }
}

TEST(VirusList, PrintWithoutAPrinterSaysSo) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    s.Command(CM_VIRUS_LIST);
    HWND dialog = FindVirusList(s.frame);
    ASSERT_NE(dialog, nullptr);
    owl::Printer* printer = s.app->GetPrinter();
    ASSERT_NE(printer, nullptr);
    std::vector<std::string> boxes;
    int optionDialogs = 0;
    {
        BoxAnswer answer([&](HWND w) {
            if (GetDlgItem(w, IDC_PRINT_ALL)) {
                ++optionDialogs;
                PostMessageA(w, WM_COMMAND, IDC_CANCEL_BUTTON, 0);
            } else if (GetDlgItem(w, kBoxTextId)) {
                boxes.push_back(WindowText(GetDlgItem(w, kBoxTextId)));
                PostMessageA(w, WM_COMMAND, IDC_OK_BUTTON, 0);
            }
        });
        SendMessageA(dialog, WM_COMMAND, IDC_PRINT_VIRUSES, 0);
    }
    if (printer->FindDevice()) {
        // A printer is installed here: the options come as usual.
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(optionDialogs, 1);
    } else {
        EXPECT_EQ(boxes, std::vector<std::string>{"No printer is available. Install a printer, then print again."});
        EXPECT_EQ(optionDialogs, 0);
    }
}

// ---- Questions, options files and the smaller windows ----

// Runs steps from inside whatever loop this thread is in (a modal dialog's):
// every 20 ms the current step is tried, and the next one follows once it
// says it is done. A step that is not done within its limit fails the run,
// and every window of this thread that could hold the loop is destroyed so
// the test goes on.
class Script {
public:
    using Step = std::function<bool()>;
    explicit Script(std::vector<std::pair<std::string, Step>> steps) : steps_(std::move(steps)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 20, Tick);
        started_ = GetTickCount();
    }
    ~Script() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    bool Done() const { return next_ >= steps_.size() && failed_.empty(); }
    const std::string& Failed() const { return failed_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_) current_->Run();
    }
    void Run() {
        if (running_ || next_ >= steps_.size() || !failed_.empty()) return;
        running_ = true;
        if (steps_[next_].second()) {
            ++next_;
            started_ = GetTickCount();
        } else if (GetTickCount() - started_ > kWaitLimitMs) {
            failed_ = steps_[next_].first;
            EnumThreadWindows(GetCurrentThreadId(), DestroyQuestion, 0);
        }
        running_ = false;
    }
    static BOOL CALLBACK DestroyQuestion(HWND w, LPARAM) {
        if (IsWindowVisible(w) && (GetDlgItem(w, IDC_IGNORE) || GetDlgItem(w, IDC_YES_BUTTON))) DestroyWindow(w);
        return TRUE;
    }
    static inline Script* current_ = nullptr;
    std::vector<std::pair<std::string, Step>> steps_;
    size_t next_ = 0;
    UINT_PTR timer_ = 0;
    DWORD started_ = 0;
    bool running_ = false;
    std::string failed_;
};

struct OwnWindowSearch {
    int childId;
    HWND found = nullptr;
};

BOOL CALLBACK MatchChild(HWND w, LPARAM data) {
    auto* search = reinterpret_cast<OwnWindowSearch*>(data);
    if (IsWindowVisible(w) && GetDlgItem(w, search->childId)) {
        search->found = w;
        return FALSE;
    }
    return TRUE;
}

// This thread's shown top-level window that has a child `childId`.
HWND OwnWindowWith(int childId) {
    OwnWindowSearch search{childId};
    EnumThreadWindows(GetCurrentThreadId(), MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A key as the keyboard gives it to the focused window: the message goes
// through the loop's dialog navigation like a real key press.
void PressKey(HWND target, WPARAM key) {
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, LPARAM(0xC0000001));
}

constexpr char kIgnoreQuestion[] = "The VIRUS will stay !\nDo you really want to ignore it ?";

// Enter presses the focused button of every virus-found dialog and does
// nothing when no button has the focus; Esc is Ignore with its question; no
// key leaves the virus without that question.
TEST(VirusFoundDialogs, EnterPressesTheFocusedButtonAndEscAsksAsIgnore) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    using av::desk::VirusDialog;
    struct Kind {
        VirusDialog kind;
        bool remove, remove2;  // has remove; has delete
    };
    const Kind kinds[] = {
        {VirusDialog::kInMemory, true, false},     {VirusDialog::kInFile, true, true},
        {VirusDialog::kInBoot, true, false},       {VirusDialog::kErrorInMemory, false, false},
        {VirusDialog::kErrorInFile, false, true},  {VirusDialog::kErrorInBoot, false, false},
        {VirusDialog::kFinalError, false, false},
    };
    constexpr uint32_t kUntouched = 0x1234;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(int(k.kind));
        av::desk::VirusDialogTexts texts{"Zorv.Test", "C:\\V.COM", 0};
        HWND dialog = nullptr;
        std::vector<std::string> questions;
        const auto findDialog = [&] { return (dialog = OwnWindowWith(IDC_IGNORE)) != nullptr; };
        const auto press = [&](int button) {
            return [&, button] {
                if (button) {
                    HWND control = GetDlgItem(dialog, button);
                    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
                    if (GetFocus() != control) return false;
                }
                PressKey(GetFocus() ? GetFocus() : dialog, VK_RETURN);
                return true;
            };
        };
        const auto escape = [&] {
            PressKey(GetFocus() ? GetFocus() : dialog, VK_ESCAPE);
            return true;
        };
        const auto answer = [&](int button) {
            return [&, button] {
                HWND box = OwnWindowWith(IDC_YES_BUTTON);
                if (!box) return false;
                questions.push_back(WindowText(GetDlgItem(box, kBoxTextId)));
                PostMessageA(box, WM_COMMAND, button, 0);
                return true;
            };
        };
        const auto quiet = [&](DWORD ms) {
            return [&, ms, since = DWORD(0)]() mutable {
                if (!since) since = GetTickCount();
                if (OwnWindowWith(IDC_YES_BUTTON)) return true;  // a question: seen below
                return GetTickCount() - since >= ms;
            };
        };
        const auto stillUp = [&] { return IsWindow(dialog) && IsWindowVisible(dialog); };

        struct Run {
            const char* what;
            std::vector<std::pair<std::string, Script::Step>> steps;
            uint32_t answer;
            std::vector<std::string> questions;
        };
        std::vector<Run> runs;
        // Esc asks; No keeps the dialog; Enter on Ignore asks again; Yes leaves.
        runs.push_back({"Esc, then Enter on Ignore",
                        {{"dialog", findDialog},
                         {"Esc", escape},
                         {"question after Esc", answer(IDC_NO_BUTTON)},
                         {"dialog stays", [&] { return !OwnWindowWith(IDC_YES_BUTTON) && stillUp(); }},
                         {"Enter on Ignore", press(IDC_IGNORE)},
                         {"question after Enter", answer(IDC_YES_BUTTON)}},
                        av::desk::kAnswerGoOn,
                        {kIgnoreQuestion, kIgnoreQuestion}});
        // The focus starts on Stop: Enter is Stop, with the question.
        runs.push_back({"Enter on the first button",
                        {{"dialog", findDialog},
                         {"focus on Stop", [&] { return GetFocus() == GetDlgItem(dialog, IDC_STOP); }},
                         {"Enter", press(0)},
                         {"question", answer(IDC_YES_BUTTON)}},
                        av::desk::kAnswerStop,
                        {kIgnoreQuestion}});
        // No button focused: Enter does nothing; Esc then asks as Ignore.
        runs.push_back({"Enter with no button focused",
                        {{"dialog", findDialog},
                         {"focus on no button",
                          [&] {
                              SetFocus(nullptr);
                              return GetFocus() == nullptr;
                          }},
                         {"Enter", press(0)},
                         {"nothing for a while", quiet(300)},
                         {"dialog stays", [&] { return !OwnWindowWith(IDC_YES_BUTTON) && stillUp(); }},
                         {"Esc", escape},
                         {"question", answer(IDC_YES_BUTTON)}},
                        av::desk::kAnswerGoOn,
                        {kIgnoreQuestion}});
        if (k.remove) {
            runs.push_back({"Enter on Remove",
                            {{"dialog", findDialog}, {"Enter on Remove", press(IDC_REMOVE)}},
                            av::desk::kAnswerRepair,
                            {}});
        }
        if (k.remove2) {
            runs.push_back({"Enter on Delete",
                            {{"dialog", findDialog}, {"Enter on Delete", press(IDC_DELETE)}},
                            av::desk::kAnswerDelete,
                            {}});
        }
        for (Run& run : runs) {
            SCOPED_TRACE(run.what);
            questions.clear();
            dialog = nullptr;
            av::desk::UIBuffer ui;
            ui.answer = kUntouched;
            Script script(std::move(run.steps));
            EXPECT_TRUE(av::RunVirusFoundDialog(s.frame, k.kind, texts, &ui, nullptr));
            EXPECT_TRUE(script.Done()) << "stuck at: " << script.Failed();
            EXPECT_EQ(ui.answer, run.answer);
            EXPECT_EQ(questions, run.questions);
            EXPECT_FALSE(dialog && IsWindow(dialog));
        }
    }
}

// An options file whose path is given: written from `record` with
// `change` applied to its file bytes (record offsets), removed at the end.
struct OptionsFileAt {
    std::string path;
    OptionsFileAt(const std::string& name, const av::OptionsRecord& record,
                  const std::function<void(uint8_t* recordBytes)>& change = nullptr)
        : path(BinDirectory() + name) {
        uint8_t bytes[av::kOptionsFileSize];
        av::EncodeOptionsFile(record, bytes);
        if (change) change(bytes + av::kOptionsHeaderSize);
        WriteFileBytes(path, std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
    }
    ~OptionsFileAt() { DeleteFileA(path.c_str()); }
};

av::OptionsRecord BuiltInOptions() {
    av::OptionsRecord record;
    av::SetDefaultOptions(record, BinDirectory().c_str(), GetProfileIntA("intl", "iDate", 100));
    return record;
}

std::string SavedBytes(const av::OptionsRecord& record) {
    uint8_t bytes[av::kOptionsFileSize];
    av::EncodeOptionsFile(record, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

// Out-of-range choices of an options file take their built-in defaults at
// every load (start, Load Options, the options window's Load), and one box
// per load names the file and the settings; the Virus page then shows its
// choices and can be left.
TEST(OptionsFiles, OutOfRangeSettingsTakeTheirDefaultsAndAreNamed) {
    av::OptionsRecord odd = BuiltInOptions();
    odd.whatToReport = 0xFF;  // bits are kept
    const OptionsFileAt file("RANGE23.OPT", odd, [](uint8_t* r) {
        r[0] = 0x77;    // virus action
        r[3] = 7;       // samples
        r[2064] = 5;    // heuristic
        r[3288] = 0x9F; // month count -31073
        r[3289] = 0x86;
    });
    const std::string expected = "These settings of the options file " + file.path +
                                 " were out of range and are set to their defaults:\n"
                                 "Automatic virus handling\nCopy samples\nHeuristic scan\nMonths after release date";
    std::vector<std::string> boxes;
    std::unique_ptr<StartedApp> s;
    {
        BoxAnswer answer([&](HWND w) {
            if (!GetDlgItem(w, kBoxTextId)) return;
            boxes.push_back(WindowText(GetDlgItem(w, kBoxTextId)));
            PostMessageA(w, WM_COMMAND, IDC_OK_BUTTON, 0);
        });
        s = std::make_unique<StartedApp>(std::string(), std::vector<std::string>{"-O" + file.path});
    }
    ASSERT_NE(s->frame, nullptr);
    ASSERT_TRUE(s->frame->IsStartupDone());
    EXPECT_EQ(boxes, std::vector<std::string>{expected});
    av::OptionsRecord& current = s->app->CurrentOptions();
    const av::OptionsRecord defaults = BuiltInOptions();
    EXPECT_EQ(current.virusAction, defaults.virusAction);
    EXPECT_EQ(current.samples, defaults.samples);
    EXPECT_EQ(current.heuristic, defaults.heuristic);
    EXPECT_EQ(current.monthCount, defaults.monthCount);
    EXPECT_EQ(current.whatToReport, 0xFF);
    EXPECT_EQ(s->app->StartOptions().samples, defaults.samples);
    EXPECT_EQ(s->app->CurrentFlags().words[av::desk::kWordPreCure], 255);  // ask, not "report"

    // The Virus page shows a choice in each group and lets the user go on.
    s->Command(CM_OPTIONS);
    HWND options = FindOwnWindow("Options");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(SendMessageA(PageControl(options, IDC_ACTION_ASK), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(PageControl(options, IDC_SAMPLES_NONE), BM_GETCHECK, 0, 0), BST_CHECKED);
    ChoosePage(options, av::desk::kPageLogs);
    EXPECT_EQ(WindowText(options), "Options - Logs");
    // Both report bits set: one radio shows.
    EXPECT_EQ(SendMessageA(PageControl(options, IDC_REPORT_ALL), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(PageControl(options, IDC_REPORT_INFECTED), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // The options window's Load: the same box, and the page can be left.
    current.samples = av::kSamplesOff;
    {
        FileAndBoxes answers;
        answers.path = file.path;
        answers.Start();
        SendMessageA(options, WM_COMMAND, IDC_OPTIONS_LOAD, 0);
        s->Pump();
        EXPECT_EQ(answers.fileDialogs, 1);
        EXPECT_EQ(answers.boxes, std::vector<std::string>{expected});
    }
    ChoosePage(options, av::desk::kPageVirus);
    EXPECT_EQ(WindowText(options), "Options - Virus");
    ChoosePage(options, av::desk::kPageScan);
    EXPECT_EQ(WindowText(options), "Options - Scan");
    SendMessageA(options, WM_COMMAND, IDC_CANCEL_BUTTON, 0);
    s->Pump();

    // Load Options of the frame: the same once more.
    current.virusAction = av::kVirusDelete;
    {
        FileAndBoxes answers;
        answers.path = file.path;
        answers.Start();
        s->Command(CM_LOAD_OPTIONS);
        EXPECT_EQ(answers.boxes, std::vector<std::string>{expected});
    }
    EXPECT_EQ(current.virusAction, defaults.virusAction);
}

// A genuine options file with a damaged field is refused as damaged, with
// its path, at start and on both Loads; a refused load changes neither the
// options nor the default-options state. A foreign file keeps its message.
TEST(OptionsFiles, ADamagedFileIsNamedAndChangesNothing) {
    av::OptionsRecord good = BuiltInOptions();
    good.virusAction = av::kVirusDelete;
    const OptionsFileAt damaged("DAMAGED23.OPT", good, [](uint8_t* r) { std::memset(r + 2072, 'A', 700); });
    const std::string foreign = BinDirectory() + "FOREIGN23.OPT";
    struct Remove {
        std::string path;
        ~Remove() { DeleteFileA(path.c_str()); }
    } remove{foreign};
    WriteFileBytes(foreign, "MZ this is a program");
    const std::string damagedText = "The options file " + damaged.path + " is damaged and was not loaded.";
    const std::string foreignText = "The file you have selected is not an AntiVirus options file.";

    std::vector<std::string> boxes;
    std::unique_ptr<StartedApp> s;
    {
        BoxAnswer answer([&](HWND w) {
            if (!GetDlgItem(w, kBoxTextId)) return;
            boxes.push_back(WindowText(GetDlgItem(w, kBoxTextId)));
            PostMessageA(w, WM_COMMAND, IDC_OK_BUTTON, 0);
        });
        s = std::make_unique<StartedApp>(std::string(), std::vector<std::string>{"-O" + damaged.path});
    }
    ASSERT_NE(s->frame, nullptr);
    ASSERT_TRUE(s->frame->IsStartupDone());
    EXPECT_EQ(boxes, std::vector<std::string>{damagedText});
    EXPECT_NE(s->app->CurrentOptions().virusAction, av::kVirusDelete);

    std::vector<av::Scanner*> scans = ScanWindows(s->frame);
    ASSERT_EQ(scans.size(), 1u);
    HWND scan = scans[0]->GetHandle();
    ASSERT_EQ(IsDlgButtonChecked(scan, IDC_USE_DEFAULT_OPTIONS), BST_CHECKED);
    const std::string before = SavedBytes(s->app->CurrentOptions());
    for (const std::string* path : {&damaged.path, &foreign}) {
        SCOPED_TRACE(*path);
        FileAndBoxes answers;
        answers.path = *path;
        answers.Start();
        s->Command(CM_LOAD_OPTIONS);
        EXPECT_EQ(answers.boxes, std::vector<std::string>{path == &foreign ? foreignText : damagedText});
        EXPECT_EQ(SavedBytes(s->app->CurrentOptions()), before);
        EXPECT_EQ(IsDlgButtonChecked(scan, IDC_USE_DEFAULT_OPTIONS), BST_CHECKED);
        EXPECT_EQ(s->frame->GetDefaultOptionsFlag(), 1);
    }

    s->Command(CM_OPTIONS);
    HWND options = FindOwnWindow("Options");
    ASSERT_NE(options, nullptr);
    {
        FileAndBoxes answers;
        answers.path = damaged.path;
        answers.Start();
        SendMessageA(options, WM_COMMAND, IDC_OPTIONS_LOAD, 0);
        s->Pump();
        EXPECT_EQ(answers.boxes, std::vector<std::string>{damagedText});
    }
    EXPECT_EQ(SavedBytes(s->app->CurrentOptions()), before);
    SendMessageA(options, WM_COMMAND, IDC_CANCEL_BUTTON, 0);
    s->Pump();
}

// A custom message that an options file carries stays when no custom
// message file exists (the Alarm page then shows it and can be left); an
// existing file, even an empty one, still gives the message.
TEST(OptionsFiles, AMissingCustomMessageFileKeepsTheMessage) {
    av::OptionsRecord withMessage = BuiltInOptions();
    withMessage.alarm |= av::kAlarmMessage;
    std::strcpy(withMessage.customMessage, "Call the help desk at once.");
    const OptionsFileAt file("MESSAGE23.OPT", withMessage);
    // No custom message file (other cases' Save Default leave one).
    const auto removeMessageFiles = [] {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((BinDirectory() + "*.CST").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            DeleteFileA((BinDirectory() + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    };
    removeMessageFiles();
    struct Remove {
        std::function<void()> remove;
        ~Remove() { remove(); }
    } remove{removeMessageFiles};
    StartedApp s(std::string(), {"-O" + file.path});
    ASSERT_NE(s.frame, nullptr);
    ASSERT_TRUE(s.frame->IsStartupDone());
    const std::string custom = std::string(s.app->GetProgramDirectory()) + s.app->GetShortName() + ".CST";
    ASSERT_FALSE(FileExists(custom)) << custom;
    EXPECT_STREQ(s.app->CurrentOptions().customMessage, "Call the help desk at once.");

    s.Command(CM_OPTIONS);
    HWND options = FindOwnWindow("Options");
    ASSERT_NE(options, nullptr);
    ChoosePage(options, av::desk::kPageAlarm);
    EXPECT_EQ(WindowText(PageControl(options, IDC_ALARM_TEXT)), "Call the help desk at once.");
    std::vector<std::string> boxes;
    {
        BoxAnswer answer([&](HWND w) {
            if (!GetDlgItem(w, kBoxTextId)) return;
            boxes.push_back(WindowText(GetDlgItem(w, kBoxTextId)));
            PostMessageA(w, WM_COMMAND, IDC_OK_BUTTON, 0);
        });
        ChoosePage(options, av::desk::kPageOther);
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(WindowText(options), "Options - Other");

    // The options window's Load keeps it too; with an empty message file
    // the message is empty.
    for (bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile);
        if (emptyFile) WriteFileBytes(custom, "");
        FileAndBoxes answers;
        answers.path = file.path;
        answers.Start();
        SendMessageA(options, WM_COMMAND, IDC_OPTIONS_LOAD, 0);
        s.Pump();
        EXPECT_TRUE(answers.boxes.empty());
        EXPECT_STREQ(s.app->CurrentOptions().customMessage, emptyFile ? "" : "Call the help desk at once.");
    }
    SendMessageA(options, WM_COMMAND, IDC_CANCEL_BUTTON, 0);
    s.Pump();
}

// The month count is a whole number from 0 to 32767: the Other page refuses
// anything else with the range and stays; a good number is taken.
TEST(OptionsWindow, MonthCountOutsideItsRangeIsRefused) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    s.Command(CM_OPTIONS);
    HWND options = FindOwnWindow("Options");
    ASSERT_NE(options, nullptr);
    ChoosePage(options, av::desk::kPageOther);
    const int16_t before = s.app->CurrentOptions().monthCount;
    for (const char* typed : {"99999", "abc", "-5", ""}) {
        SCOPED_TRACE(typed);
        SetWindowTextA(PageControl(options, IDC_OUTDATED_MONTHS), typed);
        std::vector<std::string> boxes;
        {
            BoxAnswer answer([&](HWND w) {
                if (!GetDlgItem(w, kBoxTextId)) return;
                boxes.push_back(WindowText(GetDlgItem(w, kBoxTextId)));
                PostMessageA(w, WM_COMMAND, IDC_OK_BUTTON, 0);
            });
            ChoosePage(options, av::desk::kPageVirus);
        }
        EXPECT_EQ(boxes, std::vector<std::string>{"Enter a number of months from 0 to 32767."});
        EXPECT_EQ(WindowText(options), "Options - Other");
        EXPECT_EQ(SelectedPage(options), av::desk::kPageOther);
        EXPECT_EQ(s.app->CurrentOptions().monthCount, before);
    }
    SetWindowTextA(PageControl(options, IDC_OUTDATED_MONTHS), "32767");
    ChoosePage(options, av::desk::kPageVirus);
    EXPECT_EQ(WindowText(options), "Options - Virus");
    EXPECT_EQ(s.app->CurrentOptions().monthCount, 32767);
    SendMessageA(options, WM_COMMAND, IDC_CANCEL_BUTTON, 0);
    s.Pump();
}

// The page list shows the chosen page's item whole: a click on the item the
// list shows only in part scrolls it into view.
TEST(OptionsWindow, TheChosenPageItemIsWhollyInView) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    s.Command(CM_OPTIONS);
    HWND options = FindOwnWindow("Options");
    ASSERT_NE(options, nullptr);
    HWND list = GetDlgItem(options, IDC_PAGE_LIST);
    RECT client{};
    GetClientRect(list, &client);
    // The first item the list shows only in part.
    int partial = -1;
    for (int i = 0; i < av::desk::kOptionsPageCount && partial < 0; ++i) {
        RECT item{};
        SendMessageA(list, LB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        if (item.top < client.bottom && item.bottom > client.bottom) partial = i;
    }
    ASSERT_GE(partial, 0) << "every item is whole: nothing to show";
    RECT item{};
    SendMessageA(list, LB_GETITEMRECT, WPARAM(partial), reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + client.bottom) / 2);
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(list, WM_LBUTTONUP, 0, at);
    s.Pump();
    EXPECT_EQ(SelectedPage(options), partial);
    SendMessageA(list, LB_GETITEMRECT, WPARAM(partial), reinterpret_cast<LPARAM>(&item));
    EXPECT_GE(item.top, 0);
    EXPECT_LE(item.bottom, client.bottom);
    SendMessageA(options, WM_COMMAND, IDC_CANCEL_BUTTON, 0);
    s.Pump();
}

// A hint a window set in the status bar goes when the window closes with
// the pointer still on its button.
TEST(StatusBar, AHintGoesWithTheWindowThatSetIt) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    owl::StatusBar* bar = s.frame->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    s.Command(CM_OPTIONS);
    HWND options = FindOwnWindow("Options");
    ASSERT_NE(options, nullptr);
    // The pointer rests on OK (as the control library reports it), and OK
    // is pressed.
    SendMessageA(options, av::ControlHintMessage, 1, IDC_OK_BUTTON);
    EXPECT_EQ(bar->GetText(), "Accept and close current window.");
    SendMessageA(options, WM_COMMAND, IDC_OK_BUTTON, 0);
    s.Pump();
    EXPECT_FALSE(IsWindow(options));
    EXPECT_EQ(bar->GetText(), "  ");
}

// The usage box shows its two lines whole, however long the program's name.
TEST(UsageBox, TheWholeLineForALongProgramName) {
    for (const std::string name : {std::string("scandesk"), std::string(60, 'n'), std::string(240, 'w')}) {
        SCOPED_TRACE(name.size());
        const std::string path = "C:\\Program Files\\Zorv\\" + name + ".exe";
        av::UsageDialog usage(nullptr, path.c_str());
        ASSERT_TRUE(usage.Create());
        HWND box = usage.GetHandle();
        ShowWindow(box, SW_SHOWNOACTIVATE);  // its texts are checked as shown
        HWND syntax = GetDlgItem(box, IDC_USAGE_SYNTAX);
        EXPECT_EQ(WindowText(syntax), name + " [/?]  [[file.scl] [-Ofile.opt] [/X | /S]]");
        ExpectAllTextsFit(box);
        // Everything stays inside the box and on the screen.
        RECT client{};
        GetClientRect(box, &client);
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            const RECT r = InParent(child);
            EXPECT_LE(r.right, client.right) << GetDlgCtrlID(child);
            EXPECT_LE(r.bottom, client.bottom) << GetDlgCtrlID(child);
        }
        RECT frame{};
        GetWindowRect(box, &frame);
        EXPECT_LE(frame.right - frame.left, GetSystemMetrics(SM_CXSCREEN));
        usage.Destroy();
    }
}

// Customer help opens at its first line, caret at the start, nothing
// selected.
TEST(CustomerHelp, OpensAtTheFirstLineWithNothingSelected) {
    StartedApp s;
    ASSERT_NE(s.frame, nullptr);
    const std::string text = std::string(s.app->GetProgramDirectory()) + "CUSTOMER.TXT";
    const std::string kept = ReadFileBytes(text);
    struct Restore {
        std::string path, bytes;
        bool existed;
        ~Restore() {
            if (existed) WriteFileBytes(path, bytes);
            else DeleteFileA(path.c_str());
        }
    } restore{text, kept, FileExists(text)};
    std::string lines;
    for (int i = 1; i <= 80; ++i) lines += "Line " + std::to_string(i) + " of the customer help.\n";
    ASSERT_TRUE(WriteFileBytes(text, lines));
    DWORD start = 0, end = 0;
    LRESULT firstLine = -1;
    HWND help = nullptr;
    Script script({{"help window",
                    [&] {
                        help = OwnWindowWith(IDC_CUSTOMER_TEXT);
                        return help != nullptr && GetForegroundWindow() == help;
                    }},
                   {"settled", [since = DWORD(0)]() mutable {
                        if (!since) since = GetTickCount();
                        return GetTickCount() - since > 300;
                    }},
                   {"look and close", [&] {
                        HWND edit = GetDlgItem(help, IDC_CUSTOMER_TEXT);
                        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
                        firstLine = SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
                        PostMessageA(help, WM_COMMAND, IDC_OK_BUTTON, 0);
                        return true;
                    }}});
    s.Command(CM_CUSTOMER_HELP);
    EXPECT_TRUE(script.Done()) << "stuck at: " << script.Failed();
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(firstLine, 0);
}

}  // namespace
}  // namespace scandesk_test
