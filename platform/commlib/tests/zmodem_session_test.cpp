// Whole sessions: the receiver against our sender over an in-memory line,
// clean and with the line damaged on the receiving side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "memory_line.h"
#include "memory_sink.h"
#include "zmodem_receiver.h"
#include "zmodem_sender.h"
#include "zmodem_wire.h"

namespace {

using commlib_test::FaultyChannel;
using commlib_test::MemoryLine;
using commlib_test::MemorySink;
using commlib_test::PatternBytes;
using commlib_test::RecordingMonitor;

struct Outcome {
    int received = 0;
    int sent = 0;
    commlib::SendReport report;
};

// Fast limits for tests: a quiet line counts after 300 ms.
commlib::ReceiveOptions TestReceive() {
    commlib::ReceiveOptions o;
    o.quietTimeoutMs = 300;
    o.sliceMs = 50;
    return o;
}

commlib::SendOptions TestSend() {
    commlib::SendOptions o;
    o.timeoutMs = 500;
    return o;
}

Outcome RunSession(const std::vector<commlib::OutgoingFile>& files, MemorySink& sink, commlib::TransferMonitor* monitor,
            const commlib::SendOptions& send, const commlib::ReceiveOptions& receive,
            void (*damage)(FaultyChannel&) = nullptr) {
    MemoryLine line;
    Outcome outcome;
    std::atomic<bool> senderDone{false};
    std::thread sender([&] {
        outcome.sent = commlib::SendFiles(line.EndB(), commlib::SystemClock(), files, send, &outcome.report);
        senderDone = true;
    });
    FaultyChannel faulty(line.EndA());
    if (damage) damage(faulty);
    outcome.received = commlib::ReceiveFiles(faulty, commlib::SystemClock(), sink, monitor, receive);
    // The sender gets time to read what the receiver said last (a cancel,
    // the final answer) before the line goes; closed at once, it could see
    // the closed line first and end as "line lost".
    for (int waited = 0; waited < 3000 && !senderDone; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    line.Close();
    sender.join();
    return outcome;
}

std::vector<commlib::OutgoingFile> TwoFiles() {
    return {{"VIRSIG.DW_", PatternBytes(5000, 1), 0x2000000},
            {"SCANENG.DW_", PatternBytes(20000, 2), 0x3000000}};
}

void ExpectDelivered(const MemorySink& sink, const std::vector<commlib::OutgoingFile>& files) {
    for (const commlib::OutgoingFile& f : files) {
        auto it = sink.files.find(f.name);
        ASSERT_NE(it, sink.files.end()) << f.name;
        EXPECT_TRUE(it->second.complete) << f.name;
        EXPECT_EQ(it->second.data, f.data) << f.name;
    }
}

TEST(ZmodemSession, CleanTransfersInEveryFraming) {
    struct Case {
        bool forceCrc16;
        bool escapeControl;
        size_t subpacket;
    };
    const Case cases[] = {{false, false, 1024}, {true, false, 1024}, {false, true, 8192}, {true, true, 64}};
    for (const Case& c : cases) {
        MemorySink sink;
        RecordingMonitor monitor;
        commlib::SendOptions send = TestSend();
        send.forceCrc16 = c.forceCrc16;
        send.subpacketSize = c.subpacket;
        commlib::ReceiveOptions receive = TestReceive();
        receive.escapeControl = c.escapeControl;
        const auto files = TwoFiles();
        const Outcome o = RunSession(files, sink, &monitor, send, receive);
        EXPECT_EQ(o.received, commlib::kReceiveOk);
        EXPECT_EQ(o.sent, commlib::kSendOk);
        ExpectDelivered(sink, files);
        ASSERT_EQ(sink.offered.size(), 2u);
        EXPECT_EQ(sink.offered[1].fileNumber, 2);
        EXPECT_TRUE(sink.offered[1].lengthKnown);
        EXPECT_EQ(sink.offered[1].length, 20000u);
        EXPECT_EQ(sink.offered[1].modifiedTime, 0x3000000u);
        // The monitor saw both files grow to their lengths.
        bool sawEnd = false;
        for (const auto& call : monitor.calls)
            if (call.fileNumber == 2 && call.received == 20000 && call.length == 20000) sawEnd = true;
        EXPECT_TRUE(sawEnd);
    }
}

TEST(ZmodemSession, EmptyFileAndEmptySession) {
    MemorySink sink;
    const std::vector<commlib::OutgoingFile> files = {{"EMPTY.TXT", {}, 0}};
    EXPECT_EQ(RunSession(files, sink, nullptr, TestSend(), TestReceive()).received, commlib::kReceiveOk);
    ExpectDelivered(sink, files);
    MemorySink none;
    EXPECT_EQ(RunSession({}, none, nullptr, TestSend(), TestReceive()).received, commlib::kReceiveOk);
    EXPECT_TRUE(none.files.empty());
}

// A file whose data does not come to the length its ZFILE announced is not
// whole, even when its ZEOF matches what was sent; the session then ends as
// cut, while the other files stay whole.
TEST(ZmodemSession, FileOfAnotherLengthThanAnnouncedIsIncomplete) {
    for (const int64_t announced : {int64_t(8000), int64_t(3000)}) {
        MemorySink sink;
        std::vector<commlib::OutgoingFile> files = TwoFiles();
        files[0].announcedLength = announced;  // 5000 bytes follow
        const Outcome o = RunSession(files, sink, nullptr, TestSend(), TestReceive());
        EXPECT_EQ(o.received, commlib::kReceiveIncomplete) << announced;
        EXPECT_EQ(o.sent, commlib::kSendOk) << announced;
        EXPECT_FALSE(sink.files["VIRSIG.DW_"].complete) << announced;
        EXPECT_TRUE(sink.files["SCANENG.DW_"].complete) << announced;
        EXPECT_EQ(sink.files["SCANENG.DW_"].data, files[1].data);
    }
}

// Damage on the line: flipped or lost bytes in headers and data are asked for
// again from the last good position; the files arrive whole.
TEST(ZmodemSession, RecoversFromDamagedAndLostBytes) {
    void (*damages[])(FaultyChannel&) = {
        [](FaultyChannel& f) { f.flip = {300, 2000, 9000, 15000, 21000}; },
        [](FaultyChannel& f) { f.drop = {250, 4000, 12000, 18000}; },
        [](FaultyChannel& f) { f.flip = {60}; f.drop = {5200, 5201, 5202}; },  // early header, then a run
    };
    for (auto damage : damages) {
        MemorySink sink;
        const auto files = TwoFiles();
        const Outcome o = RunSession(files, sink, nullptr, TestSend(), TestReceive(), damage);
        EXPECT_EQ(o.received, commlib::kReceiveOk);
        EXPECT_EQ(o.sent, commlib::kSendOk);
        ExpectDelivered(sink, files);
        EXPECT_GT(o.report.restarts, 0);
    }
}

TEST(ZmodemSession, LineGoneBadPassesTheErrorLimit) {
    MemorySink sink;
    commlib::ReceiveOptions receive = TestReceive();
    receive.errorLimit = 4;
    const Outcome o = RunSession(TwoFiles(), sink, nullptr, TestSend(), receive,
                          [](FaultyChannel& f) { f.garbleFrom = 3000; });
    EXPECT_EQ(o.received, commlib::kReceiveTooManyErrors);
    EXPECT_FALSE(sink.files["VIRSIG.DW_"].complete);
}

TEST(ZmodemSession, SenderThatStopsIsGivenUp) {
    MemorySink sink;
    commlib::ReceiveOptions receive = TestReceive();
    receive.errorLimit = 3;
    const Outcome o = RunSession(TwoFiles(), sink, nullptr, TestSend(), receive,
                          [](FaultyChannel& f) { f.silentFrom = 2500; });
    EXPECT_EQ(o.received, commlib::kReceiveTooManyErrors);
    EXPECT_FALSE(sink.files["VIRSIG.DW_"].complete);
}

TEST(ZmodemSession, TruncatedStreamLosesTheLine) {
    // The sender's end closes in the middle of the first file.
    MemoryLine line;
    MemorySink sink;
    std::thread sender([&] {
        // Send only the start of the session by hand: ZRQINIT, ZFILE, some data.
        std::vector<uint8_t> out;
        commlib::zm::Escaper escaper;
        commlib::zm::AppendHexHeader(out, commlib::zm::Header::WithPosition(commlib::zm::kRqInit, 0));
        const char info[] = "PART.BIN\0" "1000 0";
        commlib::zm::AppendBinaryHeader(out, commlib::zm::Header::WithFlags(commlib::zm::kFile, 1), false, escaper);
        commlib::zm::AppendSubpacket(out, reinterpret_cast<const uint8_t*>(info), sizeof info, commlib::zm::kCrcW,
                                     false, escaper);
        commlib::zm::AppendBinaryHeader(out, commlib::zm::Header::WithPosition(commlib::zm::kData, 0), false, escaper);
        const auto data = PatternBytes(300);
        commlib::zm::AppendSubpacket(out, data.data(), data.size(), commlib::zm::kCrcG, false, escaper);
        // The receiver's ZRINIT first: closed before it could write that,
        // the receiver would lose the line before reading anything.
        uint8_t heard[64];
        line.EndB().Read(heard, sizeof heard, 5000);
        line.EndB().Write(out.data(), int(out.size()));
        line.Close();
    });
    const int r = commlib::ReceiveFiles(line.EndA(), commlib::SystemClock(), sink, nullptr, TestReceive());
    sender.join();
    EXPECT_EQ(r, commlib::kReceiveLineLost);
    ASSERT_EQ(sink.files.count("PART.BIN"), 1u);
    EXPECT_FALSE(sink.files["PART.BIN"].complete);
    EXPECT_EQ(sink.files["PART.BIN"].data.size(), 300u);
}

TEST(ZmodemSession, UnsafeNamesAreSkippedNotWritten) {
    MemorySink sink;
    const std::vector<commlib::OutgoingFile> files = {{"../AV.INI", PatternBytes(100), 0},
                                                      {"C:\\WINDOWS\\WIN.INI", PatternBytes(100), 0},
                                                      {"CON", PatternBytes(100), 0},
                                                      {"GOOD.DAT", PatternBytes(700), 0}};
    const Outcome o = RunSession(files, sink, nullptr, TestSend(), TestReceive());
    EXPECT_EQ(o.received, commlib::kReceiveOk);
    EXPECT_EQ(o.report.skipped, 3);
    ASSERT_EQ(sink.files.size(), 1u);
    EXPECT_EQ(sink.files["GOOD.DAT"].data, files[3].data);
}

TEST(ZmodemSession, MonitorStopsAndSinkErrorsEndTheSession) {
    {
        MemorySink sink;
        RecordingMonitor monitor;
        monitor.stopAfter = 3;
        const Outcome o = RunSession(TwoFiles(), sink, &monitor, TestSend(), TestReceive());
        EXPECT_EQ(o.received, commlib::kReceiveUserAbort);
        EXPECT_EQ(o.sent, commlib::kSendCancelled);  // the sender heard the cancel
    }
    {
        MemorySink sink;
        sink.failOpenWith = commlib::kReceiveCannotCreate;
        EXPECT_EQ(RunSession(TwoFiles(), sink, nullptr, TestSend(), TestReceive()).received, commlib::kReceiveCannotCreate);
    }
    {
        MemorySink sink;
        sink.failWriteAfter = 2000;
        EXPECT_EQ(RunSession(TwoFiles(), sink, nullptr, TestSend(), TestReceive()).received, commlib::kReceiveWriteFailed);
        EXPECT_FALSE(sink.files["VIRSIG.DW_"].complete);
    }
}

// A ZEOF that comes again after the file was complete (our ZRINIT was
// lost) is answered with ZRINIT at once.
TEST(ZmodemSession, RepeatedEndOfFileIsAnsweredAgain) {
    MemoryLine line;
    MemorySink sink;
    std::thread receiver([&] {
        commlib::ReceiveOptions o = TestReceive();
        o.errorLimit = 1;
        commlib::ReceiveFiles(line.EndA(), commlib::SystemClock(), sink, nullptr, o);
    });
    std::vector<uint8_t> out;
    commlib::zm::AppendHexHeader(out, commlib::zm::Header::WithPosition(commlib::zm::kEof, 10));
    line.EndB().Write(out.data(), int(out.size()));
    // ZRINIT at the start, and again for the ZEOF, well before the quiet time.
    std::string heard;
    uint8_t buffer[256];
    for (int i = 0; i < 20 && heard.find("**\x18" "B01", heard.find("**\x18" "B01") + 1) == std::string::npos; ++i) {
        const int n = line.EndB().Read(buffer, sizeof buffer, 10);
        if (n > 0) heard.append(reinterpret_cast<char*>(buffer), size_t(n));
    }
    const size_t first = heard.find("**\x18" "B01");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(heard.find("**\x18" "B01", first + 1), std::string::npos);
    line.Close();
    receiver.join();
}

// A sender's command is never run: the session ends as refused.
TEST(ZmodemSession, CommandIsRefused) {
    MemoryLine line;
    MemorySink sink;
    std::vector<uint8_t> out;
    commlib::zm::Escaper escaper;
    commlib::zm::AppendBinaryHeader(out, commlib::zm::Header::WithPosition(commlib::zm::kCommand, 0), true, escaper);
    const char command[] = "format c:";
    commlib::zm::AppendSubpacket(out, reinterpret_cast<const uint8_t*>(command), sizeof command, commlib::zm::kCrcW,
                                 true, escaper);
    line.EndB().Write(out.data(), int(out.size()));
    EXPECT_EQ(commlib::ReceiveFiles(line.EndA(), commlib::SystemClock(), sink, nullptr, TestReceive()),
              commlib::kReceiveRefused);
    EXPECT_TRUE(sink.offered.empty());
    // The receiver told the sender to stop: ten CANs follow its ZRINIT.
    uint8_t reply[512];
    const int n = line.EndB().Read(reply, sizeof reply, 100);
    int cans = 0;
    for (int i = 0; i < n; ++i) cans += reply[i] == commlib::zm::kCan ? 1 : 0;
    EXPECT_GE(cans, commlib::zm::kCancelCans);
}

}  // namespace
