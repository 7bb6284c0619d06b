// FETCHUPD's windows and Win32 adapters under Wine: the modem setup's
// "AV.INI" keys, the progress window's Cancel and Escape, the package
// unpacked into a real directory, the release of a downloaded engine, the
// main dialog's version text.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser_launcher.h"
#include "memory_line.h"
#include "owl.h"
#include "placing.h"
#include "program_signature.h"
#include "resource.h"
#include "road_windows.h"
#include "update_app.h"
#include "update_dlg.h"
#include "updater_test_files.h"
#include "win32_helpers.h"
#include "win32_io.h"
#include "zmodem_sender.h"

namespace {

using namespace updater_test;

owl::Application& App() {
    static owl::Application app("FETCHUPD");
    return app;
}

// While it lives, every window that is activated is handed to `answer`.
// Activation that goes to no window (the last one closed, or the thread lost
// the foreground while a dialog ended) is no window to answer.
std::function<void(HWND)> g_answer;
LRESULT CALLBACK ActivationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && g_answer && wParam != 0) {
        HWND window = reinterpret_cast<HWND>(wParam);
        auto answer = g_answer;
        PostMessageA(window, WM_NULL, 0, 0);
        answer(window);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
class ActivationAnswer {
public:
    explicit ActivationAnswer(std::function<void(HWND)> answer) {
        g_answer = std::move(answer);
        hook_ = SetWindowsHookExA(WH_CBT, ActivationHook, nullptr, GetCurrentThreadId());
    }
    ~ActivationAnswer() {
        UnhookWindowsHookEx(hook_);
        g_answer = nullptr;
    }

private:
    HHOOK hook_;
};

// Clicks control `id` of the activated dialog once it is set up.
std::function<void(HWND)> Click(int id, std::function<void(HWND)> before = nullptr) {
    return [id, before](HWND dialog) {
        if (before) before(dialog);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    };
}

std::string TempDirectory(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string dir = std::string(temp) + name + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

std::string Profile(const std::string& ini, const char* section, const char* key) {
    char value[256];
    GetPrivateProfileStringA(section, key, "(none)", value, sizeof value, ini.c_str());
    return value;
}

TEST(ModemSetup, WritesTheChosenPortAndPrefix) {
    App();
    const std::string dir = TempDirectory("fetchupd_modem");
    const std::string ini = dir + "AV.INI";
    struct Case {
        const char* comPort;
        int click;  // a radio button to check first, or 0
        int button; // 9999 OK, IDOK the Enter key, 9998 Cancel
        const char* written;
    };
    const Case cases[] = {
        {"7", 0, IDC_OK, "7"},              // no button shows 7: written back as it was
        {"0", 1303, IDC_OK, "2"},           // COM2
        {"3", IDC_PORT_AUTO, IDC_OK, "0"},  // automatic
        {"3", 1302, IDOK, "1"},             // Enter is OK: what was typed is kept
        {"3", 1302, IDC_CANCEL, "3"},
    };
    for (const Case& c : cases) {
        DeleteFileA(ini.c_str());
        WritePrivateProfileStringA("MODEM", "ComPort", c.comPort, ini.c_str());
        WritePrivateProfileStringA("MODEM", "PreDial", "9,", ini.c_str());
        ActivationAnswer answer(Click(c.button, [&c](HWND dialog) {
            if (c.click) {
                for (int id = IDC_PORT_AUTO; id <= IDC_PORT_COM4; ++id) CheckDlgButton(dialog, id, BST_UNCHECKED);
                CheckDlgButton(dialog, c.click, BST_CHECKED);
            }
            SetDlgItemTextA(dialog, IDC_PREDIAL, "8w");
        }));
        updater::ModemSetupDialog dialog(nullptr, ini);
        const bool keeps = c.button != IDC_CANCEL;
        EXPECT_EQ(dialog.Execute(), keeps ? IDC_OK : IDC_CANCEL) << c.comPort << " " << c.button;
        EXPECT_EQ(Profile(ini, "MODEM", "ComPort"), c.written) << c.comPort << " " << c.button;
        EXPECT_EQ(Profile(ini, "MODEM", "PreDial"), keeps ? "8w" : "9,");
    }
    // The Enter key itself lands on OK, the dialog's default button.
    DeleteFileA(ini.c_str());
    ActivationAnswer answer([](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_PREDIAL, "7");
        const LRESULT id = SendMessageA(dialog, DM_GETDEFID, 0, 0);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(HIWORD(id) == DC_HASDEFID ? LOWORD(id) : IDOK, BN_CLICKED), 0);
    });
    updater::ModemSetupDialog dialog(nullptr, ini);
    EXPECT_EQ(dialog.Execute(), IDC_OK);
    EXPECT_EQ(Profile(ini, "MODEM", "PreDial"), "7");
}

struct Inspected {
    HWND dialog = nullptr;
    int focused = 0;
    int defaultId = 0;
};
Inspected g_inspected;

void CALLBACK InspectDefaults(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND dialog = g_inspected.dialog;
    g_inspected.focused = GetDlgCtrlID(GetFocus());
    const LRESULT id = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    g_inspected.defaultId = HIWORD(id) == DC_HASDEFID ? LOWORD(id) : 0;
    // The Enter key, as the dialog manager turns it into a command.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(g_inspected.defaultId ? g_inspected.defaultId : IDOK, BN_CLICKED), 0);
}

// The notice of the paid line and the restart question default to the
// choice that costs nothing: Cancel and Later have the focus and take Enter.
TEST(RoadDialogs, DefaultsAreTheSafeChoices) {
    App();
    struct Case {
        const char* what;
        std::function<int()> run;
        int safe;
    } cases[] = {
        {"pay-line notice",
         [] {
             updater::Line900Dialog notice(nullptr);
             const int result = notice.Execute();
             return notice.GoAhead() ? -1 : result;
         },
         IDC_LINE900_CANCEL},
        {"restart question",
         [] {
             updater::TBootDialog boot(nullptr, TempDirectory("fetchupd_defaults") + "SCANENG._DW", 0);
             return boot.Execute();
         },
         IDC_BOOT_EXIT},
    };
    for (const Case& c : cases) {
        // Once the dialog is up and running its loop: what has the focus,
        // what Enter takes; then Enter.
        g_inspected = {};
        ActivationAnswer answer([](HWND dialog) {
            g_inspected.dialog = dialog;
            SetTimer(nullptr, 0, 100, InspectDefaults);
        });
        EXPECT_EQ(c.run(), c.safe) << c.what;
        EXPECT_EQ(g_inspected.defaultId, c.safe) << c.what;
        EXPECT_EQ(g_inspected.focused, c.safe) << c.what;
    }
}

TEST(ProgressWindow, CancelStopsOrAsksOnceCharged) {
    App();
    updater::RoadState state;
    updater::ScanMemTovoBarWindow window(nullptr, state, nullptr, nullptr, "caption");
    ASSERT_TRUE(window.Create());
    window.SetItem(updater::kItemFile, "VIRSIG.DW_ (1)");
    EXPECT_EQ(window.GetDlgItemText(updater::kItemFile), "VIRSIG.DW_ (1)");

    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(state.StopRequested());
    state.ClearStop();
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // Escape
    EXPECT_TRUE(state.StopRequested());
    state.ClearStop();

    state.charged = true;
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(state.StopRequested());
    HWND question = FindWindowA(nullptr, "Watchkeep - Terminate Download");
    ASSERT_NE(question, nullptr);
    // Shown (the template alone would leave it hidden), owned by the
    // progress window, with the safe answer focused.
    EXPECT_TRUE(IsWindowVisible(question));
    EXPECT_EQ(question, window.TerminateDialog());
    EXPECT_EQ(GetWindow(question, GW_OWNER), window.GetHandle());
    EXPECT_EQ(GetFocus(), GetDlgItem(question, IDC_TERM_CONTINUE));
    SendMessageA(question, WM_COMMAND, MAKEWPARAM(IDC_TERM_CONTINUE, BN_CLICKED), 0);
    EXPECT_FALSE(state.StopRequested());
    // Once charged, Escape asks as Cancel does.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(state.StopRequested());
    question = FindWindowA(nullptr, "Watchkeep - Terminate Download");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(IsWindowVisible(question));
    SendMessageA(question, WM_COMMAND, MAKEWPARAM(IDC_TERM_CONTINUE, BN_CLICKED), 0);
    EXPECT_FALSE(state.StopRequested());
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);
    question = FindWindowA(nullptr, "Watchkeep - Terminate Download");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(IsWindowVisible(question));
    SendMessageA(question, WM_COMMAND, MAKEWPARAM(IDC_TERM_TERMINATE, BN_CLICKED), 0);
    EXPECT_TRUE(state.StopRequested());
    EXPECT_FALSE(IsWindow(question));
    window.Destroy();
}

