// FETCHUPD as a user at the screen meets it (Wine's X11 driver on a screen
// of its own, tools/wine-x11-run): real clicks and keys, what is shown and
// what has the focus.
//
// The application object runs on a thread of its own, as the program's one
// thread would, with the pay line's modem and update server played on the
// far end of an in-memory line; this thread is the user: it clicks, types,
// looks and takes screenshots.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "memory_line.h"
#include "resource.h"
#include "resource_strings.h"
#include "update_app.h"
#include "update_dlg.h"
#include "updater_test_files.h"
#include "updater_text.h"
#include "win32_io.h"
#include "x11_desktop.h"
#include "zmodem_sender.h"

namespace {

using namespace updater_test;
using namespace x11_desktop;

constexpr const char* kFrameClass = "zOrVUpdatesClassName";
constexpr const char* kTitle = "zOrV AntiVirus Update";
constexpr const char* kNotice = "Update via Line 900";
constexpr const char* kQuestion = "Watchkeep - Terminate Download";
constexpr const char* kRestart = "Download Completed Successfully";
constexpr const char* kErrorCaption = "Update zOrV Anti-Virus";
constexpr const char* kServiceOffer = "Update via Compuserve";
constexpr const char* kWaitingStatus = "Waiting for another program of the suite to finish installing...";
constexpr int kMessageBoxText = 0xFFFF;
// How long a window that must not come is given to come anyway.
constexpr DWORD kNothingComesMs = 1500;

// A program directory of the test's own, with the installed engine and
// data the downloads are tried against.
std::string ProgramDirectory(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + name + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    for (const char* f : {"VIRSIG._DW", "SCANENG._DW", "VIRSIG.DW_", "SCANENG.DW_", "AV.INI"})
        DeleteFileA((dir + f).c_str());
    for (const char* f : {"SCANENG.DLL", "VIRSIG.DAT"})
        CopyFileA((ExeDirectory() + f).c_str(), (dir + f).c_str(), FALSE);
    WritePrivateProfileStringA("Updater", "PayLineNumber", "1-900-555-0199", (dir + "AV.INI").c_str());
    WritePrivateProfileStringA("Updater", "SupportNumber", "555-0177", (dir + "AV.INI").c_str());
    WritePrivateProfileStringA("MODEM", "ComPort", "2", (dir + "AV.INI").c_str());
    return dir;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Random(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

// The modem and, once dialled, the update server: "OK" to every command, the
// login prompt after each dial, then the session its call is given.
class PayLineServer {
public:
    enum class Session {
        kCancel,        // five CANs: the transfer fails and the road redials
        kHoldThenSend,  // nothing until Send(), then the files
        kSend,          // the files at once
    };
    struct Call {
        Session session;
        std::vector<commlib::OutgoingFile> files;
    };

    PayLineServer(commlib::ByteChannel& end, std::vector<Call> calls)
        : end_(end), calls_(std::move(calls)), thread_([this] { Serve(); }) {}
    ~PayLineServer() { Stop(); }

    // Lets a held session send its files.
    void Send() { send_ = true; }
    // Ends the server (the line must be closed first, or it waits for it).
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Dials() const { return dials_; }

private:
    // Up to the next carriage return; false when the line went.
    bool ReadCommand(std::string& command) {
        command.clear();
        uint8_t b = 0;
        for (;;) {
            const int n = end_.Read(&b, 1, 100);
            if (n < 0 || stop_) return false;
            if (n == 0) continue;
            if (b == '\r') return true;
            command += char(b);
        }
    }
    void Write(const char* text) { end_.Write(reinterpret_cast<const uint8_t*>(text), int(std::strlen(text))); }

    void Serve() {
        std::string command;
        while (ReadCommand(command)) {
            if (command.find("ATDT") == std::string::npos) {
                Write("\r\nOK\r\n");
                continue;
            }
            const int call = dials_++;
            Write("CONNECT 19200\r\nlogin: ");
            if (!ReadCommand(command)) return;  // the login name
            if (call >= int(calls_.size())) continue;
            const Call& c = calls_[size_t(call)];
            if (c.session == Session::kCancel) {
                const uint8_t cancel[8] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
                end_.Write(cancel, sizeof cancel);
                continue;
            }
            if (c.session == Session::kHoldThenSend) {
                while (!send_ && !stop_) Sleep(50);
                if (stop_) return;
            }
            commlib::SendFiles(end_, commlib::SystemClock(), c.files, commlib::SendOptions());
        }
    }

    commlib::ByteChannel& end_;
    std::vector<Call> calls_;
    std::atomic<bool> send_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> dials_{0};
    std::thread thread_;
};

class ForwardingLine : public commlib::ByteChannel {
public:
    explicit ForwardingLine(commlib::ByteChannel& inner) : inner_(inner) {}
    int Read(uint8_t* buffer, int size, int timeoutMs) override { return inner_.Read(buffer, size, timeoutMs); }
    bool Write(const uint8_t* data, int size) override { return inner_.Write(data, size); }

private:
    commlib::ByteChannel& inner_;
};

// COM2 opens onto the line; every opening is counted.
class LinePorts : public updater::PortOpener {
public:
    explicit LinePorts(commlib::ByteChannel& line) : line_(line) {}
    bool ModemReady(int port) override { return port == 1; }
    int Open(int, std::unique_ptr<commlib::ByteChannel>& out) override {
        ++opened;
        out = std::make_unique<ForwardingLine>(line_);
        return 0;
    }
    std::atomic<int> opened{0};

private:
    commlib::ByteChannel& line_;
};

class NoLauncher : public updater::UrlLauncher {
public:
    bool Launch(const char*, bool) override { return false; }
};

// FETCHUPD's application object on a thread of its own, the user's restart
// answered without restarting anything.
class Fetchupd {
public:
    Fetchupd(const std::string& directory, updater::PortOpener& ports, DWORD installWaitMs = av::kInstallWaitMs) {
        thread_ = std::thread([this, directory, &ports, installWaitMs] {
            threadId_ = GetCurrentThreadId();
            updater::UpdaterStart start;
            start.programDirectory = directory;
            start.installWaitMs = installWaitMs;
            start.restart = [this] {
                ++restarts;
                return true;
            };
            NoLauncher launcher;
            updater::UpdateApp app(start, launcher, ports);
            app.Run();
            ended_ = true;
        });
        frame_ = WaitForShownWindow(kFrameClass, kTitle);
        if (frame_) dialog_ = GetParent(GetDlgItemAnywhere(IDC_LINE900));
    }
    ~Fetchupd() {
        if (!ended_ && frame_) PostMessageA(frame_, WM_CLOSE, 0, 0);
        if (!WaitUntil([&] { return ended_.load(); }, 20000)) {
            // A road still running (a failed test): the loops end on WM_QUIT.
            PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
            if (!WaitUntil([&] { return ended_.load(); }, 90000)) {
                thread_.detach();
                return;
            }
        }
        thread_.join();
    }

    HWND Frame() const { return frame_; }
    HWND Dialog() const { return dialog_; }
    HWND Button(int id) const { return GetDlgItem(dialog_, id); }
    bool Ended() const { return ended_; }
    // The control that has the keyboard focus in the program's thread.
    HWND Focus() const {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(threadId_, &info) ? info.hwndFocus : nullptr;
    }

    std::atomic<int> restarts{0};

private:
    HWND GetDlgItemAnywhere(int id) const {
        for (HWND child = GetWindow(frame_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (HWND item = GetDlgItem(child, id)) return item;
        return nullptr;
    }

    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> ended_{false};
    HWND frame_ = nullptr;
    HWND dialog_ = nullptr;
};

struct FindProgress {
    HWND found = nullptr;
};

BOOL CALLBACK MatchProgress(HWND window, LPARAM parameter) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId() && IsShown(window) && GetDlgItem(window, IDC_PROGRESS_STATUS) &&
        GetDlgItem(window, IDC_CANCEL)) {
        reinterpret_cast<FindProgress*>(parameter)->found = window;
        return FALSE;
    }
    return TRUE;
}

// The progress window of a road, while it is shown.
HWND ProgressWindow() {
    FindProgress f;
    EnumWindows(MatchProgress, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

bool StatusBegins(const char* text) {
    HWND progress = ProgressWindow();
    return progress && ItemText(progress, IDC_PROGRESS_STATUS).rfind(text, 0) == 0;
}

// The control's text is whole on the screen: laid out in the control's own
// font and width, as a static control breaks it, it needs no more room than
// the control has (no line cut off below, no word wider than the control),
// and the control lies inside its window's client area.
testing::AssertionResult TextFits(HWND control) {
    if (!control) return testing::AssertionFailure() << "no control";
    char text[1024] = {};
    GetWindowTextA(control, text, sizeof text);
    RECT room;
    GetClientRect(control, &room);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT need = {0, 0, room.right, 0};
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT placed, window;
    GetWindowRect(control, &placed);
    HWND parent = GetParent(control);
    GetClientRect(parent, &window);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&placed), 2);
    const bool inside = placed.left >= 0 && placed.top >= 0 && placed.right <= window.right &&
                        placed.bottom <= window.bottom;
    if (text[0] && need.right <= room.right && need.bottom <= room.bottom && inside)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" needs " << need.right << "x" << need.bottom
                                       << " pixels, its control has " << room.right << "x" << room.bottom
                                       << (inside ? "" : ", and the control reaches outside its window");
}

// Class and control id of a window, for failure messages.
std::string Describe(HWND window) {
    if (!window) return "(none)";
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return std::string(name) + " #" + std::to_string(GetDlgCtrlID(window));
}

// Clicks "Line 900" and "Continue" in the notice, as a user does.
bool StartPayLine(Fetchupd& app) {
    if (!ClickWindow(app.Button(IDC_LINE900))) return false;
    HWND notice = WaitForShownWindow(nullptr, kNotice);
    if (!notice || !WaitUntil([&] { return IsShownAndFocused(notice); })) return false;
    return ClickWindow(GetDlgItem(notice, IDC_LINE900_CONTINUE)) &&
           WaitUntil([&] { return !IsWindow(notice) && ProgressWindow() != nullptr; });
}

// While the road waits to redial, the main window takes no second road: its
// buttons are disabled, a click on Line 900 starts nothing, neither does the
// command itself, and Escape in the main window does not close it. The wait
// shows its whole text. Once charged, Cancel asks, and "Terminate Download"
// ends the road there: no redial, no restart offer.
TEST(PayLineX11, OneRoadAtATime) {
    ASSERT_TRUE(OnXScreen());
    const std::string dir = ProgramDirectory("fetchupd_x11_one");
    commlib_test::MemoryLine line;
    PayLineServer server(line.EndB(), {{PayLineServer::Session::kCancel, {}}});
    LinePorts ports(line.EndA());
    {
        Fetchupd app(dir, ports);
        ASSERT_NE(app.Frame(), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(app.Frame()); }));
        ASSERT_TRUE(StartPayLine(app));
        ASSERT_TRUE(WaitUntil([] { return StatusBegins("An error occured while downloading"); }))
            << ItemText(ProgressWindow(), IDC_PROGRESS_STATUS);
        EXPECT_TRUE(Screenshot("fetchupd_redial_wait"));

        for (int id : {IDC_LINE900, IDC_COMPUSERVE, IDC_INTERNET, IDC_SUBSCRIPTION, IDC_MODEM_SETUP})
            EXPECT_FALSE(IsWindowEnabled(app.Button(id))) << id;
        // A click on Line 900 and the command itself: no second notice.
        ClickWindow(app.Button(IDC_LINE900));
        PostMessageA(app.Dialog(), WM_COMMAND, MAKEWPARAM(IDC_LINE900, BN_CLICKED), LPARAM(app.Button(IDC_LINE900)));
        EXPECT_EQ(WaitForShownWindow(nullptr, kNotice, kNothingComesMs), nullptr) << "a second road began";
        EXPECT_EQ(ports.opened, 1);
        // Escape in the main window and the frame's close: refused while the
        // road runs. The user
        // clicks the main window where the progress window leaves it free.
        POINT free = {8, 8};
        ClientToScreen(app.Frame(), &free);
        ClickAt(free);
        PressKeysOver(app.Frame(), "Escape");
        // And the close box's request (no window manager draws one here).
        PostMessageA(app.Frame(), WM_CLOSE, 0, 0);
        WaitUntil([] { return false; }, kNothingComesMs);
        EXPECT_TRUE(IsShown(app.Frame()));
        EXPECT_TRUE(IsWindow(app.Dialog()) && IsWindowVisible(app.Dialog()));
        EXPECT_FALSE(app.Ended());

        // The paid call can be stopped from the window: the question comes
        // above the progress window with the focus; Terminate ends the road.
        HWND progress = ProgressWindow();
        ASSERT_NE(progress, nullptr);
        ASSERT_TRUE(ClickWindow(GetDlgItem(progress, IDC_CANCEL)));
        HWND question = WaitForShownWindow(nullptr, kQuestion);
        ASSERT_NE(question, nullptr) << "the terminate question is not shown";
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(question); }));
        const int dials = server.Dials();
        ASSERT_TRUE(ClickWindow(GetDlgItem(question, IDC_TERM_TERMINATE)));
        EXPECT_TRUE(WaitUntil([] { return ProgressWindow() == nullptr; }));
        EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(app.Button(IDC_LINE900)) != FALSE; }));
        WaitUntil([] { return false; }, kNothingComesMs);
        EXPECT_EQ(server.Dials(), dials);  // no redial after Terminate
        EXPECT_EQ(FindShownWindow(nullptr, kRestart), nullptr);
        EXPECT_EQ(app.restarts, 0);
    }
    line.Close();
    server.Stop();
}

