// The receiver against the real peer: lrzsz's sz sends over a pipe pair.
// Also our sender against lrzsz's rz, so the test sender itself is known to
// speak the protocol.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "memory_line.h"
#include "memory_sink.h"
#include "peer_process.h"
#include "zmodem_receiver.h"
#include "zmodem_sender.h"

namespace {

namespace fs = std::filesystem;
using commlib_test::FaultyChannel;
using commlib_test::MemorySink;
using commlib_test::PatternBytes;
using commlib_test::PeerProcess;

constexpr const char* kSz = "/usr/bin/sz";
constexpr const char* kRz = "/usr/bin/rz";

// Gives each test a directory of its own with the same four files. The list in files_ serves as
// the arguments for sz, as the input of our own sender and as the content to expect at the other
// end.
class ZmodemPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!commlib_test::HavePeer(kSz) || !commlib_test::HavePeer(kRz)) GTEST_SKIP() << "lrzsz is not installed";
        // The process number and the test name keep runs at the same time out of each other's
        // files.
        dir_ = fs::temp_directory_path() /
               ("commlib_peer_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The sizes cover many subpackets, no data at all, and a single byte that has to be
        // escaped. The order matters: a test below expects 150000 as the length of the second file
        // and number 4 for the last.
        files_ = {{"VIRSIG.DW_", PatternBytes(70000, 3)},
                  {"SCANENG.DW_", PatternBytes(150000, 4)},
                  {"EMPTY.DAT", {}},
                  {"ONE.DAT", {0x18}}};
        for (const auto& f : files_) {
            std::ofstream out(dir_ / f.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(f.data.data()), std::streamsize(f.data.size()));
        }
    }
    void TearDown() override {
        // Also runs after a skipped SetUp, when dir_ is still empty and there is nothing to
        // remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // The file names stay relative, because sz is started in dir_. They reach the receiver as bare
    // names, and the sink skips any other kind.
    std::vector<std::string> SzArgs(std::vector<std::string> options) {
        std::vector<std::string> argv = {kSz, "-q", "-b"};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const auto& f : files_) argv.push_back(f.name);
        return argv;
    }
    void ExpectAll(const MemorySink& sink) {
        for (const auto& f : files_) {
            auto it = sink.files.find(f.name);
            // Has to be an ASSERT, as the next lines use the iterator. It leaves only this helper;
            // the calling test goes on.
            ASSERT_NE(it, sink.files.end()) << f.name;
            EXPECT_TRUE(it->second.complete) << f.name;
            EXPECT_EQ(it->second.data, f.data) << f.name;
        }
    }
    static commlib::ReceiveOptions Options() {
        commlib::ReceiveOptions o;
        o.quietTimeoutMs = 1000;
        o.sliceMs = 100;
        return o;
    }

    fs::path dir_;
    std::vector<commlib::OutgoingFile> files_;
};

TEST_F(ZmodemPeer, ReceivesFromSzInEveryFraming) {
    // -w: a window, so sz waits for our ZACKs (ZCRCQ); -l: frames that end
    // with ZCRCW and an answer each.
    const std::vector<std::vector<std::string>> variants = {{}, {"-o"}, {"-e"}, {"-8"}, {"-o", "-e", "-L", "128"},
                                                            {"-w", "4096"}, {"-l", "2048", "-L", "1024"}};
    for (const auto& options : variants) {
        // The label is the first option only, so the two variants that begin with -o show the same
        // one.
        SCOPED_TRACE(options.empty() ? std::string("plain") : options[0]);
        PeerProcess sz(SzArgs(options), dir_.string());
        ASSERT_TRUE(sz.Started());
        MemorySink sink;
        commlib_test::RecordingMonitor monitor;
        commlib::ReceiveOptions receive = Options();
        // sz -e alone asks for escaping with ZSINIT (its data follows a hex
        // header); with our ESCCTL it needs not.
        receive.escapeControl = !options.empty() && options[0] == "-e";
        EXPECT_EQ(commlib::ReceiveFiles(sz, commlib::SystemClock(), sink, &monitor, receive), commlib::kReceiveOk);
        // An exit status of 0 shows that sz, too, saw the session through to its proper end.
        EXPECT_EQ(sz.Finish(5000), 0);
        ExpectAll(sink);
        ASSERT_EQ(sink.offered.size(), files_.size());
        EXPECT_EQ(sink.offered[1].length, 150000u);
        // File numbers count from 1, so the entry at index 3 is file 4.
        EXPECT_EQ(sink.offered[3].fileNumber, 4);
    }
}

