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

}  // namespace
}  // namespace av::testing