// Once the call is charged, Cancel (a click) and Escape (a key) show the
// question, in front and focused. Enter takes its default, "Continue
// Download": the transfer goes on and brings the update, and the restart is
// offered (the data alone came: no release line).
TEST(PayLineX11, CancelOnceChargedAsksAndContinueGoesOn) {
    ASSERT_TRUE(OnXScreen());
    const std::string dir = ProgramDirectory("fetchupd_x11_ask");
    const std::string data = ReadFileBytes(ExeDirectory() + "VIRSIG.DAT");
    ASSERT_GT(data.size(), 1000u);
    commlib_test::MemoryLine line;
    PayLineServer server(line.EndB(), {{PayLineServer::Session::kHoldThenSend, {{"VIRSIG.DW_", Bytes(data), 0}}}});
    LinePorts ports(line.EndA());
    {
        Fetchupd app(dir, ports);
        ASSERT_NE(app.Frame(), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(app.Frame()); }));
        ASSERT_TRUE(StartPayLine(app));
        ASSERT_TRUE(WaitUntil([] { return StatusBegins("Downloading..."); }));
        HWND progress = ProgressWindow();
        ASSERT_NE(progress, nullptr);

        ASSERT_TRUE(ClickWindow(GetDlgItem(progress, IDC_CANCEL)));
        HWND question = WaitForShownWindow(nullptr, kQuestion);
        ASSERT_NE(question, nullptr) << "the terminate question is not shown";
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(question); }));
        EXPECT_TRUE(WaitUntil([&] { return app.Focus() == GetDlgItem(question, IDC_TERM_CONTINUE); }));
        EXPECT_NE(ItemText(question, IDC_TERM_TEXT).find("zOrV Support at 555-0177."), std::string::npos)
            << ItemText(question, IDC_TERM_TEXT);
        EXPECT_TRUE(Screenshot("fetchupd_terminate_question"));
        ASSERT_TRUE(PressKeysOver(question, "Return"));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(question) || !IsWindowVisible(question); }));

        // Escape in the progress window asks the same question.
        ClickWindow(GetDlgItem(progress, IDC_PROGRESS_TIME));
        ASSERT_TRUE(PressKeysOver(progress, "Escape"));
        question = WaitForShownWindow(nullptr, kQuestion);
        ASSERT_NE(question, nullptr) << "Escape showed no question";
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(question); }));
        ASSERT_TRUE(ClickWindow(GetDlgItem(question, IDC_TERM_CONTINUE)));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(question) || !IsWindowVisible(question); }));
        EXPECT_TRUE(StatusBegins("Downloading..."));

        // The server sends now: the download completes.
        server.Send();
        HWND restart = WaitForShownWindow(nullptr, kRestart);
        ASSERT_NE(restart, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(restart); }));
        EXPECT_EQ(ItemText(restart, IDC_BOOT_RELEASE_TEXT), "The download of the update is complete.");
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(restart, IDC_BOOT_RELEASE)));
        EXPECT_TRUE(Screenshot("fetchupd_restart_without_release"));
        ASSERT_TRUE(ClickWindow(GetDlgItem(restart, IDC_BOOT_EXIT)));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(restart); }));
        EXPECT_EQ(ReadFileBytes(dir + "VIRSIG._DW"), data);
        EXPECT_EQ(server.Dials(), 1);
        EXPECT_EQ(app.restarts, 0);
    }
    line.Close();
    server.Stop();
}

