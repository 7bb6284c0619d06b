// The whole pay-line road against servers on the other side of a modem:
// a script on a pseudo-terminal plays the modem (answers "OK" to AT
// commands), gives a login prompt once dialled, reads the login name and
// hands the line to lrzsz's sz; and, for what sz never does (a file whose
// data differs from the length it announces), our own ZMODEM sender behind
// a scripted modem on an in-memory line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "line900_road.h"
#include "memory_line.h"
#include "pay_line_receive.h"
#include "peer_process.h"
#include "test_fakes.h"
#include "zmodem_sender.h"

namespace {

namespace fs = std::filesystem;

class PosixFiles : public updater_test::FakeFiles {
public:
    bool CanRead(const char* path) override { return fs::exists(path); }
    bool Remove(const char* path) override { return fs::remove(path); }
    bool Replace(const char* from, const char* to) override {
        std::error_code ec;
        fs::rename(from, to, ec);
        return !ec;
    }
};

// Real time, except that the road's own pauses (the two seconds after the
// login, the five before a redial) pass at once.
class SkippingTime : public commlib::Clock, public commlib::Pauser {
public:
    uint64_t NowMs() override { return commlib::SystemClock().NowMs() + skipped_; }
    void Pause(int milliseconds) override { skipped_ += uint64_t(milliseconds); }

private:
    uint64_t skipped_ = 0;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(i * (7 + 6 * seed) + seed);
    return s;
}

// A directory of the test's own, with the server's files and the program
// directory.
struct Tree {
    fs::path root;
    explicit Tree(const char* name) {
        root = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "server");
        fs::create_directories(root / "program");
    }
    ~Tree() { fs::remove_all(root); }
    std::string Program() const { return (root / "program").string() + "/"; }
    void Put(const char* where, const char* name, const std::string& bytes) const {
        std::ofstream(root / where / name, std::ios::binary) << bytes;
    }
};

