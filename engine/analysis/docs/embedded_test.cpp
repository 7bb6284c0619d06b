// Embedded objects through the file scan: OLE 1.0 objects and Outlook
// attachments are scanned as files one per call, a repaired copy of the
// same size is written back, one whose size changed is not.
#include <gtest/gtest.h>

#include <filesystem>

#include "bytes.h"
#include "testing/doc_scan_fixture.h"

namespace av::testing {
namespace {

// A COM program infected in place: the marker and the 3 original bytes.
Bytes InPlaceInfected() {
    Bytes b = ToBytes("\xE9\x10\x00" "program body......");
    const Bytes tail = ToBytes(kInPlaceMarker);
    b.insert(b.end(), tail.begin(), tail.end());
    b.insert(b.end(), {0xB8, 0x00, 0x4C});
    return b;
}
Bytes AppenderInfected() {
    Bytes b = ToBytes("\xE9\x10\x00" "program body......");
    const Bytes tail = ToBytes(test::kAppenderMarker);
    b.insert(b.end(), tail.begin(), tail.end());
    b.insert(b.end(), {0xB8, 0x00, 0x4C});
    return b;
}

// Documents larger than the file scan's whole-file head, with the objects
// behind its first 1,024 bytes.
CompoundFile Document() {
    CompoundFile cf;
    cf.AddStream(0, "Filler", Bytes(9000, 0x20));
    return cf;
}

int TempFiles() {
    const char* t = std::getenv("TMPDIR");
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(t ? t : "/tmp"))
        if (e.path().filename().string().rfind("TMP", 0) == 0 && e.path().extension() == ".$$$") ++n;
    return n;
}

TEST_F(DocScanTest, EmbeddedObjectsAreScannedOneByOneAndWrittenBackWhenRepaired) {
    const int tempsBefore = TempFiles();
    CompoundFile cf = Document();
    const int pool = cf.AddStorage(0, "ObjectPool");
    const int a = cf.AddStorage(pool, "_1");
    const int b = cf.AddStorage(pool, "_2");
    const Bytes first = InPlaceInfected(), second = AppenderInfected();
    const int s1 = cf.AddStream(a, "\x01Ole10Native", Ole10Native("FIRST.COM", first));
    cf.AddStream(b, "\x01Ole10Native", Ole10Native("SECOND.COM", second));
    const Bytes doc = cf.Build();
    Put("DOC.DOC", doc);
    const AvU16 status = Scan("C:\\DOC.DOC");
    EXPECT_EQ(status & 0x10, 0x10) << "the second repair changed the object's size";
    std::vector<std::string> objects;
    for (const auto& s : Codes(AvNotifyObjectResult)) objects.push_back(s.object + "|" + s.path);
    ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 2u);
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, "Test.InPlace");
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].object, "C:\\DOC.DOC\\FIRST.COM");
    EXPECT_EQ(Codes(AvNotifyVirusFound)[1].virus, "Test.Appender");
    EXPECT_EQ(Codes(AvNotifyVirusFound)[1].object, "C:\\DOC.DOC\\SECOND.COM");

    // The first object's first three bytes were restored in the document;
    // the second object is as it was.
    DocHarness v;
    View("DOC.DOC", v);
    Bytes native1, native2;
    ASSERT_TRUE(v.Stream("ObjectPool/_1/Ole10Native", &native1));
    ASSERT_TRUE(v.Stream("ObjectPool/_2/Ole10Native", &native2));
    const Bytes wrapped1 = Ole10Native("FIRST.COM", first);
    const size_t at = wrapped1.size() - first.size();
    EXPECT_EQ(native1[at], 0xB8);
    EXPECT_EQ(native1[at + 1], 0x00);
    EXPECT_EQ(native1[at + 2], 0x4C);
    EXPECT_TRUE(std::equal(native1.begin() + long(at) + 3, native1.end(), wrapped1.begin() + long(at) + 3));
    EXPECT_TRUE(native2 == Ole10Native("SECOND.COM", second));
    // Nothing but those three bytes changed.
    Bytes expected = doc;
    for (uint32_t k = 0; k < 3; ++k) expected[cf.StreamOffset(s1, uint32_t(at) + k)] = native1[at + k];
    EXPECT_TRUE(Get("DOC.DOC") == expected);
    EXPECT_EQ(TempFiles(), tempsBefore) << "no temporary file is left";
}

