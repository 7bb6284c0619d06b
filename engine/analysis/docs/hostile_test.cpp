// Documents crafted against the scanner: directories that make lookups
// slow, the host's Stop during a long walk.
#include <gtest/gtest.h>

#include "bytes.h"
#include "testing/doc_scan_fixture.h"

namespace av::testing {
namespace {

// A chain of n storages, each the only child of the one before, named in
// turn "Macros" and "VBA": every "Macros" is a Word 97 container that looks
// up its "VBA" storage, its (empty) project stream and the "WordDocument"
// beside it, and every entry's storage lies one level up. With `onDemand`
// the header claims 200 DIFAT sectors, more than the DIFAT table may hold,
// so the whole directory is read on demand.
Bytes StorageChain(int n, bool onDemand) {
    CompoundFile cf;
    VbaProjectBuild empty;
    const Bytes project = VbaProjectStream(empty);
    int parent = 0;
    for (int i = 0; i < n; ++i) {
        parent = cf.AddStorage(parent, i % 2 == 0 ? "Macros" : "VBA");
        if (i % 2 == 1) cf.AddStream(parent, "_VBA_PROJECT", project);
    }
    Bytes b = cf.Build();
    if (onDemand) {
        SetU32(b, 0x44, 0);
        SetU32(b, 0x48, 200);
    }
    return b;
}

TEST_F(DocScanTest, CraftedDirectoriesAreReadInTimeLinearInTheirEntries) {
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "directory on demand" : "directory tree");
        uint64_t reads[2] = {}, steps[2] = {};
        const int sizes[2] = {1000, 8000};
        for (int k = 0; k < 2; ++k) {
            const Bytes doc = StorageChain(sizes[k], onDemand);
            if (k == 1) {
                ASSERT_GE(doc.size(), 1000000u) << "the large chain is a 1 MB file";
            }
            Put("CHAIN.DOC", doc);
            const uint64_t before = h->document->directoryReads, stepsBefore = h->document->lookupSteps;
            const AvU16 status = Scan("C:\\CHAIN.DOC");
            reads[k] = h->document->directoryReads - before;
            steps[k] = h->document->lookupSteps - stepsBefore;
            EXPECT_EQ(status, 0) << "read whole, nothing found, no scan error";
            EXPECT_EQ(Codes(AvNotifyIdle).size(), size_t(sizes[k] / 2)) << "one host poll per container";
            seen.clear();
        }
        EXPECT_GE(reads[0], 1000u);
        // Eight times the entries: at most eight times the reads, with a
        // little room for the fixed part of a scan.
        EXPECT_LE(reads[1], 8 * reads[0] + 1000) << reads[0] << " reads for 1,000 entries, " << reads[1]
                                                  << " for 8,000";
        // Lookup steps likewise (tree mode reads no entry while it looks up).
        EXPECT_LE(steps[1], 8 * steps[0] * 3 / 2) << steps[0] << " lookup steps for 1,000 entries, " << steps[1]
                                                  << " for 8,000";
    }
}

TEST_F(DocScanTest, StopDuringTheContainerWalkEndsTheScan) {
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "directory on demand" : "directory tree");
        Put("CHAIN.DOC", StorageChain(2000, onDemand));
        int polls = 0;
        answer = [&](AvU16 code) -> AvUPtr {
            if (code == AvNotifyIdle && ++polls == 10) return AV_STATUS_STOPPED;
            return 0;
        };
        const AvU16 status = Scan("C:\\CHAIN.DOC");
        EXPECT_EQ(status & AV_STATUS_STOPPED, AV_STATUS_STOPPED);
        EXPECT_EQ(polls, 10) << "nothing is polled after the stop";
        seen.clear();
    }
}

// n sibling Excel 97 project storages under the root, each with an empty
// project, and one more whose project holds our VBA test virus; their
// stored names differ in punctuation, which folding drops, so every one is
// a "_VBA_PROJECT_CUR" container. Each container looks up its "VBA" storage
// and the "WorkBook" stream among its n siblings.
Bytes SiblingProjects(int n, bool withVirus) {
    static const std::string kMarks = "!#$%&'()*+,-.;<=>?@[]^_`{|}~";
    CompoundFile cf;
    VbaProjectBuild empty;
    const Bytes project = VbaProjectStream(empty);
    auto name = [&](int k) {
        std::string s = "_VBA_PROJECT_CUR";
        for (int digit = 0; digit < 3; ++digit, k /= int(kMarks.size())) s += kMarks[size_t(k) % kMarks.size()];
        return s;
    };
    for (int k = 0; k < n; ++k) cf.AddStream(cf.AddStorage(cf.AddStorage(0, name(k)), "VBA"), "_VBA_PROJECT", project);
    VbaProjectBuild infected;
    VbaModule m;
    m.stream = m.display = "Module1";
    PCode line;
    line.Str(withVirus ? kVbaMarker : "a harmless line").Store(infected.ids.Of("x"));
    m.procedures.push_back({"Auto_Open", {line}});
    infected.modules.push_back(m);
    AddVbaProject(cf, cf.AddStorage(0, name(n)), infected);
    return cf.Build();
}

