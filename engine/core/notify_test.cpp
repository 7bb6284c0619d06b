// Notifications: payloads and answers with a host window, the windowless
// behaviour, the console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notify.h"
#include "port.h"
#include "scaneng.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A native host window that records what it was sent and answers from a
// script.
struct RecordingHost {
    // The window record carries the address of this object as its user pointer, which is how the
    // static Proc finds its way back. A copied or moved host would therefore still report to the
    // old address.
    av::AvNativeWindow window{&Proc, this};
    // Returned for every message until a test changes it. It has the width of a pointer so that a
    // test can also answer with an address.
    AvUPtr answer = 0;
    // One received message. The texts are std::string copies because the engine's record is filled
    // again by the next notification; keeping pointers would make earlier entries show later
    // payloads.
    struct Seen {
        AvU32 message;
        AvUPtr code;
        AvBuffer* handle;
        AvUPtr value;
        std::string object, virus, path;
    };
    std::vector<Seen> seen;

    static AvUPtr Proc(av::AvNativeWindow* self, AvU32 message, AvUPtr wParam, AvUPtr lParam) {
        auto* host = static_cast<RecordingHost*>(self->user);
        // lParam is the engine handle, not the notification's value. The value and the texts are
        // fetched through the exported getters, as a real host would do, and this has to happen
        // while the message is being handled.
        auto* h = reinterpret_cast<AvBuffer*>(lParam);
        host->seen.push_back({message, wParam, h, _DllAvDllGetExtraLParam(h), _DllAvDllGetFileName(h),
                              _DllAvDllGetVirusName(h), _DllAvDllGetPathName(h)});
        return host->answer;
    }
};

// Owns one engine handle for the length of a test. A failed initialization is recorded by EXPECT,
// which does not stop the test body.
struct Engine {
    AvBuffer* h = nullptr;
    Engine() { EXPECT_EQ(_DllAvInitialize(&h), 0); }
    ~Engine() { _DllAvTerminate(h); }
    // Switches console output by sending the current 13 option words back with word 12 replaced:
    // 0x8001 has the console bit 0x8000, 1 lacks it. The first twelve words keep their values, but
    // other bits set in word 12 before the call are lost.
    void Console(bool on) {
        AvU16 words[13];
        std::memcpy(words, h->opt.words, sizeof words);
        words[12] = on ? 0x8001 : 1;
        _DllAvSetFlags(h, words, 13);
    }
};

// Feeds standard input from a text for console questions.
struct StdinFrom {
    explicit StdinFrom(const std::string& text) {
        // The process id keeps test programs running side by side from sharing the file. Two live
        // objects in one process would still use the same name.
        path = fs::temp_directory_path() / ("av_stdin_" + std::to_string(getpid()));
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before freopen opens the file for reading.
        std::ofstream(path) << text;
        EXPECT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
    }
    // Standard input is moved to /dev/null before the file goes, so a later console question meets
    // end of input instead of waiting at a terminal.
    ~StdinFrom() {
        std::freopen("/dev/null", "r", stdin);
        fs::remove(path);
    }
    fs::path path;
};