// The status line holds the road's longest texts whole, in its bold font:
// the redial countdown and the dialling text of a long number.
TEST(ProgressWindow, StatusLineHoldsTheRoadsLongestTexts) {
    App();
    updater::RoadState state;
    HFONT bold = CreateFontA(-12, 0, 0, 0, 700, 0, 0, 0, ANSI_CHARSET, OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS,
                             DEFAULT_QUALITY, VARIABLE_PITCH, "MS Sans Serif");
    updater::ScanMemTovoBarWindow window(nullptr, state, bold, nullptr, "caption");
    ASSERT_TRUE(window.Create());
    HWND status = window.GetDlgItem(updater::kItemStatus);
    RECT room;
    GetClientRect(status, &room);
    HDC dc = GetDC(status);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(status, WM_GETFONT, 0, 0)));
    for (const char* text : {"An error occured while downloading... Will attempt to dial again in 5 seconds...",
                             "An error occured while connecting... Will attempt to dial again in 5 seconds...",
                             "Dialing (9001144207946xxxx)... Will retry in 60 seconds..."}) {
        RECT need = {0, 0, room.right, 0};
        DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        EXPECT_LE(need.bottom, room.bottom) << text;
        EXPECT_LE(need.right, room.right) << text;
    }
    SelectObject(dc, old);
    ReleaseDC(status, dc);
    window.Destroy();
    DeleteObject(bold);
}

class NullProgress : public updater::PackageProgress {
public:
    void Status(const char*) override {}
    void CurrentFile(const char*) override {}
    void Bytes(uint32_t, uint32_t, uint32_t) override {}
    void Percent(int) override {}
};