// The modem and the server on a pseudo-terminal, a script that reads the
// line byte by byte and leaves the terminal's settings alone: OK to every AT
// command until the dial, then the prompt, the login name checked, then sz
// with `files`.
std::vector<std::string> ModemScript(const std::string& files) {
    const std::string script =
        "import os, sys, time\n"
        "def line():\n"
        "    text = b''\n"
        "    while True:\n"
        "        b = os.read(0, 1)\n"
        "        if not b: sys.exit(2)\n"
        "        if b == b'\\r': return text\n"
        "        text += b\n"
        "while True:\n"
        "    command = line()\n"
        "    if b'ATDT' in command: break\n"
        "    if b'AT' in command: os.write(1, b'\\r\\nOK\\r\\n')\n"
        "time.sleep(1)\n"
        "os.write(1, b'CONNECT 19200\\r\\n\\r\\nzOrV update server\\r\\nlogin: ')\n"
        "if line() != b'zorv3': sys.exit(3)\n"
        "os.execv('/usr/bin/sz', ['sz', '-q', '-b'] + sys.argv[1:])\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    size_t at = 0;
    while (at < files.size()) {
        const size_t blank = files.find(' ', at);
        argv.push_back(files.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
        at = blank == std::string::npos ? files.size() : blank + 1;
    }
    return argv;
}

struct RoadRun {
    updater_test::FakeView view;
    updater_test::FakeIni ini;
    PosixFiles files;
    SkippingTime time;
    updater::RoadState state;
    updater::PayLineSetup setup;
    updater::DownloadVerdict verdict = updater::DownloadVerdict::kAccepted;
    std::vector<std::vector<std::string>> checked;
    bool result = false;

    void Run(commlib::ByteChannel& line, const std::string& programDirectory) {
        setup.payLineNumber = "1-900-555-0199";
        setup.redialNumber = "1-900-555-0100";
        setup.supportNumber = "555-0123";
        setup.loginName = "zorv3\r";
        setup.programDirectory = programDirectory;
        updater::Line900Road road(state, view, line, time, time, ini, files, setup,
                                  updater::MakePayLineReceive(line, time, programDirectory),
                                  [this](const std::vector<std::string>& arrived) {
                                      checked.push_back(arrived);
                                      return verdict;
                                  });
        result = road.Run();
    }
    int Redials() const {
        int n = 0;
        for (const std::string& s : view.statuses) n += s == "Dialing again...";
        return n;
    }
};

bool HaveSz() { return commlib_test::HavePeer("/usr/bin/sz") && commlib_test::HavePeer("/usr/bin/python3"); }

// The road against the modem script on a pseudo-terminal, sz sending
// `files` from the tree's server directory; sz's exit status.
int RunAgainstSz(const Tree& tree, const std::string& files, RoadRun& run) {
    commlib_test::PeerProcess server(ModemScript(files), (tree.root / "server").string(), std::string(),
                                     commlib_test::PeerProcess::Link::kTerminal);
    if (!server.Started()) return -2;
    run.Run(server, tree.Program());
    return server.Finish(5000);
}

TEST(PayLinePeer, RoadReceivesFromSzBehindAModem) {
    if (!HaveSz()) GTEST_SKIP() << "no sz or python3";
    Tree tree("payline_peer");
    const std::string sig = Pattern(30000, 0), eng = Pattern(90000, 1);
    tree.Put("server", "virsig.dw_", sig);
    tree.Put("server", "SCANENG.DW_", eng);
    tree.Put("server", "EVIL.EXE", "MZ");
    tree.Put("program", "VIRSIG._DW", "older");

    RoadRun run;
    EXPECT_EQ(RunAgainstSz(tree, "virsig.dw_ EVIL.EXE SCANENG.DW_", run), 0);
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(run.view.boxes.empty());

    EXPECT_EQ(ReadAll(tree.root / "program" / "VIRSIG._DW"), sig);
    EXPECT_EQ(ReadAll(tree.root / "program" / "SCANENG._DW"), eng);
    EXPECT_FALSE(fs::exists(tree.root / "program" / "EVIL.EXE"));
    EXPECT_FALSE(fs::exists(tree.root / "program" / "VIRSIG.DW_"));
    EXPECT_EQ(run.view.items[updater::kItemFile].substr(0, 11), "SCANENG.DW_");
}

// sz sends an engine and data that fail their check (an unsigned engine,
// data that does not load): both arrived whole, neither is put in place or
// left behind, the road says so and does not redial.
TEST(PayLinePeer, SessionThatFailsItsCheckInstallsNothing) {
    if (!HaveSz()) GTEST_SKIP() << "no sz or python3";
    Tree tree("payline_refused");
    tree.Put("server", "VIRSIG.DW_", Pattern(20000, 4));
    tree.Put("server", "SCANENG.DW_", Pattern(40000, 5));
    tree.Put("program", "VIRSIG._DW", "older");

    RoadRun run;
    run.verdict = updater::DownloadVerdict::kRefused;
    EXPECT_EQ(RunAgainstSz(tree, "VIRSIG.DW_ SCANENG.DW_", run), 0);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.checked, (std::vector<std::vector<std::string>>{{"SCANENG.DW_", "VIRSIG.DW_"}}));
    ASSERT_EQ(run.view.boxes.size(), 1u);
    EXPECT_EQ(run.view.boxes[0].find("The update received is damaged"), 0u) << run.view.boxes[0];
    EXPECT_EQ(run.Redials(), 0);
    EXPECT_EQ(ReadAll(tree.root / "program" / "VIRSIG._DW"), "older");
    for (const char* name : {"SCANENG._DW", "VIRSIG.DW_", "SCANENG.DW_"})
        EXPECT_FALSE(fs::exists(tree.root / "program" / name)) << name;
}

