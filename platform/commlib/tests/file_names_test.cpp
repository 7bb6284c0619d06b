/*
 * Checks two commlib functions: IsBareDosName, run over a table of names with the verdict each
 * must get, and SameName, on three pairs. The table mixes names that pass with paths, drive
 * prefixes, overlong parts, device names and bytes outside printable ASCII.
 */
#include "file_names.h"

#include <gtest/gtest.h>

namespace {

// Names that come from a sender or a package: only bare 8.3 names pass.
TEST(FileNames, BareDosNames) {
    struct Case {
        const char* name;
        bool bare;
    };
    const Case cases[] = {
        {"VIRSIG.DW_", true},
        {"scaneng.dw_", true},
        {"$AV$CSRV.$T$", true},
        {"README", true},
        {"A.B", true},
        {"", false},
        {"..", false},
        {".", false},
        {"..\\AV.INI", false},
        {"../etc/passwd", false},
        {"C:AV.INI", false},
        {"C:\\AV.INI", false},
        {"\\AV.INI", false},
        {"/AV.INI", false},
        {"DIR\\FILE.TXT", false},
        {"DIR/FILE.TXT", false},
        {"TOOLONGNAME.TXT", false},
        {"NAME.LONG", false},
        {"NAME.", false},
        {".PROFILE", false},
        {"A.B.C", false},
        {"CON", false},
        {"con.txt", false},
        {"NUL.DW_", false},
        {"Com1", false},
        {"LPT9.X", false},
        {"CLOCK$", false},
        {"AUX", false},
        {"COM10", true},
        {"CONS.TXT", true},
        {"FILE?.TXT", false},
        {"FILE*.TXT", false},
        {"A B.TXT", false},
        {"A\x01.TXT", false},
        {"\xE9T\xE9.TXT", false},
        {"NAME.TX:", false},
    };
    // A wrong row is reported with its name and the loop goes on, so one run shows all the rows
    // that fail.
    for (const Case& c : cases) EXPECT_EQ(commlib::IsBareDosName(c.name), c.bare) << c.name;
    EXPECT_FALSE(commlib::IsBareDosName(nullptr));
}

TEST(FileNames, SameNameIgnoresAsciiCase) {
    // The lengths must match as well: a name that is only the beginning of the other is refused,
    // whichever side it stands on.
    EXPECT_TRUE(commlib::SameName("VIRSIG.DW_", "virsig.dw_"));
    EXPECT_FALSE(commlib::SameName("VIRSIG.DW_", "VIRSIG.DW"));
    EXPECT_FALSE(commlib::SameName("A", "AB"));
}

}  // namespace
