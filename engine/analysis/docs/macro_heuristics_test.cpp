// The macro heuristics: every WordBasic flag pattern beside a near miss
// that sets nothing, harmless macros of the kind users write; through the
// file scan, the VBA evaluation of every replication call (each beside a
// near miss) with values built by assignments, concatenation and calls,
// the limits of the evaluation, and the generic names and removals that
// follow.
#include <gtest/gtest.h>

#include <set>

#include "bytes.h"
#include "heuristics.h"
#include "macro_heuristics.h"
#include "testing/doc_scan_fixture.h"

namespace av::testing {
namespace {

// A whole macro text that copies something to "GLOBAL:" plus the given name. It counts as copying
// itself only if the macro is stored under that same name. With `excluded` the first argument is
// the add-in's variable, which keeps the walk from setting the copy flags.
Bytes GlobalCopy(const std::string& self, bool excluded) {
    WordBasic w;
    w.Line().Sub().Ident("MAIN").Line().Statement(0xC280);
    if (excluded) w.Ident("pSuperFileOpen$");
    w.Separator().Str("GLOBAL:" + self).Line().Raw({0x1A, 0x1B});
    return w.b;
}

// Collects every flag from 0 to 71 that reads exactly 1, so a comparison with an expected set also
// catches flags that should have stayed clear.
std::set<int> FlagsOf(const AvBuffer* ctx) {
    std::set<int> flags;
    for (int n = 0; n < 72; ++n)
        if (TestHeuristicFlag(ctx, n) == 1) flags.insert(n);
    return flags;
}

// ---- WordBasic: the token walk on its own ----------------------------------------

// A macro body: "Sub MAIN", the lines `w` holds, "End Sub".
WordBasic Main() {
    WordBasic w;
    w.Line().Sub().Ident("MAIN").Line();
    return w;
}
// Takes the builder by value and closes the copy with a new line and the two "End Sub" tokens, so
// a case can pass a chain of calls straight in.
Bytes End(WordBasic w) { return w.Line().Raw({0x1A, 0x1B}).b; }
// A string of UTF-16 characters (token 0x79).
WordBasic& Wide(WordBasic& w, const std::u16string& s) {
    // The count behind the token is in characters, not bytes: "GLOBAL:Helper" gives 13 and then 26
    // bytes of text.
    w.b.push_back(0x79);
    PutU16(w.b, uint16_t(s.size()));
    for (char16_t c : s) PutU16(w.b, uint16_t(c));
    return w;
}
// The copy statement whose second argument is `target`.
WordBasic Copy(const std::string& target) {
    // The target has to come second. The case with "GLOBAL:Helper" as the first argument expects
    // no flag 4, since that position is the source of the copy.
    WordBasic w = Main();
    w.Statement(0xC280).Str("source").Separator().Str(target);
    return w;
}

// The name matters as much as the text: the walk compares it with copy targets, and names such as
// AutoClose set a flag on their own.
struct WordBasicCase {
    const char* what;
    std::string macro;    // the macro's name
    Bytes text;
    std::set<int> flags;  // every flag set after the walk
};

// The sets are exact, so each case also proves which flags stay clear. In the macro Helper, a copy
// to "GLOBAL:Other" gives 0, 26 and 27; a copy to "GLOBAL:Helper" adds 4, the flag for a macro
// that names itself as the target.
TEST(WordBasicHeuristics, EveryPatternSetsItsFlagsAndItsNearMissNone) {
    // Some statements depend on what came before. 0x1280 alone sets 33, but after the global
    // dialog with its switch, which gives 0, 27 and 30, it sets 26 instead; 0x7500 sets 13 there
    // in the same way. Near misses change one thing, such as a keyword token for a statement
    // token, a line break before the switch, or one letter of the name.
    std::vector<WordBasicCase> cases = {
        {"the macro dialog's own name", "ToolsMacro", End(Main()), {25}},
        {"a longer name", "ToolsMacros", End(Main()), {}},
        {"an automatic macro", "AutoClose", End(Main()), {24}},
        {"a file command", "FileSaveAs", End(Main()), {24}},
        {"Auto inside the name", "MyAutoClose", End(Main()), {}},
        {"token 0x29", "Helper", End(Main().Raw({0x29})), {32}},
        {"0x29 inside a string", "Helper", End(Main().Str(")")), {}},
        {"statement 0x36", "Helper", End(Main().Statement(0x0036)), {29}},
        {"statement 0x3B", "Helper", End(Main().Statement(0x003B)), {29}},
        {"statement 0x3C", "Helper", End(Main().Statement(0x003C)), {29}},
        {"statement 0x37", "Helper", End(Main().Statement(0x0037)), {}},
        {"statement 0x3D", "Helper", End(Main().Statement(0x003D)), {0}},
        {"0x3D as an argument keyword", "Helper", End(Main().Keyword(0x003D)), {}},
        {"statement 0x1280", "Helper", End(Main().Statement(0x1280)), {33}},
        {"0x1280 after the global dialog", "Helper",
         End(Main().Statement(0xD700).Keyword(0xF601).Line().Statement(0x1280)), {0, 26, 27, 30}},
        {"0x1280 as an argument keyword", "Helper", End(Main().Keyword(0x1280)), {}},
        {"statement 0x2B80", "Helper", End(Main().Statement(0x2B80)), {31}},
        {"0x2B80 as an argument keyword", "Helper", End(Main().Keyword(0x2B80)), {}},
        {"statement 0x2D80", "Helper", End(Main().Statement(0x2D80)), {32}},
        {"statement 0x2D00", "Helper", End(Main().Statement(0x2D00)), {}},
        {"statement 0x7500", "Helper", End(Main().Statement(0x7500)), {33}},
        {"0x7500 after the global dialog", "Helper",
         End(Main().Statement(0xD700).Keyword(0xF601).Line().Statement(0x7500)), {0, 13, 27, 30}},
        {"statement 0x7501", "Helper", End(Main().Statement(0x7501)), {}},
        {"statement 0xAB80", "Helper", End(Main().Statement(0xAB80)), {28}},
        {"statement 0xAB00", "Helper", End(Main().Statement(0xAB00)), {}},
        {"a copy into another macro", "Helper", End(Copy("GLOBAL:Other")), {0, 26, 27}},
        {"a copy into itself", "Helper", End(Copy("GLOBAL:Helper")), {0, 4, 26, 27}},
        {"a copy into itself as the first argument", "Helper",
         End(Main().Statement(0xC280).Str("GLOBAL:Helper")), {0, 26, 27}},
        {"a copy of a known add-in (1)", "Helper",
         End(Main().Statement(0xC280).Ident("TemplateDir$").Raw({0x07}).Str("CPRO.DOT:AutoNewDocument")), {}},
        {"a copy of a known add-in (2)", "Helper",
         End(Main().Statement(0xC280).Ident("TemplateDir$").Raw({0x07}).Str("CPRO32.DOT:FieldsUpdateAll")), {}},
        {"a copy of a known add-in (3)", "Helper",
         End(Main().Statement(0xC280).Ident("Template$").Raw({0x6E, 0x02, 0x07}).Str(":AutoExecOld").Separator()), {}},
        {"a copy of a known add-in (4)", "Helper", End(Main().Statement(0xC280).Ident("pSuperFileOpen$")), {}},
        {"a copy of a variable like the add-in's", "Helper",
         End(Main().Statement(0xC280).Ident("pSuperFileOpen")), {0, 26, 27}},
        {"the global dialog with its global switch", "Helper",
         End(Main().Statement(0xD700).Keyword(0xF601)), {0, 27, 30}},
        {"the switch on the next line", "Helper", End(Main().Statement(0xD700).Line().Keyword(0xF601)), {}},
        {"the organizer with switch 0xF601", "Helper", End(Main().Statement(0xDE00).Keyword(0xF601)), {0, 26, 27}},
        {"the organizer with switch 0x8702", "Helper", End(Main().Statement(0xDE00).Keyword(0x8702)), {0, 26, 27}},
        {"switch 0x8702 in the global dialog", "Helper", End(Main().Statement(0xD700).Keyword(0x8702)), {}},
        {"the organizer naming the macro", "Helper",
         End(Main().Statement(0xDE00).Keyword(0x0100).Str("NORMAL.DOT:Helper")), {4}},
        {"the organizer naming another macro", "Helper",
         End(Main().Statement(0xDE00).Keyword(0x0100).Str("NORMAL.DOT:Helper2")), {}},
        {"the organizer's name under another switch", "Helper",
         End(Main().Statement(0xDE00).Keyword(0x0101).Str("NORMAL.DOT:Helper")), {}},
        {"the macro's name through a variable", "Helper",
         End(Main().Ident("t$").Assign().Str("GLOBAL:Helper").Line().Statement(0xC280).Str("s").Separator().Ident("t$")),
         {0, 4, 26, 27}},
        {"a numeric variable is not followed", "Helper",
         End(Main().Ident("t").Assign().Str("GLOBAL:Helper").Line().Statement(0xC280).Str("s").Separator().Ident("t")),
         {0, 26, 27}},
        {"the macro's name in UTF-16", "Helper",
         End(Wide(Main().Statement(0xC280).Str("s").Separator(), u"GLOBAL:Helper")), {0, 4, 26, 27}},
        {"UTF-16 beyond Latin-1", "Helper",
         End(Wide(Main().Statement(0xC280).Str("s").Separator(), u"GLOBAL:Helpe\u0440")), {0, 26, 27}},
        // Harmless macros of the kind users write: text, formatting,
        // variables, dialogs with arguments; none sets a flag.
        {"a letterhead", "Letterhead",
         End(Main().Statement(0x0105).Str("Dear Sir or Madam,").Line().Statement(0x0106).Line()
                 .Ident("today$").Assign().Str("1 March").Line().Statement(0x0105).Ident("today$")),
         {}},
        {"a report's formatting", "FormatReport",
         End(Main().Statement(0x0150).Keyword(0x0010).Str("12").Separator().Keyword(0x0011).Str("Times New Roman")
                 .Line().Statement(0x0151).Keyword(0x0020).Str("1").Line().Statement(0x0152)),
         {}},
        {"a table of contents", "InsertContents",
         End(Wide(Main().Statement(0x0160).Keyword(0x0030), u"Contents").Line().Statement(0x0161).Str("Heading 1")
                 .Separator().Str("Heading 2")),
         {}},
    };
    for (const WordBasicCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each case, because heuristic flags stay set once raised and would leak
        // into the next comparison.
        DocHarness h;
        // The walk gets only the text as an argument; the macro's own name reaches it through
        // info.name, so it has to be there before the call.
        CopyText(h.d()->info.name, sizeof h.d()->info.name, c.macro.c_str());
        const int hit = ScanWordBasicMacro(h.d(), c.text.data(), AvU32(c.text.size()));
        EXPECT_EQ(FlagsOf(h.ctx), c.flags);
        // The return value needs 0, 4 and 26 together. The organizer naming the macro sets 4 alone
        // and so returns 0, although the flag itself is expected.
        EXPECT_EQ(hit, c.flags.count(0) && c.flags.count(4) && c.flags.count(26) ? 1 : 0);
    }
}

// The first document differs from a replicating one only by the excluded identifier, so it shows
// that an automatic name with a copy to itself is not enough when the source is a known add-in.
TEST_F(DocScanTest, WordBasicCopiesOfTheMacroItselfAreGeneric) {
    Put("DOC.DOC", WordDocument({{"AutoOpen", GlobalCopy("AutoOpen", true)}}).Build());
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0);
    // Both macros copy themselves here, so both have to go. Had one been left, the last scan would
    // find it.
    Put("DOC.DOC", WordDocument({{"Other", GlobalCopy("Other", false)}, {"AutoOpen", GlobalCopy("AutoOpen", false)}}).Build());
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0x101);
    ASSERT_FALSE(Codes(AvNotifyVirusFound).empty());
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, "WinWord.Generic");
    EXPECT_EQ(TestHeuristicFlag(h, 24), 0) << "flags of the rescan, which found nothing";
    SetWords({{11, 0}});
    // Nothing is put in between, so this scan reads the document as the previous one left it.
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0) << "every macro was removed";
}