// Ten objects, one of them infected by a virus whose repair fails (a
// protected Word 97 document; a program whose repair changes its size):
// the file's status says the virus is still there, with its name.
TEST_F(DocScanTest, AFileHoldingAnObjectWhoseRepairFailedReturnsTheFailure) {
    for (const bool protectedDoc : {true, false}) {
        SCOPED_TRACE(protectedDoc ? "a protected document" : "the repair changes the size");
        seen.clear();
        Bytes infected = AppenderInfected();
        if (protectedDoc) {
            VbaProjectBuild p;
            AddMarkedModule(p, kVbaMarker);
            Word97Options o;
            o.key = 0x1234;
            infected = Word97Document(p, o).Build();
        }
        CompoundFile cf = Document();
        const int pool = cf.AddStorage(0, "ObjectPool");
        for (int k = 0; k < 10; ++k) {
            const std::string label = "OBJECT" + std::to_string(k) + ".COM";
            const Bytes body = k == 3 ? infected : ToBytes("\xB8\x00\x4C a harmless program");
            cf.AddStream(cf.AddStorage(pool, "_" + std::to_string(k + 1)), "\x01Ole10Native", Ole10Native(label, body));
        }
        const Bytes doc = cf.Build();
        Put("DOC.DOC", doc);
        const AvU16 status = Scan("C:\\DOC.DOC");
        EXPECT_EQ(status & 0x10, 0x10) << std::hex << status;
        EXPECT_STREQ(_DllAvGetVirusName(h), protectedDoc ? "Test.Vba" : "Test.Appender");
        EXPECT_TRUE(Get("DOC.DOC") == doc);
        const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].value, 0x10);
    }
}

// A document holding one OLE 1.0 object with these bytes.
Bytes Holding(const std::string& label, const Bytes& object) {
    CompoundFile cf = Document();
    const int pool = cf.AddStorage(0, "ObjectPool");
    cf.AddStream(cf.AddStorage(pool, "_1"), "\x01Ole10Native", Ole10Native(label, object));
    return cf.Build();
}

TEST_F(DocScanTest, ObjectsInsideEmbeddedDocumentsAreFoundAndRepairedLevelByLevel) {
    const int tempsBefore = TempFiles();
    const Bytes program = InPlaceInfected();
    Put("DOC.DOC", Holding("INNER.DOC", Holding("FIRST.COM", program)));
    const AvU16 status = Scan("C:\\DOC.DOC");
    ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, "Test.InPlace");
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].object, "C:\\DOC.DOC\\INNER.DOC\\FIRST.COM");
    EXPECT_EQ(status & 0x10, 0);
    // The repaired program went back into the inner document, and the
    // inner document back into the file.
    Bytes repaired = program;
    repaired[0] = 0xB8;
    repaired[1] = 0x00;
    repaired[2] = 0x4C;
    DocHarness v;
    View("DOC.DOC", v);
    Bytes native;
    ASSERT_TRUE(v.Stream("ObjectPool/_1/Ole10Native", &native));
    EXPECT_TRUE(native == Ole10Native("INNER.DOC", Holding("FIRST.COM", repaired)));
    EXPECT_EQ(TempFiles(), tempsBefore) << "no temporary file is left";
}

TEST_F(DocScanTest, ObjectsNestedDeeperThanEightLevelsAreReportedAsScanErrors) {
    const int tempsBefore = TempFiles();
    for (const int levels : {8, 9}) {
        SCOPED_TRACE(levels);
        // The file and levels - 1 documents, one inside the other, the last
        // holding the program: the program is the object of level `levels`.
        Bytes x = AppenderInfected();
        std::string label = "LAST.COM", shown;
        for (int k = levels - 1; k >= 0; --k) {
            x = Holding(label, x);
            shown = "\\" + label + shown;
            label = "L" + std::to_string(k) + ".DOC";
        }
        Put("DOC.DOC", x);
        SetWords({{11, 0}});
        const AvU16 status = Scan("C:\\DOC.DOC");
        EXPECT_EQ(status & 0x8000, 0);
        const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
        std::vector<test::Seen> last;
        for (const test::Seen& r : results)
            if (r.path + r.object == "C:\\DOC.DOC" + shown) last.push_back(r);
        ASSERT_EQ(last.size(), 1u) << "the innermost object is reported once";
        if (levels == 8) {
            ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
            EXPECT_EQ(Codes(AvNotifyVirusFound)[0].object, "C:\\DOC.DOC" + shown);
        } else {
            EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
            EXPECT_EQ(last[0].value, AV_STATUS_SCAN_ERROR);
        }
        seen.clear();
    }
    EXPECT_EQ(TempFiles(), tempsBefore) << "no temporary file is left";
}

