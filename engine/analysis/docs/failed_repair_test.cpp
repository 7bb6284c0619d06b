// A document repair that fails at any step leaves the document as it was,
// byte for byte, and reports the failed repair.
#include <gtest/gtest.h>

#include <algorithm>

#include "bytes.h"
#include "context.h"
#include "port.h"
#include "repair.h"
#include "undo.h"
#include "testing/doc_scan_fixture.h"

namespace av::testing {
namespace {

struct FailedRepair {
    const char* what;
    const char* name;
    Bytes document;
};

TEST_F(DocScanTest, AFailedDocumentRepairLeavesTheDocumentAsItWas) {
    std::vector<FailedRepair> cases;
    {
        // The macro's text runs past the end of the document stream: the
        // entry is cleared and the name blanked before its text is reached.
        CompoundFile cf =
            WordDocument({{"Helper", WordMacroWith("harmless")}, {"AutoOpen", WordMacroWith(kDocMarker)}});
        Bytes& s = cf.Data(1);
        const uint32_t table = ReadU32LE(s.data() + 280);
        SetU32(s, table + 4 + 24 + 12, uint32_t(s.size()));
        cases.push_back({"a Word 6 macro text past its stream", "DOC.DOC", cf.Build()});
    }
    {
        VbaProjectBuild p;
        AddMarkedModule(p, kAllMarker);
        // Every macro goes, then the template clean-up finds the toolbar
        // item's customizations running past the command table.
        Word97Options o;
        o.toolbarsPastTable = true;
        cases.push_back({"Word 97 toolbars past the command table", "DOC.DOC", Word97Document(p, o).Build()});
    }
    {
        std::vector<Excel5Module> modules = {{"Module1", "Module1", {"Auto_Open"}, ToBytes(kVbaMarker)}};
        // The module is cleared; a sheet record too long to read stops the
        // renaming of its sheet.
        std::vector<WorkbookSheet> sheets = {{"Sheet1"}, {std::string(520, 'L')}, {"Module1", 6}};
        CompoundFile cf = Excel5Document(modules, sheets);
        cases.push_back({"an Excel 5 sheet record too long", "BOOK.XLS", cf.Build()});
    }
    // Nothing to repair with: nothing is written.
    cases.push_back({"a detection without repair data", "DOC.DOC",
                     WordDocument({{"AutoOpen", WordMacroWith(kBareMarker)}}).Build()});
    for (const FailedRepair& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        Put(c.name, c.document);
        const AvU16 status = Scan(std::string("C:\\") + c.name);
        EXPECT_EQ(status & 0x110, 0x110) << std::hex << status;
        EXPECT_TRUE(Get(c.name) == c.document) << "the document is as it was";
    }
}

// Fails the n-th write to the repaired document (a disk or share that
// refuses it), and with `rollbackFails` every write that puts it back.
struct NthWriteFault {
    AvBuffer* ctx;
    int failAt;
    bool rollbackFails;
    int writes = 0;
    static bool Fails(AvFileHandle file, void* user) {
        auto* f = static_cast<NthWriteFault*>(user);
        const UndoRecord& r = f->ctx->undo;
        if (file != r.file || r.file == AV_NO_FILE) return false;
        if (r.rollingBack) return f->rollbackFails;
        return ++f->writes == f->failAt;
    }
};

// Each write of a Word 97 and an Excel 97 repair fails in turn: the
// document is then byte for byte as it was and reported not repaired; a
// repair none of whose writes failed is whole and scans clean.
TEST_F(DocScanTest, ADocumentRepairWhoseWriteFailsPutsTheDocumentBack) {
    VbaProjectBuild p;
    AddMarkedModule(p, kVbaMarker);
    VbaModule clean;
    clean.stream = clean.display = "Clean";
    clean.procedures.push_back({"Other", {}});
    p.modules.push_back(clean);
    p.srpStreams = 3;
    VbaProjectBuild q = p;
    const struct {
        const char* name;
        Bytes document;
    } docs[] = {{"DOC.DOC", Word97Document(p).Build()},
                {"BOOK.XLS", Excel97Document(q, {{"Sheet1"}, {"Module1", 6}}).Build()}};
    for (const auto& doc : docs) {
        int repaired = 0;
        for (int failAt = 1; failAt < 200 && !repaired; ++failAt) {
            SCOPED_TRACE(std::string(doc.name) + ", write " + std::to_string(failAt) + " fails");
            seen.clear();
            Put(doc.name, doc.document);
            NthWriteFault fault{h, failAt, false};
            PortSetWriteFault(&NthWriteFault::Fails, &fault);
            const AvU16 status = Scan(std::string("C:\\") + doc.name);
            PortSetWriteFault(nullptr, nullptr);
            const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
            ASSERT_FALSE(results.empty());
            if (fault.writes < failAt) {
                // No write failed: the repair is whole.
                EXPECT_EQ(status, 0x101) << std::hex << status;
                EXPECT_EQ(Scan(std::string("C:\\") + doc.name), 0);
                repaired = failAt;
                continue;
            }
            EXPECT_EQ(status & 0x110, 0x110) << std::hex << status;
            EXPECT_TRUE(Get(doc.name) == doc.document) << "the document is as it was";
            for (const test::Seen& r : results) EXPECT_EQ(r.value & 0x100, 0u) << "never reported repaired";
        }
        EXPECT_GT(repaired, 3) << doc.name << ": a repair of several writes";
    }

    // The write that puts the document back fails too: the full error names
    // the failed write-back, as for programs.
    ASSERT_EQ(setenv("TEMP", "C:\\", 1), 0);  // the kept copy goes beside the document
    Put("DOC.DOC", docs[0].document);
    NthWriteFault fault{h, 2, true};
    PortSetWriteFault(&NthWriteFault::Fails, &fault);
    const AvU16 status = Scan("C:\\DOC.DOC");
    PortSetWriteFault(nullptr, nullptr);
    unsetenv("TEMP");
    EXPECT_EQ(status & 0x110, 0x110) << std::hex << status;
    AvU16 device = 0, second = 0;
    AvU8 step = 0;
    _DllAvGetFullErrorCode(h, &device, &second, &step);
    EXPECT_EQ(step, kRepairStepRollback);
    EXPECT_FALSE(Get("DOC.DOC") == docs[0].document) << "the seam failed no write-back";
}


// Fails every write into the file itself (the scan at nesting level 0)
// from the n-th on, those that would put it back too: a disk that refuses
// writes from some point on.
struct WritesFailFrom {
    AvBuffer* ctx;
    int from;
    int writes = 0;
    static bool Fails(AvFileHandle file, void* user) {
        auto* f = static_cast<WritesFailFrom*>(user);
        const UndoRecord& r = f->ctx->undo;
        if (file != r.file || r.file == AV_NO_FILE || f->ctx->documents.handoff.depth != 0) return false;
        return ++f->writes >= f->from;
    }
};

// A Word 97 and an Excel 97 repair with every write failing from the n-th
// on (the writes that would put the document back too): the document is
// as it was and reported not repaired, or holds the whole repair and is
// reported repaired, or neither, and then the full error's step says so.
// A repair wholly in the file is never reported unrepaired.
TEST_F(DocScanTest, ARepairWhoseLastWritesFailIsReportedAsTheFileHoldsIt) {
    VbaProjectBuild p;
    AddMarkedModule(p, kVbaMarker);
    VbaModule clean;
    clean.stream = clean.display = "Clean";
    clean.procedures.push_back({"Other", {}});
    p.modules.push_back(clean);
    VbaProjectBuild q = p;
    const struct {
        const char* name;
        Bytes document;
    } docs[] = {{"DOC.DOC", Word97Document(p).Build()},
                {"BOOK.XLS", Excel97Document(q, {{"Sheet1"}, {"Module1", 6}, {"Sheet2"}, {"Sheet3"}}).Build()}};
    ASSERT_EQ(setenv("TEMP", "C:\\", 1), 0);  // kept copies go beside the document
    for (const auto& doc : docs) {
        const std::string path = std::string("C:\\") + doc.name;
        Put(doc.name, doc.document);
        WritesFailFrom count{h, 1 << 30};
        PortSetWriteFault(&WritesFailFrom::Fails, &count);
        ASSERT_EQ(Scan(path), 0x101);
        PortSetWriteFault(nullptr, nullptr);
        const Bytes repaired = Get(doc.name);
        for (int from = 1; from <= count.writes; ++from) {
            SCOPED_TRACE(std::string(doc.name) + ": writes fail from write " + std::to_string(from) + " on");
            seen.clear();
            Put(doc.name, doc.document);
            WritesFailFrom fault{h, from};
            PortSetWriteFault(&WritesFailFrom::Fails, &fault);
            const AvU16 status = Scan(path);
            PortSetWriteFault(nullptr, nullptr);
            AvU16 device = 0, second = 0;
            AvU8 step = 0;
            _DllAvGetFullErrorCode(h, &device, &second, &step);
            const Bytes after = Get(doc.name);
            if (after == repaired) {
                EXPECT_EQ(status, 0x101) << std::hex << status;
            } else {
                EXPECT_EQ(status & 0x110, 0x110) << std::hex << status;
                for (const test::Seen& r : Codes(AvNotifyObjectResult)) EXPECT_EQ(r.value & 0x100, 0u);
                if (after == doc.document) EXPECT_NE(step, kRepairStepRollback);
                else EXPECT_EQ(step, kRepairStepRollback);
            }
        }
    }
    unsetenv("TEMP");
}

// A Word document holding, as an OLE 1.0 object, a Word 97 document of
// 200 modules whose last one is infected: its repaired copy goes back into
// the file in several writes. Failing each write from n on leaves the
// file as it was (reported not repaired), wholly repaired (reported
// repaired), or neither: then the full error's step says the file could
// not be put back, the bytes are kept beside it, and nothing is reported
// repaired.
TEST_F(DocScanTest, AnObjectsWriteBackThatCannotBeUndoneIsReported) {
    VbaProjectBuild p;
    for (int k = 0; k < 199; ++k) {
        VbaModule m;
        m.stream = m.display = "Clean" + std::to_string(k);
        m.procedures.push_back({"Other", {}});
        p.modules.push_back(m);
    }
    AddMarkedModule(p, kVbaMarker);
    CompoundFile cf;
    cf.AddStream(0, "Filler", Bytes(9000, 0x20));
    const int pool = cf.AddStorage(0, "ObjectPool");
    cf.AddStream(cf.AddStorage(pool, "_1"), "\x01Ole10Native", Ole10Native("INNER.DOC", Word97Document(p).Build()));
    const Bytes doc = cf.Build();

    Put("DOC.DOC", doc);
    WritesFailFrom count{h, 1 << 30};
    PortSetWriteFault(&WritesFailFrom::Fails, &count);
    const AvU16 whole = Scan("C:\\DOC.DOC");
    PortSetWriteFault(nullptr, nullptr);
    ASSERT_EQ(whole & 0x10, 0) << std::hex << whole;
    ASSERT_EQ(Codes(AvNotifyObjectResult).size(), 1u);
    ASSERT_EQ(Codes(AvNotifyObjectResult)[0].value, 0x100) << "the object is reported repaired";
    const Bytes repaired = Get("DOC.DOC");
    ASSERT_GT(count.writes, 3) << "the copy goes back in several writes";

    ASSERT_EQ(setenv("TEMP", "C:\\", 1), 0);  // kept copies go beside the document
    int neither = 0;
    for (int from = 1; from <= count.writes; ++from) {
        SCOPED_TRACE("writes fail from write " + std::to_string(from) + " on");
        seen.clear();
        Put("DOC.DOC", doc);
        WritesFailFrom fault{h, from};
        PortSetWriteFault(&WritesFailFrom::Fails, &fault);
        const AvU16 status = Scan("C:\\DOC.DOC");
        PortSetWriteFault(nullptr, nullptr);
        AvU16 device = 0, second = 0;
        AvU8 step = 0;
        _DllAvGetFullErrorCode(h, &device, &second, &step);
        const Bytes after = Get("DOC.DOC");
        const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
        if (after == repaired) {
            EXPECT_EQ(status & 0x10, 0) << std::hex << status;
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].value, 0x100);
            continue;
        }
        EXPECT_EQ(status & 0x10, 0x10) << std::hex << status;
        EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Vba");
        for (const test::Seen& r : results) EXPECT_EQ(r.value & 0x100, 0u) << "never reported repaired";
        if (after == doc) {
            EXPECT_NE(step, kRepairStepRollback);
        } else {
            ++neither;
            EXPECT_EQ(step, kRepairStepRollback);
        }
    }
    unsetenv("TEMP");
    EXPECT_GT(neither, 0) << "some writes fail after others went in";
}

}  // namespace
}  // namespace av::testing