// The macro with the heuristic hit comes first and the one with the marker second. The result must
// still carry the signature's name, so a heuristic hit may not end the search through the
// remaining macros.
TEST_F(DocScanTest, ASignatureInALaterMacroWinsOverAHeuristicHit) {
    WordBasic marked;
    marked.Line().Str(kBareMarker);
    Put("DOC.DOC", WordDocument({{"AutoOpen", GlobalCopy("AutoOpen", false)}, {"Later", marked.b}}).Build());
    SetWords({{11, 0}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 2);
    EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Bare");
    SetWords({{3, 0}, {11, 0}});
    // The marked macro is left out, so the heuristic hit is all there is to find and status 0 can
    // only come from the changed setting.
    Put("DOC.DOC", WordDocument({{"AutoOpen", GlobalCopy("AutoOpen", false)}}).Build());
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0) << "heuristics off";
}

// The replication call of an organizer copy into the normal template.
PCode OrganizerCopy(VbaIdentifiers& ids, const std::string& name) {
    // Arguments are pushed in order, source, target, name and "3", then the object, and the call
    // takes its 4 arguments from below it. The hit depends on the name: "Module1" is the module
    // that holds the code, any other name is an ordinary copy.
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
    bool excel = false;   // an Excel 97 workbook, else a Word 97 document
};