// The senders are called in the order of their codes, 1 to 20, so entry i of the record must hold
// code i + 1. A new code has to be inserted at its own place for the loop and the lookups below to
// stay right.
TEST(NotifyWindow, EveryCodeCarriesItsPayloadAndValue) {
    Engine e;
    RecordingHost host;
    _DllAvDllSetWindowHandle(e.h, reinterpret_cast<AvWindow>(&host.window), nullptr);
    AvU8 sector[512] = {};
    const char* full = "C:\\DIR\\FILE.EXE";

    // Both counts travel in one value: done in the high 16 bits, total in the low 16, so 3 of 10
    // gives 3 * 65536 + 10 = 196618.
    av::NotifyLoadProgress(e.h, 3, 10);
    // Of 40 blocks 16 are done, and 16 * 100 / 40 gives the expected value of 40 percent. The 640
    // kilobytes do not enter into it.
    av::NotifyMemoryProgress(e.h, 0, 640, 16, 40);
    av::NotifyScanDirectory(e.h, "C:\\DIR\\");
    av::NotifyScanFile(e.h, full);
    av::NotifyAskAction(e.h);
    av::NotifyVirusFound(e.h, "Test.Virus", full);
    av::NotifyIntegrityProgress(e.h, 1, 4);
    // The expected value is 65536 + 7: the months are in the low 16 bits, with a 1 above them.
    av::NotifyDataOutdated(e.h, 7);
    av::NotifyCleanError(e.h, 0x2000, full);
    av::NotifyCleanDirectory(e.h, "C:\\DIR\\");
    av::NotifyCleanFile(e.h, full);
    // "C:\\DIR\\" has seven characters, so full + 7 points at "FILE.EXE". The sender splits the
    // text at that pointer into the path part and the object field.
    av::NotifyObjectScanned(e.h, full, full + 7, "Test.Virus", 0x101);
    av::NotifySectorProgress(e.h, 0x80, 2, 300, 50);
    // No file is open under 42. With a window the handle is merely passed on as the value, so an
    // arbitrary number will do.
    av::NotifyBackupFile(e.h, full, AvFileHandle(42));
    av::NotifyHandlingError(e.h, 16, full);
    av::NotifyDumpSector(e.h, sector, "X");
    av::NotifyAskCriticalDir(e.h);
    av::NotifyObjectResult(e.h, full, nullptr, nullptr, 0x102);
    av::NotifyFileError(e.h, full, 32);
    av::PollHost(e.h, 77);

    // This must be an ASSERT: the lookups below index the vector by code and would read past its
    // end if a message were missing.
    ASSERT_EQ(host.seen.size(), 20u);
    for (size_t i = 0; i < host.seen.size(); ++i) {
        EXPECT_EQ(host.seen[i].message, 2024u);
        EXPECT_EQ(host.seen[i].code, i + 1);
        EXPECT_EQ(host.seen[i].handle, e.h);
    }
    auto at = [&](int code) { return host.seen[code - 1]; };
    EXPECT_EQ(at(1).value, (3u << 16) | 10u);
    EXPECT_EQ(at(2).value, 40u);  // percent
    EXPECT_EQ(at(3).object, "C:\\DIR\\");
    EXPECT_EQ(at(4).object, full);
    EXPECT_EQ(at(6).virus, "Test.Virus");
    EXPECT_EQ(at(6).object, full);
    EXPECT_EQ(at(7).value, 25u);
    EXPECT_EQ(at(8).value, 65536u + 7);
    EXPECT_EQ(at(9).value, 0x2000u);
    EXPECT_EQ(at(12).path, "C:\\DIR\\");
    EXPECT_EQ(at(12).object, "FILE.EXE");
    EXPECT_EQ(at(12).virus, "Test.Virus");
    EXPECT_EQ(at(12).value, 0x101u);
    EXPECT_EQ(at(13).value, 50u);
    // Drive, head and cylinder are not part of the recorded entries. They are read from the handle
    // after the last send, which also shows that codes 14 to 20 leave what code 13 stored there.
    EXPECT_EQ(_DllAvDllGetRealDrive(e.h), 0x80);
    EXPECT_EQ(_DllAvDllGetHead(e.h), 2);
    EXPECT_EQ(_DllAvDllGetCylinder(e.h), 300);
    EXPECT_EQ(at(14).value, 42u);
    EXPECT_EQ(at(15).value, 16u);
    // The host receives the caller's own sector pointer, not the address of a copy.
    EXPECT_EQ(at(16).value, reinterpret_cast<AvUPtr>(sector));
    EXPECT_EQ(at(18).path, full);  // no name part: the whole text
    EXPECT_EQ(at(18).object, "");
    EXPECT_EQ(at(18).virus, "");
    EXPECT_EQ(at(19).value, 32u);
    EXPECT_EQ(at(20).value, 77u);
}