// A session that delivers an unsigned engine and random data: the updater
// says the download was damaged and nothing installed; it never claims
// success or offers a restart, and neither file waits for the next start.
TEST(PayLineX11, DamagedDownloadIsNoSuccess) {
    ASSERT_TRUE(OnXScreen());
    const std::string dir = ProgramDirectory("fetchupd_x11_damaged");
    const std::string installed = ReadFileBytes(dir + "VIRSIG.DAT");
    commlib_test::MemoryLine line;
    std::vector<uint8_t> engine = Random(30000, 7);
    engine[0] = 'M';
    engine[1] = 'Z';
    PayLineServer server(line.EndB(), {{PayLineServer::Session::kSend,
                                        {{"SCANENG.DW_", engine, 0}, {"VIRSIG.DW_", Random(20000, 11), 0}}}});
    LinePorts ports(line.EndA());
    {
        Fetchupd app(dir, ports);
        ASSERT_NE(app.Frame(), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(app.Frame()); }));
        ASSERT_TRUE(StartPayLine(app));
        HWND box = nullptr;
        bool restartShown = false;
        WaitUntil([&] {
            restartShown = restartShown || FindShownWindow(nullptr, kRestart) != nullptr;
            box = FindShownWindow(nullptr, kErrorCaption);
            return box != nullptr || restartShown;
        });
        EXPECT_FALSE(restartShown) << "success was claimed";
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(box); }));
        const std::string text = ItemText(box, kMessageBoxText);
        EXPECT_EQ(text.find("The update received is damaged"), 0u) << text;
        EXPECT_NE(text.find("Nothing was installed."), std::string::npos) << text;
        EXPECT_TRUE(Screenshot("fetchupd_damaged_download"));
        ASSERT_TRUE(PressKeysOver(box, "Return"));
        EXPECT_TRUE(WaitUntil([&] {
            restartShown = restartShown || FindShownWindow(nullptr, kRestart) != nullptr;
            return ProgressWindow() == nullptr && IsWindowEnabled(app.Button(IDC_LINE900));
        }));
        WaitUntil([&] { return (restartShown = restartShown || FindShownWindow(nullptr, kRestart) != nullptr); },
                  kNothingComesMs);
        EXPECT_FALSE(restartShown) << "success was claimed";
        EXPECT_EQ(app.restarts, 0);
        for (const char* name : {"SCANENG._DW", "VIRSIG._DW", "SCANENG.DW_", "VIRSIG.DW_"})
            EXPECT_EQ(ReadFileBytes(dir + name), "(missing)") << name;
        EXPECT_EQ(ReadFileBytes(dir + "VIRSIG.DAT"), installed);
        EXPECT_EQ(server.Dials(), 1);
    }
    line.Close();
    server.Stop();
}