// Puts all procedures into one module whose stream and display names are both "Module1", the name
// the cases use for the module itself. ids is copied, so the code has to be built before this is
// called, or the project would get the table without the names added since.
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
        // The plainest hit: every argument stands in the call itself, with no variable or
        // concatenation to follow.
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
        // The path is built over three lines: p takes the start-up path, f takes p with
        // "\BOOK.xls" added, and only f reaches SaveCopyAs. The evaluation has to keep variables
        // from line to line, and the lower-case extension has to count as well.
        a.Load(ids.Of("Application")).Member(ids.Of("StartupPath")).Store(ids.Of("p"));
        b.Load(ids.Of("p")).Str("\\BOOK.xls").Concat().Store(ids.Of("f"));
        c.Load(ids.Of("f")).Load(ids.Of("Application")).Member(ids.Of("Workbooks")).CallOn(ids.Of("SaveCopyAs"), 1);
        cases.push_back({"save copy into the start-up path", Project({{"Auto_Open", {a, b, c}}}, ids), "VBA.Generic_NoMercy"});
    }
    {
        // The module name reaches the copy only through a call.
        VbaIdentifiers ids;
        PCode set, call, use;
        // AutoOpen stores the name in n and then calls Infect, which uses n as the third argument.
        // In the second case Infect is unchanged but AutoOpen doesn't call it, so nothing has
        // given n the value "Module1" when the copy is evaluated.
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
        // The asterisk makes the difference; the near miss further down passes the full path of a
        // single file to the same call.
        c.Str("C:\\*.doc").Call(ids.Of("Kill"), 1);
        cases.push_back({"kill of a wildcard", Project({{"AutoClose", {c}}}, ids), "VBA.Generic_Trojan"});
    }
    {
        VbaIdentifiers ids;
        // The same call behind two amounts of padding: 1000 lines keep it within the first 1025,
        // 1030 push it past them. The module is otherwise identical, so only the limit can explain
        // the different results.
        PCode c = OrganizerCopy(ids, "Module1");
        cases.push_back({"within the first 1025 lines", Project({{"AutoOpen", {c}}}, ids, 1000), "VBA.Generic_WinWord"});
        cases.push_back({"beyond the first 1025 lines", Project({{"AutoOpen", {c}}}, ids, 1030), nullptr});
    }
    // One replication call per family, each beside a near miss: the same
    // call with one argument a harmless macro would give.
    auto startupFile = [](VbaIdentifiers& ids, PCode& c, const std::string& file) {
        // Leaves one operand, the start-up path joined with the file name, on top of what c
        // already holds. Callers use it before pushing later arguments and the object.
        c.Load(ids.Of("Application")).Member(ids.Of("StartupPath")).Str(file).Concat();
    };
    for (bool hit : {true, false}) {
        // WordBasic.MacroCopy WordBasic.FileName$() + ":AutoOpen", "Global:AutoOpen"
        VbaIdentifiers ids;
        PCode c;
        // The source is the same concatenated text in both runs; only the target changes.
        // "Global:AutoOpen" names an automatic macro, "Global:Helper" does not.
        c.Load(ids.Of("WordBasic")).Member(ids.Of("FileName$")).Str(":AutoOpen").Concat();
        c.Str(hit ? "Global:AutoOpen" : "Global:Helper");
        c.Load(ids.Of("WordBasic")).CallOn(ids.Of("MacroCopy"), 2);
        cases.push_back({hit ? "macro copy of an automatic macro" : "macro copy into a plain macro",
                         Project({{"AutoOpen", {c}}}, ids), hit ? "VBA.Generic_WinWord" : nullptr});
    }
    for (bool hit : {true, false}) {
        // WordBasic.Organizer WordBasic.CurValues.Organizer
        VbaIdentifiers ids;
        PCode c;
        // The argument is an object, not a text: the call must be able to tell which dialog's
        // values it was given, since only the Organizer's own count.
        c.Load(ids.Of("WordBasic")).Member(ids.Of("CurValues")).Member(ids.Of(hit ? "Organizer" : "FileOpen"));
        c.Load(ids.Of("WordBasic")).CallOn(ids.Of("Organizer"), 1);
        cases.push_back({hit ? "the organizer with its own dialog values" : "the organizer with another dialog's",
                         Project({{"AutoOpen", {c}}}, ids), hit ? "VBA.Generic_WinWord" : nullptr});
    }
    for (bool hit : {true, false}) {
        // WordBasic.ToolsMacro WordBasic.MacroName$(), ..., then the save options.
        VbaIdentifiers ids;
        PCode a, b;
        // The first line alone is not a hit, as HarmlessVbaMacrosSetNoFlag shows with the same
        // call: it only raises flag 42. The second line completes the pattern, but only if the
        // macro dialog was given MacroName$.
        a.Load(ids.Of("WordBasic")).Member(ids.Of(hit ? "MacroName$" : "FileName$")).Str("Edit").Str("1");
        a.Load(ids.Of("WordBasic")).CallOn(ids.Of("ToolsMacro"), 3);
        b.Str("0").Load(ids.Of("WordBasic")).CallOn(ids.Of("ToolsOptionsSave"), 1);
        cases.push_back({hit ? "the save options after the macro dialog" : "the save options after another dialog",
                         Project({{"AutoOpen", {a, b}}}, ids), hit ? "VBA.Generic_CAP" : nullptr});
    }
    for (bool hit : {true, false}) {
        // Workbooks(ActiveWorkbook.Name).SaveAs StartupPath & "\BOOK.XLS", xlNormal, ...
        VbaIdentifiers ids;
        PCode c;
        // Six arguments: the path, the file format and four empty texts. The object is what
        // Workbooks(...) returned, already on top of the stack, so no Load comes before the call.
        // Only the format separates the two runs.
        startupFile(ids, c, "\\BOOK.XLS");
        c.Load(ids.Of(hit ? "xlNormal" : "xlTemplate")).Str("").Str("").Str("").Str("");
        c.Load(ids.Of("ActiveWorkbook")).Member(ids.Of("Name")).CallByName(ids.Of("Workbooks"), 1);
        c.CallOn(ids.Of("SaveAs"), 6);
        cases.push_back({hit ? "the book saved into the start-up path" : "the book saved there as a template",
                         Project({{"Auto_Open", {c}}}, ids), hit ? "VBA.Generic_Laroux" : nullptr, true});
    }
    for (bool hit : {true, false}) {
        // ActiveWorkbook.SaveAs StartupPath & "\BOOK.XLS"
        VbaIdentifiers ids;
        PCode c;
        // Here the file name stays the same and the folder changes: the default folder is where a
        // user's own books go, the start-up folder is not.
        if (hit) startupFile(ids, c, "\\BOOK.XLS");
        else c.Load(ids.Of("Application")).Member(ids.Of("DefaultFilePath")).Str("\\BOOK.XLS").Concat();
        c.Load(ids.Of("ActiveWorkbook")).CallOn(ids.Of("SaveAs"), 1);
        cases.push_back({hit ? "the active book saved into the start-up path" : "the active book saved with the others",
                         Project({{"Auto_Open", {c}}}, ids), hit ? "VBA.Generic_Sofa" : nullptr, true});
    }
    for (bool hit : {true, false}) {
        // ActiveWorkbook.SaveAs xlTemplate, AltStartupPath & "\BOOK.XLT" (template first, as the call reads them)
        VbaIdentifiers ids;
        PCode c;
        // The template constant is pushed last and lies on top of the path. With it an .XLT file
        // in the other start-up folder is a hit, while the .DOT extension of a Word template is
        // not.
        c.Load(ids.Of("Application")).Member(ids.Of("AltStartupPath")).Str(hit ? "\\BOOK.XLT" : "\\BOOK.DOT").Concat();
        c.Load(ids.Of("xlTemplate"));
        c.Load(ids.Of("ActiveWorkbook")).CallOn(ids.Of("SaveAs"), 2);
        cases.push_back({hit ? "a template saved into the other start-up path" : "a Word template saved there",
                         Project({{"Auto_Open", {c}}}, ids), hit ? "VBA.Generic_Sofa" : nullptr, true});
    }
    {
        VbaIdentifiers ids;
        PCode c;
        // The near miss for the NoMercy case above: the same call on the Workbooks collection, but
        // with the default folder in place of the start-up path.
        c.Load(ids.Of("Application")).Member(ids.Of("DefaultFilePath")).Str("\\BOOK.XLS").Concat();
        c.Load(ids.Of("Application")).Member(ids.Of("Workbooks")).CallOn(ids.Of("SaveCopyAs"), 1);
        cases.push_back({"a copy saved with the other books", Project({{"Auto_Open", {c}}}, ids), nullptr, true});
    }
    for (bool hit : {true, false}) {
        // Workbooks.Add.SaveAs StartupPath & "\BOOK.XLS"
        VbaIdentifiers ids;
        PCode c;
        // For a new book without a format argument the extension decides, and .XLT is the near
        // miss. That differs from the case with xlTemplate, where .XLT is the hit.
        startupFile(ids, c, hit ? "\\BOOK.XLS" : "\\BOOK.XLT");
        c.Load(ids.Of("Workbooks")).Member(ids.Of("Add")).CallOn(ids.Of("SaveAs"), 1);
        cases.push_back({hit ? "a new book saved into the start-up path" : "a new template saved there",
                         Project({{"Auto_Open", {c}}}, ids), hit ? "VBA.Generic_Legend" : nullptr, true});
    }
    // Two conditions are tested one at a time. Run 0 meets both, run 1 copies a sheet with another
    // name, and run 2 keeps "Module1" but sends it to another book, so dropping either check would
    // fail one of them.
    for (int k : {0, 1, 2}) {
        // Sheets("Module1").Copy Workbooks("PERSONAL.XLS").Sheets
        VbaIdentifiers ids;
        PCode c;
        // The destination is evaluated first and is the call's one argument; the sheet to be
        // copied comes after it, as the object.
        c.Str(k == 2 ? "BACKUP.XLS" : "PERSONAL.XLS").CallByName(ids.Of("Workbooks"), 1).Member(ids.Of("Sheets"));
        c.Str(k == 1 ? "Data" : "Module1").CallByName(ids.Of("Sheets"), 1).CallOn(ids.Of("Copy"), 1);
        static const char* const what[] = {"its own module copied into the personal book", "a data sheet copied there",
                                           "its own module copied into another book"};
        cases.push_back({what[k], Project({{"Auto_Open", {c}}}, ids), k == 0 ? "VBA.Generic_Laurie" : nullptr, true});
    }
    {
        VbaIdentifiers ids;
        PCode c;
        c.Str("C:\\TEMP\\OLD.TXT").Call(ids.Of("Kill"), 1);
        cases.push_back({"kill of one file", Project({{"AutoClose", {c}}}, ids), nullptr});
    }
    // The import is a hit only after an export that named a file. Run 1 leaves the export out, and
    // run 2 keeps it but without an argument.
    for (int k : {0, 1, 2}) {
        // Application.VBE.ActiveVBProject.VBComponents("Module1").Export, then an import.
        VbaIdentifiers ids;
        PCode a, b;
        if (k != 2) a.Str("C:\\M.BAS");
        a.Load(ids.Of("Application")).Member(ids.Of("VBE")).Member(ids.Of("ActiveVBProject"));
        // The count has to agree with what was pushed: run 2 pushes no file name and so passes 0,
        // otherwise the call would take an operand that isn't there.
        a.Member(ids.Of("VBComponents")).CallOn(ids.Of("Export"), k != 2 ? 1 : 0);
        b.Str("C:\\M.BAS").Load(ids.Of("NormalTemplate")).Member(ids.Of("VBProject")).Member(ids.Of("VBComponents"));
        b.CallOn(ids.Of("Import"), 1);
        std::vector<PCode> lines{b};
        // Inserted at the front, because the order counts: the export has to be evaluated before
        // the import in every run that has one.
        if (k != 1) lines.insert(lines.begin(), a);
        static const char* const what[] = {"a module exported and imported", "a module imported only",
                                           "an import after an export of nothing"};
        cases.push_back({what[k], Project({{"AutoOpen", lines}}, ids), k == 0 ? "VBA.Generic_Steroid" : nullptr});
    }
    for (bool hit : {true, false}) {
        // The export, then With NormalTemplate.VBProject ... With VBComponents.Import
        VbaIdentifiers ids;
        PCode a, b, c;
        a.Str("C:\\M.BAS").Load(ids.Of("Application")).Member(ids.Of("VBE")).Member(ids.Of("ActiveVBProject"));
        a.Member(ids.Of("VBComponents")).CallOn(ids.Of("Export"), 1);
        // The block's object is remembered from one line to the next. The second block names only
        // VBComponents.Import, so whether this is an import into the normal template depends on
        // the object opened here, VBProject or Name.
        b.Load(ids.Of("NormalTemplate")).Member(ids.Of(hit ? "VBProject" : "Name")).Op(0xED);
        c.Load(ids.Of("VBComponents")).Member(ids.Of("Import")).Op(0xED);
        cases.push_back({hit ? "an import into the normal template's project" : "an import after another block",
                         Project({{"AutoOpen", {a, b, c}}}, ids), hit ? "VBA.Generic_Steroid" : nullptr});
    }
    for (VbaCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the notifications of the case before; otherwise a near miss would see the name
        // reported for the hit ahead of it.
        seen.clear();
        // Workbooks are stored under the same .DOC name as documents, so the scan has to tell them
        // apart by their contents.
        Put("DOC.DOC", c.excel ? Excel97Document(c.p, {{"Sheet1"}}).Build() : Word97Document(c.p).Build());
        SetWords({{11, 1}});
        const AvU16 status = Scan("C:\\DOC.DOC");
        // A near miss must end with status 0 and also without a report, which would catch a
        // detection that was announced and then dropped.
        if (!c.generic) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
            continue;
        }
        EXPECT_EQ(status, 0x101);
        // An assertion rather than an expectation, since the next line reads the first element and
        // an empty list has none.
        ASSERT_FALSE(Codes(AvNotifyVirusFound).empty());
        EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, c.generic);
        // The removal is looked up only in the Word documents; workbooks are judged by status and
        // name alone.
        if (c.excel) continue;
        // A second harness opens the file as the scan left it on the disk, independent of the
        // state the scan still holds in memory.
        DocHarness v;
        View("DOC.DOC", v);
        DirectoryNode n;
        EXPECT_FALSE(v.Find("Xacros/VBA/Module1", &n)) << "the module was removed";
    }
}