// The unhandled answer 0xEEEE has both bit 0x8000 and bit 2 set, so a sender that merely tested
// bits would take it for a stop or a delete. The cases pin down where it must be recognized first,
// and where, as for the back-up, it passes through as a nonzero failure.
TEST(NotifyWindow, AnswersAreReadAsEachCodeDefines) {
    Engine e;
    RecordingHost host;
    _DllAvDllSetWindowHandle(e.h, reinterpret_cast<AvWindow>(&host.window), nullptr);
    struct Case {
        AvUPtr answer;
        // A plain function pointer is enough because the lambdas capture nothing; they adapt
        // senders with different parameters to one signature.
        AvU16 (*send)(AvBuffer*);
        AvU16 expected;
        const char* what;
    };
    const Case cases[] = {
        {0xEEEE, [](AvBuffer* h) { return av::NotifyAskAction(h); }, 0, "ask: unhandled counts as leave"},
        {0x10005, [](AvBuffer* h) { return av::NotifyAskAction(h); }, 5, "ask: low 16 bits"},
        {0x8000, [](AvBuffer* h) { return av::NotifyAskAction(h); }, 0x8000, "ask: stop"},
        {0xEEEE, [](AvBuffer* h) { return av::NotifyDataOutdated(h, 1); }, 0, "outdated: unhandled goes on"},
        {3, [](AvBuffer* h) { return av::NotifyDataOutdated(h, 1); }, 3, "outdated: refusal"},
        {0xEEEE, [](AvBuffer* h) { return av::NotifyHandlingError(h, 16, "f"); }, 0, "error: unhandled leaves"},
        {2, [](AvBuffer* h) { return av::NotifyHandlingError(h, 16, "f"); }, 2, "error: delete"},
        {0x8000, [](AvBuffer* h) { return av::NotifyHandlingError(h, 16, "f"); }, 0x8000, "error: stop"},
        {0xFFFF, [](AvBuffer* h) { return av::NotifyHandlingError(h, 16, "f"); }, 0, "error: only 0x8000 stops"},
        {0xEEEE, [](AvBuffer* h) { return av::NotifyBackupFile(h, "C:\\A.EXE", AV_NO_FILE); }, 0xEEEE,
         "backup: unhandled is a failure"},
        {0, [](AvBuffer* h) { return av::NotifyBackupFile(h, "C:\\A.EXE", AV_NO_FILE); }, 0, "backup: done"},
        {0xFFFF, [](AvBuffer* h) { return av::NotifyScanFile(h, "f"); }, 0xFFFF, "scan file: stop"},
        {0x8000, [](AvBuffer* h) { return av::PollHost(h, 0); }, 0x8000, "idle: stop"},
    };
    for (const Case& c : cases) {
        host.answer = c.answer;
        EXPECT_EQ(c.send(e.h), c.expected) << c.what;
    }
}

// This answer is used at full pointer width, unlike the others, which are cut to 16 bits. Both 0
// and 0xEEEE must be recognized as "no directory" before anything treats them as an address.
TEST(NotifyWindow, CriticalDirectoryAnswerIsAPointer) {
    Engine e;
    RecordingHost host;
    _DllAvDllSetWindowHandle(e.h, reinterpret_cast<AvWindow>(&host.window), nullptr);
    static const char dir[] = "C:\\SNAP\\";
    host.answer = reinterpret_cast<AvUPtr>(dir);
    // Pointers are compared, not texts: the engine hands back the host's own string, so that
    // string must outlive its use.
    EXPECT_EQ(av::NotifyAskCriticalDir(e.h), dir);
    host.answer = 0xEEEE;
    EXPECT_EQ(av::NotifyAskCriticalDir(e.h), nullptr);
    host.answer = 0;
    EXPECT_EQ(av::NotifyAskCriticalDir(e.h), nullptr);
}

TEST(NotifyWindow, IdleIsNotSentWhenMessagesAreDisabled) {
    Engine e;
    RecordingHost host;
    // A stop answer is prepared so that a message sent in spite of the switch would show in the
    // result as well as in the record.
    host.answer = 0x8000;
    _DllAvDllSetWindowHandle(e.h, reinterpret_cast<AvWindow>(&host.window), nullptr);
    _DllAvDllEnableDisableMessages(e.h, 0);
    EXPECT_EQ(av::PollHost(e.h, 1), 0);
    EXPECT_TRUE(host.seen.empty());
}