updater::PackageResult UnpackResult(const std::string& dir, const std::string& package,
                                    updater::ProgramCheck verify = nullptr) {
    WriteFileBytes(dir + "AVCSRV.DNL", package);
    HANDLE file =
        CreateFileA((dir + "AVCSRV.DNL").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    updater::Win32PackageInput input(file);
    updater::Win32PackageTarget target(dir, std::move(verify));
    NullProgress progress;
    const updater::PackageResult result = updater::UnpackPackage(input, target, progress);
    CloseHandle(file);
    return result;
}

int Unpack(const std::string& dir, const std::string& package) {
    const updater::PackageResult result = UnpackResult(dir, package);
    return result.installed && result.failedStep.empty() ? 1 : 0;
}

TEST(ServicePackageFiles, UnpacksIntoTheDirectoryAndRefusesUnsignedCode) {
    const std::string dir = TempDirectory("fetchupd_pkg");
    Temporaries(dir, true);
    DeleteFileA((dir + "VIRSIG.DAT").c_str());
    DeleteFileA((dir + "SETUP.EXE").c_str());
    DeleteFileA((dir + "README.TXT").c_str());
    // The data is tried in the engine that will run, the installed one.
    ASSERT_TRUE(CopyFileA((ExeDirectory() + "SCANENG.DLL").c_str(), (dir + "SCANENG.DLL").c_str(), FALSE));
    const std::string data = ReadFileBytes(ExeDirectory() + "VIRSIG.DAT");
    ASSERT_GT(data.size(), 1000u);
    WriteFileBytes(dir + "VIRSIG.DAT", "old");
    // A trial directory that a killed check left is in no package's way.
    CreateDirectoryA((dir + "VIRSIG.TRY").c_str(), nullptr);
    WriteFileBytes(dir + "VIRSIG.TRY\\VIRSIG.DAT", "a killed check's copy");
    EXPECT_EQ(Unpack(dir, std::string("KP") + char(1) + std::string(7, '\0') +
                              Entry("VIRSIG.NEW", "VIRSIG.DAT", data, 0x40) + "X"),
              1);
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.DAT"), data);
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.NEW"), "(missing)");
    EXPECT_EQ(Temporaries(dir), 0);

    // Data the engine refuses fails the whole package: the text before it
    // does not land either, the installed data stays, nothing is left over.
    WriteFileBytes(dir + "VIRSIG.DAT", "old");
    EXPECT_EQ(Unpack(dir, std::string("KP") + char(2) + std::string(7, '\0') + Entry("README.TXT", "README.TXT", "hi", 0) +
                              Entry("VIRSIG.DAT", "VIRSIG.DAT", data.substr(0, data.size() / 2), 0) + "X"),
              0);
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.DAT"), "old");
    EXPECT_EQ(ReadFileBytes(dir + "README.TXT"), "(missing)");
    EXPECT_EQ(Temporaries(dir), 0);
    EXPECT_EQ(GetFileAttributesA((dir + "VIRSIG.TRY").c_str()), INVALID_FILE_ATTRIBUTES);

    // An unsigned program to be run: never lands, never runs.
    EXPECT_EQ(Unpack(dir, std::string("KP") + char(1) + std::string(7, '\0') +
                              Entry("SETUP.EXE", "SETUP.EXE", "MZ unsigned", 0x80) + "X"),
              0);
    EXPECT_EQ(ReadFileBytes(dir + "SETUP.EXE"), "(missing)");
    EXPECT_EQ(Temporaries(dir), 0);
}

TEST(BootDialog, ReleaseOfADownloadedEngine) {
    const std::string dir = TempDirectory("fetchupd_boot");
    WriteFileBytes(dir + "SCANENG._DW", "not a library");
    EXPECT_EQ(updater::TBootDialog::DownloadedRelease(dir + "SCANENG._DW", 0), "00.00");
    EXPECT_EQ(updater::TBootDialog::DownloadedRelease(dir + "MISSING._DW", 0), "00.00");
}

TEST(IniStore, WritesAndReadsAvIni) {
    const std::string ini = TempDirectory("fetchupd_ini") + "AV.INI";
    DeleteFileA(ini.c_str());
    updater::Win32IniStore store(ini);
    EXPECT_TRUE(store.WriteString("LINE900", "Number", "ABCD"));
    char value[16];
    store.GetString("LINE900", "Number", "", value, sizeof value);
    EXPECT_STREQ(value, "ABCD");
    EXPECT_EQ(store.GetInt("MODEM", "ComPort", 0), 0);
}

class NoLauncher : public updater::UrlLauncher {
public:
    bool Launch(const char*, bool) override { return false; }
};

// No modem on any port; opening fails with the kit's "not found".
class NoPorts : public updater::PortOpener {
public:
    int asked = 0;
    bool ModemReady(int) override {
        ++asked;
        return false;
    }
    int Open(int, std::unique_ptr<commlib::ByteChannel>&) override { return commlib::SerialPort::kPortNotFound; }
};

TEST(MainDialog, ShowsTheEngineVersion) {
    App();
    updater::UpdaterStart start;
    NoLauncher launcher;
    NoPorts ports;
    auto* dialog = new updater::UpdateDlg(nullptr, start, launcher, ports);
    ASSERT_FALSE(dialog->EngineFailed());
    updater::TUpdateFrame frame("", dialog);
    ASSERT_TRUE(frame.Create());
    const std::string version = dialog->GetDlgItemText(IDC_VERSION);
    ASSERT_EQ(version.size(), 7u) << version;
    EXPECT_EQ(version.front(), ' ');
    EXPECT_EQ(version[3], '.');  // " %2u.%02u "
    EXPECT_EQ(version.back(), ' ');
    EXPECT_EQ(frame.GetCaption(), "zOrV AntiVirus Update");
    char className[64];
    GetClassNameA(frame.GetHandle(), className, sizeof className);
    EXPECT_STREQ(className, "zOrVUpdatesClassName");
    // Sized to the dialog, then placed centred across and 20 pixels above
    // the middle of the screen.
    const RECT placed = frame.GetWindowRect();
    EXPECT_NEAR((placed.left + placed.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((placed.top + placed.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - 20, 1);
    frame.Destroy();
}

// Enter reaches the dialog as its OK command whenever the focused button is
// not the default one: the focused button is pressed, and with no button
// focused nothing happens. Escape closes the frame, never the dialog alone.
TEST(MainDialog, EnterAndEscapeNeverEmptyTheFrame) {
    App();
    updater::UpdaterStart start;
    NoLauncher launcher;
    NoPorts ports;
    auto* dialog = new updater::UpdateDlg(nullptr, start, launcher, ports);
    ASSERT_FALSE(dialog->EngineFailed());
    updater::TUpdateFrame frame("", dialog);
    ASSERT_TRUE(frame.Create());
    frame.Show(SW_SHOW);
    HWND client = dialog->GetHandle();
    std::vector<std::string> seen;
    ActivationAnswer answer([&seen](HWND window) {
        char caption[128] = {};
        GetWindowTextA(window, caption, sizeof caption);
        if (std::string(caption) == "zOrV AntiVirus Update") return;  // the frame itself
        seen.push_back(caption);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);
    });

    SetFocus(dialog->GetDlgItem(IDC_VERSION));
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
    App().PumpWaitingMessages();
    EXPECT_TRUE(IsWindow(client) && IsWindowVisible(client));
    EXPECT_TRUE(seen.empty()) << seen.front();

    SetFocus(dialog->GetDlgItem(IDC_MODEM_SETUP));
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
    App().PumpWaitingMessages();
    EXPECT_TRUE(IsWindow(client) && IsWindowVisible(client));
    EXPECT_EQ(seen, std::vector<std::string>{"Modem Setup"});

    HWND frameWindow = frame.GetHandle();
    dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
    App().PumpWaitingMessages();
    EXPECT_FALSE(IsWindow(frameWindow));
}

// The roads' glue without a modem or the service's client: every window
// they open is answered, each ends with its box, and no restart follows.
TEST(MainDialog, RoadsEndWithTheirBoxesWithoutModemOrClient) {
    App();
    updater::UpdaterStart start;
    NoLauncher launcher;
    NoPorts ports;
    auto* dialog = new updater::UpdateDlg(nullptr, start, launcher, ports);
    ASSERT_FALSE(dialog->EngineFailed());
    updater::TUpdateFrame frame("", dialog);
    ASSERT_TRUE(frame.Create());

    std::vector<std::string> seen;
    ActivationAnswer answer([&seen](HWND window) {
        char caption[128] = {};
        GetWindowTextA(window, caption, sizeof caption);
        char text[512] = {};
        GetDlgItemTextA(window, 0xFFFF, text, sizeof text);  // a message box's text
        seen.push_back(std::string(caption) + "|" + text);
        if (std::string(caption) == "Update via Line 900") {
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_LINE900_CONTINUE, BN_CLICKED), 0);
        } else if (std::string(caption) == "Update zOrV Anti-Virus") {
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    });
    dialog->CmLine900();
    EXPECT_EQ(dialog->RoadMode(), 1);
    bool portBox = false;
    for (const std::string& s : seen) portBox = portBox || s.find("port") != std::string::npos;
    EXPECT_TRUE(portBox) << (seen.empty() ? "" : seen.back());
    EXPECT_GT(ports.asked, 0);  // [MODEM] ComPort 0 or missing: the ports are searched

    seen.clear();
    dialog->CmCompuserve();
    EXPECT_EQ(dialog->RoadMode(), 2);
    bool clientBox = false;
    for (const std::string& s : seen) clientBox = clientBox || s.find("WinCIM") != std::string::npos;
    EXPECT_TRUE(clientBox);
    frame.Destroy();
}

// The pay-line road through the main dialog: a scripted modem and server
// on an in-memory line answer, our ZMODEM sender sends, the files land in
// the program directory under their install names, and the restart dialog
// shows (answered with "exit").
class ForwardingLine : public commlib::ByteChannel {
public:
    explicit ForwardingLine(commlib::ByteChannel& inner) : inner_(inner) {}
    int Read(uint8_t* buffer, int size, int timeoutMs) override { return inner_.Read(buffer, size, timeoutMs); }
    bool Write(const uint8_t* data, int size) override { return inner_.Write(data, size); }

private:
    commlib::ByteChannel& inner_;
};

class LinePorts : public updater::PortOpener {
public:
    explicit LinePorts(commlib::ByteChannel& line) : line_(line) {}
    bool ModemReady(int port) override { return port == 1; }
    int Open(int, std::unique_ptr<commlib::ByteChannel>& out) override {
        out = std::make_unique<ForwardingLine>(line_);
        return 0;
    }

private:
    commlib::ByteChannel& line_;
};

// Reads up to the next CR; false when the line went.
bool ReadCommand(commlib::ByteChannel& line, std::string& command) {
    command.clear();
    uint8_t b = 0;
    for (;;) {
        const int n = line.Read(&b, 1, 15000);
        if (n <= 0) return false;
        if (b == '\r') return true;
        command += char(b);
    }
}

// One pay-line road of FETCHUPD in `dir` against a scripted modem whose
// server sends `files`; what the user met.
struct PayLineRun {
    std::vector<std::string> seen;      // captions of the windows activated
    std::vector<std::string> boxTexts;  // texts of the program's boxes
    std::string login, dialled, notice, releaseLine;
    bool releaseShown = true;
    int roadMode = -1;
};

PayLineRun RunPayLineRoad(const std::string& dir, std::vector<commlib::OutgoingFile> files,
                          DWORD installWaitMs = av::kInstallWaitMs) {
    PayLineRun run;
    commlib_test::MemoryLine line;
    std::thread server([&] {
        commlib::ByteChannel& end = line.EndB();
        std::string command;
        while (ReadCommand(end, command)) {
            if (command.find("ATDT") != std::string::npos) {
                run.dialled = command.substr(command.find("ATDT") + 4);
                break;
            }
            const char ok[] = "\r\nOK\r\n";
            end.Write(reinterpret_cast<const uint8_t*>(ok), int(sizeof ok - 1));
        }
        const char prompt[] = "CONNECT 19200\r\nlogin: ";
        end.Write(reinterpret_cast<const uint8_t*>(prompt), int(sizeof prompt - 1));
        if (!ReadCommand(end, run.login)) return;
        commlib::SendFiles(end, commlib::SystemClock(), files, commlib::SendOptions());
        // The hang-ups afterwards are answered too.
        while (ReadCommand(end, command)) {
            const char ok[] = "\r\nOK\r\n";
            end.Write(reinterpret_cast<const uint8_t*>(ok), int(sizeof ok - 1));
        }
    });

    const char* argv[] = {"FETCHUPD.EXE", "/ZORV3"};
    updater::UpdaterStart start;
    start.argc = 2;
    start.argv = argv;
    start.programDirectory = dir;
    start.installWaitMs = installWaitMs;
    NoLauncher launcher;
    LinePorts ports(line.EndA());
    auto* dialog = new updater::UpdateDlg(nullptr, start, launcher, ports);
    EXPECT_FALSE(dialog->EngineFailed());
    updater::TUpdateFrame frame("", dialog);
    EXPECT_TRUE(frame.Create());

    ActivationAnswer answer([&](HWND window) {
        char caption[128] = {};
        GetWindowTextA(window, caption, sizeof caption);
        run.seen.push_back(caption);
        if (std::string(caption) == "Update via Line 900") {
            char text[2048] = {};
            GetDlgItemTextA(window, IDC_LINE900_TEXT, text, sizeof text);
            run.notice = text;
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_LINE900_CONTINUE, BN_CLICKED), 0);
        } else if (std::string(caption) == "Download Completed Successfully") {
            char text[256] = {};
            GetDlgItemTextA(window, IDC_BOOT_RELEASE_TEXT, text, sizeof text);
            run.releaseLine = text;
            run.releaseShown = IsWindowVisible(GetDlgItem(window, IDC_BOOT_RELEASE)) != FALSE;
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_BOOT_EXIT, BN_CLICKED), 0);
        } else if (std::string(caption) == "Update zOrV Anti-Virus") {
            char text[1024] = {};
            GetDlgItemTextA(window, 0xFFFF, text, sizeof text);  // a message box's text
            run.boxTexts.push_back(text);
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    });
    dialog->CmLine900();
    line.Close();
    server.join();
    run.roadMode = dialog->RoadMode();
    frame.Destroy();
    return run;
}