// Macros of the kind users write, through the whole scan with heuristics
// on: nothing is found and no replication flag is left set. (A lone macro
// dialog call leaves its flag set, which shows the flags are still there
// to be seen after the scan.)
TEST_F(DocScanTest, HarmlessVbaMacrosSetNoFlag) {
    // One identifier table serves all three documents, so each project also carries names its own
    // code doesn't use, such as WordBasic and ToolsMacro in the letter. Names alone must not set a
    // flag.
    VbaIdentifiers ids;
    PCode greet, save, type, open, cell, kill, dialog;
    greet.Str("Welcome back").Call(ids.Of("MsgBox"), 1);
    // These lines use the same objects and calls as the hits, a save of the active document, an
    // opened workbook, a Kill, but with ordinary arguments.
    save.Load(ids.Of("ActiveDocument")).CallOn(ids.Of("Save"), 0);
    type.Str("Dear Sir or Madam,").Load(ids.Of("Selection")).CallOn(ids.Of("TypeText"), 1);
    open.Str("C:\\DATA\\PRICES.XLS").Load(ids.Of("Workbooks")).CallOn(ids.Of("Open"), 1);
    cell.Str("A1").CallByName(ids.Of("Range"), 1).Member(ids.Of("Value")).Str("Total").Store(ids.Of("v"));
    kill.Str("C:\\TEMP\\REPORT.BAK").Call(ids.Of("Kill"), 1);
    // Word for word the first line of the save options case, without the second line that makes it
    // a hit.
    dialog.Load(ids.Of("WordBasic")).Member(ids.Of("MacroName$")).Str("Edit").Str("1");
    dialog.Load(ids.Of("WordBasic")).CallOn(ids.Of("ToolsMacro"), 3);
    struct Harmless {
        const char* what;
        std::vector<VbaProcedure> procedures;
        bool excel;
        // The exact set expected, which may hold a flag even though nothing is reported: the
        // dialog alone leaves 42.
        std::set<int> flags;  // of 42-53
    };
    const std::vector<Harmless> documents = {
        {"a letter's opening", {{"AutoOpen", {greet, type}}, {"Tidy", {save}}}, false, {}},
        {"a price list's start-up", {{"Auto_Open", {open, cell}}, {"Clean", {kill}}}, true, {}},
        {"the macro dialog alone", {{"AutoOpen", {dialog}}}, false, {42}},
    };
    for (const Harmless& doc : documents) {
        SCOPED_TRACE(doc.what);
        seen.clear();
        VbaProjectBuild p = Project(doc.procedures, ids);
        Put("DOC.DOC", doc.excel ? Excel97Document(p, {{"Sheet1"}}).Build() : Word97Document(p).Build());
        // Taken after the file is written and before the scan, as the reference for the last
        // check.
        const Bytes before = Get("DOC.DOC");
        SetWords({{11, 1}});
        EXPECT_EQ(Scan("C:\\DOC.DOC"), 0);
        EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
        std::set<int> flags;
        // Only the VBA range is compared; a flag outside it is not judged by this test.
        for (int n : FlagsOf(h))
            if (n >= 42 && n <= 53) flags.insert(n);
        EXPECT_EQ(flags, doc.flags);
        // Compares every byte, so even a change that leaves the macros in working order would
        // fail.
        EXPECT_EQ(Get("DOC.DOC"), before);
    }
}

}  // namespace
}  // namespace av::testing