// While another program of the suite installs files, the session's files
// cannot be checked: they are kept for the next start's check and the box
// says so; no success is claimed.
TEST(PayLineX11, FilesKeptWhileAnotherProgramInstalls) {
    ASSERT_TRUE(OnXScreen());
    const std::string dir = ProgramDirectory("fetchupd_x11_kept");
    DeleteFileA((dir + "VIRSIG._DW").c_str());
    const std::vector<uint8_t> data = Random(20000, 13);
    commlib_test::MemoryLine line;
    PayLineServer server(line.EndB(), {{PayLineServer::Session::kSend, {{"VIRSIG.DW_", data, 0}}}});
    LinePorts ports(line.EndA());
    {
        InstallElsewhere other;
        Fetchupd app(dir, ports, 1500);
        ASSERT_NE(app.Frame(), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(app.Frame()); }));
        ASSERT_TRUE(StartPayLine(app));
        HWND box = nullptr;
        WaitUntil([&] { return (box = FindShownWindow(nullptr, kErrorCaption)) != nullptr; });
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(box); }));
        const std::string text = ItemText(box, kMessageBoxText);
        EXPECT_NE(text.find("It was kept, and it will be checked and installed the next time guardmon or scandesk "
                            "starts."),
                  std::string::npos)
            << text;
        EXPECT_TRUE(Screenshot("fetchupd_download_kept"));
        ASSERT_TRUE(PressKeysOver(box, "Return"));
        EXPECT_TRUE(WaitUntil([&] { return ProgressWindow() == nullptr && IsWindowEnabled(app.Button(IDC_LINE900)); }));
        EXPECT_EQ(FindShownWindow(nullptr, kRestart), nullptr);
        EXPECT_EQ(app.restarts, 0);
        EXPECT_EQ(ReadFileBytes(dir + "VIRSIG._DW"), std::string(data.begin(), data.end()));
    }
    DeleteFileA((dir + "VIRSIG._DW").c_str());
    line.Close();
    server.Stop();
}