// The document with more DIFAT sectors claimed than the DIFAT table may
// hold: everything is read on demand. A file large enough to have DIFAT
// sectors keeps its own first one, so that its FAT sectors are still found.
Bytes OnDemand(Bytes b) {
    if (ReadU32LE(b.data() + 0x44) == 0xFFFFFFFEu) SetU32(b, 0x44, 0);
    SetU32(b, 0x48, 200);
    return b;
}

// Children are looked up by name: a lookup costs steps in the logarithm of
// its siblings, so eight times the sibling containers cost at most about
// eight times the steps, and 16,000 of them read without running out of the
// document's lookup budget (which would make the document a scan error), in
// both directory modes.
TEST_F(DocScanTest, SiblingLookupsTakeStepsLogarithmicInTheSiblings) {
    const Bytes clean[2] = {SiblingProjects(2000, false), SiblingProjects(16000, false)};
    const Bytes infected = SiblingProjects(16000, true);
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "directory on demand" : "directory tree");
        uint64_t steps[2] = {};
        for (int k = 0; k < 2; ++k) {
            Put("BOOK.XLS", onDemand ? OnDemand(clean[k]) : clean[k]);
            const uint64_t before = h->document->lookupSteps;
            EXPECT_EQ(Scan("C:\\BOOK.XLS"), 0) << "read whole, nothing found, no scan error";
            steps[k] = h->document->lookupSteps - before;
        }
        // log2(16,000) / log2(2,000) is about 1.27.
        EXPECT_LE(steps[1], 8 * steps[0] * 3 / 2) << steps[0] << " lookup steps for 2,000 siblings, " << steps[1]
                                                  << " for 16,000";
        // Our VBA test virus in one of 16,000 is found and removed.
        seen.clear();
        Put("BOOK.XLS", onDemand ? OnDemand(infected) : infected);
        EXPECT_EQ(Scan("C:\\BOOK.XLS"), 0x101);
        EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Vba");
    }
}

// A "dir" stream of name records and nothing else of its modules: its
// records are read a number of times linear in their number, and the
// document (whose modules cannot be read) is a scan error.
TEST_F(DocScanTest, DirRecordsAreReadInTimeLinearInTheirNumber) {
    uint64_t reads[2] = {}, records[2] = {};
    const uint32_t names[2] = {15000, 60000};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(std::to_string(names[k]) + " name records");
        Put("DOC.DOC", DirOfNameRecords(names[k]));
        const uint64_t before = h->document->dirRecordsTotal, recordsBefore = h->document->moduleRecordsTotal;
        EXPECT_EQ(Scan("C:\\DOC.DOC"), AV_STATUS_SCAN_ERROR);
        reads[k] = h->document->dirRecordsTotal - before;
        records[k] = h->document->moduleRecordsTotal - recordsBefore;
        EXPECT_GE(reads[k], names[k]);
    }
    // Four times the records: at most four times the reads, with a little
    // room for the fixed part of a scan.
    EXPECT_LE(reads[1], 4 * reads[0] + 1000) << reads[0] << " dir records read for 15,000 name records, "
                                             << reads[1] << " for 60,000";
    EXPECT_LE(records[1], 4 * records[0] + 100);
}

// Module sources that decompress to 64 MB each (98 KB of chunks): the
// bytes decompressed for one document stop at its bound of 16 MB, and the
// document, not read whole, is a scan error. A module's source is matched
// as far as it was decompressed.
TEST_F(DocScanTest, DecompressedSourcesAreBoundedPerDocument) {
    constexpr uint64_t kDocumentBound = 16u << 20;
    for (const uint32_t modules : {1u, 8u}) {
        SCOPED_TRACE(std::to_string(modules) + " modules");
        Put("DOC.DOC", SourceBombs(modules, 16384));
        const uint64_t before = h->document->decompressedTotal;
        EXPECT_EQ(Scan("C:\\DOC.DOC"), AV_STATUS_SCAN_ERROR);
        const uint64_t bytes = h->document->decompressedTotal - before;
        EXPECT_LE(bytes, kDocumentBound) << bytes << " bytes decompressed";
        EXPECT_GE(bytes, kDocumentBound / 2) << "the sources are read up to the bound";
    }
    // Our virus in the first chunk of such a source is found.
    VbaProjectBuild p;
    VbaModule m;
    m.stream = m.display = "Module1";
    m.procedures.push_back({"Other", {}});
    Bytes source(1, 0x01);
    const std::string text = "Sub AutoOpen()\r\n x = \"" + kVbaMarker + "\"\r\nEnd Sub\r\n";
    const uint16_t header = uint16_t(0x3000 | (text.size() + 2 - 3));
    source.push_back(uint8_t(header));
    source.push_back(uint8_t(header >> 8));
    source.insert(source.end(), text.begin(), text.end());
    const Bytes bomb = SourceBomb(16384);
    source.insert(source.end(), bomb.begin() + 1, bomb.end());
    m.packedSource = source;
    p.modules.push_back(m);
    Put("DOC.DOC", Word97Document(p).Build());
    EXPECT_EQ(Scan("C:\\DOC.DOC") & 0x101, 0x101);
    EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Vba");
}

