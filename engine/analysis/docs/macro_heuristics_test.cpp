// The macro heuristics through the file scan: WordBasic replication
// statements and their exclusions, the VBA evaluation of replication calls
// with values built by assignments, concatenation and calls, the limits of
// the evaluation, and the generic names and removals that follow.
#include <gtest/gtest.h>

#include "heuristics.h"
#include "testing/doc_scan_fixture.h"

namespace av::testing {
namespace {

Bytes GlobalCopy(const std::string& self, bool excluded) {
    WordBasic w;
    w.Line().Sub().Ident("MAIN").Line().Statement(0xC280);
    if (excluded) w.Ident("pSuperFileOpen$");
    w.Separator().Str("GLOBAL:" + self).Line().Raw({0x1A, 0x1B});
    return w.b;
}

TEST_F(DocScanTest, WordBasicCopiesOfTheMacroItselfAreGeneric) {
    Put("DOC.DOC", WordDocument({{"AutoOpen", GlobalCopy("AutoOpen", true)}}).Build());
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0);
    Put("DOC.DOC", WordDocument({{"Other", GlobalCopy("Other", false)}, {"AutoOpen", GlobalCopy("AutoOpen", false)}}).Build());
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0x101);
    ASSERT_FALSE(Codes(AvNotifyVirusFound).empty());
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, "WinWord.Generic");
    EXPECT_EQ(TestHeuristicFlag(h, 24), 0) << "flags of the rescan, which found nothing";
    SetWords({{11, 0}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0) << "every macro was removed";
}

TEST_F(DocScanTest, ASignatureInALaterMacroWinsOverAHeuristicHit) {
    WordBasic marked;
    marked.Line().Str(kBareMarker);
    Put("DOC.DOC", WordDocument({{"AutoOpen", GlobalCopy("AutoOpen", false)}, {"Later", marked.b}}).Build());
    SetWords({{11, 0}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 2);
    EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Bare");
    SetWords({{3, 0}, {11, 0}});
    Put("DOC.DOC", WordDocument({{"AutoOpen", GlobalCopy("AutoOpen", false)}}).Build());
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0) << "heuristics off";
}

// The replication call of an organizer copy into the normal template.
PCode OrganizerCopy(VbaIdentifiers& ids, const std::string& name) {
    PCode c;
    c.Load(ids.Of("ActiveDocument")).Member(ids.Of("FullName"));
    c.Load(ids.Of("NormalTemplate")).Member(ids.Of("FullName"));
    c.Str(name).Str("3");
    c.Load(ids.Of("Application")).CallOn(ids.Of("OrganizerCopy"), 4);
    return c;
}

struct VbaCase {
    const char* what;
    VbaProjectBuild p;
    const char* generic;  // null: nothing found
};

VbaProjectBuild Project(std::vector<VbaProcedure> procedures, VbaIdentifiers ids, uint32_t padding = 0) {
    VbaProjectBuild p;
    p.ids = ids;
    VbaModule m;
    m.stream = m.display = "Module1";
    m.procedures = procedures;
    m.paddingLines = padding;
    p.modules.push_back(m);
    return p;
}

TEST_F(DocScanTest, VbaReplicationCallsAreGeneric) {
    std::vector<VbaCase> cases;
    {
        VbaIdentifiers ids;
        PCode c = OrganizerCopy(ids, "Module1");
        cases.push_back({"organizer copy of its own module", Project({{"AutoOpen", {c}}}, ids), "VBA.Generic_WinWord"});
    }
    {
        VbaIdentifiers ids;
        PCode c = OrganizerCopy(ids, "Other");
        cases.push_back({"organizer copy of another module", Project({{"AutoOpen", {c}}}, ids), nullptr});
    }
    {
        VbaIdentifiers ids;
        PCode a, b, c;
        a.Load(ids.Of("Application")).Member(ids.Of("StartupPath")).Store(ids.Of("p"));
        b.Load(ids.Of("p")).Str("\\BOOK.xls").Concat().Store(ids.Of("f"));
        c.Load(ids.Of("f")).Load(ids.Of("Application")).Member(ids.Of("Workbooks")).CallOn(ids.Of("SaveCopyAs"), 1);
        cases.push_back({"save copy into the start-up path", Project({{"Auto_Open", {a, b, c}}}, ids), "VBA.Generic_NoMercy"});
    }
    {
        // The module name reaches the copy only through a call.
        VbaIdentifiers ids;
        PCode set, call, use;
        set.Str("Module1").Store(ids.Of("n"));
        call.CallByName(ids.Of("Infect"), 0);
        use.Load(ids.Of("ActiveDocument")).Member(ids.Of("FullName"));
        use.Load(ids.Of("NormalTemplate")).Member(ids.Of("FullName"));
        use.Load(ids.Of("n")).Str("3");
        use.Load(ids.Of("Application")).CallOn(ids.Of("OrganizerCopy"), 4);
        cases.push_back({"a call followed", Project({{"AutoOpen", {set, call}}, {"Infect", {use}}}, ids), "VBA.Generic_WinWord"});
        cases.push_back({"the same without the call", Project({{"AutoOpen", {set}}, {"Infect", {use}}}, ids), nullptr});
    }
    {
        VbaIdentifiers ids;
        PCode c;
        c.Str("C:\\*.doc").Call(ids.Of("Kill"), 1);
        cases.push_back({"kill of a wildcard", Project({{"AutoClose", {c}}}, ids), "VBA.Generic_Trojan"});
    }
    {
        VbaIdentifiers ids;
        PCode c = OrganizerCopy(ids, "Module1");
        cases.push_back({"within the first 1025 lines", Project({{"AutoOpen", {c}}}, ids, 1000), "VBA.Generic_WinWord"});
        cases.push_back({"beyond the first 1025 lines", Project({{"AutoOpen", {c}}}, ids, 1030), nullptr});
    }
    for (VbaCase& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        Put("DOC.DOC", Word97Document(c.p).Build());
        SetWords({{11, 1}});
        const AvU16 status = Scan("C:\\DOC.DOC");
        if (!c.generic) {
            EXPECT_EQ(status, 0);
            continue;
        }
        EXPECT_EQ(status, 0x101);
        ASSERT_FALSE(Codes(AvNotifyVirusFound).empty());
        EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, c.generic);
        DocHarness v;
        View("DOC.DOC", v);
        DirectoryNode n;
        EXPECT_FALSE(v.Find("Xacros/VBA/Module1", &n)) << "the module was removed";
    }
}

}  // namespace
}  // namespace av::testing