bool Seen(const PayLineRun& run, const char* caption) {
    for (const std::string& s : run.seen)
        if (s == caption) return true;
    return false;
}

// Makes a program directory for a pay-line road: the tree's engine
// installed, the pay-line settings in AV.INI, no files of earlier roads.
std::string PayLineDirectory(const char* name) {
    const std::string dir = TempDirectory(name);
    for (const char* file : {"VIRSIG._DW", "SCANENG._DW", "VIRSIG.DW_", "SCANENG.DW_", "EVIL.EXE", "AV.INI"})
        DeleteFileA((dir + file).c_str());
    // The data is tried in the installed engine before it is put in place.
    EXPECT_TRUE(CopyFileA((ExeDirectory() + "SCANENG.DLL").c_str(), (dir + "SCANENG.DLL").c_str(), FALSE));
    WritePrivateProfileStringA("Updater", "PayLineNumber", "1-900-555-0199", (dir + "AV.INI").c_str());
    WritePrivateProfileStringA("MODEM", "PreDial", "9,", (dir + "AV.INI").c_str());
    WritePrivateProfileStringA("Updater", "SupportNumber", "555-0188", (dir + "AV.INI").c_str());
    return dir;
}

TEST(MainDialog, PayLineRoadDownloadsThroughTheModem) {
    App();
    const std::string dir = PayLineDirectory("fetchupd_road");
    const std::string data = ReadFileBytes(ExeDirectory() + "VIRSIG.DAT");
    ASSERT_GT(data.size(), 1000u);
    const PayLineRun run = RunPayLineRoad(dir, {{"virsig.dw_", std::vector<uint8_t>(data.begin(), data.end()), 0},
                                                {"EVIL.EXE", std::vector<uint8_t>(10, 'M'), 0}});

    EXPECT_EQ(run.roadMode, 0);
    EXPECT_EQ(run.login, "zorv3");
    EXPECT_EQ(run.dialled, "919005550199");
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG._DW"), data);
    EXPECT_EQ(ReadFileBytes(dir + "SCANENG._DW"), "(missing)");
    EXPECT_EQ(ReadFileBytes(dir + "EVIL.EXE"), "(missing)");
    EXPECT_EQ(GetFileAttributesA((dir + "VIRSIG.TRY").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(run.notice.find("For assistance call zOrV Support at 555-0188. "), std::string::npos) << run.notice;
    EXPECT_EQ(run.notice.find("%s"), std::string::npos) << run.notice;
    // Only the data came: the engine did not change, and no release is told.
    EXPECT_EQ(run.releaseLine, "The download of the update is complete.");
    EXPECT_FALSE(run.releaseShown);
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.DW_"), "(missing)");
    EXPECT_NE(Profile(dir + "AV.INI", "LINE900", "Number"), "(none)");
    EXPECT_TRUE(Seen(run, "Download Completed Successfully"));
    EXPECT_FALSE(Seen(run, "Update zOrV Anti-Virus"));
}

// The check of a session's files waits for the suite's install mutex while
// another program holds it (a live check, an install at a start): when the
// wait ends without it, the files are kept under their install names for
// the next start's check, and the box says so; nothing is thrown away.
TEST(MainDialog, PayLineFilesWaitWhileAnotherProgramInstalls) {
    App();
    const std::string dir = PayLineDirectory("fetchupd_busy");
    const std::string data = ReadFileBytes(ExeDirectory() + "VIRSIG.DAT");
    PayLineRun run;
    {
        InstallElsewhere other;
        run = RunPayLineRoad(dir, {{"VIRSIG.DW_", std::vector<uint8_t>(data.begin(), data.end()), 0}}, 1500);
    }

    EXPECT_NE(run.roadMode, 0);
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG._DW"), data);
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.DW_"), "(missing)");
    ASSERT_EQ(run.boxTexts.size(), 1u);
    EXPECT_NE(run.boxTexts[0].find("will be checked and installed the next time guardmon or scandesk starts"),
              std::string::npos) << run.boxTexts[0];
    EXPECT_FALSE(Seen(run, "Download Completed Successfully"));
}

// The tests' own signing key (the desktop helpers' tests make it), which
// these tests trust in place of the key built into the program, and the
// tree's engine signed with it (tests/wine).
std::string SignedFixture(const char* name) { return ExeDirectory() + "..\\tests\\wine\\scandesk_fixtures\\" + name; }

updater::ProgramCheck TestKeyCheck() {
    auto key = std::make_shared<std::array<uint8_t, av::kPublicKeySize>>();
    const bool ok = av::ParsePublicKeyHex(
        ReadFileBytes(ExeDirectory() + "..\\desktop\\common\\sigfix\\test-key.hex").c_str(), key->data());
    return [key, ok](const char* path) { return ok && av::VerifyProgramSignature(path, key->data()) == 1; };
}

// The check of a pay-line session's files, in a real program directory: a
// new engine must come from the publisher and load the data that will be
// installed, under the name it arrived with; without a new engine the data
// is tried in the installed one. A signed library that is no engine is a
// damaged download. A trial directory that a killed check left stands in
// no check's way.
TEST(PayLineCheck, EngineAndDataAreCheckedTogether) {
    const std::string dir = TempDirectory("fetchupd_check");
    ASSERT_TRUE(CopyFileA((ExeDirectory() + "SCANENG.DLL").c_str(), (dir + "SCANENG.DLL").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ExeDirectory() + "VIRSIG.DAT").c_str(), (dir + "VIRSIG.DAT").c_str(), FALSE));
    const std::string data = ReadFileBytes(ExeDirectory() + "VIRSIG.DAT");
    const std::string stub = ExeDirectory() + "..\\desktop\\common\\sigfix\\signed.dll";  // signed, not an engine
    const updater::ProgramCheck testKey = TestKeyCheck();
    ASSERT_TRUE(testKey(SignedFixture("scaneng-signed.dll").c_str()));
    using V = updater::DownloadVerdict;
    const struct Case {
        const char* what;
        std::string engine;  // a file to copy as SCANENG.DW_, or none
        std::string data;    // VIRSIG.DW_'s bytes, or none
        V verdict;
    } cases[] = {
        {"signed engine, good data", SignedFixture("scaneng-signed.dll"), data, V::kAccepted},
        {"signed engine alone, installed data", SignedFixture("scaneng-signed.dll"), "", V::kAccepted},
        {"data alone, installed engine", "", data, V::kAccepted},
        {"tampered engine", SignedFixture("scaneng-tampered.dll"), data, V::kRefused},
        {"unsigned engine", ExeDirectory() + "SCANENG.DLL", data, V::kRefused},
        {"signed engine, damaged data", SignedFixture("scaneng-signed.dll"), data.substr(0, data.size() - 300),
         V::kRefused},
        {"damaged data alone", "", std::string(4000, 'x'), V::kRefused},
        {"signed library that is no engine", stub, data, V::kRefused},
    };
    for (const Case& c : cases) {
        DeleteFileA((dir + "SCANENG.DW_").c_str());
        DeleteFileA((dir + "VIRSIG.DW_").c_str());
        std::vector<std::string> arrived;
        if (!c.engine.empty()) {
            ASSERT_TRUE(CopyFileA(c.engine.c_str(), (dir + "SCANENG.DW_").c_str(), FALSE)) << c.what;
            arrived.push_back("SCANENG.DW_");
        }
        if (!c.data.empty()) {
            WriteFileBytes(dir + "VIRSIG.DW_", c.data);
            arrived.push_back("VIRSIG.DW_");
        }
        // Left by a check that was killed.
        CreateDirectoryA((dir + "VIRSIG.TRY").c_str(), nullptr);
        WriteFileBytes(dir + "VIRSIG.TRY\\VIRSIG.DAT", "a killed check's copy");
        EXPECT_EQ(updater::CheckPayLineDownloads(dir, arrived, testKey), c.verdict) << c.what;
        EXPECT_EQ(GetFileAttributesA((dir + "VIRSIG.TRY").c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
    }
    // The key built into the program does not trust the tests' key.
    DeleteFileA((dir + "VIRSIG.DW_").c_str());
    ASSERT_TRUE(CopyFileA(SignedFixture("scaneng-signed.dll").c_str(), (dir + "SCANENG.DW_").c_str(), FALSE));
    EXPECT_EQ(updater::CheckPayLineDownloads(dir, {"SCANENG.DW_"}, updater::PublisherCheck()), V::kRefused);
}

struct ReleaseDialog {
    HWND window = nullptr;
    std::string line;
    bool shown = false;
} g_releaseDialog;

void CALLBACK ReadReleaseLine(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND window = g_releaseDialog.window;
    g_releaseDialog.line = ItemText(window, IDC_BOOT_RELEASE_TEXT);
    g_releaseDialog.shown = IsWindowVisible(GetDlgItem(window, IDC_BOOT_RELEASE)) != FALSE;
    if (g_releaseDialog.shown) g_releaseDialog.line += " " + ItemText(window, IDC_BOOT_RELEASE);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_BOOT_EXIT, BN_CLICKED), 0);
}

// The restart dialog tells the release of the engine that came with the
// update, and has no release line when none came.
TEST(BootDialog, ReleaseLineOfTheNewEngine) {
    App();
    const updater::ProgramCheck testKey = TestKeyCheck();
    const std::string release = updater::TBootDialog::DownloadedRelease(SignedFixture("scaneng-signed.dll"), 0, testKey);
    ASSERT_EQ(release.size(), 5u);
    EXPECT_NE(release, "00.00");
    for (bool withEngine : {true, false}) {
        // Read once the dialog runs its loop (set up and shown), then left.
        g_releaseDialog = {};
        ActivationAnswer answer([](HWND window) {
            g_releaseDialog.window = window;
            SetTimer(nullptr, 0, 100, ReadReleaseLine);
        });
        updater::TBootDialog boot(nullptr, withEngine ? SignedFixture("scaneng-signed.dll") : std::string(), 0, testKey);
        EXPECT_EQ(boot.Execute(), IDC_BOOT_EXIT);
        EXPECT_EQ(g_releaseDialog.line, withEngine ? "You have just completed the download of release " + release
                                                   : std::string("The download of the update is complete."));
        EXPECT_EQ(g_releaseDialog.shown, withEngine);
    }
}

// The online-service road over a prepared package, with the client stand-in
// and its settings files; every window is handed to `answer`. The road's
// end: the road mode.
int RunServiceRoad(const std::string& dir, const std::string& package, std::function<void(HWND, const std::string&)> answer,
                   std::function<bool()> restart = nullptr, DWORD installWaitMs = av::kInstallWaitMs) {
    const std::string client = TempDirectory("fetchupd_cserve");
    const std::string downloads = TempDirectory("fetchupd_downloads");
    CreateDirectoryA((client + "WINCIM").c_str(), nullptr);
    WritePrivateProfileStringA("General", "Cserve", client.substr(0, client.size() - 1).c_str(), "CSERVE.INI");
    WritePrivateProfileStringA("General Preferences", "Download-Directory", downloads.c_str(),
                               (client + "WINCIM\\WINCIM.INI").c_str());
    WriteFileBytes(downloads + "AVCSRV.DNL", package);
    updater::UpdaterStart start;
    start.programDirectory = dir;
    start.restart = std::move(restart);
    start.installWaitMs = installWaitMs;
    NoLauncher launcher;
    NoPorts ports;
    auto* dialog = new updater::UpdateDlg(nullptr, start, launcher, ports);
    if (dialog->EngineFailed()) return -1;
    updater::TUpdateFrame frame("", dialog);
    if (!frame.Create()) return -1;
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(CLIENT_STANDIN_DIR);
    {
        ActivationAnswer hook([&](HWND window) {
            char caption[128] = {};
            GetWindowTextA(window, caption, sizeof caption);
            answer(window, caption);
        });
        dialog->CmCompuserve();
    }
    SetCurrentDirectoryA(previous);
    WritePrivateProfileStringA("General", nullptr, nullptr, "CSERVE.INI");
    const int mode = dialog->RoadMode();
    frame.Destroy();
    return mode;
}

// The online-service road through the main dialog: the client (a stand-in
// beside the test) starts, the package path comes from the client's
// settings files, the user confirms it, the package is unpacked into the
// program directory and the restart dialog shows.
TEST(MainDialog, ServiceRoadUnpacksThePackage) {
    App();
    const std::string dir = TempDirectory("fetchupd_service");
    DeleteFileA((dir + "VIRSIG.DAT").c_str());
    ASSERT_TRUE(CopyFileA((ExeDirectory() + "SCANENG.DLL").c_str(), (dir + "SCANENG.DLL").c_str(), FALSE));
    const std::string data = ReadFileBytes(ExeDirectory() + "VIRSIG.DAT");
    std::string shownPath;
    std::vector<std::string> seen;
    const int mode = RunServiceRoad(
        dir, std::string("KP") + char(1) + std::string(7, '\0') + Entry("VIRSIG.NEW", "VIRSIG.DAT", data, 0x40) + "X",
        [&](HWND window, const std::string& caption) {
            seen.push_back(caption);
            if (caption == "Update via Compuserve") {
                char path[300] = {};
                GetDlgItemTextA(window, IDC_SERVICE_PATH, path, sizeof path);
                shownPath = path;
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_SERVICE_DONE, BN_CLICKED), 0);
            } else if (caption == "Download Completed Successfully") {
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_BOOT_EXIT, BN_CLICKED), 0);
            } else if (caption == "Update zOrV Anti-Virus") {
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
        });
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(shownPath, TempDirectory("fetchupd_downloads") + "AVCSRV.DNL");
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.DAT"), data);
    bool restartOffered = false;
    for (const std::string& s : seen) restartOffered = restartOffered || s == "Download Completed Successfully";
    EXPECT_TRUE(restartOffered);
}