// A Word 97 document whose project holds a harmless module and then one
// with our VBA test virus.
Bytes InfectedWord97() {
    VbaProjectBuild p;
    VbaModule clean;
    clean.stream = clean.display = "Clean";
    PCode call;
    call.Str("a harmless line").Store(p.ids.Of("y"));
    clean.procedures.push_back({"Tidy", {call, call}});
    p.modules.push_back(clean);
    VbaModule m;
    m.stream = m.display = "Module1";
    PCode line;
    line.Str(kVbaMarker).Store(p.ids.Of("x"));
    m.procedures.push_back({"AutoOpen", {line}});
    p.modules.push_back(m);
    return Word97Document(p).Build();
}

// A document holding a COM program infected in place (its repair keeps
// the size, so the repaired copy can go back).
Bytes HoldingAnInfectedProgram() {
    Bytes program = ToBytes("\xE9\x10\x00" "program body......");
    const Bytes marker = ToBytes(kInPlaceMarker);
    program.insert(program.end(), marker.begin(), marker.end());
    program.insert(program.end(), {0xB8, 0x00, 0x4C});
    CompoundFile cf;
    cf.AddStream(0, "Filler", Bytes(9000, 0x20));
    const int pool = cf.AddStorage(0, "ObjectPool");
    cf.AddStream(cf.AddStorage(pool, "_1"), "\x01Ole10Native", Ole10Native("PROGRAM.COM", program));
    return cf.Build();
}

// The host's Stop at each kind of poll of a document's scan ends the scan
// with the stop bit, and no object is ever reported repaired (codes 12 and
// 18 with 0x100) while the file does not hold the repair.
TEST_F(DocScanTest, StopAtEveryPollEndsTheScanAndNothingIsReportedRepairedThatIsNotInTheFile) {
    struct Case {
        const char* what;
        Bytes document;
        AvUPtr pollValue;      // the poll (code 20) answered with stop: its value
        int nth;               // the how-manieth poll of that value
        bool afterVirusFound;  // only after a virus was found
        AvU16 status;
    };
    // Test.MacroAll removes the hit macro, then every macro.
    const Bytes removeAll =
        WordDocument({{"AutoOpen", WordMacroWith(kAllMarker)}, {"Helper", WordMacroWith(kAllMarker)}}).Build();
    const Case cases[] = {
        {"before a container", InfectedWord97(), 3, 1, false, AV_STATUS_STOPPED},
        {"after a macro is fetched", InfectedWord97(), 2, 1, false, AV_STATUS_STOPPED},
        {"while a module's code is evaluated", InfectedWord97(), 1, 1, false, AV_STATUS_STOPPED},
        // The repair stops unfinished and is undone: the document is
        // infected and untouched, with the stop (no failed repair is
        // decided from the cut part).
        {"before a deletion", InfectedWord97(), 0, 1, false, AV_STATUS_STOPPED | 0x001},
        {"before a deletion of all macros", removeAll, 0, 2, false, AV_STATUS_STOPPED | 0x001},
        // The embedded program was repaired in its copy; the stop comes
        // before the copy goes back into the document: its repair failed,
        // and the file's status says so.
        {"between an object's repair and its write-back", HoldingAnInfectedProgram(), 3, 1, true,
         AV_STATUS_STOPPED | 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        Put("DOC.DOC", c.document);
        int stops = 0, polls = 0;
        size_t stoppedAt = 0;
        answer = [&](AvU16 code) -> AvUPtr {
            if (code == AvNotifyAskAction) return 1;
            if (code != AvNotifyIdle || seen.back().value != c.pollValue || stops > 0) return 0;
            if (c.afterVirusFound && Codes(AvNotifyVirusFound).empty()) return 0;
            if (++polls < c.nth) return 0;
            ++stops;
            stoppedAt = seen.size() - 1;
            return AV_STATUS_STOPPED;
        };
        const AvU16 status = Scan("C:\\DOC.DOC");
        EXPECT_EQ(stops, 1) << "the poll was sent";
        EXPECT_EQ(status, c.status) << std::hex << status;
        EXPECT_TRUE(Get("DOC.DOC") == c.document) << "the file holds no repair";
        for (const test::Seen& r : seen) {
            if (r.code != AvNotifyObjectResult && r.code != AvNotifyObjectScanned) continue;
            EXPECT_FALSE((r.value & 0x100) && !(r.value & 0x10)) << r.object << " is reported repaired";
        }
        for (size_t i = stoppedAt + 1; i < seen.size(); ++i) EXPECT_NE(seen[i].code, AvNotifyIdle) << "polled after the stop";
        if (c.afterVirusFound) {
            // The program's repaired copy was dropped: a failed repair.
            const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].path + results[0].object, "C:\\DOC.DOC\\PROGRAM.COM");
            EXPECT_EQ(results[0].value, 0x10);
        }
    }
}

