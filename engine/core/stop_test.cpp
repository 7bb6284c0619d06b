// The host's Stop at every poll an object's scan makes: the 16-bit and the
// 32-bit emulators' round ends, the reads of a long pass, a document's
// macro walk, a repair routine's search, the pass that confirms a repair
// and the rescans. Whichever poll it lands on, the object's scan ends as
// stopped (0x8000), nothing is judged on the part the stop cut (no clean,
// repaired or failed result, nothing deleted or asked after it), a repair
// finished before the stop is reported once with the stop (0x8101), and
// both walks end there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "doc_fixtures.h"
#include "pe_builder.h"
#include "scantest_util.h"
#include "totals.h"

namespace av::test {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kScriptMarker = "ZORV-SCRIPT-BLK!";
const std::string kMacroMarker = "ZORV-TEST-DOC/A!";

const char* const kMoreSignatures = R"(
virus "Test.Script"
  categories files
  signature 5A 4F 52 56 2D 53 43 52 49 50 54 2D 42 4C 4B 21
  repair
    com routine 35
  end
end

virus "Test.InPlace"
  categories com
  signature 5A 4F 52 56 2D 49 4E 2D 50 4C 41 43 45 2F 41 21
  repair
    com copy hit+0x10 abs:0x0 3
  end
end

virus "Test.Macro"
  categories document
  signature 5A 4F 52 56 2D 54 45 53 54 2D 44 4F 43 2F 41 21
  repair
    document type=2
  end
end
)";

// A COM program that spins for a few rounds of the 16-bit emulator (a
// backward jump keeps each round active), then decodes Test.Any's marker.
std::string Spinner() {
    std::string code = {
        '\xB9', '\x70', '\x17',          // mov cx, 6000
        '\x49', '\x75', '\xFD',          // spin: dec cx; jnz spin
        '\xBE', '\x20', '\x01',          // mov si, 0120h
        '\xB9', '\x10', '\x00',          // mov cx, 16
        '\x80', '\x34', '\xA5',          // again: xor byte [si], 0A5h
        '\x46', '\xE2', '\xFA',          // inc si; loop again
        '\xCD', '\x20',                  // int 20h
    };
    code.resize(0x20, '\x90');
    for (char ch : kAnyMarker) code.push_back(char(ch ^ 0xA5));
    code.resize(0x80, '\x90');
    return code;
}

// A COM program as an EXE program: the image holds the COM program at 0x100
// behind "push cs; pop ds" at 0xFE, where the run starts.
std::string AsExe(const std::string& com) {
    std::string image(0x100, '\x90');
    image[0xFE] = '\x0E';
    image[0xFF] = '\x1F';
    image += com;
    std::string h(32, '\0');
    auto* b = reinterpret_cast<AvU8*>(h.data());
    const size_t total = h.size() + image.size();
    b[0] = 'M';
    b[1] = 'Z';
    WriteU16LE(b + 2, AvU16(total % 512));
    WriteU16LE(b + 4, AvU16((total + 511) / 512));
    WriteU16LE(b + 8, 2);           // header paragraphs
    WriteU16LE(b + 0x0A, 0x100);    // minimum allocation
    WriteU16LE(b + 0x0C, 0xFFFF);
    WriteU16LE(b + 0x0E, 0);        // SS
    WriteU16LE(b + 0x10, 0xFFFE);   // SP
    WriteU16LE(b + 0x14, 0xFE);     // IP
    WriteU16LE(b + 0x16, 0);        // CS
    WriteU16LE(b + 0x18, 0x1C);
    return h + image;
}

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A PE program that spins for a few rounds of the 32-bit emulator, then
// decodes Test.Any's marker in its last section.
std::string SpinningPe() {
    constexpr uint32_t kFirst = 0x1000, kLast = 0x2000;
    const uint32_t data = kPeImageBase + kLast + 0x100;
    Bytes code;
    auto add = [&](const Bytes& b) { code.insert(code.end(), b.begin(), b.end()); };
    add({0xBA});
    add(Le32(5000));             // mov edx, 5000
    add({0x4A, 0x75, 0xFD});     // spin: dec edx; jnz spin
    add({0xBE});
    add(Le32(data));             // mov esi, data
    add({0xB9});
    add(Le32(16));               // mov ecx, 16
    add({0x80, 0x36, 0x55});     // xor byte [esi], 55h
    add({0x46, 0xE2, 0xFA});     // inc esi; loop
    add({0xEB, 0xFE});           // jmp $
    code.resize(0x100, 0xCC);
    for (char ch : kAnyMarker) code.push_back(uint8_t(ch ^ 0x55));
    code.resize(0x1000, 0xCC);
    std::vector<PeSectionPlan> s = {{kFirst, 0x1000, Bytes(0x200, 0xCC)}, {kLast, 0x2000, code}};
    const Bytes pe = BuildPe(kLast, s);
    return std::string(pe.begin(), pe.end());
}