TEST(NotifyWindow, PathPartIsBounded) {
    Engine e;
    RecordingHost host;
    _DllAvDllSetWindowHandle(e.h, reinterpret_cast<AvWindow>(&host.window), nullptr);
    // The text before the name is 700 letters and a backslash, 701 characters, which must shrink
    // to the 511 that the path part holds besides its terminator.
    std::string longDir(700, 'd');
    std::string full = longDir + "\\NAME.EXE";
    av::NotifyObjectScanned(e.h, full.c_str(), full.c_str() + longDir.size() + 1, "V", 1);
    EXPECT_EQ(host.seen.back().path.size(), 511u);
    EXPECT_EQ(host.seen.back().object, "NAME.EXE");
}

// A path too long for its field keeps its last component whole after the
// mark, and as much of its beginning as fits before it.
TEST(NotifyPaths, ShortenedPathsKeepTheirLastComponent) {
    Engine e;
    const std::string a300(300, 'a'), b300(300, 'b');
    std::string many = "C:";
    // Numbers from 10 to 29 give every component the same 12 characters with its backslash. Of the
    // 99 available, "C:" and six components take 74, and the backslash, mark and name 15 more; the
    // remaining 10 cannot hold a seventh.
    for (int i = 0; i < 20; ++i) many += "\\DIR" + std::to_string(10 + i) + "XXXXXX";
    struct Case {
        const char* what;
        std::string text;
        size_t size;
        bool doubleByte;
        std::string expected;
    };
    const Case cases[] = {
        {"fits", "C:\\DIR\\NAME.EXE", 255, false, "C:\\DIR\\NAME.EXE"},
        {"whole components before the mark", many + "\\NAME.EXE", 100, false,
         "C:\\DIR10XXXXXX\\DIR11XXXXXX\\DIR12XXXXXX\\DIR13XXXXXX\\DIR14XXXXXX\\DIR15XXXXXX\\<...>\\NAME.EXE"},
        {"a long component is cut rather than dropped", "C:\\" + a300 + "\\NAME.EXE", 255, false,
         "C:\\" + std::string(237, 'a') + "<...>\\NAME.EXE"},
        {"a directory keeps its last component", "C:\\DIR\\" + a300 + "\\SUB\\", 255, false,
         "C:\\DIR\\" + std::string(237, 'a') + "<...>\\SUB\\"},
        {"a last component that alone does not fit", "C:\\DIR\\" + b300 + "\\", 255, false,
         "<...>" + std::string(248, 'b') + "\\"},
        {"a trail byte 0x5C is no separator", "C:\\" + a300 + "\\\x81\x5CNAME.COM", 255, true,
         "C:\\" + std::string(235, 'a') + "<...>\\\x81\x5CNAME.COM"},
        {"without double-byte paths it is one", "C:\\" + a300 + "\\\x81\x5CNAME.COM", 255, false,
         "C:\\" + std::string(237, 'a') + "<...>\\NAME.COM"},
        {"a pair is never cut", "C:\\" + std::string(300, '\x81'), 255, true, "<...>" + std::string(248, '\x81')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e.h->opt.engineOptions = c.doubleByte ? 0x800 : 0;
        std::vector<char> out(c.size, '#');
        const bool whole = av::CopyPathForReport(e.h, out.data(), out.size(), c.text.c_str(), c.text.size());
        // The return value must agree with the text: true exactly when nothing was shortened.
        EXPECT_EQ(whole, c.expected == c.text);
        EXPECT_EQ(std::string(out.data()), c.expected);
        EXPECT_LE(std::strlen(out.data()), c.size - 1);
    }
}

// Random paths of separators, lead bytes and letters into fields of every
// size: the result fits its field, is the text itself when that fits, and
// otherwise is a beginning of the text, the mark, and an end of the text
// that holds at least the last component's last characters, with no
// double-byte character cut.
TEST(NotifyPaths, ShortenedPathsAreABeginningTheMarkAndAnEnd) {
    Engine e;
    // The fixed seed makes every run produce the same paths, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken.
        return (seed >> 8) % n;
    };
    const std::string mark = av::kShortenedPathMark;
    for (int round = 0; round < 5000; ++round) {
        const bool dbcs = next(2) == 0;
        e.h->opt.engineOptions = dbcs ? 0x800 : 0;
        std::string text;
        const size_t length = next(700);
        while (text.size() < length) {
            const uint32_t k = next(10);
            // Four kinds of character are mixed: '\\', '/', the lead byte 0x81, and letters. None
            // of them is '<', so the mark found in a result below can only be the one the function
            // inserted.
            text += k == 0 ? '\\' : k == 1 ? '/' : k == 2 ? '\x81' : char('a' + next(26));
        }
        // The smallest size, 8, is five bytes of mark, two of a double-byte character and the
        // terminator. With less room the check for a nonempty tail could not hold.
        const size_t size = 8 + next(600);  // room for the mark and a character of two bytes
        // The extra byte lies beyond the size given to the function and must still be '#'
        // afterwards; a terminator written one place too far would change it.
        std::vector<char> out(size + 1, '#');
        const bool whole = av::CopyPathForReport(e.h, out.data(), size, text.c_str(), text.size());
        ASSERT_EQ(out[size], '#');
        const std::string r(out.data());
        ASSERT_LE(r.size(), size - 1);
        ASSERT_EQ(whole, r == text);
        // A text as long as the field does not fit, since the terminator needs a byte too.
        if (text.size() < size) {
            ASSERT_EQ(r, text);
            continue;
        }
        const size_t at = r.find(mark);
        ASSERT_NE(at, std::string::npos) << text;
        const std::string head = r.substr(0, at), tail = r.substr(at + mark.size());
        ASSERT_EQ(text.compare(0, head.size(), head), 0);
        ASSERT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0);
        ASSERT_GE(tail.size(), 1u) << text;
        if (dbcs) {
            // Both cuts fall between characters.
            auto starts = [&](size_t pos) {
                // Walks from the start of the text, because a byte alone does not tell whether it
                // is the second half of a pair. In 'a', 0x81, 'b' the walk visits 0, 1 and 3, so
                // position 2 is refused. A lead byte at the very end counts as a single character.
                size_t i = 0;
                while (i < pos) i += (av::PortIsLeadByte(AvU8(text[i])) && i + 1 < text.size()) ? 2 : 1;
                return i == pos;
            };
            ASSERT_TRUE(starts(head.size())) << text;
            ASSERT_TRUE(starts(text.size() - tail.size())) << text;
        }
    }
}