TEST_F(DocScanTest, OutlookAttachmentsAreScannedUnderTheirNames) {
    CompoundFile cf = Document();
    AddOutlookAttachment(cf, 0, "REPORT.COM", AppenderInfected());
    Put("MAIL.MSG", cf.Build());
    SetWords({{11, 0}});
    Scan("C:\\MAIL.MSG");
    ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].object, "C:\\MAIL.MSG\\REPORT.COM");
}

TEST_F(DocScanTest, ObjectsThatCannotBeLocatedArePassedOver) {
    CompoundFile cf = Document();
    Bytes native = Ole10Native("X.COM", AppenderInfected());
    SetU32(native, native.size() - AppenderInfected().size() - 4, 0x7FFFFFFF);  // data length beyond the stream
    cf.AddStream(0, "\x01Ole10Native", native);
    Put("DOC.DOC", cf.Build());
    SetWords({{11, 0}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0);
    EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
}

// An embedded object of a document deep in a tree is reported under the
// document's path, shortened where it is long, with its own name whole.
TEST_F(DocScanTest, AnEmbeddedObjectOfADocumentDeepInATreeKeepsItsName) {
    CompoundFile cf = Document();
    const int pool = cf.AddStorage(0, "ObjectPool");
    cf.AddStream(cf.AddStorage(pool, "_1"), "\x01Ole10Native", Ole10Native("FIRST.COM", AppenderInfected()));
    std::string dir = "C:\\";
    for (char c = 'a'; dir.size() < 600; ++c) dir += std::string(150, c) + "\\";
    Put(dir.substr(3) + "DOC.DOC", cf.Build());
    SetWords({{11, 0}});
    Scan(dir + "DOC.DOC");
    const std::vector<test::Seen> found = Codes(AvNotifyVirusFound);
    ASSERT_EQ(found.size(), 1u);
    const std::string& shown = found[0].object;
    EXPECT_LE(shown.size(), 254u);
    EXPECT_NE(shown.find(kShortenedPathMark), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 10), "\\FIRST.COM");
    std::vector<test::Seen> reports;
    for (const test::Seen& r : Codes(AvNotifyObjectResult))
        if (r.virus == "Test.Appender") reports.push_back(r);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_LE(reports[0].path.size(), 511u);
    const std::string joined = reports[0].path + reports[0].object;
    EXPECT_EQ(joined.substr(joined.size() - 18), "\\DOC.DOC\\FIRST.COM");
    EXPECT_NE(joined.find(kShortenedPathMark), std::string::npos) << joined;
    EXPECT_EQ(joined.compare(0, 154, dir, 0, 154), 0) << joined;
}

// A document with n small objects "_1" to "_n" in its ObjectPool, each a
// picture file of a few bytes (scanned without emulation), except `infected`
// (0: none), a program our appender infected. The walk meets them in that
// order (in name order, each storage's stream after the storages before it).
Bytes ManyObjects(int n, int infected) {
    CompoundFile cf = Document();
    const int pool = cf.AddStorage(0, "ObjectPool");
    for (int k = 1; k <= n; ++k) {
        const std::string label = "OBJ" + std::to_string(k) + (k == infected ? ".COM" : ".GIF");
        const Bytes data = k == infected ? AppenderInfected() : ToBytes("GIF89a object " + std::to_string(k));
        cf.AddStream(cf.AddStorage(pool, "_" + std::to_string(k)), "\x01Ole10Native", Ole10Native(label, data));
    }
    return cf.Build();
}