// A PE head whose last section (writable, executable and shared) begins at
// 0x1000: the quick scan matches the file from there to its end, polling
// every few MB.
std::string LongPe(size_t size) {
    std::string h(size, '\0');
    auto* b = reinterpret_cast<AvU8*>(h.data());
    b[0] = 'M';
    b[1] = 'Z';
    WriteU32LE(b + 0x3C, 0x80);
    AvU8* pe = b + 0x80;
    pe[0] = 'P';
    pe[1] = 'E';
    WriteU16LE(pe + 4, 0x14C);
    WriteU16LE(pe + 6, 1);
    WriteU16LE(pe + 20, 0xE0);
    WriteU16LE(pe + 22, 0x0102);
    WriteU16LE(pe + 24, 0x10B);
    AvU8* section = pe + 24 + 0xE0;
    std::memcpy(section, ".last", 5);
    WriteU32LE(section + 8, 0x1000);
    WriteU32LE(section + 12, 0x1000);
    WriteU32LE(section + 16, 0x1000);
    WriteU32LE(section + 20, 0x1000);
    WriteU32LE(section + 36, 0xE0000000u);
    h.replace(size - 64, kAnyMarker.size(), kAnyMarker);
    return h;
}

// A script whose virus block runs over 40 KB: the repair routine's block
// search polls once per 16 KB window until it reaches the block's end.
std::string LongScript() {
    std::string s = "' a clean start\nSub Infect()\n  x = \"" + kScriptMarker + "\"\n";
    while (s.size() < 40000) s += "  ' filler line of the block\n";
    return s + "End Sub\nMsgBox \"kept\"\n";
}

std::string MacroDocument() {
    const av::testing::Bytes b =
        av::testing::WordDocument({{"AutoOpen", av::testing::WordMacroWith(kMacroMarker)}}).Build();
    return std::string(b.begin(), b.end());
}

class StopAtEveryPoll : public ScanFixture {
protected:
    std::string Signatures() const override { return std::string(kScanTestSignatures) + kMoreSignatures; }
};

enum class Mode { kAlone, kOneCallWalk, kStepWalk };
const char* ModeName(Mode m) {
    return m == Mode::kAlone ? "alone" : m == Mode::kOneCallWalk ? "one-call walk" : "step walk";
}