// A package whose files are in place but whose move to a second name fails
// says what happened, and offers the restart (files were replaced); no
// release is told, the engine did not change.
TEST(MainDialog, PackageStepThatFailsAfterTheFilesAreInPlaceIsTold) {
    App();
    const std::string dir = TempDirectory("fetchupd_step");
    Temporaries(dir, true);
    DeleteFileA((dir + "README.TXT").c_str());
    DeleteFileA((dir + "NOTE.NEW").c_str());
    CreateDirectoryA((dir + "NOTE.TXT").c_str(), nullptr);  // nothing can be moved onto it
    std::vector<std::string> boxes;
    std::string releaseLine = "(no restart dialog)";
    int offers = 0;
    const int mode = RunServiceRoad(
        dir,
        std::string("KP") + char(2) + std::string(7, '\0') + Entry("README.TXT", "README.TXT", "new", 0) +
            Entry("NOTE.NEW", "NOTE.TXT", "note", 0x40) + "X",
        [&](HWND window, const std::string& caption) {
            if (caption == "Update via Compuserve") {
                // Asked again would mean "download it again": answered once.
                PostMessageA(window, WM_COMMAND,
                             MAKEWPARAM(offers++ == 0 ? IDC_SERVICE_DONE : IDC_SERVICE_FAILED, BN_CLICKED), 0);
            } else if (caption == "Update zOrV Anti-Virus") {
                char text[512] = {};
                GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
                boxes.push_back(text);
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            } else if (caption == "Download Completed Successfully") {
                char text[256] = {};
                GetDlgItemTextA(window, IDC_BOOT_RELEASE_TEXT, text, sizeof text);
                releaseLine = text;
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_BOOT_EXIT, BN_CLICKED), 0);
            }
        });
    RemoveDirectoryA((dir + "NOTE.TXT").c_str());
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(offers, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The files of the update were installed, but NOTE.NEW could not be moved to NOTE.TXT. The "
                        "update becomes active once Windows is restarted.");
    EXPECT_EQ(releaseLine, "The download of the update is complete.");
    EXPECT_EQ(ReadFileBytes(dir + "README.TXT"), "new");
    EXPECT_EQ(ReadFileBytes(dir + "NOTE.NEW"), "note");
    EXPECT_EQ(Temporaries(dir), 0);
}