// Each pass over a document goes on after the object it handed over last:
// the host polls and the directory work for 4,096 objects are at most four
// times those for 1,024. Past the 4,096th object, one object is reported as
// not scanned and the walk ends there; the file's status carries the scan
// error, so a virus in the objects behind it is never a clean file.
TEST_F(DocScanTest, ObjectsAreHandedOverInTimeLinearInTheirNumberUpToTheCap) {
    const int tempsBefore = TempFiles();
    SetWords({{11, 0}});
    struct Work {
        size_t polls;
        uint64_t reads, steps;
    };
    auto scan = [&](int objects, int infected, AvU16* status) {
        seen.clear();
        Put("DOC.DOC", ManyObjects(objects, infected));
        const uint64_t reads = h->document->directoryReads, steps = h->document->lookupSteps;
        *status = Scan("C:\\DOC.DOC");
        return Work{Codes(AvNotifyIdle).size(), h->document->directoryReads - reads, h->document->lookupSteps - steps};
    };
    AvU16 status = 0;
    const Work small = scan(1024, 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_GE(small.polls, 1024u);
    // 4,100 objects, the last with the virus.
    const Work large = scan(4100, 4100, &status);
    EXPECT_EQ(status & AV_STATUS_SCAN_ERROR, AV_STATUS_SCAN_ERROR) << std::hex << status;
    // (Four times, and the few polls of the object past the cap.)
    EXPECT_LE(large.polls, 4 * small.polls + 8) << small.polls << " polls for 1,024 objects";
    EXPECT_LE(large.reads + large.steps, 4 * (small.reads + small.steps) + 1000)
        << small.reads << " entries read and " << small.steps << " lookup steps for 1,024 objects, " << large.reads
        << " and " << large.steps << " for 4,100";

    // One report for the first object past the 4,096 scanned.
    const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value, AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(results[0].object, "OBJ4097.GIF");
    EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
    // Every object up to the cap was scanned (and reported clean).
    size_t clean = 0;
    for (const test::Seen& r : Codes(AvNotifyObjectScanned))
        if (r.value == 8 && r.object.rfind("OBJ", 0) == 0) ++clean;
    EXPECT_EQ(clean, 4096u);
    EXPECT_EQ(TempFiles(), tempsBefore) << "no temporary file is left";
}

// A document holding a document holding a program: the program's repair
// changes its size, so its repaired copy cannot go back into the document
// that holds it. Its report is a failed repair; the documents that hold it
// are not reported infected; the file's status says the repair failed, and
// the file is as it was.
TEST_F(DocScanTest, AnObjectIsReportedRepairedOnlyOnceItsRepairIsInTheFile) {
    const Bytes program = AppenderInfected();
    const Bytes doc = Holding("INNER.DOC", Holding("FIRST.COM", program));
    Put("DOC.DOC", doc);
    const AvU16 status = Scan("C:\\DOC.DOC");
    EXPECT_EQ(status & 0x10, 0x10) << std::hex << status;
    EXPECT_TRUE(Get("DOC.DOC") == doc);
    const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
    ASSERT_EQ(results.size(), 1u) << "only the program is reported infected";
    EXPECT_EQ(results[0].path + results[0].object, "C:\\DOC.DOC\\INNER.DOC\\FIRST.COM");
    EXPECT_EQ(results[0].virus, "Test.Appender");
    EXPECT_EQ(results[0].value, 0x10) << "a failed repair, not a cleaned object";
    EXPECT_EQ(Total(kTotFiles), 1u);
    EXPECT_LE(Total(kTotFilesInfected), Total(kTotFiles));

    // The same nesting with a repair that keeps the size: reported repaired
    // once the copy is in the file, after the objects' own reports in the
    // order their scans ended.
    seen.clear();
    Bytes inPlace = InPlaceInfected();
    Put("DOC.DOC", Holding("INNER.DOC", Holding("FIRST.COM", inPlace)));
    EXPECT_EQ(Scan("C:\\DOC.DOC") & 0x10, 0);
    const std::vector<test::Seen> done = Codes(AvNotifyObjectResult);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].value, 0x100);
    std::vector<std::string> scanned;
    for (const test::Seen& r : Codes(AvNotifyObjectScanned)) scanned.push_back(r.path + r.object);
    const std::vector<std::string> expected = {"C:\\DOC.DOC\\INNER.DOC\\FIRST.COM", "C:\\DOC.DOC\\INNER.DOC",
                                               "C:\\DOC.DOC"};
    EXPECT_EQ(scanned, expected);
}