TEST_F(ZmodemPeer, RecoversFromCorruptedAndLostBytes) {
    struct Case {
        std::vector<std::string> options;
        void (*damage)(FaultyChannel&);
    };
    // The offsets count what sz puts on the line, with headers, escapes and repeated data, so they
    // are not positions in a file.
    const Case cases[] = {
        {{}, [](FaultyChannel& f) { f.flip = {40, 700, 30000, 90000, 160000, 200000}; }},
        {{}, [](FaultyChannel& f) { f.drop = {2000, 50000, 50001, 120000}; }},
        {{"-w", "4096"}, [](FaultyChannel& f) { f.flip = {5000, 60000}; f.drop = {100000}; }},
        {{"-o", "-l", "2048"}, [](FaultyChannel& f) { f.flip = {3000, 70000, 150000}; }},
    };
    for (const Case& c : cases) {
        auto damage = c.damage;
        PeerProcess sz(SzArgs(c.options), dir_.string());
        // Only the bytes coming from sz are damaged; our answers pass through unchanged.
        FaultyChannel line(sz);
        damage(line);
        MemorySink sink;
        EXPECT_EQ(commlib::ReceiveFiles(line, commlib::SystemClock(), sink, nullptr, Options()), commlib::kReceiveOk);
        EXPECT_EQ(sz.Finish(5000), 0);
        ExpectAll(sink);
    }
}

TEST_F(ZmodemPeer, SenderThatStopsOrDies) {
    {
        // Frozen in the middle of the second file: quiet errors pass the limit.
        PeerProcess sz(SzArgs({}), dir_.string());
        FaultyChannel line(sz);
        // Every seventh byte of the first file is 0x18 and takes two bytes on the line, so its
        // 70000 bytes need at least 80000. The cut at 100000 therefore leaves the first file whole
        // and breaks off the second.
        line.silentFrom = 100000;
        MemorySink sink;
        commlib::ReceiveOptions receive = Options();
        receive.quietTimeoutMs = 300;
        receive.errorLimit = 3;
        EXPECT_EQ(commlib::ReceiveFiles(line, commlib::SystemClock(), sink, nullptr, receive),
                  commlib::kReceiveTooManyErrors);
        EXPECT_TRUE(sink.files["VIRSIG.DW_"].complete);
        EXPECT_FALSE(sink.files["SCANENG.DW_"].complete);
        // sz itself was never stopped, only its bytes were swallowed, so how it ends is left open.
        sz.Finish(3000);
    }
    {
        // Killed: the line is lost and the open file stays incomplete.
        PeerProcess sz(SzArgs({}), dir_.string());
        MemorySink sink;
        struct Killer : commlib::TransferMonitor {
            PeerProcess* peer;
            int Progress(const char*, int fileNumber, uint32_t, uint32_t received) override {
                // Called from inside ReceiveFiles, so the kill comes in mid-file. What is already
                // in the pipe is still read; after that the pipe is at its end and Read gives
                // kLineLost. Further calls may signal again: the child is not collected before
                // Finish, so the number is still its own.
                if (fileNumber == 2 && received > 10000) peer->Signal(SIGKILL);
                return 0;
            }
        } killer;
        killer.peer = &sz;
        EXPECT_EQ(commlib::ReceiveFiles(sz, commlib::SystemClock(), sink, &killer, Options()),
                  commlib::kReceiveLineLost);
        EXPECT_FALSE(sink.files["SCANENG.DW_"].complete);
    }
}

TEST_F(ZmodemPeer, StopRequestCancelsSz) {
    PeerProcess sz(SzArgs({}), dir_.string());
    MemorySink sink;
    commlib_test::RecordingMonitor monitor;
    // From the fifth progress call on, StopQuery answers with kReceiveUserAbort, the code the
    // receive must then return.
    monitor.stopAfter = 5;
    EXPECT_EQ(commlib::ReceiveFiles(sz, commlib::SystemClock(), sink, &monitor, Options()), commlib::kReceiveUserAbort);
    // sz hears the cancel and ends with a failure of its own, without hanging.
    const int status = sz.Finish(5000);
    // 0 would mean that sz took the session for complete, and -1 that a signal ended it or Finish
    // had to kill it.
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
}

TEST_F(ZmodemPeer, OurSenderToRz) {
    // A directory apart from the source files, so that rz does not meet files of the same names.
    const fs::path into = dir_ / "rz";
    fs::create_directories(into);
    PeerProcess rz({kRz, "-q", "-b"}, into.string());
    commlib::SendReport report;
    EXPECT_EQ(commlib::SendFiles(rz, commlib::SystemClock(), files_, commlib::SendOptions(), &report), commlib::kSendOk);
    // rz must have exited before its files are read back, as only then are they sure to be written
    // out.
    EXPECT_EQ(rz.Finish(5000), 0);
    for (const auto& f : files_) {
        std::ifstream in(into / f.name, std::ios::binary);
        const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(got, f.data) << f.name;
    }
}

}  // namespace