// A stop that ends a repair half-way undoes the repair: the document is
// reported infected and untouched, never a failed repair, and what the
// options say to do after a failed repair (delete the file, or ask) is not
// done, since the user asked the scan to stop.
TEST_F(DocScanTest, AStopDuringARepairIsNotFollowedByTheActionAfterAFailedRepair) {
    struct Case {
        const char* what;
        AvU16 afterFailedRepair;  // option word 16
    } cases[] = {{"delete after a failed repair", AV_ACTION_DELETE}, {"ask after a failed repair", AV_ACTION_ASK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        _DllAvResetTotals(h);
        const Bytes document = InfectedWord97();
        Put("DOC.DOC", document);
        SetWords({{16, c.afterFailedRepair}});
        bool stopped = false;
        answer = [&](AvU16 code) -> AvUPtr {
            if (code == AvNotifyAskAction) return 1;
            if (code == AvNotifyHandlingError) return AV_ACTION_DELETE;  // what a host would answer if asked
            // The poll before the deletion of the macro: stop.
            if (code != AvNotifyIdle || seen.back().value != 0 || stopped) return 0;
            stopped = true;
            return AV_STATUS_STOPPED;
        };
        const AvU16 status = Scan("C:\\DOC.DOC");
        ASSERT_TRUE(stopped);
        EXPECT_EQ(status, AV_STATUS_STOPPED | 0x001) << std::hex << status;
        EXPECT_TRUE(Get("DOC.DOC") == document) << "the file was deleted or changed after the stop";
        EXPECT_TRUE(Codes(AvNotifyHandlingError).empty()) << "asked what to do after the stop";
        const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].virus, "Test.Vba");
        EXPECT_EQ(results[0].value & 0x170, 0u) << "neither repaired nor failed: " << std::hex << results[0].value;
        EXPECT_EQ(Total(kTotFileClass1 + kOutRepairFailed), 0u);
        EXPECT_EQ(Total(kTotFileClass1 + kOutUntouched), 1u);
    }
}

// The host's Stop at a poll of the rescan that follows a finished repair:
// the rescan has no verdict, but the repair is in the file and was
// reported, so the status keeps its bits.
TEST_F(DocScanTest, AStopAfterAFinishedRepairKeepsTheRepairInTheStatus) {
    VbaProjectBuild p;
    AddMarkedModule(p, kVbaMarker);
    const Bytes book = Excel97Document(p, {{"Sheet1"}, {"Module1", 6}}).Build();
    int stopsSent = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        seen.clear();
        Put("BOOK.XLS", book);
        int polls = 0;
        bool stopped = false;
        answer = [&](AvU16 code) -> AvUPtr {
            if (code == AvNotifyAskAction) return 1;
            // The polls after the repair's report.
            if (code != AvNotifyIdle || Codes(AvNotifyObjectResult).empty() || ++polls != nth) return 0;
            stopped = true;
            return AV_STATUS_STOPPED;
        };
        const AvU16 status = Scan("C:\\BOOK.XLS");
        const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].value, 0x100);
        if (!stopped) {
            EXPECT_EQ(status, 0x101) << std::hex << status;
            break;
        }
        ++stopsSent;
        EXPECT_EQ(status, AV_STATUS_STOPPED | 0x101) << std::hex << status;
        EXPECT_FALSE(Get("BOOK.XLS") == book) << "the repair is in the file";
        answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyAskAction ? 1 : 0; };
        EXPECT_EQ(Scan("C:\\BOOK.XLS"), 0) << "the repaired file rescans clean";
    }
    EXPECT_GE(stopsSent, 1) << "the rescan polls";
}

}  // namespace
}  // namespace av::testing