// A document holding a document holding an infected Word 97 document; the
// host stops the innermost repair, which is undone: the virus has one
// report (infected and untouched: no failed repair is decided from the cut
// repair) and the documents that hold it have the reports they have when
// the repair is not stopped.
TEST_F(DocScanTest, AStopDuringTheInnermostRepairReportsTheVirusOnce) {
    VbaProjectBuild p;
    AddMarkedModule(p, kVbaMarker);
    const Bytes doc = Holding("MIDDLE.DOC", Holding("MACRO.DOC", Word97Document(p).Build()));
    const std::string inner = "C:\\DOC.DOC\\MIDDLE.DOC\\MACRO.DOC";
    auto holders = [&] {
        std::vector<std::string> v;
        for (const test::Seen& r : Codes(AvNotifyObjectScanned))
            if (r.path + r.object != inner) v.push_back(r.path + r.object + "|" + r.virus + "|" + std::to_string(r.value));
        return v;
    };
    Put("DOC.DOC", doc);
    ASSERT_EQ(Scan("C:\\DOC.DOC") & AV_STATUS_STOPPED, 0);
    const std::vector<std::string> withoutStop = holders();
    ASSERT_EQ(withoutStop.size(), 2u);

    seen.clear();
    Put("DOC.DOC", doc);
    bool stopped = false;
    answer = [&](AvU16 code) -> AvUPtr {
        if (code == AvNotifyAskAction) return 1;
        // The poll before the deletion of the module: stop.
        if (code != AvNotifyIdle || seen.back().value != 0 || stopped) return 0;
        stopped = true;
        return AV_STATUS_STOPPED;
    };
    const AvU16 status = Scan("C:\\DOC.DOC");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(status, AV_STATUS_STOPPED) << std::hex << status;
    EXPECT_TRUE(Get("DOC.DOC") == doc);
    const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
    ASSERT_EQ(results.size(), 1u) << "one report for one virus";
    EXPECT_EQ(results[0].object, "MACRO.DOC");
    EXPECT_EQ(results[0].virus, "Test.Vba");
    EXPECT_EQ(results[0].value & 0x170, 0u) << std::hex << results[0].value;
    EXPECT_EQ(Total(kTotFileClass1 + kOutRepairFailed), 0u);
    EXPECT_EQ(holders(), withoutStop);
}

// A Word 97 document nested one and three deep, the host answering stop
// from each of its polls on in turn: wherever an object's repair is left
// failed (reported 0x10), the file's status carries 0x10 and the virus's
// name; a stop never leaves the file changed without its repair whole.
TEST_F(DocScanTest, AStopAtAnyPollNeverHidesAnObjectsFailedRepair) {
    VbaProjectBuild p;
    AddMarkedModule(p, kVbaMarker);
    const Bytes macro = Word97Document(p).Build();
    for (const int depth : {1, 3}) {
        Bytes doc = macro;
        for (int k = 0; k < depth; ++k) doc = Holding("LEVEL" + std::to_string(k) + ".DOC", doc);
        seen.clear();
        Put("DOC.DOC", doc);
        int polls = 0;
        answer = [&](AvU16 code) -> AvUPtr {
            if (code == AvNotifyIdle) ++polls;
            return code == AvNotifyAskAction ? 1 : 0;
        };
        ASSERT_EQ(Scan("C:\\DOC.DOC") & 0x8010, 0);
        const Bytes repaired = Get("DOC.DOC");
        ASSERT_FALSE(repaired == doc);
        const int total = polls;
        ASSERT_GT(total, 3);
        for (int from = 1; from <= total; ++from) {
            SCOPED_TRACE(std::to_string(depth) + " deep, stop from poll " + std::to_string(from));
            seen.clear();
            Put("DOC.DOC", doc);
            polls = 0;
            answer = [&](AvU16 code) -> AvUPtr {
                if (code == AvNotifyAskAction) return 1;
                return code == AvNotifyIdle && ++polls >= from ? AV_STATUS_STOPPED : 0;
            };
            const AvU16 status = Scan("C:\\DOC.DOC");
            EXPECT_EQ(status & AV_STATUS_STOPPED, AV_STATUS_STOPPED) << std::hex << status;
            const Bytes after = Get("DOC.DOC");
            EXPECT_TRUE(after == doc || after == repaired) << "the file is as it was or wholly repaired";
            bool failed = false, reportedRepaired = false, reportedUntouched = false;
            for (const test::Seen& r : Codes(AvNotifyObjectResult)) {
                failed = failed || (r.value & 0x10);
                reportedRepaired = reportedRepaired || (r.value & 0x100);
                reportedUntouched = reportedUntouched || (r.virus == "Test.Vba" && (r.value & 0x170) == 0);
            }
            if (reportedRepaired) EXPECT_TRUE(after == repaired);
            if (failed) {
                EXPECT_EQ(status & 0x10, 0x10) << std::hex << status;
                EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Vba");
            }
            // A virus found and left in the file is reported: as a failed
            // repair, or infected and untouched where the stop cut its
            // repair (which was undone, and decides nothing).
            if (after == doc && !Codes(AvNotifyVirusFound).empty()) EXPECT_TRUE(failed || reportedUntouched);
            if (reportedUntouched) EXPECT_TRUE(after == doc) << "reported untouched, and changed";
        }
    }
}

}  // namespace
}  // namespace av::testing
