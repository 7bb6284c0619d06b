// Office 97 VBA projects and Excel 5/95 modules through the file scan:
// listing, matching, removal of a module with everything that names it,
// the project records of the workbooks, byte-swapped and protected
// projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bytes.h"
#include "testing/doc_scan_fixture.h"
#include "vba.h"

namespace av::testing {
namespace {

// Builds a project with one module that serves as both stream name and display name. The marker
// goes into the compiled line of AutoOpen and no source is set here, so a test that wants the
// virus in the source has to assign it. Helper has no lines. The module sits at index 0, which is
// where the callers' edits expect it.
VbaProjectBuild OneModule(const std::string& marker, const std::string& display = "Module1") {
    VbaProjectBuild p;
    VbaModule m;
    m.stream = display;
    m.display = display;
    PCode line;
    // The identifier is taken from this project's own table, so the line belongs with p.ids. A
    // stream built separately from this module has to be given the same table.
    line.Str(marker).Store(p.ids.Of("x"));
    m.procedures.push_back({"AutoOpen", {line}});
    m.procedures.push_back({"Helper", {}});
    p.modules.push_back(m);
    return p;
}

// The infected module shares the project with a second one, Clean, so the test can tell removing
// one module from emptying the project: what names Module1 has to go, while Clean's stream,
// project line and macro entry stay. Both a document and a template name are run, with the same
// expectations for each.
TEST_F(DocScanTest, AWord97ModuleIsRemovedWithEverythingThatNamesIt) {
    for (const char* name : {"DOC.DOC", "NORMAL.DOT"}) {
        SCOPED_TRACE(name);
        VbaProjectBuild p = OneModule(kVbaMarker);
        VbaModule clean;
        clean.stream = clean.display = "Clean";
        clean.procedures.push_back({"Other", {}});
        p.modules.push_back(clean);
        Word97Options o;
        // Set for both names. The flag outlives the repair here because Clean's macro is still in
        // the table; with the only module removed, DOC.DOC loses it
        // (RemovingTheOnlyWord97ModuleEmptiesTheCommandTable).
        o.templateFlag = true;
        CompoundFile cf = Word97Document(p, o);
        Put(name, cf.Build());
        EXPECT_EQ(Scan(std::string("C:\\") + name), 0x101);
        EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Vba");

        DocHarness v;
        View(name, v);
        DirectoryNode n;
        EXPECT_FALSE(v.Find("Macros", &n));
        ASSERT_TRUE(v.Find("Xacros/VBA/_VBA_PROJECT", &n)) << "the storage's name begins with X";
        // In a Word project RemoveVbaModule unlinks the module's stream after overwriting it. In
        // an Excel 97 project the stream stays and holds the clean module image instead.
        EXPECT_FALSE(v.Find("Xacros/VBA/Module1", &n));
        EXPECT_FALSE(v.Find("Xacros/VBA/__SRP_0", &n));
        EXPECT_FALSE(v.Find("Xacros/VBA/__SRP_1", &n));
        EXPECT_TRUE(v.Find("Xacros/VBA/Clean", &n));
        Bytes project, table, fib;
        ASSERT_TRUE(v.Stream("Xacros/PROJECT", &project));
        const std::string text(project.begin(), project.end());
        EXPECT_EQ(text.find("Module=Module1"), std::string::npos);
        EXPECT_NE(text.find("Module=Clean"), std::string::npos);
        // RemoveProjectLines overwrites the line in place and leaves its line end, so the stream
        // keeps its size. "Module=Module1" is 7 + 7 = 14 characters, hence 14 spaces before the CR
        // LF.
        EXPECT_NE(text.find(std::string(14, ' ') + "\r\n"), std::string::npos);
        ASSERT_TRUE(v.Stream("1Table", &table));
        ASSERT_TRUE(v.Stream("WordDocument", &fib));
        const std::string wide(table.begin(), table.end());
        // The name as 16-bit little-endian units: six letters of two bytes each and the low byte
        // of '1' make 13. The length is passed because the constructor would otherwise stop at the
        // first zero byte, and the literal is split so that the '1' does not become part of the
        // octal escape before it.
        const std::string module1 = std::string("M\0o\0d\0u\0l\0e\0" "1", 13);
        EXPECT_EQ(wide.find(module1), std::string::npos) << "the module's macro names are blank";
        // The Clean module's macro is still named: the table and the
        // template flag stay.
        EXPECT_NE(ReadU32LE(fib.data() + 0x15E), 0u);
        EXPECT_EQ(fib[10] & 1, 1);
    }
}

// Every module an application would load is matched, whichever list
// names it and whether its virus is in the compiled text or the source; a
// name that several streams fit, or a module whose stream is missing, is a
// document that could not be scanned. Each repaired document scans clean.
TEST_F(DocScanTest, EveryModuleAnApplicationLoadsIsMatched) {
    const std::string infectedSource =
        "Attribute VB_Name = \"Module1\"\r\nSub AutoOpen()\r\n  x = \"" + kVbaMarker + "\"\r\nEnd Sub\r\n";
    // The display name is Module1 whatever the stream is called, so a twin built here differs from
    // the infected module by its stream name and its missing marker. A case that needs another
    // display name sets it afterwards.
    auto cleanModule = [](const std::string& stream) {
        VbaModule m;
        m.stream = stream;
        m.display = "Module1";
        m.procedures.push_back({"Other", {}});
        return m;
    };
    // craft edits a project that already holds the infected Module1 at index 0 and Clean at index
    // 1. status is compared exactly, not by bits, and wordOnly leaves the case out of the Excel 97
    // round.
    struct Case {
        const char* what;
        std::function<void(VbaProjectBuild&)> craft;
        AvU16 status;
        bool wordOnly = false;
    };
    // Replaces module 0 as a whole, so the marker is left in the source and nowhere in the
    // compiled code. A case that also sets other fields of the module has to call this first, or
    // the replacement would discard them.
    auto sourceOnly = [&](VbaProjectBuild& p) {
        VbaModule m = cleanModule("Module1");
        m.source = infectedSource;
        p.modules[0] = m;
    };
    const Case cases[] = {
        {"a clean twin of the project stream",
         [](VbaProjectBuild& p) {
             // The decoy is given no modules, and its name differs from the real "_VBA_PROJECT" by
             // the leading underscore. A lookup that settled for it would never reach the infected
             // module.
             VbaProjectBuild decoy;
             p.extraStreams.push_back({"VBA_PROJECT", VbaProjectStream(decoy)});
         },
         0x101},
        {"a clean twin of the module stream",
         [&](VbaProjectBuild& p) {
             // The infected code moves to "Module_1" while a stream without the marker takes the
             // name "Module1", which is also the display name. Opening the module by its display
             // name would therefore read the wrong stream.
             p.modules[0].stream = "Module_1";
             VbaIdentifiers ids;
             p.extraStreams.push_back({"Module1", VbaModuleStream(cleanModule("Module1"), ids)});
         },
         0x101},
        {"a project stream listing no module", [](VbaProjectBuild& p) { p.modules[0].inProjectStream = false; },
         0x101},
        {"a virus in the source only",
         [&](VbaProjectBuild& p) {
             VbaModule m = cleanModule("Module1");
             m.source = infectedSource;
             p.modules[0] = m;
         },
         0x101},
        {"the short project stream",
         [&](VbaProjectBuild& p) {
             p.shortProjectStream = true;
             // The module keeps the marker in its compiled line as well, since only the source is
             // added here.
             p.modules[0].source = infectedSource;
         },
         0x101},
        {"a module whose stream is missing",
         [&](VbaProjectBuild& p) {
             // Module 0 loses its marker, so the stream that Ghost lacks is the one thing left to
             // report, and the expected status has none of the 0x101 bits.
             p.modules[0] = cleanModule("Module1");
             VbaModule ghost = cleanModule("Ghost");
             ghost.display = "Ghost";
             ghost.streamPresent = false;
             p.modules.push_back(ghost);
         },
         0x4010},
        {"a name two streams fit by folding",
         [&](VbaProjectBuild& p) {
             // The list says "Module1", but the streams are "Module_1" and "Module-1": neither has
             // exactly that name, and both fit once the punctuation is folded. The first holds the
             // virus and the second does not, so picking either one would be a guess.
             p.modules[0].stream = "Module_1";
             p.modules[0].listedAs = "Module1";
             VbaIdentifiers ids;
             p.extraStreams.push_back({"Module-1", VbaModuleStream(cleanModule("Module-1"), ids)});
         },
         0x4010},
        // Names compare upper-cased over all of Unicode, as in compound files.
        {"the \"dir\" stream named d\u0131r, the project stream listing nothing",
         [](VbaProjectBuild& p) {
             // The dotless i upper-cases to I, just as a plain i does, so both spellings become
             // DIR. A comparison that folds ASCII letters alone would not find the stream.
             p.dirStream = "d\u0131r";
             // With the project stream listing nothing, "dir" is the only list left. Otherwise the
             // module would be matched through the other list and the case would pass without
             // "dir" being read.
             for (VbaModule& m : p.modules) m.inProjectStream = false;
         },
         0x101},
        {"the project storage named Macro\u017F", [](VbaProjectBuild& p) { p.container = "Macro\u017F"; }, 0x101,
         true},
        {"two module streams whose names compare equal",
         [&](VbaProjectBuild& p) {
             VbaModule infected = p.modules[0];
             infected.stream = "Module\u017F";
             p.modules[0] = cleanModule("ModuleS");
             // Built with p.ids because the infected line took its identifier from there. The
             // twins without a marker store no identifiers, so an empty table does for them.
             p.extraStreams.push_back({infected.stream, VbaModuleStream(infected, p.ids)});
         },
         0x4010},
        {"the 8-bit stream name infected, the Unicode one clean",
         [&](VbaProjectBuild& p) {
             // One record carries two stream names that disagree: the 8-bit one leads to the
             // infected Module1, the Unicode one to Module2. The next case swaps the roles, so a
             // scan that followed only one kind of name would fail one of the two.
             p.modules[0].inProjectStream = false;
             p.modules[0].unicodeListedAs = "Module2";
             VbaIdentifiers ids;
             p.extraStreams.push_back({"Module2", VbaModuleStream(cleanModule("Module2"), ids)});
         },
         0x101},
        {"the Unicode stream name infected, the 8-bit one clean",
         [&](VbaProjectBuild& p) {
             p.modules[0].inProjectStream = false;
             p.modules[0].listedAs = "Module2";
             p.modules[0].unicodeListedAs = "Module1";
             VbaIdentifiers ids;
             p.extraStreams.push_back({"Module2", VbaModuleStream(cleanModule("Module2"), ids)});
         },
         0x101},
        {"a source offset record of 8 bytes",
         [&](VbaProjectBuild& p) {
             sourceOnly(p);
             p.modules[0].offsetRecordSize = 8;
         },
         0x101},
        {"two modules of one stream, the second source infected",
         [&](VbaProjectBuild& p) {
             // The stream holds two sources and the marker is only in the second, so a scan that
             // stopped after the first source would miss it. The second record adds no stream of
             // its own: "MODULE1" names the first module's stream, since stream names compare
             // without regard to case.
             p.modules[0] = cleanModule("Module1");
             p.modules[0].secondSource = infectedSource;
             VbaModule second = cleanModule("Module1");
             second.display = "Module3";
             second.listedAs = "MODULE1";
             second.streamPresent = second.inProjectStream = false;
             second.sourceFrom = 0;
             p.modules.push_back(second);
         },
         0x101},
        {"a source of one short raw chunk",
         [&](VbaProjectBuild& p) {
             sourceOnly(p);
             p.modules[0].sourceRaw = true;
         },
         0x101},
        {"the \"dir\" stream of one short raw chunk",
         [&](VbaProjectBuild& p) {
             // The marker is only in the source and the module is listed only in "dir", so the
             // match depends on the raw chunk being read. A failure there cannot be hidden by the
             // compiled code or by the project stream.
             sourceOnly(p);
             p.dirRaw = true;
             for (VbaModule& m : p.modules) m.inProjectStream = false;
         },
         0x101},
    };
    for (const bool excel : {false, true}) {
        for (const Case& c : cases) {
            if (excel && c.wordOnly) continue;
            SCOPED_TRACE(std::string(excel ? "Excel 97: " : "Word 97: ") + c.what);
            // Each round starts from a fresh project because craft changes it. Clean is added
            // before craft runs, so module 0 is the infected one for every case and a case may
            // still append modules after Clean.
            VbaProjectBuild p = OneModule(kVbaMarker);
            VbaModule clean;
            clean.stream = clean.display = "Clean";
            clean.procedures.push_back({"Other", {}});
            p.modules.push_back(clean);
            c.craft(p);
            const char* name = excel ? "BOOK.XLS" : "DOC.DOC";
            // Sheet type 6 marks a module sheet, the type DisableWorkbookVbaProject looks for, so
            // the Excel round also has a sheet for the repair to hide.
            Put(name, excel ? Excel97Document(p, {{"Sheet1"}, {"Module1", 6}}).Build() : Word97Document(p).Build());
            EXPECT_EQ(Scan(std::string("C:\\") + name), c.status);
            if (c.status != 0x101) continue;
            // The search covers the raw file and not just the streams, so text left in sectors
            // that no stream owns any more would be found too. This is why RemoveVbaModule zeroes
            // a module before its stream is unlinked.
            const Bytes after = Get(name);
            EXPECT_EQ(std::search(after.begin(), after.end(), kVbaMarker.begin(), kVbaMarker.end()), after.end());
            EXPECT_EQ(Scan(std::string("C:\\") + name), 0) << "the repaired document scans clean";
        }
    }
}

// Many module records of the project stream naming one 60 KB module (each
// record reaching the stream): it is matched, removed and scans clean.
TEST_F(DocScanTest, ManyRecordsNamingOneModule) {
    // AV_MANY_RECORDS sets the number of records and turns on the timing output. It has to be a
    // number of at least 1: text that is no number reads as 0, and the resize below would then
    // leave no module.
    const char* env = std::getenv("AV_MANY_RECORDS");
    const size_t records = env ? size_t(std::atol(env)) : 4000;
    VbaProjectBuild p = OneModule("a harmless line");
    // The marker stands behind 60,000 spaces, and the compiled line holds only harmless text, so a
    // match requires reading to the end of the long text.
    p.modules[0].extraText = Bytes(60000, ' ');
    const std::string tail = kVbaMarker;
    p.modules[0].extraText.insert(p.modules[0].extraText.end(), tail.begin(), tail.end());
    // The copies have no stream of their own and no "dir" record, so they add only lines to the
    // project stream, all naming the first module's stream.
    VbaModule again = p.modules[0];
    again.streamPresent = false;
    again.inDir = false;
    // The count includes the module already there: 4,000 records mean 3,999 copies. On removal,
    // VisitRemove notes the stream name at the first record and returns at once for the others, so
    // the module is overwritten once.
    p.modules.resize(records, again);
    Put("BOOK.XLS", Excel97Document(p, {{"Sheet1"}, {"Module1", 6}}).Build());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Scan("C:\\BOOK.XLS"), 0x101);
    if (env)
        std::printf("%zu records: %lld ms\n", records,
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count());
    EXPECT_EQ(Scan("C:\\BOOK.XLS"), 0);
}

// With no macro left, the command table has nothing to name. Its opening 0xFF is followed directly
// by 0x40, and the length in the file information block drops to zero. A toolbar record is present
// beforehand, so that has to go as well.
TEST_F(DocScanTest, RemovingTheOnlyWord97ModuleEmptiesTheCommandTable) {
    for (const char* name : {"DOC.DOC", "NORMAL.DOT"}) {
        SCOPED_TRACE(name);
        VbaProjectBuild p = OneModule(kVbaMarker);
        Word97Options o;
        o.toolbars = true;
        o.templateFlag = true;
        Put(name, Word97Document(p, o).Build());
        EXPECT_EQ(Scan(std::string("C:\\") + name), 0x101);
        DocHarness v;
        View(name, v);
        Bytes table, fib;
        ASSERT_TRUE(v.Stream("1Table", &table));
        ASSERT_TRUE(v.Stream("WordDocument", &fib));
        EXPECT_EQ(table[16], 0xFF);
        EXPECT_EQ(table[17], 0x40);
        EXPECT_EQ(ReadU32LE(fib.data() + 0x15E), 0u);
        // The flag was set for both files. It is cleared in the document, which has no macros any
        // more, but kept for NORMAL.DOT.
        EXPECT_EQ(fib[10] & 1, std::string(name) == "NORMAL.DOT" ? 1 : 0);
    }
}

// A repair that rescans for further hits (Test.Macro) after removing a
// Word 97 module: the module stream it unlinked, still named by the
// project's lists, is no missing module. A stream missing from the start
// stays a scan error (EveryModuleAnApplicationLoadsIsMatched).
TEST_F(DocScanTest, AModuleTheRepairRemovedIsNotMissingToItsRescan) {
    for (const bool toolbars : {false, true}) {
        SCOPED_TRACE(toolbars ? "with a toolbar record" : "without toolbars");
        // The notifications of the previous round have to go first, because exactly one object
        // result is expected below.
        seen.clear();
        VbaProjectBuild p = OneModule(kDocMarker);
        VbaModule clean;
        clean.stream = clean.display = "Clean";
        clean.procedures.push_back({"Other", {}});
        // A second module keeps the project in use, so the rescan still walks lists that name the
        // unlinked Module1. RemoveVbaModule notes that stream in removedStreams for this purpose.
        p.modules.push_back(clean);
        Word97Options o;
        o.toolbars = toolbars;
        Put("DOC.DOC", Word97Document(p, o).Build());
        EXPECT_EQ(Scan("C:\\DOC.DOC"), 0x101);
        EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Macro");
        const std::vector<test::Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_EQ(results.size(), 1u);
        // The mask demands 0x100 and forbids both 0x4000 and 0x10. A status of 0x101 gives 0x100
        // and passes, while 0x4010, as reported for a module without a stream, gives 0x4010 and
        // fails.
        EXPECT_EQ(results[0].value & 0x4110, 0x100u) << std::hex << results[0].value;
        seen.clear();
        EXPECT_EQ(Scan("C:\\DOC.DOC"), 0) << "the repaired document scans clean";
    }
}

// A workbook whose infected module is removed while another module it
// names has no stream: the rescan after the repair cannot scan the
// project whole, and the file's status keeps the repair beside the scan
// error.
TEST_F(DocScanTest, ARescanThatCannotScanKeepsTheRepairBeforeIt) {
    VbaProjectBuild p = OneModule(kVbaMarker);
    // Ghost is listed but has no stream. It comes after the infected module, so the repair has
    // something to remove and the rescan something it cannot read.
    VbaModule ghost;
    ghost.stream = ghost.display = "Ghost";
    ghost.procedures.push_back({"Other", {}});
    ghost.streamPresent = false;
    p.modules.push_back(ghost);
    const Bytes book = Excel97Document(p, {{"Sheet1"}, {"Module1", 6}}).Build();
    Put("BOOK.XLS", book);
    const AvU16 status = Scan("C:\\BOOK.XLS");
    EXPECT_FALSE(Get("BOOK.XLS") == book) << "the infected module was removed";
    // All three bits have to be set together: 0x101 for the repair and 0x4000 from the scan error.
    // A rescan that replaced the first status would lose 0x101, and one that ignored the missing
    // stream would lack 0x4000.
    EXPECT_EQ(status & 0x4101, 0x4101) << std::hex << status;
    EXPECT_EQ(Scan("C:\\BOOK.XLS"), AV_STATUS_SCAN_ERROR) << "the missing module stays unscanned";
}

TEST_F(DocScanTest, TheToolbarCleanUpNeverWritesBehindTheCommandTable) {
    // Test.MacroAll removes every macro, then cleans the template: record
    // 7's only item claims 500 customizations, 9,000 bytes behind the end
    // of the table as the file information block gives it.
    VbaProjectBuild p = OneModule(kAllMarker);
    Word97Options o;
    o.toolbarsPastTable = true;
    Put("DOC.DOC", Word97Document(p, o).Build());
    const AvU16 status = Scan("C:\\DOC.DOC");
    EXPECT_EQ(status & 0x110, 0x110) << "the malformed table fails the repair";
    DocHarness v;
    View("DOC.DOC", v);
    Bytes table, fib;
    ASSERT_TRUE(v.Stream("1Table", &table));
    ASSERT_TRUE(v.Stream("WordDocument", &fib));
    // The table's offset plus its length, both read from the repaired document, give the first
    // byte behind the table.
    const uint32_t end = ReadU32LE(fib.data() + 0x15A) + ReadU32LE(fib.data() + 0x15E);
    // Makes sure that the 9,000 bytes the record claims really lie inside the stream. Without them
    // the count below could not show a write that went too far.
    ASSERT_GT(table.size(), end + 9000);
    // All bytes behind the table but one are expected to hold the filler value, hence the 1 taken
    // off. A single overwritten filler byte lowers the count and fails the test.
    EXPECT_EQ(std::count(table.begin() + end, table.end(), kAfterTableByte), long(table.size() - end - 1))
        << "everything behind the table is as it was";
}

// Both rounds infect Module1; they differ in whether Module2 is infected too or merely has code.
// That decides the fate of the project record, because DisableWorkbookVbaProject first looks for
// any module with code and returns without writing when it finds one.
TEST_F(DocScanTest, Excel97ModulesBecomeTheCleanModuleAndTheProjectIsDisabledLast) {
    for (bool twoInfected : {false, true}) {
        SCOPED_TRACE(twoInfected ? "both modules infected" : "one module with code left");
        VbaProjectBuild p = OneModule(kVbaMarker);
        VbaModule second;
        second.stream = second.display = "Module2";
        PCode line;
        // (At another text offset than Module1's: the file scan's rescans
        // take the same record at the same place for no progress.)
        line.Op(0x1F).Str(twoInfected ? kVbaMarker : std::string("harmless")).Store(p.ids.Of("y"));
        second.procedures.push_back({"Auto_Open", {line}});
        p.modules.push_back(second);
        // Module2 has no sheet in this workbook. RemoveVbaModule fails only when HideModuleSheet
        // returns -1, so a module without a sheet can still be removed.
        Put("BOOK.XLS", Excel97Document(p, {{"Sheet1"}, {"Module1", 6}}).Build());
        const AvU16 status = Scan("C:\\BOOK.XLS");
        EXPECT_EQ(status, 0x101);
        DocHarness v;
        View("BOOK.XLS", v);
        Bytes module, book;
        ASSERT_TRUE(v.Stream("_VBA_PROJECT_CUR/VBA/Module1", &module));
        // The stream keeps its length: the image is written over its start and the rest stays
        // zero. The module built here has to be at least kCleanModuleSize bytes long, or the
        // iterators would run past its end.
        EXPECT_TRUE(std::equal(module.begin(), module.begin() + kCleanModuleSize, CleanModuleImage()));
        EXPECT_EQ(std::count(module.begin() + kCleanModuleSize, module.end(), 0), long(module.size() - kCleanModuleSize));
        DirectoryNode n;
        EXPECT_FALSE(v.Find("_VBA_PROJECT_CUR/VBA/__SRP_0", &n));
        ASSERT_TRUE(v.Stream("Workbook", &book));
        // A record starts with its number and its length, two bytes each and low byte first, so
        // 0xD3 with an empty body is D3 00 00 00. Disabling changes the number alone, which leaves
        // every later record where it was.
        const Bytes obproj{0xD3, 0x00, 0x00, 0x00}, disabled{0x40, 0x00, 0x00, 0x00};
        const bool found = std::search(book.begin(), book.end(), obproj.begin(), obproj.end()) != book.end();
        // With one module infected, the harmless line in Module2 still counts as code and the
        // record stays. With both infected, no module has code after the repair and the record's
        // number is rewritten.
        EXPECT_EQ(found, !twoInfected) << "the project record stays while a module has code";
        const std::string s(book.begin(), book.end());
        EXPECT_EQ(s.find("Module1"), std::string::npos) << "its sheet is renamed";
        EXPECT_NE(s.find("VVVVVVa"), std::string::npos);
    }
}

TEST_F(DocScanTest, Excel5ModulesAreClearedAndTheirSheetsRenamedAndHidden) {
    std::vector<Excel5Module> modules = {{"Module1", "Module1", {"Auto_Open"}, ToBytes(kVbaMarker)},
                                         {"Module2", "Module2", {"Other"}, ToBytes("harmless text")}};
    std::vector<WorkbookSheet> sheets = {{"Sheet1"}, {"VVb", 0}, {"Module1", 6}, {"Module2", 6}};
    CompoundFile cf = Excel5Document(modules, sheets);
    Put("BOOK.XLS", cf.Build());
    EXPECT_EQ(Scan("C:\\BOOK.XLS"), 0x101);
    DocHarness v;
    View("BOOK.XLS", v);
    Bytes book, module;
    ASSERT_TRUE(v.Stream("Book", &book));
    const std::string s(book.begin(), book.end());
    // "VVb" exists: the rename takes the next letter after it.
    const size_t at = s.find("VVVVVVc");
    // Has to hold before the bytes in front of the name are read: the type is two bytes before it
    // and the hidden state three, with the name's length in between.
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(book[at - 3], 1) << "hidden";
    EXPECT_EQ(book[at - 2], 0) << "a worksheet";
    EXPECT_NE(s.find("Module2"), std::string::npos);
    const Bytes obproj{0xD3, 0x00, 0x00, 0x00};
    EXPECT_NE(std::search(book.begin(), book.end(), obproj.begin(), obproj.end()), book.end())
        << "Module2 is still a module sheet";
    ASSERT_TRUE(v.Stream("_VBA_PROJECT/Module1", &module));
    EXPECT_GT(module[1], 0x10) << "byte 1 counts the removals";
    // The 32-bit value at offset 100 is itself counted from 100, and the word tested lies 4 bytes
    // further on. With a value of 32 there, it would be read at 100 + 32 + 4 = 136.
    EXPECT_EQ(ReadU16LE(module.data() + 100 + ReadU32LE(module.data() + 100) + 4), 0) << "no code";
}

TEST_F(DocScanTest, ProtectedWorkbooksAndSwappedProjectsAreScannedButNotChanged) {
    std::vector<Excel5Module> modules = {{"Module1", "Module1", {"Auto_Open"}, ToBytes(kVbaMarker)}};
    const Bytes excel5 = Excel5Document(modules, {{"Module1", 6}}, true).Build();
    Put("BOOK.XLS", excel5);
    AvU16 status = Scan("C:\\BOOK.XLS");
    EXPECT_EQ(status & 0x10, 0x10) << std::hex << status;
    EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Vba");

    VbaProjectBuild p = OneModule(kVbaMarker);
    // DeleteVbaModule returns -1 for a swapped project before it walks any module. The virus is
    // therefore still named, but the document has to come back byte for byte.
    p.swapped = true;
    const Bytes swapped = Word97Document(p).Build();
    Put("DOC.DOC", swapped);
    status = Scan("C:\\DOC.DOC");
    EXPECT_EQ(status & 0x10, 0x10) << std::hex << status;
    EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Vba");
    EXPECT_TRUE(Get("DOC.DOC") == swapped);
}

TEST_F(DocScanTest, FormatTwoModulesAndMissingModuleStreams) {
    VbaProjectBuild p = OneModule(kBareMarker);
    // Set while the infected module is still at index 0; the insertion below moves it to index 1.
    // Ghost then comes first, so the scan meets the stream it cannot open before it reaches the
    // virus.
    p.modules[0].format2 = true;
    VbaModule ghost;
    ghost.stream = "Ghost";
    ghost.display = "Ghost";
    p.modules.insert(p.modules.begin(), ghost);
    CompoundFile cf = Word97Document(p);
    Bytes doc = cf.Build();
    // The first module's stream is not in the project storage.
    const Bytes name{'G', 0, 'h', 0, 'o', 0, 's', 0, 't', 0};
    // The name also occurs in the project's lists, which have to go on saying Ghost. Directory
    // entries are 128 bytes long, start with their name and lie at multiples of 128 in the file,
    // so only hits at such offsets are changed. The search starts behind the 512-byte header.
    auto it = std::search(doc.begin() + 512, doc.end(), name.begin(), name.end());
    for (; it != doc.end(); it = std::search(it + 1, doc.end(), name.begin(), name.end()))
        if ((it - doc.begin()) % 128 == 0) *it = 'H';
    Put("DOC.DOC", doc);
    SetWords({{11, 0}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 2);
    EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Bare");
}

// Documents with our VBA test virus and one broken piece. The virus lives
// in the project's modules: whatever the command table holds they are
// matched, and a macro list the document points to that cannot be read is a
// scan error; never is such a document clean. A command table the file
// information block declares but that cannot be found or walked is left as
// it is, and the repair fails with the document byte for byte as it was.
TEST_F(DocScanTest, ABrokenPieceNeverMakesAnInfectedDocumentClean) {
    // make returns the finished file with one piece broken. unchanged is checked both ways: true
    // demands the same bytes after the scan, and false demands that the repair did change the
    // document.
    struct Case {
        const char* what;
        const char* name;
        std::function<Bytes()> make;
        AvU16 status;
        bool unchanged;
    };
    // breakIt edits the streams before the file is laid out, so a stream it shortens gets a
    // matching directory entry and only the content is damaged. The shift sets the sector size: 9
    // gives 512 bytes and 12 gives 4,096.
    auto word97 = [](const std::function<void(CompoundFile&)>& breakIt, uint32_t shift = 9) {
        VbaProjectBuild p = OneModule(kVbaMarker);
        CompoundFile cf = Word97Document(p);
        breakIt(cf);
        WriterOptions o;
        o.sectorShift = shift;
        return cf.Build(o);
    };
    auto excel97 = [](const std::function<void(CompoundFile&)>& breakIt, uint32_t shift = 9) {
        VbaProjectBuild p = OneModule(kVbaMarker);
        CompoundFile cf = Excel97Document(p, {{"Sheet1"}});
        breakIt(cf);
        WriterOptions o;
        o.sectorShift = shift;
        return cf.Build(o);
    };
    auto tableAt = [](CompoundFile& cf) {
        Bytes& fib = cf.Data(cf.Find(0, "WordDocument"));
        return ReadU32LE(fib.data() + 0x15A);
    };
    auto vba = [](CompoundFile& cf, const char* container) {
        return cf.Find(cf.Find(0, container), "VBA");
    };
    const Case cases[] = {
        {"Word 97: command table offset 0 (no table)", "DOC.DOC",
         [&] { return word97([](CompoundFile& cf) { SetU32(cf.Data(cf.Find(0, "WordDocument")), 0x15A, 0); }); },
         0x101, false},
        {"Word 97: no 0xFF at the table offset", "DOC.DOC",
         [&] { return word97([&](CompoundFile& cf) { cf.Data(cf.Find(0, "1Table"))[tableAt(cf)] = 0x00; }); }, 0x111,
         true},
        {"Word 97: a first toolbar record whose items run past the table", "DOC.DOC",
         [&] {
             return word97([&](CompoundFile& cf) {
                 Bytes& t = cf.Data(cf.Find(0, "1Table"));
                 const uint32_t at = tableAt(cf);
                 // These 22 bytes replace the start of the table in place. The stream's size and
                 // the offset and length in the file information block stay as they were, so the
                 // table is found and fails only when it is walked.
                 const Bytes toolbars{0xFF, 7, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x00, 0x70};
                 std::copy(toolbars.begin(), toolbars.end(), t.begin() + at);
             });
         },
         0x111, true},
        {"Word 97: sector shift 12", "DOC.DOC", [&] { return word97([](CompoundFile&) {}, 12); },
         AV_STATUS_SCAN_ERROR, true},
        {"Word 97: a project stream cut short", "DOC.DOC",
         [&] {
             return word97([&](CompoundFile& cf) { cf.Data(cf.Find(vba(cf, "Macros"), "_VBA_PROJECT")).resize(40); });
         },
         AV_STATUS_SCAN_ERROR, true},
        {"Word 97: a module stream whose code area cannot be found", "DOC.DOC",
         [&] {
             return word97([&](CompoundFile& cf) { SetU32(cf.Data(cf.Find(vba(cf, "Macros"), "Module1")), 13, 1); });
         },
         AV_STATUS_SCAN_ERROR, true},
        {"Excel 97: sector shift 12", "BOOK.XLS", [&] { return excel97([](CompoundFile&) {}, 12); },
         AV_STATUS_SCAN_ERROR, true},
        {"Excel 97: a project stream cut short", "BOOK.XLS",
         [&] {
             return excel97(
                 [&](CompoundFile& cf) { cf.Data(cf.Find(vba(cf, "_VBA_PROJECT_CUR"), "_VBA_PROJECT")).resize(40); });
         },
         AV_STATUS_SCAN_ERROR, true},
        {"Excel 5: a project without its directory stream", "BOOK.XLS",
         [&] {
             CompoundFile cf = Excel5Document({{"Module1", "Module1", {"Auto_Open"}, ToBytes(kVbaMarker)}},
                                              {{"Sheet1"}, {"Module1", 6}});
             Bytes b = cf.Build();
             // Renames "dir" to "dit" in its directory entry.
             const Bytes name{'d', 0, 'i', 0, 'r', 0, 0, 0};
             // The zero unit at the end of the pattern keeps longer names that begin with "dir"
             // from matching. As before, only hits at multiples of 128 are directory entries; byte
             // 4 of such a hit is the low byte of the third letter.
             auto it = std::search(b.begin() + 512, b.end(), name.begin(), name.end());
             for (; it != b.end(); it = std::search(it + 1, b.end(), name.begin(), name.end()))
                 if ((it - b.begin()) % 128 == 0) it[4] = 't';
             return b;
         },
         AV_STATUS_SCAN_ERROR, true},
        {"Word 6: no 0xFF at the table offset", "DOC.DOC",
         [&] {
             CompoundFile cf = WordDocument({{"AutoOpen", WordMacroWith(kDocMarker)}});
             Bytes& s = cf.Data(1);
             // The 32-bit value at offset 280 is where the table starts in this same stream, so
             // this overwrites its 0xFF. The next case leaves that byte alone and changes the one
             // after it, the type of the first record.
             s[ReadU32LE(s.data() + 280)] = 0;
             return cf.Build();
         },
         AV_STATUS_SCAN_ERROR, true},
        {"Word 6: a record of an unknown type", "DOC.DOC",
         [&] {
             CompoundFile cf = WordDocument({{"AutoOpen", WordMacroWith(kDocMarker)}});
             Bytes& s = cf.Data(1);
             s[ReadU32LE(s.data() + 280) + 1] = 9;
             return cf.Build();
         },
         AV_STATUS_SCAN_ERROR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Codes is read per document below, so results from the case before would break the count
        // of one.
        seen.clear();
        const Bytes doc = c.make();
        Put(c.name, doc);
        const AvU16 status = Scan(std::string("C:\\") + c.name);
        EXPECT_NE(status, 0);
        EXPECT_EQ(status, c.status) << std::hex << status;
        // A failed repair (0x111) has to leave the file as it was, not half changed. Only the
        // document without a command table, with 0x101, is expected to differ.
        EXPECT_EQ(Get(c.name) == doc, c.unchanged);
        if (c.status == AV_STATUS_SCAN_ERROR) {
            // Reported as not scanned ("Cannot scan"), with no virus name.
            ASSERT_EQ(Codes(AvNotifyObjectResult).size(), 1u);
            EXPECT_EQ(Codes(AvNotifyObjectResult)[0].value, AV_STATUS_SCAN_ERROR);
            EXPECT_EQ(Codes(AvNotifyObjectResult)[0].virus, "");
        }
    }
}

}  // namespace
}  // namespace av::testing