// ---- Without a window ---------------------------------------------------------------

int g_callbackCalls = 0;
// Kept global because the callback has no parameter through which a test could pass its own
// object.
AvU16 g_callbackResult = 0;
// Stands for the host's UIBuffer callback. The 9 it returns is an otherwise unused value, so a
// test can tell that the sender's answer came from here.
int AVAPI UiCallback(AvBuffer*, AvU16 code, AvU16 result, AvU16 a, AvU16 b) {
    ++g_callbackCalls;
    g_callbackResult = result;
    EXPECT_EQ(code, 12);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    return 9;
}

TEST(NotifyWindowless, QuestionsGetNeutralAnswers) {
    Engine e;
    e.h->virusFlags = 0;
    EXPECT_EQ(av::NotifyAskAction(e.h), 0);
    EXPECT_EQ(av::NotifyHandlingError(e.h, 16, "f"), 0);
    EXPECT_EQ(av::NotifyCleanError(e.h, 0x1000, "f"), 0);
    EXPECT_EQ(av::NotifyDataOutdated(e.h, 3), 0);
    EXPECT_EQ(av::NotifyAskCriticalDir(e.h), nullptr);
    EXPECT_EQ(av::PollHost(e.h, 0), 0);
    // A total of 0 must be accepted; a percentage must not be worked out from it.
    EXPECT_EQ(av::NotifyLoadProgress(e.h, 0, 0), 0);
}

