// scandesk's command line: the usage switch, the grammar and the usage
// texts, as tables of command lines.
#include "command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace av {
namespace {

// Arguments that occur inside this path are dropped by the parser, so rows that expect a scan-list
// name must use one that isn't part of it, such as "myscl".
constexpr const char* kProgram = "C:\\ZORV\\SCANDESK.EXE";

// An argument array for one call. It stores the pointers and not the characters, so strings passed
// in must outlive it. Unlike main's argv it has no null entry after the last argument, so the code
// under test must stop at argc.
struct Args {
    std::vector<const char*> v;
    Args(std::initializer_list<const char*> list) : v(list) {}
    int argc() const { return int(v.size()); }
    const char* const* argv() const { return v.data(); }
};

// The search runs within one argument at a time: "/" followed by a separate "?" does not count,
// and neither does "-?", as the two characters must be exactly "/?".
TEST(CommandLineUsage, AnyArgumentHoldingTheSwitchAsksForUsage) {
    struct Case {
        Args args;
        bool usage;
    } cases[] = {
        {{kProgram, "/?"}, true},
        {{kProgram, "myscl", "/?"}, true},     // after a scan-list name
        {{kProgram, "ab/?cd"}, true},          // inside other text
        {{kProgram, "-Ox/?", "/S"}, true},     // inside a switch
        {{"C:\\A/?B\\SCANDESK.EXE"}, true},    // the program path counts too
        {{kProgram, "/", "?"}, false},
        {{kProgram, "-?"}, false},
        {{kProgram, "myscl", "-Omyopt", "/X"}, false},
        {{kProgram}, false},
        {{kProgram, nullptr, "/?"}, true},     // a null entry is passed over
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasUsageSwitch(c.args.argc(), c.args.argv()), c.usage) << c.args.argc();
    }
    // A count of 3 with no array must be refused before the first entry is read.
    EXPECT_FALSE(HasUsageSwitch(3, nullptr));
    // The temporary Args lives until the end of the full expression, so its pointer is still valid
    // during the call. The count of 0 hides the "/?" it holds.
    EXPECT_FALSE(HasUsageSwitch(0, Args{"/?"}.argv()));
}

// Rows state the whole expected record, so a switch that changes a field it shouldn't also fails.
// In the replacement row, "one" first gives "one.SCL" and "-Oa" gives "a.OPT"; "two.scl" and
// "b.opt" then overwrite them. In the null-path row the path is taken as an empty text, which
// can't contain "jobs", so that name is kept.
TEST(CommandLineParse, TheGrammar) {
    struct Case {
        const char* what;
        Args args;
        const char* options;
        const char* scanList;
        bool startScan;
        bool exitAfterScan;
    } cases[] = {
        {"nothing", {kProgram}, "", "", false, false},
        {"the usage dialog's example", {kProgram, "myscl", "-Omyopt", "/X"}, "myopt.OPT", "myscl.SCL", false, true},
        {"names with a dot keep their extension", {kProgram, "list.txt", "/Oset.cfg"}, "set.cfg", "list.txt",
         false, false},
        {"a dot anywhere in the name counts", {kProgram, "C:\\MY.DIR\\JOBS", "-OC:\\A.B\\OPTS"}, "C:\\A.B\\OPTS",
         "C:\\MY.DIR\\JOBS", false, false},
        {"options switch in lower case", {kProgram, "-ofast"}, "fast.OPT", "", false, false},
        {"options switch alone gives .OPT", {kProgram, "-O"}, ".OPT", "", false, false},
        {"options switch alone with slash", {kProgram, "/o"}, ".OPT", "", false, false},
        {"lower-case s", {kProgram, "-s"}, "", "", true, false},
        {"S with further letters", {kProgram, "/Scan"}, "", "", true, false},
        {"x with further letters", {kProgram, "-xit"}, "", "", false, true},
        {"/S and /X both", {kProgram, "/S", "/X"}, "", "", true, true},
        {"other letters are ignored", {kProgram, "-Q", "/Z", "-Abc", "/1"}, "", "", false, false},
        {"the switch character alone is ignored", {kProgram, "-", "/"}, "", "", false, false},
        {"a later file replaces an earlier one", {kProgram, "one", "-Oa", "two.scl", "-Ob.opt"}, "b.opt",
         "two.scl", false, false},
        {"switches in any order", {kProgram, "/X", "-Omyopt", "myscl"}, "myopt.OPT", "myscl.SCL", false, true},
        {"argument inside the program path: directory", {kProgram, "ZORV"}, "", "", false, false},
        {"argument inside the program path: base name", {kProgram, "SCANDESK"}, "", "", false, false},
        {"argument inside the program path: whole path", {kProgram, kProgram}, "", "", false, false},
        {"the comparison is case-sensitive", {kProgram, "scandesk"}, "", "scandesk.SCL", false, false},
        {"a switch inside the program path is ignored too", {"C:\\A-S\\SCANDESK.EXE", "-S"}, "", "", false,
         false},
        {"an empty argument is inside every path", {kProgram, ""}, "", "", false, false},
        {"null entries are passed over", {kProgram, nullptr, "-s"}, "", "", true, false},
        {"a null program path", {nullptr, "jobs"}, "", "jobs.SCL", false, false},
    };
    // EXPECT and not ASSERT, so one failing row doesn't hide the rest; `what` names the row in the
    // message.
    for (const Case& c : cases) {
        CommandLine cl = ParseCommandLine(c.args.argc(), c.args.argv());
        EXPECT_EQ(cl.optionsFile, c.options) << c.what;
        EXPECT_EQ(cl.scanListFile, c.scanList) << c.what;
        EXPECT_EQ(cl.startScan, c.startScan) << c.what;
        EXPECT_EQ(cl.exitAfterScan, c.exitAfterScan) << c.what;
    }
    // The empty record must come back without argv being read, not even for the program path.
    CommandLine none = ParseCommandLine(0, nullptr);
    EXPECT_TRUE(none.optionsFile.empty() && none.scanListFile.empty() && !none.startScan && !none.exitAfterScan);
}