// A package that fails part-way installs nothing: the file before the
// refused program does not land and no staged bytes stay behind; the user
// is told and may try again.
TEST(MainDialog, FailingPackageChangesNothing) {
    App();
    const std::string dir = TempDirectory("fetchupd_failing");
    Temporaries(dir, true);
    WritePrivateProfileStringA("Updater", "SupportNumber", "555-0177", (dir + "AV.INI").c_str());
    DeleteFileA((dir + "README.TXT").c_str());
    WriteFileBytes(dir + "NOTES.TXT", "old notes");
    const std::string package = std::string("KP") + char(3) + std::string(7, '\0') + Entry("README.TXT", "README.TXT", "new", 0) +
                                Entry("NOTES.TXT", "NOTES.TXT", "new notes", 0) +
                                Entry("SETUP.EXE", "SETUP.EXE", "MZ unsigned", 0x80) + "X";
    int offers = 0;
    std::vector<std::string> boxes;
    const int mode = RunServiceRoad(dir, package, [&](HWND window, const std::string& caption) {
        if (caption == "Update via Compuserve") {
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(offers++ == 0 ? IDC_SERVICE_DONE : IDC_SERVICE_FAILED, BN_CLICKED), 0);
        } else if (caption == "Update zOrV Anti-Virus") {
            char text[512] = {};
            GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
            boxes.push_back(text);
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else if (caption == "Download Completed Successfully") {
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_BOOT_EXIT, BN_CLICKED), 0);
        }
    });
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(offers, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("CompuServe file"), std::string::npos) << boxes[0];
    // The support number of the installation, not one of the program's own.
    EXPECT_NE(boxes[0].find("call zOrV Support at 555-0177."), std::string::npos) << boxes[0];
    EXPECT_EQ(ReadFileBytes(dir + "README.TXT"), "(missing)");
    EXPECT_EQ(ReadFileBytes(dir + "NOTES.TXT"), "old notes");
    EXPECT_EQ(ReadFileBytes(dir + "SETUP.EXE"), "(missing)");
    EXPECT_EQ(Temporaries(dir), 0);
}

// A package is not unpacked while another program of the suite installs
// files (after the wait, the box says so and nothing changed), and a file
// that a running program holds is named as in use, not as a bad package.
TEST(MainDialog, PackageWaitsForOtherInstallsAndNamesAHeldFile) {
    App();
    const std::string dir = TempDirectory("fetchupd_waiting");
    Temporaries(dir, true);
    WriteFileBytes(dir + "NOTES.TXT", "old notes");
    const std::string package = std::string("KP") + char(1) + std::string(7, '\0') +
                                Entry("NOTES.TXT", "NOTES.TXT", "new notes", 0) + "X";
    std::vector<std::string> boxes;
    int offers = 0;
    auto answer = [&](HWND window, const std::string& caption) {
        if (caption == "Update via Compuserve") {
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(offers++ % 2 == 0 ? IDC_SERVICE_DONE : IDC_SERVICE_FAILED, BN_CLICKED), 0);
        } else if (caption == "Update zOrV Anti-Virus") {
            char text[512] = {};
            GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
            boxes.push_back(text);
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    };
    {
        InstallElsewhere other;
        EXPECT_EQ(RunServiceRoad(dir, package, answer, nullptr, 1000), 2);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].find("The update was not installed: another program of the suite is installing files."), 0u)
        << boxes[0];
    EXPECT_EQ(ReadFileBytes(dir + "NOTES.TXT"), "old notes");

    boxes.clear();
    HANDLE held = CreateFileA((dir + "NOTES.TXT").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RunServiceRoad(dir, package, answer), 2);
    CloseHandle(held);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].find("The update was not installed: NOTES.TXT is in use by a running program of the suite."),
              0u)
        << boxes[0];
    EXPECT_EQ(ReadFileBytes(dir + "NOTES.TXT"), "old notes");
    EXPECT_EQ(Temporaries(dir), 0);
}

// "Restart" when Windows will not restart: the user is told, the road
// does not pretend.
TEST(MainDialog, FailedRestartIsReported) {
    App();
    const std::string dir = TempDirectory("fetchupd_restart");
    int restarts = 0;
    std::vector<std::string> boxes;
    const int mode = RunServiceRoad(
        dir, std::string("KP") + char(0) + std::string(7, '\0') + "X",
        [&](HWND window, const std::string& caption) {
            if (caption == "Update via Compuserve") {
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_SERVICE_DONE, BN_CLICKED), 0);
            } else if (caption == "Download Completed Successfully") {
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_BOOT_BOOT, BN_CLICKED), 0);
            } else if (caption == "Update zOrV Anti-Virus") {
                char text[512] = {};
                GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
                boxes.push_back(text);
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
        },
        [&] {
            ++restarts;
            return false;
        });
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(restarts, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].find("Windows could not be restarted."), 0u) << boxes[0];
}

// The program itself: started beside the engine it shows its window; in a
// directory without the engine it shows "Unable to load DLL" and ends with
// exit code 1, without a window of its own.
HWND WaitForWindow(const char* className, const char* title, DWORD processId) {
    for (int i = 0; i < 300; ++i) {
        HWND w = FindWindowA(className, title);
        DWORD owner = 0;
        if (w) GetWindowThreadProcessId(w, &owner);
        if (w && owner == processId) return w;
        Sleep(20);
    }
    return nullptr;
}