TEST(NotifyWindowless, ObjectScannedGoesToTheUiBufferCallback) {
    Engine e;
    // Without a UIBuffer nothing happens.
    EXPECT_EQ(av::NotifyObjectScanned(e.h, "C:\\X", nullptr, nullptr, 5), 0);
    // The callback pointer comes first and the host's own data may follow it. The engine is given
    // the address of this structure, so it must stay alive while notifications are sent.
    struct {
        AvUIBufferCallback callback;
        int hostField;
    } ui = {&UiCallback, 0};
    _DllAvSetUIBuffer(e.h, &ui);
    // The counter is global and survives from test to test, so it is cleared before use.
    g_callbackCalls = 0;
    EXPECT_EQ(av::NotifyObjectScanned(e.h, "C:\\X", nullptr, nullptr, 0x201), 9);
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_EQ(g_callbackResult, 0x201);
    // Code 18 never reaches it.
    EXPECT_EQ(av::NotifyObjectResult(e.h, "C:\\X", nullptr, nullptr, 1), 0);
    EXPECT_EQ(g_callbackCalls, 1);
}

// Runs each test in a fresh directory that is also the current one, because the back-up and dump
// names are relative. The current directory belongs to the whole process, so these tests cannot
// share it with others running in parallel threads.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = avtest::FreshTempDir("av_notify");
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        // The old directory is restored first, so that the process is not standing in the
        // directory being removed.
        fs::current_path(old);
        fs::remove_all(dir);
    }
    // A file that cannot be opened reads as an empty string, so comparing with expected contents
    // also checks that the file exists.
    static std::string Read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    fs::path dir, old;
};