// The online service's client as the service road finds it: the settings
// files naming its download directory, the package there, and the current
// directory where the client stand-in is started from.
class ServiceClient {
public:
    explicit ServiceClient(const std::string& package) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        const std::string client = std::string(temp) + "fetchupd_x11_cserve";
        const std::string downloads = std::string(temp) + "fetchupd_x11_downloads\\";
        CreateDirectoryA(client.c_str(), nullptr);
        CreateDirectoryA((client + "\\WINCIM").c_str(), nullptr);
        CreateDirectoryA(downloads.c_str(), nullptr);
        WritePrivateProfileStringA("General", "Cserve", client.c_str(), "CSERVE.INI");
        WritePrivateProfileStringA("General Preferences", "Download-Directory", downloads.c_str(),
                                   (client + "\\WINCIM\\WINCIM.INI").c_str());
        WriteFileBytes(downloads + "AVCSRV.DNL", package);
        GetCurrentDirectoryA(MAX_PATH, previous_);
        SetCurrentDirectoryA(CLIENT_STANDIN_DIR);
    }
    ~ServiceClient() {
        SetCurrentDirectoryA(previous_);
        WritePrivateProfileStringA("General", nullptr, nullptr, "CSERVE.INI");
    }

private:
    char previous_[MAX_PATH] = {};
};