// Guards against a fixed-size buffer in the parser: both results must be 3004 characters long, the
// 3000 of the name and 4 of extension. The two strings are named locals because Args keeps just
// their pointers.
TEST(CommandLineParse, LongNamesAreKeptWhole) {
    std::string longName(3000, 'n');
    std::string option = "-O" + longName;
    Args args{kProgram, longName.c_str(), option.c_str()};
    CommandLine cl = ParseCommandLine(args.argc(), args.argv());
    EXPECT_EQ(cl.scanListFile, longName + ".SCL");
    EXPECT_EQ(cl.optionsFile, longName + ".OPT");
}

TEST(UsageTexts, BaseNameAndProgramWord) {
    struct Base {
        const char* path;
        const char* base;
    } bases[] = {
        {"C:\\ZORV\\SCANDESK.EXE", "SCANDESK"},
        {"C:\\ZORV\\scan.desk.exe", "scan"},       // cut at the first dot
        {"C:\\ZORV.DIR\\SCANNER", "SCANNER"},      // no dot in the name
        {"SCANDESK.EXE", "SCANDESK"},             // no backslash
        {"C:\\ZORV\\", ""},
        {nullptr, ""},
    };
    // A null path is printed as "(null)", since a null character pointer must not be streamed into
    // the message.
    for (const Base& b : bases) EXPECT_EQ(ProgramBaseName(b.path), b.base) << (b.path ? b.path : "(null)");

    const std::string syntax = "scandesk [/?]  [[file.scl] [-Ofile.opt] [/X | /S]]";
    EXPECT_EQ(ReplaceProgramWord(syntax, "AV"), "AV [/?]  [[file.scl] [-Ofile.opt] [/X | /S]]");
    std::string longBase(600, 'L');
    // The program word has 8 characters, so substr(8) is the text after it, starting at the blank
    // before "[/?]". A base name of 600 characters shows that the text may grow.
    EXPECT_EQ(ReplaceProgramWord(syntax, longBase), longBase + syntax.substr(8));
    // The word is found inside the text as well as at its start.
    EXPECT_EQ(ReplaceProgramWord("Example:  scandesk myscl -Omyopt /X", "SCAN32"),
              "Example:  SCAN32 myscl -Omyopt /X");
    EXPECT_EQ(ReplaceProgramWord("scandesk and scandesk", "X"), "X and scandesk");  // the first only
    // The search is case-sensitive, so the upper-case word stays.
    EXPECT_EQ(ReplaceProgramWord("SCANDESK is not the word", "X"), "SCANDESK is not the word");
    EXPECT_EQ(ReplaceProgramWord("", "X"), "");
}

}  // namespace
}  // namespace av