DWORD RunUntil(const std::string& exe, const std::string& directory, const std::function<void(DWORD)>& drive) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + exe + "\" 0";
    // A path that holds no engine library.
    char environment[] = "PATH=C:\\nowhere\0\0";
    if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, environment, directory.c_str(), &si,
                        &pi)) {
        return DWORD(-1);
    }
    drive(pi.dwProcessId);
    DWORD code = DWORD(-2);
    if (WaitForSingleObject(pi.hProcess, 10000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// The web buttons' launcher, with the system's hostname program standing in
// for a browser (it starts, prints and ends); the shell is never asked, so
// no address reaches the host's own browser.
TEST(WebButtons, TheLauncherStartsTheChosenThenTheRememberedBrowser) {
    App();
    const std::string dir = TempDirectory("fetchupd_browser");
    const std::string ini = dir + "AV.INI";
    DeleteFileA(ini.c_str());
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string browser = std::string(system) + "\\hostname.exe";
    if (GetFileAttributesA(browser.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no program to stand in";
    updater::BrowserUrlLauncher launcher(dir);

    // Not a web address: nothing is started or asked.
    EXPECT_FALSE(launcher.Launch("C:\\WINDOWS\\NOTEPAD.EXE", true));
    EXPECT_FALSE(launcher.Launch(nullptr, false));
    // Cancel in the browser dialog starts nothing and remembers nothing.
    {
        ActivationAnswer answer(Click(IDC_CANCEL));
        EXPECT_FALSE(launcher.Launch("http://shop.example/", false));
    }
    EXPECT_EQ(Profile(ini, "AvBrowsers", "BrowserName32"), "(none)");
    // The browser named in the dialog starts and is remembered...
    {
        ActivationAnswer answer(
            Click(IDC_OK, [&](HWND dialog) { SetDlgItemTextA(dialog, IDC_BROWSER_PATH, browser.c_str()); }));
        EXPECT_TRUE(launcher.Launch("http://shop.example/", false));
    }
    EXPECT_EQ(Profile(ini, "AvBrowsers", "BrowserName32"), browser);
    // ...and starts next time without a question.
    {
        bool asked = false;
        ActivationAnswer answer([&](HWND dialog) {
            asked = true;
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);
        });
        EXPECT_TRUE(launcher.Launch("http://shop.example/", true));
        EXPECT_FALSE(asked);
    }
}

TEST(Program, StartsBesideTheEngineAndEndsWithoutIt) {
    const std::string bin = ExeDirectory();
    bool sawWindow = false;
    EXPECT_EQ(RunUntil(bin + "FETCHUPD.EXE", bin, [&](DWORD pid) {
                  HWND frame = WaitForWindow("zOrVUpdatesClassName", "zOrV AntiVirus Update", pid);
                  sawWindow = frame != nullptr;
                  // A second start in the same installation ends at once
                  // (it would wait for its window to be closed otherwise).
                  if (frame) {
                      ShowWindow(frame, SW_MINIMIZE);
                      EXPECT_EQ(RunUntil(bin + "FETCHUPD.EXE", bin, [](DWORD) {}), 0u);
                      EXPECT_FALSE(IsIconic(frame));  // brought back to the front
                      EXPECT_TRUE(IsWindow(frame));
                  }
                  if (frame) PostMessageA(frame, WM_CLOSE, 0, 0);
              }),
              0u);
    EXPECT_TRUE(sawWindow);

    const std::string alone = TempDirectory("fetchupd_alone");
    ASSERT_TRUE(CopyFileA((bin + "FETCHUPD.EXE").c_str(), (alone + "FETCHUPD.EXE").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((bin + "ZorCC32.DLL").c_str(), (alone + "ZorCC32.DLL").c_str(), FALSE));
    DeleteFileA((alone + "SCANENG.DLL").c_str());
    bool sawBox = false, sawFrame = false;
    EXPECT_EQ(RunUntil(alone + "FETCHUPD.EXE", alone, [&](DWORD pid) {
                  HWND box = WaitForWindow(nullptr, "Update zOrV Anti-Virus", pid);
                  sawBox = box != nullptr;
                  HWND frame = FindWindowA("zOrVUpdatesClassName", nullptr);
                  DWORD owner = 0;
                  if (frame) GetWindowThreadProcessId(frame, &owner);
                  sawFrame = frame != nullptr && owner == pid;
                  if (box) PostMessageA(box, WM_COMMAND, IDOK, 0);
              }),
              1u);
    EXPECT_TRUE(sawBox);
    EXPECT_FALSE(sawFrame);
}

// One copy runs per installation folder, however a start names it: by the
// folder's short name, or through another drive letter (Wine's Z: view of
// the host's files) a second start ends at once and brings the first copy's
// window to the front; one main window stays.
// The main window of process `pid` among every window of its class.
HWND MainWindowOf(DWORD pid) {
    for (int i = 0; i < 300; ++i) {
        for (HWND w = FindWindowA("zOrVUpdatesClassName", nullptr); w;
             w = FindWindowExA(nullptr, w, "zOrVUpdatesClassName", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == pid) return w;
        }
        Sleep(20);
    }
    return nullptr;
}

TEST(Program, OneCopyPerFolderHoweverItIsNamed) {
    const std::string bin = ExeDirectory();
    const std::string dir = "C:\\fetchupd one copy\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    for (const char* file : {"FETCHUPD.EXE", "ZorCC32.DLL", "SCANENG.DLL", "VIRSIG.DAT"})
        ASSERT_TRUE(CopyFileA((bin + file).c_str(), (dir + file).c_str(), FALSE)) << file;
    char shortName[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA(dir.c_str(), shortName, MAX_PATH), 0u);
    ASSERT_STRNE(shortName, dir.c_str());
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    ASSERT_NE(unixName, nullptr);
    char* host = unixName(L"C:\\fetchupd one copy");
    ASSERT_NE(host, nullptr);
    std::string hostView = std::string("Z:") + host + "\\";
    HeapFree(GetProcessHeap(), 0, host);
    for (char& c : hostView)
        if (c == '/') c = '\\';
    for (const std::string& other : {std::string(shortName), hostView}) {
        SCOPED_TRACE(other);
        bool sawWindow = false;
        EXPECT_EQ(RunUntil(dir + "FETCHUPD.EXE", dir, [&](DWORD pid) {
                      HWND frame = WaitForWindow("zOrVUpdatesClassName", "zOrV AntiVirus Update", pid);
                      sawWindow = frame != nullptr;
                      if (!frame) return;
                      ShowWindow(frame, SW_MINIMIZE);
                      EXPECT_EQ(RunUntil(other + "FETCHUPD.EXE", other, [](DWORD) {}), 0u);
                      EXPECT_FALSE(IsIconic(frame));  // brought back to the front
                      int frames = 0;
                      for (HWND w = FindWindowA("zOrVUpdatesClassName", nullptr); w;
                           w = FindWindowExA(nullptr, w, "zOrVUpdatesClassName", nullptr))
                          ++frames;
                      EXPECT_EQ(frames, 1);
                      PostMessageA(frame, WM_CLOSE, 0, 0);
                  }),
                  0u);
        EXPECT_TRUE(sawWindow);
    }
    // A copy in another folder is a program of its own.
    const std::string elsewhere = "C:\\fetchupd other copy\\";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    for (const char* file : {"FETCHUPD.EXE", "ZorCC32.DLL", "SCANENG.DLL", "VIRSIG.DAT"})
        ASSERT_TRUE(CopyFileA((bin + file).c_str(), (elsewhere + file).c_str(), FALSE)) << file;
    EXPECT_EQ(RunUntil(dir + "FETCHUPD.EXE", dir, [&](DWORD pid) {
                  HWND first = WaitForWindow("zOrVUpdatesClassName", "zOrV AntiVirus Update", pid);
                  ASSERT_NE(first, nullptr);
                  EXPECT_EQ(RunUntil(elsewhere + "FETCHUPD.EXE", elsewhere, [&](DWORD second) {
                                HWND own = MainWindowOf(second);
                                EXPECT_NE(own, nullptr);
                                if (own) PostMessageA(own, WM_CLOSE, 0, 0);
                            }),
                            0u);
                  PostMessageA(first, WM_CLOSE, 0, 0);
              }),
              0u);
}

// FETCHUPD's start, before it binds the engine, puts back a package's
// placing that a crash stopped half-way (the new engine in, the data moved
// aside and not yet replaced), and removes what an older placing left.
TEST(Program, AStartPutsBackAPlacingThatWasStopped) {
    App();
    const std::string dir = TempDirectory("fetchupd_placing");
    Temporaries(dir, true);
    DeleteFileA((dir + "VIRSIG.DAT").c_str());
    WriteFileBytes(dir + "SCANENG.DLL", "new engine");
    WriteFileBytes(dir + "$AV$B001.$T$", "old engine");
    WriteFileBytes(dir + "$AV$B002.$T$", "old data");
    WriteFileBytes(dir + "$AV$S002.$T$", "new data");
    WriteFileBytes(dir + "$AV$B007.$T$", "kept aside by a placing that finished");
    WriteFileBytes(dir + av::kPlacingRecord,
                   av::FormatPlacingRecord({{"$AV$S001.$T$", "$AV$B001.$T$", "SCANENG.DLL", true},
                                            {"$AV$S002.$T$", "$AV$B002.$T$", "VIRSIG.DAT", true}}));
    updater::UpdaterStart start;
    start.programDirectory = dir;
    NoLauncher launcher;
    NoPorts ports;
    updater::UpdateDlg dialog(nullptr, start, launcher, ports);
    EXPECT_EQ(ReadFileBytes(dir + "SCANENG.DLL"), "old engine");
    EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.DAT"), "old data");
    EXPECT_EQ(Temporaries(dir), 0);
}

// An engine package while a program of the suite has the installed engine
// loaded: the engine is replaced (a loaded library can be moved aside), the
// old one waits under a backup name while it is held, a second package is
// not stopped by it, and the first start after the holder let go removes
// it.
TEST(ServicePackageFiles, AHeldEngineIsReplacedAndItsBackupGoesLater) {
    const std::string dir = TempDirectory("fetchupd_held");
    Temporaries(dir, true);
    ASSERT_TRUE(CopyFileA((ExeDirectory() + "SCANENG.DLL").c_str(), (dir + "SCANENG.DLL").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ExeDirectory() + "VIRSIG.DAT").c_str(), (dir + "VIRSIG.DAT").c_str(), FALSE));
    const std::string signedEngine = ReadFileBytes(SignedFixture("scaneng-signed.dll"));
    const std::string package =
        std::string("KP") + char(1) + std::string(7, '\0') + Entry("SCANENG.DLL", "SCANENG.DLL", signedEngine, 0) + "X";
    HMODULE held = LoadLibraryA((dir + "SCANENG.DLL").c_str());
    ASSERT_NE(held, nullptr);
    updater::PackageResult r = UnpackResult(dir, package, TestKeyCheck());
    EXPECT_TRUE(r.installed);
    EXPECT_TRUE(r.heldFile.empty()) << r.heldFile;
    EXPECT_EQ(ReadFileBytes(dir + "SCANENG.DLL"), signedEngine);
    HMODULE second = LoadLibraryA((dir + "SCANENG.DLL").c_str());  // the new engine, held as well
    r = UnpackResult(dir, package, TestKeyCheck());
    EXPECT_TRUE(r.installed);
    FreeLibrary(second);
    FreeLibrary(held);
    av::Win32FileSystem fs;
    EXPECT_TRUE(av::FinishInterruptedPlacing(fs, dir.c_str()));
    EXPECT_EQ(Temporaries(dir), 0);
    EXPECT_EQ(ReadFileBytes(dir + "SCANENG.DLL"), signedEngine);
}

// FETCHUPD's pay-line road over COM1, the machine's own serial port: run by
// tests/modem_road_wine.py, which links COM1 to a pseudo-terminal and plays
// the modem and the server (lrzsz's sz) on its other end; disabled in the
// plain run, which has no modem. The program is started in a directory of
// its own with a pay-line number and COM1 in its AV.INI, Line 900 pressed
// and its windows answered; the engine and data that arrive wait as "._DW"
// files and go in together at the next start of the monitor (its install:
// the publisher check with the build's key, the data tried with the new
// engine). Twice: the second time the installed engine is loaded by
// another program all along, as the monitor's driver holds it.
TEST(ModemRoad, DISABLED_Line900OverComOneThenTheStartInstallsThePair) {
    const std::string bin = ExeDirectory();
    const std::string server = bin + "..\\updater\\app\\modem_road\\";
    const std::string engine = ReadFileBytes(server + "SCANENG.DW_"), data = ReadFileBytes(server + "VIRSIG.DW_");
    ASSERT_GT(engine.size(), 1000u);
    ASSERT_GT(data.size(), 1000u);
    const std::string dir = TempDirectory("fetchupd_modem");
    for (const char* file : {"VIRSIG._DW", "SCANENG._DW", "VIRSIG.DW_", "SCANENG.DW_", "AV.INI"})
        DeleteFileA((dir + file).c_str());
    for (const char* file : {"FETCHUPD.EXE", "ZorCC32.DLL"})
        ASSERT_TRUE(CopyFileA((bin + file).c_str(), (dir + file).c_str(), FALSE)) << file;
    const std::string ini = dir + "AV.INI";
    WritePrivateProfileStringA("Updater", "PayLineNumber", "1-900-555-0199", ini.c_str());
    WritePrivateProfileStringA("Updater", "SupportNumber", "555-0188", ini.c_str());
    WritePrivateProfileStringA("MODEM", "ComPort", "1", ini.c_str());
    WritePrivateProfileStringA("MODEM", "PreDial", "9,", ini.c_str());
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the installed engine loaded elsewhere" : "nothing held");
        // The tree's engine and data installed.
        ASSERT_TRUE(CopyFileA((bin + "SCANENG.DLL").c_str(), (dir + "SCANENG.DLL").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((bin + "VIRSIG.DAT").c_str(), (dir + "VIRSIG.DAT").c_str(), FALSE));
        const std::string oldEngine = ReadFileBytes(dir + "SCANENG.DLL");
        ASSERT_NE(oldEngine, engine);
        HMODULE loaded = held ? LoadLibraryA((dir + "SCANENG.DLL").c_str()) : nullptr;
        EXPECT_EQ(loaded != nullptr, held);

        std::vector<std::string> seen, boxTexts;
        bool completed = false;
        const DWORD code = RunUntil(dir + "FETCHUPD.EXE", dir, [&](DWORD pid) {
            HWND frame = MainWindowOf(pid);
            ASSERT_NE(frame, nullptr);
            // The main dialog, once it is up with its Line 900 button.
            HWND client = nullptr;
            for (int i = 0; i < 300; ++i) {
                client = GetWindow(frame, GW_CHILD);
                if (client && GetDlgItem(client, IDC_LINE900) && IsWindowVisible(client)) break;
                Sleep(20);
            }
            ASSERT_NE(client, nullptr);
            PostMessageA(client, WM_COMMAND, MAKEWPARAM(IDC_LINE900, BN_CLICKED), 0);
            // The road's windows as they come, for up to three minutes.
            for (int i = 0; i < 1800 && !completed; ++i) {
                Sleep(100);
                for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
                    DWORD owner = 0;
                    GetWindowThreadProcessId(w, &owner);
                    if (owner != pid || !IsWindowVisible(w)) continue;
                    char caption[128] = {};
                    GetWindowTextA(w, caption, sizeof caption);
                    const std::string c = caption;
                    if (c == "Update via Line 900") {
                        seen.push_back(c);
                        PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_LINE900_CONTINUE, BN_CLICKED), 0);
                    } else if (c == "Download Completed Successfully") {
                        seen.push_back(c);
                        completed = true;
                        PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_BOOT_EXIT, BN_CLICKED), 0);
                    } else if (c == "Update zOrV Anti-Virus") {
                        char text[1024] = {};
                        GetDlgItemTextA(w, 0xFFFF, text, sizeof text);
                        boxTexts.push_back(text);
                        PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                    } else {
                        continue;
                    }
                    Sleep(300);  // the window takes the answer before it is looked at again
                    break;
                }
            }
            Sleep(500);
            if (IsWindow(frame)) PostMessageA(frame, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(completed);
        EXPECT_TRUE(boxTexts.empty()) << (boxTexts.empty() ? "" : boxTexts[0]);
        // Checked and kept for the next start.
        EXPECT_TRUE(ReadFileBytes(dir + "SCANENG._DW") == engine);
        EXPECT_TRUE(ReadFileBytes(dir + "VIRSIG._DW") == data);
        EXPECT_TRUE(ReadFileBytes(dir + "SCANENG.DLL") == oldEngine);
        EXPECT_EQ(ReadFileBytes(dir + "SCANENG.DW_"), "(missing)");
        EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.DW_"), "(missing)");
        EXPECT_NE(Profile(ini, "LINE900", "Number"), "(none)");

        // The monitor's next start.
        av::DownloadedProgramVerifier verifier;
        const av::DownloadReport r = av::InstallDownloadedFiles(verifier, dir.c_str(), av::DownloadSet::kMonitor);
        EXPECT_EQ(r.installed, 2);
        EXPECT_FALSE(r.updateWaits);
        EXPECT_FALSE(r.engineRefused);
        EXPECT_FALSE(r.dataRefused);
        EXPECT_EQ(r.previousHeld, held);
        EXPECT_TRUE(ReadFileBytes(dir + "SCANENG.DLL") == engine);
        EXPECT_TRUE(ReadFileBytes(dir + "VIRSIG.DAT") == data);
        EXPECT_EQ(ReadFileBytes(dir + "SCANENG._DW"), "(missing)");
        EXPECT_EQ(ReadFileBytes(dir + "VIRSIG._DW"), "(missing)");
        if (loaded) FreeLibrary(loaded);
        av::Win32FileSystem fs;
        EXPECT_TRUE(av::FinishInterruptedPlacing(fs, dir.c_str()));
        EXPECT_EQ(Temporaries(dir), 0);
    }
}

}  // namespace