TEST_F(StopAtEveryPoll, EndsTheObjectsScanAsStoppedAndTheWalk) {
    const std::string xd = Spinner();
    struct Row {
        const char* what;
        const char* name;  // in C:\W\, beside a file the walks would scan next
        std::string bytes;
        std::vector<std::pair<int, AvU16>> words;
        bool repairs;  // an unstopped scan repairs the file
    };
    const Row rows[] = {
        {"16-bit emulated COM", "A.COM", xd, {{10, 2}}, false},
        {"16-bit emulated EXE", "A.EXE", AsExe(xd), {{10, 2}}, false},
        {"PE in the 32-bit emulator", "A.EXE", SpinningPe(), {{10, 2}}, false},
        {"a long read", "A.EXE", LongPe(9u << 20), {{10, 2}}, false},
        {"a repair routine's block search", "A.VBS", LongScript(), {{10, 2}}, true},
        {"a document with macros, confirmed", "A.DOC", MacroDocument(), {{10, 1}}, true},
        {"a document with macros, rescanned", "A.DOC", MacroDocument(), {{10, 2}}, true},
        {"a repaired program, confirmed", "A.COM", AppendInfect(xd), {{10, 1}}, true},
        {"a repaired program, rescanned", "A.COM", AppendInfect(xd), {{10, 2}}, true},
        {"two viruses, confirmed", "A.COM", AppendInfect(AppendInfect(xd)), {{10, 1}}, true},
    };
    struct Options {
        const char* what;
        AvU16 firstAction, afterFailure;
    } const options[] = {{"scan only", AV_ACTION_LEAVE, AV_ACTION_LEAVE},
                         {"repair, delete after a failure", AV_ACTION_REPAIR, AV_ACTION_DELETE},
                         {"ask", AV_ACTION_ASK, AV_ACTION_ASK}};

    for (const Row& row : rows) {
        for (const Options& opt : options) {
            SCOPED_TRACE(std::string(row.what) + ", " + opt.what);
            std::vector<std::pair<int, AvU16>> words(row.words);
            words.push_back({11, opt.firstAction});
            words.push_back({16, opt.afterFailure});
            // answered: repair at the question, delete after a failed repair
            int polls = 0, stopAt = 0;
            size_t stopIndex = 0;
            answer = [&](AvU16 code) -> AvUPtr {
                if (code == AvNotifyAskAction) return AV_ACTION_REPAIR;
                if (code == AvNotifyHandlingError) return AV_ACTION_DELETE;
                if (code != AvNotifyIdle || ++polls != stopAt) return 0;
                stopIndex = seen.size();
                return AV_STATUS_STOPPED;
            };
            const std::string path = std::string("C:\\W\\") + row.name;
            auto fresh = [&] {
                std::filesystem::remove_all(Host("W"));
                Write(std::string("W\\") + row.name, row.bytes);
                Write("W\\Z.TXT", "hi");
                seen.clear();
                polls = 0;
                _DllAvResetTotals(h);
            };
            auto setWords = [&] {
                AvU16 w[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
                for (auto& c : words) w[c.first] = c.second;
                ASSERT_EQ(_DllAvSetFlags(h, w, 17), 0);
            };
            setWords();

            // Unstopped: the polls the scan reaches, and its verdict.
            fresh();
            stopAt = 0;
            const AvU16 unstopped = Scan(path);
            const int reached = polls;
            // A scan only reaches no repair, nor the polls after one.
            if (reached == 0 && row.repairs && opt.firstAction == AV_ACTION_LEAVE) continue;
            ASSERT_GE(reached, 2) << "the scan polls";
            EXPECT_NE(unstopped & 0x3FF, 0) << "found: " << std::hex << unstopped;
            if (row.repairs && opt.firstAction != AV_ACTION_LEAVE) {
                EXPECT_NE(Read(std::string("W\\") + row.name), row.bytes) << "repaired";
            }

            for (Mode mode : {Mode::kAlone, Mode::kOneCallWalk, Mode::kStepWalk}) {
                for (int k = 1; k <= reached; ++k) {
                    SCOPED_TRACE(std::string(ModeName(mode)) + ", stop at poll " + std::to_string(k));
                    fresh();
                    stopAt = k;
                    stopIndex = 0;
                    AvU16 status;
                    if (mode == Mode::kAlone) {
                        status = Scan(path);
                    } else if (mode == Mode::kOneCallWalk) {
                        status = _DllAvScanDirectory(h, "C:\\W\\");
                    } else {
                        char buf[512] = "C:\\W\\";
                        ASSERT_EQ(_DllAvScanDirectoryFirst(h, buf), 0);
                        int n = 0;
                        while ((status = _DllAvScanDirectoryNext(h, buf)) == 0)
                            if (++n > 100000) break;
                    }
                    ASSERT_GT(stopIndex, 0u) << "the stop was never asked for";
                    EXPECT_TRUE(status & AV_STATUS_STOPPED) << std::hex << status;
                    const bool repaired = Read(std::string("W\\") + row.name) != row.bytes;
                    EXPECT_TRUE(Exists(std::string("W\\") + row.name)) << "deleted";
                    // Reports of the file: never clean, never a failed repair;
                    // a repair done before the stop is reported once.
                    int repairReports = 0;
                    for (const Seen& s : seen) {
                        if (s.code != AvNotifyObjectScanned && s.code != AvNotifyObjectResult) continue;
                        if (s.object.find("Z.TXT") != std::string::npos) continue;
                        EXPECT_NE(s.value, 8u) << "reported clean";
                        EXPECT_EQ(s.value & 0x70, 0u) << "reported failed: " << std::hex << s.value;
                        if (s.code == AvNotifyObjectResult && s.value == 0x100) ++repairReports;
                    }
                    if (mode == Mode::kAlone && repaired) {
                        EXPECT_EQ(status, AV_STATUS_STOPPED | 0x101) << std::hex << status;
                    }
                    if (mode == Mode::kAlone && !repaired) {
                        EXPECT_EQ(status & (0x0100 | 0x0070), 0) << std::hex << status;
                    }
                    EXPECT_EQ(repairReports, repaired ? 1 : 0);
                    EXPECT_EQ(Total(kTotFilesClean), 0u);
                    EXPECT_EQ(Total(kTotFileClass1 + kOutRepaired), repaired ? 1u : 0u);
                    EXPECT_EQ(Total(kTotFileClass1 + kOutRepairFailed), 0u);
                    EXPECT_LE(Total(kTotFilesInfected), 1u);
                    // Nothing asked, found or announced after the stop.
                    for (size_t i = stopIndex; i < seen.size(); ++i) {
                        const AvU16 c = seen[i].code;
                        EXPECT_TRUE(c != AvNotifyAskAction && c != AvNotifyHandlingError && c != AvNotifyVirusFound &&
                                    c != AvNotifyScanFile && c != AvNotifyScanDirectory && c != AvNotifyFileError)
                            << "code " << c << " after the stop";
                    }
                }
            }
        }
    }
}

// A document whose macro virus and embedded infected program are both
// repaired, with the rescans after: the file and the object each count
// once among the infected files, however often the rescans report.
TEST_F(StopAtEveryPoll, AFileAndItsObjectCountOnceThroughTheRescans) {
    std::string program = "\xE9\x10\x00program body......";
    program += "ZORV-IN-PLACE/A!";
    program += "\xB8\x00\x4C";
    av::testing::CompoundFile cf =
        av::testing::WordDocument({{"AutoOpen", av::testing::WordMacroWith(kMacroMarker)}});
    const int pool = cf.AddStorage(0, "ObjectPool");
    const int object = cf.AddStorage(pool, "_1");
    cf.AddStream(object, "\x01Ole10Native",
                 av::testing::Ole10Native("FIRST.COM", av::testing::Bytes(program.begin(), program.end())));
    const av::testing::Bytes doc = cf.Build();
    for (const AvU16 rescans : {AvU16(1), AvU16(2), AvU16(20)}) {
        SCOPED_TRACE("option word 10 = " + std::to_string(rescans));
        SetWords({{11, 1}, {10, rescans}, {16, 0}});
        Write("DOC.DOC", std::string(doc.begin(), doc.end()));
        _DllAvResetTotals(h);
        seen.clear();
        const AvU16 status = Scan("C:\\DOC.DOC");
        EXPECT_EQ(status, 0x101) << std::hex << status;
        std::vector<std::string> reported;
        for (const Seen& r : Codes(AvNotifyObjectResult)) reported.push_back(r.path + r.object);
        EXPECT_EQ(reported, (std::vector<std::string>{"C:\\DOC.DOC\\FIRST.COM", "C:\\DOC.DOC"}));
        EXPECT_EQ(Total(kTotFileClass1 + kOutRepaired), 2u);
        EXPECT_EQ(Total(kTotFilesInfected), 2u);
        EXPECT_EQ(Total(kTotFileClass1 + kOutInfected), 2u);
        EXPECT_EQ(Total(kTotFiles), 1u);
    }
}

// A document repaired with its rescans after, holding a program the host
// answers to leave as it is: each rescan finds and reports the program
// again, and it counts once among the infected files and once in its
// group (untouched), beside the document (repaired).
TEST_F(StopAtEveryPoll, AnObjectEachRescanReportsAgainCountsOnce) {
    std::string program = "\xE9\x10\x00program body......";
    program += "ZORV-IN-PLACE/A!";
    program += "\xB8\x00\x4C";
    av::testing::CompoundFile cf =
        av::testing::WordDocument({{"AutoOpen", av::testing::WordMacroWith(kMacroMarker)}});
    const int pool = cf.AddStorage(0, "ObjectPool");
    for (const char* name : {"_1", "_2"}) {
        const int object = cf.AddStorage(pool, name);
        // Two objects of one name: each counts apart from the other.
        cf.AddStream(object, "\x01Ole10Native",
                     av::testing::Ole10Native("FIRST.COM", av::testing::Bytes(program.begin(), program.end())));
    }
    const av::testing::Bytes doc = cf.Build();
    answer = [&](AvU16 code) -> AvUPtr {
        if (code != AvNotifyAskAction) return 0;
        const Seen& q = seen.back();
        return (q.path + q.object).find("FIRST.COM") != std::string::npos ? AV_ACTION_LEAVE : AV_ACTION_REPAIR;
    };
    for (const AvU16 rescans : {AvU16(2), AvU16(3), AvU16(20), AvU16(255)}) {
        SCOPED_TRACE("option word 10 = " + std::to_string(rescans));
        SetWords({{11, AV_ACTION_ASK}, {10, rescans}, {16, 0}});
        Write("DOC.DOC", std::string(doc.begin(), doc.end()));
        _DllAvResetTotals(h);
        seen.clear();
        const AvU16 status = Scan("C:\\DOC.DOC");
        EXPECT_EQ(status, 0x101) << std::hex << status;
        int objectReports = 0;
        for (const Seen& r : Codes(AvNotifyObjectResult))
            if (r.object == "FIRST.COM") ++objectReports;
        EXPECT_GE(objectReports, 4) << "the rescan reports the objects again";
        EXPECT_EQ(Total(kTotFilesInfected), 3u);
        EXPECT_EQ(Total(kTotFileClass1 + kOutInfected), 3u);
        EXPECT_EQ(Total(kTotFileClass1 + kOutRepaired), 1u);
        EXPECT_EQ(Total(kTotFileClass1 + kOutUntouched), 2u);
        EXPECT_EQ(Total(kTotFiles), 1u);
        // A later scan of the file counts it again.
        _DllAvResetTotals(h);
        Write("DOC.DOC", std::string(doc.begin(), doc.end()));
        Scan("C:\\DOC.DOC");
        EXPECT_EQ(Total(kTotFilesInfected), 3u);
    }
}

// A document with a macro virus holding infected programs (and, nested,
// an infected document), repaired with the pass that confirms it or a
// rescan after, the host answering Stop at each poll in turn: the
// document's own repair, once in the file, is reported once and the file
// returns it with the stop (0x8101); a document repair the stop cut is
// undone and the document reported infected and untouched (0x8001); an
// object is reported repaired only once its copy is in the file.
TEST_F(StopAtEveryPoll, ADocumentAndItsObjectsKeepEveryRepairInTheFileThroughAStop) {
    std::string program = "\xE9\x10\x00program body......";
    program += "ZORV-IN-PLACE/A!";
    program += "\xB8\x00\x4C";
    const av::testing::Bytes code(program.begin(), program.end());
    const av::testing::Bytes inner =
        av::testing::WordDocument({{"AutoOpen", av::testing::WordMacroWith(kMacroMarker)}}).Build();
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, av::testing::Bytes>> objects;  // in the walk's order
    } const rows[] = {
        {"one program", {{"FIRST.COM", code}}},
        {"two programs", {{"FIRST.COM", code}, {"SECOND.COM", code}}},
        {"a document and two programs", {{"D1.DOC", inner}, {"FIRST.COM", code}, {"SECOND.COM", code}}},
    };
    for (const Row& row : rows) {
        av::testing::CompoundFile cf =
            av::testing::WordDocument({{"AutoOpen", av::testing::WordMacroWith(kMacroMarker)}});
        const int pool = cf.AddStorage(0, "ObjectPool");
        for (size_t i = 0; i < row.objects.size(); ++i) {
            const int object = cf.AddStorage(pool, "_" + std::to_string(i));
            cf.AddStream(object, "\x01Ole10Native", av::testing::Ole10Native(row.objects[i].first, row.objects[i].second));
        }
        const av::testing::Bytes built = cf.Build();
        const std::string doc(built.begin(), built.end());
        for (const AvU16 rescans : {AvU16(1), AvU16(2)}) {
            int polls = 0, stopAt = 0;
            answer = [&](AvU16 c) -> AvUPtr {
                if (c == AvNotifyHandlingError) return AV_ACTION_DELETE;
                return c == AvNotifyIdle && ++polls == stopAt ? AV_STATUS_STOPPED : 0;
            };
            SetWords({{11, 1}, {10, rescans}, {16, AV_ACTION_ASK}});
            Write("DOC.DOC", doc);
            seen.clear();
            ASSERT_EQ(Scan("C:\\DOC.DOC"), 0x101);
            const int reached = polls;
            for (int k = 1; k <= reached; ++k) {
                SCOPED_TRACE(std::string(row.what) + ", word 10 = " + std::to_string(rescans) + ", stop at poll " +
                             std::to_string(k));
                stopAt = k;
                polls = 0;
                Write("DOC.DOC", doc);
                _DllAvResetTotals(h);
                seen.clear();
                const AvU16 status = Scan("C:\\DOC.DOC");
                EXPECT_EQ(status & AV_STATUS_STOPPED, AV_STATUS_STOPPED) << std::hex << status;
                const bool changed = Read("DOC.DOC") != doc;
                int fileReports = 0, repairedReports = 0, failedReports = 0;
                AvU16 fileValue = 0xFFFF;
                for (const Seen& r : Codes(AvNotifyObjectResult)) {
                    if (r.path + r.object == "C:\\DOC.DOC") {
                        ++fileReports;
                        fileValue = AvU16(r.value);
                    }
                    if (r.value & 0x10) ++failedReports;
                    else if (r.value & 0x100) ++repairedReports;
                }
                EXPECT_LE(fileReports, 1);
                if (fileValue == 0x100) {
                    EXPECT_EQ(status, AV_STATUS_STOPPED | 0x101) << std::hex << status;
                } else if (fileValue != 0xFFFF) {
                    EXPECT_EQ(fileValue, 0u) << "the document is infected and untouched";
                    EXPECT_EQ(status, AV_STATUS_STOPPED | 0x001) << std::hex << status;
                } else {
                    EXPECT_EQ(status & 0x0100, 0) << std::hex << status;
                }
                if (repairedReports > 0) EXPECT_TRUE(changed) << "reported repaired, and not in the file";
                // Counted by the reports: each repair once, no failed repair
                // beyond an object's copy the stop kept out of the file.
                EXPECT_EQ(Total(kTotFileClass1 + kOutRepaired), AvU32(repairedReports));
                EXPECT_EQ(Total(kTotFileClass1 + kOutRepairFailed), AvU32(failedReports));
                EXPECT_LE(failedReports, 1);
                if (failedReports) EXPECT_EQ(status & 0x10, 0x10) << std::hex << status;
                EXPECT_TRUE(Exists("DOC.DOC"));
                EXPECT_TRUE(Codes(AvNotifyHandlingError).empty()) << "asked after the stop";
            }
        }
    }
}

}  // namespace
}  // namespace av::test