// The windowless back-up makes a new file and never overwrites an earlier
// back-up: X.AVB, else the first free of X.AV0 to X.AV9.
TEST_F(TempDir, BackupMakesANewFileBesideEarlierOnes) {
    std::string content(70000, 'x');
    // The repeating alphabet makes a wrong start visible: 1234 % 26 is 12, so a copy begun at the
    // position set below would start with 'm' instead of 'a'.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 26);
    std::ofstream("PROG.EXE", std::ios::binary) << content;
    AvFileHandle src = av::PortOpenFileRead("PROG.EXE");
    ASSERT_NE(src, AV_NO_FILE);
    av::PortSeekFile(src, 1234, av::kSeekSet);  // the copy starts at the file's start anyway
    Engine e;
    EXPECT_EQ(av::NotifyBackupFile(e.h, "PROG.EXE", src), 0);
    EXPECT_EQ(Read("PROG.AVB"), content);
    const std::string earlier(100000, 'Z');
    std::ofstream("PROG.AVB", std::ios::binary | std::ios::trunc) << earlier;
    std::ofstream("PROG.AV0", std::ios::binary) << "older";
    // The same handle serves again, wherever the first copy left its position, and the copy must
    // still be complete. AVB and AV0 are taken, so AV1 is the first free name.
    EXPECT_EQ(av::NotifyBackupFile(e.h, "PROG.EXE", src), 0);
    EXPECT_EQ(Read("PROG.AVB"), earlier);
    EXPECT_EQ(Read("PROG.AV0"), "older");
    EXPECT_EQ(Read("PROG.AV1"), content);
    // Together with AVB, AV0 and AV1 these eight files occupy all eleven names the back-up may
    // try.
    for (char c = '2'; c <= '9'; ++c) std::ofstream(std::string("PROG.AV") + c, std::ios::binary) << c;
    // None free: the back-up fails, nothing is touched, and the console says so.
    e.Console(true);
    ::testing::internal::CaptureStdout();
    EXPECT_NE(av::NotifyBackupFile(e.h, "PROG.EXE", src), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PROG.EXE could not be backed up"), std::string::npos) << out;
    EXPECT_EQ(Read("PROG.AVB"), earlier);
    EXPECT_EQ(Read("PROG.AV9"), "9");
    av::PortCloseFile(src);
}

TEST_F(TempDir, BackupOfANameWithoutExtensionAppendsAvb) {
    // A name without extension gets ".AVB" appended (then ".AV0" to
    // ".AV9"), also when a directory of its path has a dot; an empty
    // extension is replaced as any other.
    std::ofstream("NOEXT", std::ios::binary) << "abc";
    fs::create_directory("D.IR");
    std::ofstream("D.IR/NOEXT", std::ios::binary) << "def";
    std::ofstream("TRAIL.", std::ios::binary) << "ghi";
    AvFileHandle src = av::PortOpenFileRead("NOEXT");
    // The engine's paths use backslashes, and the port functions must find the file that the test
    // created with a slash.
    AvFileHandle inDir = av::PortOpenFileRead("D.IR\\NOEXT");
    AvFileHandle trail = av::PortOpenFileRead("TRAIL.");
    ASSERT_NE(src, AV_NO_FILE);
    ASSERT_NE(inDir, AV_NO_FILE);
    ASSERT_NE(trail, AV_NO_FILE);
    Engine e;
    EXPECT_EQ(av::NotifyBackupFile(e.h, "NOEXT", src), 0);
    EXPECT_EQ(Read("NOEXT.AVB"), "abc");
    EXPECT_EQ(av::NotifyBackupFile(e.h, "NOEXT", src), 0);
    EXPECT_EQ(Read("NOEXT.AV0"), "abc");
    EXPECT_EQ(Read("NOEXT.AVB"), "abc");
    EXPECT_EQ(av::NotifyBackupFile(e.h, "D.IR\\NOEXT", inDir), 0);
    EXPECT_EQ(Read("D.IR/NOEXT.AVB"), "def");
    // This name would appear if the last dot of the whole path were taken as the start of the
    // extension, cutting "D.IR\\NOEXT" after the "D".
    EXPECT_FALSE(fs::exists("D.AVB"));
    EXPECT_EQ(av::NotifyBackupFile(e.h, "TRAIL.", trail), 0);
    EXPECT_EQ(Read("TRAIL.AVB"), "ghi");
    // No back-up file yet: it is made.
    std::ofstream("GONE.COM", std::ios::binary) << "abc";
    AvFileHandle src2 = av::PortOpenFileRead("GONE.COM");
    EXPECT_EQ(av::NotifyBackupFile(e.h, "GONE.COM", src2), 0);
    EXPECT_EQ(Read("GONE.AVB"), "abc");
    av::PortCloseFile(src);
    av::PortCloseFile(inDir);
    av::PortCloseFile(trail);
    av::PortCloseFile(src2);
}

TEST_F(TempDir, SectorDumpWritesExactly512Bytes) {
    // The old file is longer than a sector, so a dump that overwrote it without cutting it would
    // leave 2000 bytes instead of 512.
    std::ofstream("BOOTVIR.DMP", std::ios::binary) << std::string(2000, 'Q');
    fs::permissions("BOOTVIR.DMP", fs::perms::owner_read);  // read-only: cleared first
    AvU8 sector[512];
    for (int i = 0; i < 512; ++i) sector[i] = AvU8(i);
    Engine e;
    // The first eight characters are taken before the unusable ones are dropped: "Boot:Vir" loses
    // its colon and gives BOOTVIR. In the other order the name would be "BootViru".
    EXPECT_EQ(av::NotifyDumpSector(e.h, sector, "Boot:Vir/us.Long"), 0);
    std::string got = Read("BOOTVIR.DMP");
    ASSERT_EQ(got.size(), 512u);
    EXPECT_EQ(std::memcmp(got.data(), sector, 512), 0);
    // An empty name, or a file that does not exist, fails.
    EXPECT_NE(av::NotifyDumpSector(e.h, sector, ""), 0);
    // Nothing is left of this name once the colon and the separators are dropped, so it fails like
    // the empty one.
    EXPECT_NE(av::NotifyDumpSector(e.h, sector, ":/\\"), 0);
    EXPECT_NE(av::NotifyDumpSector(e.h, sector, "Other"), 0);
    // A failed dump must not leave a new file behind.
    EXPECT_FALSE(fs::exists("OTHER.DMP"));
}

// ---- Console ------------------------------------------------------------------------

TEST(NotifyConsole, ActionQuestionOffersOnlyWhatFits) {
    struct Case {
        AvU16 flags;
        const char* keys;
        AvU16 expected;
        std::vector<const char*> offered, hidden;
    };
    const Case cases[] = {
        {0x0000, "4", 5, {"1 = Remove", "2 = Delete", "3 = Rename", "4 = Copy"}, {}},
        {0x0000, "3", 6, {}, {}},
        {0x0001, "1\n4\n2", 2, {"2 = Delete", "3 = Rename"}, {"1 = Remove", "4 = Copy"}},  // destructive
        {0x0020, "2\n3\n1", 1, {"1 = Remove"}, {"2 = Delete", "3 = Rename"}},              // boot sector
        {0x0000, "x9", 0x8000, {}, {}},
        {0x0000, "", 0, {}, {}},  // end of input leaves the object
    };
    for (const Case& c : cases) {
        Engine e;
        e.Console(true);
        e.h->virusFlags = c.flags;
        StdinFrom in(c.keys);
        ::testing::internal::CaptureStdout();
        // This has to come before the question: NotifyAskAction takes just the handle, and the
        // file and virus it names are those stored by this call.
        av::NotifyVirusFound(e.h, "Vir", "C:\\F.COM");
        AvU16 answer = av::NotifyAskAction(e.h);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, c.expected) << c.keys;
        EXPECT_NE(out.find("  C:\\F.COM infected with Vir?"), std::string::npos);
        for (const char* s : c.offered) EXPECT_NE(out.find(s), std::string::npos) << s;
        for (const char* s : c.hidden) EXPECT_EQ(out.find(s), std::string::npos) << s;
    }
}

