// File-name masks: the parsing of a list field and the matching rules.
#include <gtest/gtest.h>

#include <string>

#include "masks.h"

namespace av::desk {
namespace {

// A list field as the options hold it: texts joined with their terminators
// and a closing empty text.
std::string Field(std::initializer_list<const char*> masks) {
    std::string out;
    for (const char* m : masks) {
        out += m;
        out += '\0';
    }
    out += '\0';
    return out;
}

struct MatchCase {
    const char* mask;
    const char* text;
    bool matches;
};

TEST(Masks, MatchTable) {
    const MatchCase cases[] = {
        {"*.*", "README.TXT", true},        // "*.*" becomes "*"
        {"*.*", "MAKEFILE", true},
        {"*.COM", "EDIT.COM", true},
        {"*.COM", "edit.com", true},         // case is ignored
        {"*.COM", "EDIT.EXE", false},
        {"*.COM", "A.COM.COM", true},        // later places of the literal are tried
        {"*.COM", "A.COMX", false},          // nothing may remain
        {"AB*.*", "ABC.DOC", true},          // "AB*.*" becomes "AB*"
        {"AB*.*", "XAB.DOC", false},
        {"*.OV?", "GAME.OVL", true},
        {"*.OV?", "GAME.OV", false},
        {"*.OV?", "GAME.OVLX", false},
        {"??ST.*", "TEST.TXT", true},
        {"??ST.*", "TST.TXT", false},
        {"NAME.", "NAME", true},             // a final dot: no extension
        {"NAME.", "NAME.TXT", false},
        {"*.", "MAKEFILE", true},
        {"*.", "MAKE.FILE", false},
        {"A*?", "AB", true},                 // an empty star literal with '?' at the end
        {"A*?", "ABC", false},               //   needs exactly that many characters
        {"*?*", "X", true},
        {"*?*", "", false},
        {"EDIT.COM", "EDIT.COM", true},
        {"EDIT.COM", "EDIT.COMX", false},
        {"*A*B", "XAYAB", true},
    };
    for (const MatchCase& c : cases) {
        MaskList list;
        std::string field = Field({c.mask});
        ASSERT_TRUE(list.Parse(field.data(), field.size())) << c.mask;
        EXPECT_EQ(list.AnyMatches(c.text), c.matches) << c.mask << " vs " << c.text;
    }
}

TEST(Masks, InclusionAndExclusionOnNamePart) {
    MaskList inc, exc;
    std::string i = Field({"*.COM", "*.EXE"}), e = Field({"FORMAT.*"});
    ASSERT_TRUE(inc.Parse(i.data(), i.size()));
    ASSERT_TRUE(exc.Parse(e.data(), e.size()));
    EXPECT_TRUE(AcceptsName(inc, exc, "EDIT.COM"));
    EXPECT_FALSE(AcceptsName(inc, exc, "FORMAT.COM"));
    EXPECT_FALSE(AcceptsName(inc, exc, "README.TXT"));
    // A full path gives the answer of its name part, also for a mask that
    // names the file (which would never match a whole path).
    EXPECT_TRUE(AcceptsName(inc, exc, "C:\\DOS\\EDIT.COM"));
    EXPECT_FALSE(AcceptsName(inc, exc, "C:\\DOS\\FORMAT.COM"));
    MaskList named;
    std::string n = Field({"EDIT.COM"});
    ASSERT_TRUE(named.Parse(n.data(), n.size()));
    EXPECT_TRUE(AcceptsName(named, MaskList(), "C:\\DOS\\EDIT.COM"));
    // Empty lists accept everything.
    EXPECT_TRUE(AcceptsName(MaskList(), MaskList(), "ANY.THING"));
}

TEST(Masks, FieldWithoutClosingTextKeepsWhatFits) {
    const char field[] = {'*', '.', 'C', 'O', 'M', 0, 'X', 'Y'};  // no terminator for "XY"
    MaskList list;
    EXPECT_FALSE(list.Parse(field, sizeof field));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.AnyMatches("A.COM"));
    EXPECT_TRUE(list.Parse(nullptr, 0));
    EXPECT_TRUE(list.empty());
}

TEST(Masks, ManyStarsStayCheap) {
    // A crafted mask of 1,000 star segments against a long name that almost
    // matches: the remembered failures keep this to a few thousand steps.
    std::string mask;
    for (int i = 0; i < 1000; ++i) mask += "*A";
    mask += "B";
    std::string field = mask + std::string(2, '\0');
    MaskList list;
    ASSERT_TRUE(list.Parse(field.data(), field.size()));
    std::string text(250, 'A');
    EXPECT_FALSE(list.AnyMatches(text.c_str()));
    // 100 segments fit in the text, so every place is tried once.
    mask.clear();
    for (int i = 0; i < 100; ++i) mask += "*A";
    field = mask + "B" + std::string(2, '\0');
    ASSERT_TRUE(list.Parse(field.data(), field.size()));
    EXPECT_FALSE(list.AnyMatches(text.c_str()));
    EXPECT_TRUE(list.AnyMatches((text + "B").c_str()));
}

}  // namespace
}  // namespace av::desk