// The online-service road's own two refusals, as the user sees them. While
// another program of the suite installs files, the progress window says
// that it waits; when the wait ends without its turn, a box in front says to
// install again in a minute, and the package is offered again. A file of the
// package that a running program holds: the box names it. Cancel in the
// progress window ends a wait and the road at once. Every text whole in its
// control; nothing installed, no restart offered.
TEST(ServiceRoadX11, WaitsForAnotherInstallAndNamesAHeldFile) {
    ASSERT_TRUE(OnXScreen());
    const std::string dir = ProgramDirectory("fetchupd_x11_service");
    Temporaries(dir, true);
    WriteFileBytes(dir + "NOTES.TXT", "old notes");
    ServiceClient client(std::string("KP") + char(1) + std::string(7, '\0') +
                         Entry("NOTES.TXT", "NOTES.TXT", "new notes", 0) + "X");
    const HINSTANCE module = GetModuleHandleA(nullptr);
    commlib_test::MemoryLine line;
    LinePorts ports(line.EndA());
    // Long enough to look at the waiting window and click in it.
    Fetchupd app(dir, ports, 4000);
    ASSERT_NE(app.Frame(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(app.Frame()); }));
    // The user confirms the downloaded package in the offer.
    auto confirm = [&](int button) {
        HWND offer = WaitForShownWindow(nullptr, kServiceOffer);
        if (!offer || !WaitUntil([&] { return IsShownAndFocused(offer); })) return false;
        return ClickWindow(GetDlgItem(offer, button)) && WaitUntil([&] { return !IsWindow(offer); });
    };
    // The progress window while it waits, its status line whole.
    auto waiting = [&](const char* screenshot) {
        HWND progress = nullptr;
        EXPECT_TRUE(WaitUntil([&] { return StatusBegins("Waiting") && (progress = ProgressWindow()) != nullptr; }));
        EXPECT_EQ(ItemText(progress, IDC_PROGRESS_STATUS), kWaitingStatus);
        EXPECT_TRUE(TextFits(GetDlgItem(progress, IDC_PROGRESS_STATUS)));
        if (screenshot) {
            EXPECT_TRUE(Screenshot(screenshot));
        }
        return progress;
    };
    // The box in front with the text; Enter closes it.
    auto box = [&](const std::string& text, const char* screenshot) {
        HWND shown = WaitForShownWindow(nullptr, kErrorCaption);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(shown); }));
        EXPECT_EQ(ItemText(shown, kMessageBoxText), text);
        EXPECT_TRUE(TextFits(GetDlgItem(shown, kMessageBoxText)));
        EXPECT_TRUE(TextFits(GetDlgItem(shown, IDOK)));
        EXPECT_TRUE(Screenshot(screenshot));
        ASSERT_TRUE(PressKeysOver(shown, "Return"));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(shown); }));
    };
    ASSERT_TRUE(ClickWindow(app.Button(IDC_COMPUSERVE)));
    {
        InstallElsewhere other;
        ASSERT_TRUE(confirm(IDC_SERVICE_DONE));
        waiting("fetchupd_package_waiting");
        box(av::LoadResourceString(module, IDS_PACKAGE_INSTALL_BUSY), "fetchupd_package_install_busy");
    }
    HANDLE held = CreateFileA((dir + "NOTES.TXT").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(confirm(IDC_SERVICE_DONE));
    box(updater::FillText(av::LoadResourceString(module, IDS_PACKAGE_FILE_HELD), "NOTES.TXT"),
        "fetchupd_package_file_held");
    CloseHandle(held);
    {
        InstallElsewhere other;
        ASSERT_TRUE(confirm(IDC_SERVICE_DONE));
        HWND progress = waiting(nullptr);
        ASSERT_NE(progress, nullptr);
        ASSERT_TRUE(ClickWindow(GetDlgItem(progress, IDC_CANCEL)));
        HWND shown = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            shown = FindShownWindow(nullptr, kErrorCaption);
            return shown || (!IsWindow(progress) && IsWindowEnabled(app.Button(IDC_COMPUSERVE)));
        }));
        EXPECT_EQ(shown, nullptr) << "Cancel did not end the wait: " << ItemText(shown, kMessageBoxText);
        EXPECT_EQ(FindShownWindow(nullptr, kServiceOffer), nullptr);
        EXPECT_TRUE(Screenshot("fetchupd_package_cancelled"));
    }
    EXPECT_EQ(FindShownWindow(nullptr, kRestart), nullptr);
    EXPECT_EQ(app.restarts, 0);
    EXPECT_EQ(ReadFileBytes(dir + "NOTES.TXT"), "old notes");
    EXPECT_EQ(Temporaries(dir), 0);
}