TEST(NotifyConsole, ProgressAndFoundTexts) {
    Engine e;
    e.Console(true);
    ::testing::internal::CaptureStdout();
    av::NotifyLoadProgress(e.h, 0, 0);
    av::NotifyLoadProgress(e.h, 100, 100);
    // The high byte chooses the kind of detection in the text, 0x01 or, further down, 0x0B, while
    // bit 0x20 makes the text name the boot sector and its drive instead of a path.
    e.h->virusFlags = 0x0120;  // file virus in a boot sector
    e.h->locationDrive = 'A';
    av::NotifyVirusFound(e.h, "Stoned", "");
    e.h->virusFlags = 0x0B00;
    av::NotifyVirusFound(e.h, "DB", "C:\\X.EXE");
    // Percent 0 prints the opening line and 100 the closing one. The drive appears in decimal, so
    // 0x80 is shown as 128.
    av::NotifySectorProgress(e.h, 0x80, 0, 0, 0);
    av::NotifySectorProgress(e.h, 0x80, 3, 9, 100);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Starting load process\n"), std::string::npos);
    EXPECT_NE(out.find(" 100/ 100: 100%\r\nCompleted loading\n"), std::string::npos);
    EXPECT_NE(out.find("\nThe file virus: Stoned was found on the boot sector of drive A"), std::string::npos);
    EXPECT_NE(out.find("\nThe database detection: DB was found on the file C:\\X.EXE"), std::string::npos);
    EXPECT_NE(out.find("Scanning physical sectors on drive 128\n"), std::string::npos);
    EXPECT_NE(out.find("Head     3 Cylinder     9 - 100%\r\n   Sectors scan complete\n"), std::string::npos);
}

TEST(NotifyConsole, HandlingErrorQuestion) {
    Engine e;
    e.Console(true);
    // 7 is not among the choices, so it is skipped and the question is answered by the 2 after it.
    StdinFrom in("7\n2\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(av::NotifyHandlingError(e.h, 32, "C:\\F.EXE"), 2);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("An error deleting the object  C:\\F.EXE has occurred.\n"), std::string::npos);
    EXPECT_NE(out.find("What do you wish to do with C:\\F.EXE?\n"), std::string::npos);
}

// The same load call prints "Starting load process" when the console is on, so the empty output
// here is due to the switch and not to the arguments.
TEST(NotifyConsole, NoConsoleNoOutput) {
    Engine e;
    ::testing::internal::CaptureStdout();
    av::NotifyScanFile(e.h, "C:\\A");
    av::NotifyLoadProgress(e.h, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
