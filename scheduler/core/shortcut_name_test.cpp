/*
 * Feeds the name lookup with installer files built in memory, so no real file is opened; a null
 * pointer plays the file that cannot be opened. Record makes the binary records, the log cases are
 * plain text, and an expected "TASKPLAN" means that the default taken from kProgram was kept.
 */
#include "shortcut_name.h"

#include <gtest/gtest.h>

namespace av::sched {
namespace {

// The count given to replace is the text's own length, so the record stays 82 bytes and the
// untouched zeros end each field. The shortcut name is written last and overwrites whatever a long
// file name spilled past byte 31.
std::string Record(const std::string& file, const std::string& name) {
    std::string r(kInstallRecordSize, '\0');
    r.replace(kInstallFileNameOffset, file.size(), file);
    r.replace(kInstallShortcutOffset, name.size(), name);
    return r;
}

constexpr const char* kProgram = "C:\\AV\\TASKPLAN.EXE";

TEST(ShortcutName, DefaultIsTheProgramNameWithoutExtension) {
    EXPECT_EQ(GetShortcutName(kProgram, nullptr, nullptr), "TASKPLAN");
    EXPECT_EQ(DefaultShortcutName("C:\\A.B.C"), "A");
}

TEST(ShortcutName, ControlFileRecords) {
    // The second record matches although its field has "X\" in front, since containing the
    // program's name is enough. The 5 bytes of "short" are less than a record and end the reading.
    std::string ctl = Record("SCANDESK.EXE", "Scanner") + Record("X\\TASKPLAN.EXE", "Jobs Manager") + "short";
    std::string log = "JOBS MANAGER\nShell Link: C:\\S\\FromLog.lnk\n";
    EXPECT_EQ(GetShortcutName(kProgram, &ctl, &log), "Jobs Manager");
    std::string other = Record("SCANDESK.EXE", "Scanner");
    EXPECT_EQ(GetShortcutName(kProgram, &other, &log), "TASKPLAN");  // the log is not read then
    // A field without its terminating zero stays inside its field.
    std::string full = Record(std::string(19, 'A') + "TASKPLAN.EXE", "N");
    EXPECT_EQ(GetShortcutName(kProgram, &full, nullptr), "TASKPLAN");
    // Fifty letters fill bytes 32..81 up to the record's end, so the name has to stop at the
    // field's size and not at a zero.
    std::string unterminated = Record("TASKPLAN.EXE", std::string(50, 'Z'));
    EXPECT_EQ(GetShortcutName(kProgram, &unterminated, nullptr), std::string(50, 'Z'));
}

TEST(ShortcutName, LogFileLines) {
    // In the last two rows the header and link lines are well formed but the name is refused: ".."
    // has no ".lnk" to cut, and "\.lnk" leaves an empty name.
    struct Case {
        const char* log;
        const char* name;
    } cases[] = {
        {"x\nJOBS MANAGER\nShell Link: C:\\Menu\\Jobs Manager.lnk", "Jobs Manager"},
        {"JOBS MANAGER\r\nShell Link: C:\\Menu\\Jobs.lnk\r\n", "Jobs"},
        {"JOBS MANAGER\nother\nShell Link: C:\\Menu\\Jobs.lnk\n", "TASKPLAN"},
        {"JOBS MANAGER \nShell Link: C:\\Menu\\Jobs.lnk\n", "TASKPLAN"},
        {"JOBS MANAGER\nShell Link: no backslash.lnk\n", "TASKPLAN"},
        {"JOBS MANAGER\nShell Link: C:\\Menu\\..\n", "TASKPLAN"},
        {"JOBS MANAGER\nShell Link: C:\\Menu\\.lnk\n", "TASKPLAN"},
    };
    for (const Case& c : cases) {
        std::string log = c.log;
        EXPECT_EQ(GetShortcutName(kProgram, nullptr, &log), c.name) << c.log;
    }
}

TEST(ShortcutName, NamesThatLeaveTheFolderAreRefused) {
    for (const char* name : {"..", "a/b", "C:x", "a*", "", "a\tb"}) EXPECT_FALSE(IsSafeShortcutName(name)) << name;
    EXPECT_TRUE(IsSafeShortcutName("Jobs Manager"));
    // The record matches the program, yet its name is refused, so the default comes back.
    std::string ctl = Record("TASKPLAN.EXE", "..");
    EXPECT_EQ(GetShortcutName(kProgram, &ctl, nullptr), "TASKPLAN");
    EXPECT_EQ(ShortcutPath("C:\\Desk", "Jobs"), "C:\\Desk\\Jobs.lnk");
}

}  // namespace
}  // namespace av::sched