// The main window's keys. Enter presses the focused button: Line 900 (the
// first button has the focus at start, which does not make it the dialog's
// default) and, after the user's own click on Modem Setup and its dialog
// left with Escape, Modem Setup again; the dialog never closes inside its
// frame. With no road running, Escape closes the program as the close box
// does.
TEST(MainWindowX11, EnterPressesTheFocusedButtonEscapeCloses) {
    ASSERT_TRUE(OnXScreen());
    const std::string dir = ProgramDirectory("fetchupd_x11_keys");
    commlib_test::MemoryLine line;
    LinePorts ports(line.EndA());
    Fetchupd app(dir, ports);
    ASSERT_NE(app.Frame(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(app.Frame()); }));
    EXPECT_TRUE(WaitUntil([&] { return app.Focus() == app.Button(IDC_LINE900); })) << Describe(app.Focus());
    EXPECT_TRUE(Screenshot("fetchupd_main_window"));
    // Placed centred across and 20 pixels above the middle of the screen.
    RECT placed;
    GetWindowRect(app.Frame(), &placed);
    EXPECT_NEAR((placed.left + placed.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((placed.top + placed.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - 20, 1);

    ASSERT_TRUE(PressKeysOver(app.Frame(), "Return"));
    HWND notice = WaitForShownWindow(nullptr, kNotice);
    ASSERT_NE(notice, nullptr) << "Enter did not press Line 900; the focus: " << Describe(app.Focus());
    EXPECT_TRUE(IsWindow(app.Dialog()) && IsWindowVisible(app.Dialog()));
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(notice); }));
    ASSERT_TRUE(ClickWindow(GetDlgItem(notice, IDC_LINE900_CANCEL)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(notice) && IsShownAndFocused(app.Frame()); }));
    EXPECT_EQ(ports.opened, 0);

    // The user opens Modem Setup with the mouse and leaves it with Escape:
    // the focus comes back to the button, and Enter presses it.
    ASSERT_TRUE(ClickWindow(app.Button(IDC_MODEM_SETUP)));
    HWND setup = WaitForShownWindow(nullptr, "Modem Setup");
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(PressKeysOver(setup, "Escape"));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(setup) && IsShownAndFocused(app.Frame()); }));
    EXPECT_TRUE(WaitUntil([&] { return app.Focus() == app.Button(IDC_MODEM_SETUP); })) << Describe(app.Focus());
    ASSERT_TRUE(PressKeysOver(app.Frame(), "Return"));
    setup = WaitForShownWindow(nullptr, "Modem Setup");
    ASSERT_NE(setup, nullptr) << "Enter did not press the focused button";
    ASSERT_TRUE(ClickWindow(GetDlgItem(setup, IDC_CANCEL)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(setup) && IsShownAndFocused(app.Frame()); }));
    EXPECT_TRUE(IsWindow(app.Dialog()) && IsWindowVisible(app.Dialog()));

    // Escape closes the program, not the dialog inside the frame.
    ASSERT_TRUE(PressKeysOver(app.Frame(), "Escape"));
    EXPECT_TRUE(WaitUntil([&] { return app.Ended(); })) << "Escape did not close the program";
}

}  // namespace