// sz ends its session cleanly having sent only files the road refuses: no
// update arrived, which the road says, without claiming success and without
// a redial on the paid line.
TEST(PayLinePeer, SessionWithoutOurFilesIsNoUpdate) {
    if (!HaveSz()) GTEST_SKIP() << "no sz or python3";
    Tree tree("payline_none");
    tree.Put("server", "EVIL.EXE", "MZ");
    tree.Put("server", "README.TXT", "hello");
    tree.Put("program", "VIRSIG._DW", "older");

    RoadRun run;
    EXPECT_EQ(RunAgainstSz(tree, "EVIL.EXE README.TXT", run), 0);
    EXPECT_FALSE(run.result);
    ASSERT_EQ(run.view.boxes.size(), 1u);
    EXPECT_EQ(run.view.boxes[0].find("No update was received"), 0u) << run.view.boxes[0];
    EXPECT_EQ(run.Redials(), 0);
    EXPECT_EQ(ReadAll(tree.root / "program" / "VIRSIG._DW"), "older");
    EXPECT_FALSE(fs::exists(tree.root / "program" / "SCANENG._DW"));
    EXPECT_FALSE(fs::exists(tree.root / "program" / "EVIL.EXE"));
}

// Our sender announces one length and sends another: the file is not taken
// and the attempt fails as a cut transfer does; the redial (the free number,
// once charged) brings the files whole.
TEST(PayLinePeer, FileOfAnotherLengthThanAnnouncedIsRedialled) {
    Tree tree("payline_length");
    const std::string sig = Pattern(6000, 2), eng = Pattern(9000, 3);
    commlib_test::MemoryLine line;
    std::vector<std::string> dialled;
    std::atomic<int> sessions{0};
    std::thread server([&] {
        commlib::ByteChannel& end = line.EndB();
        for (int call = 0; call < 2; ++call) {
            std::string command;
            bool dialledNow = false;
            uint8_t b = 0;
            while (!dialledNow && end.Read(&b, 1, 20000) == 1) {
                if (b != '\r') {
                    command += char(b);
                    continue;
                }
                if (command.find("ATDT") != std::string::npos) {
                    dialled.push_back(command.substr(command.find("ATDT") + 4));
                    dialledNow = true;
                } else {
                    end.Write(reinterpret_cast<const uint8_t*>("\r\nOK\r\n"), 6);
                }
                command.clear();
            }
            if (!dialledNow) return;
            end.Write(reinterpret_cast<const uint8_t*>("CONNECT 19200\r\nlogin: "), 22);
            std::string login;
            while (end.Read(&b, 1, 20000) == 1 && b != '\r') login += char(b);
            std::vector<commlib::OutgoingFile> files = {
                {"VIRSIG.DW_", std::vector<uint8_t>(sig.begin(), sig.end()), 0},
                {"SCANENG.DW_", std::vector<uint8_t>(eng.begin(), eng.end()), 0}};
            // The first call misstates the data file's length.
            if (call == 0) files[0].announcedLength = int64_t(sig.size()) + 4096;
            commlib::SendFiles(end, commlib::SystemClock(), files, commlib::SendOptions());
            ++sessions;
        }
        // The last hang-up is answered too.
        uint8_t b = 0;
        while (end.Read(&b, 1, 2000) == 1) {
            if (b == '\r') end.Write(reinterpret_cast<const uint8_t*>("\r\nOK\r\n"), 6);
        }
    });
    RoadRun run;
    run.Run(line.EndA(), tree.Program());
    line.Close();
    server.join();

    EXPECT_TRUE(run.result);
    EXPECT_TRUE(run.view.boxes.empty());
    EXPECT_EQ(sessions.load(), 2);
    EXPECT_EQ(dialled, (std::vector<std::string>{"19005550199", "19005550100"}));
    EXPECT_EQ(run.Redials(), 1);
    bool sawDownloadError = false;
    for (const std::string& s : run.view.statuses)
        sawDownloadError = sawDownloadError || s.find("An error occured while downloading") == 0;
    EXPECT_TRUE(sawDownloadError);
    EXPECT_EQ(ReadAll(tree.root / "program" / "VIRSIG._DW"), sig);
    EXPECT_EQ(ReadAll(tree.root / "program" / "SCANENG._DW"), eng);
}

}  // namespace
