// A document repair that fails at any step leaves the document as it was,
// byte for byte, and reports the failed repair.
#include <gtest/gtest.h>

#include "bytes.h"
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
        VbaModule m;
        m.stream = m.display = "Module1";
        PCode line;
        line.Str(kAllMarker).Store(p.ids.Of("x"));
        m.procedures.push_back({"AutoOpen", {line}});
        p.modules.push_back(m);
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

}  // namespace
}  // namespace av::testing
