/*
 * Checks the texts and comparisons of a virus record against a small string table held in memory.
 * One test runs rows of flag words through the five texts that depend on them, and the other
 * covers version arithmetic, equality and the list name. The table's strings carry uneven blanks
 * and commas, which the list texts must strip and the other texts must keep.
 */
#include "virus_info.h"

#include <gtest/gtest.h>

#include <map>

#include "resource.h"

namespace av::desk {
namespace {

// The texts of the desktop's string table that the information window uses.
class InfoStrings : public DeskStrings {
public:
    std::string Load(uint16_t id) const override {
        // Static, so the map is built on the first call and shared by every InfoStrings object.
        static const std::map<uint16_t, std::string> kTexts = {
            {IDS_INFECTS_COM, " COM files,"},
            {IDS_INFECTS_EXE, " EXE files,"},
            {IDS_INFECTS_SPECIAL, " Special Files,"},
            {IDS_INFECTS_FLOPPY_BOOT, "Floppy disk boot sectors,"},
            {IDS_INFECTS_MBR, "Master Boot record,"},
            {IDS_INFECTS_PARTITION_BOOT, "Partition boot sectors,"},
            {IDS_YES, " Yes. "},
            {IDS_NO, " No. "},
            {IDS_TYPE_STEALTH, " Stealth Virus,"},
            {IDS_TYPE_TROJAN, " Trojan horse,"},
            {IDS_TYPE_JOKE, " Joke program,"},
            {IDS_TYPE_DROPPER, " Virus dropper,"},
            {IDS_TYPE_REVIEWER, " Reviewer stuff "},
            {IDS_TYPE_ENCRYPTED, " Encrypted,"},
            {IDS_TYPE_SELF_MODIFYING, " Self Modifying,"},
            {IDS_TYPE_POLYMORPHIC, " Polymorphic,"},
            {IDS_TYPE_DESTRUCTIVE, " Destructive in some cases,"},
            {IDS_APPROXIMATELY, " Approximately "},
            {IDS_BYTES, " bytes."},
        };
        auto it = kTexts.find(id);
        // An id absent from the table gives an empty text, and Join then drops that piece from its
        // list without an error.
        return it == kTexts.end() ? std::string() : it->second;
    }
};

// The version and description keep their defaults, so records made from the same three numbers
// compare equal.
VirusInfoRecord Record(uint16_t flags, uint16_t info, uint16_t size = 0) {
    VirusInfoRecord rec;
    rec.name = "Test";
    rec.infectionFlags = flags;
    rec.infoByte = info;
    rec.size = size;
    return rec;
}

TEST(VirusInfo, ListTextsJoinTheirEntriesWithACommaAndOneBlank) {
    const InfoStrings s;
    struct Case {
        uint16_t flags, info, size;
        const char* objects;
        const char* type;
        const char* wild;
        const char* resident;
        const char* sizeText;
    };
    // The flag words are sums of bits: 0x0023 is COM 0x01, EXE 0x02 and master boot record 0x20;
    // 0x0058 is special 0x08, floppy 0x10 and partition 0x40. 0x7A00 sets all five type bits of
    // the flag word, and 0x90 adds destructive 0x10 and approximate size 0x80.
    const Case cases[] = {
        {0, 0, 0, "", "", " No. ", " No. ", "0"},
        {0x0023, 0, 0, "COM files, EXE files, Master Boot record", "", " No. ", " No. ", "0"},
        {0x0058, 0x20, 1234, "Special Files, Floppy disk boot sectors, Partition boot sectors", "", " Yes. ", " No. ",
         "1234 bytes."},
        {0x0100, 0x03, 1234, "", "Encrypted, Self Modifying, Polymorphic", " No. ", " Yes. ",
         "1234 bytes."},
        {0x7A00, 0x90, 1234, "", "Stealth Virus, Trojan horse, Joke program, Virus dropper, Reviewer stuff, Destructive in some cases",
         " No. ", " No. ", " Approximately 1234 bytes."},
        {0, 0x02, 0, "", "Self Modifying", " No. ", " No. ", "0"},
        {0, 0x80, 0, "", "", " No. ", " No. ", "0"},  // approximately nothing is still "0"
    };
    for (const Case& c : cases) {
        const VirusInfoRecord rec = Record(c.flags, c.info, c.size);
        // Names the failing row by its two words in hex, since the checks below are the same for
        // each row.
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.info);
        EXPECT_EQ(ObjectsText(rec, s), c.objects);
        EXPECT_EQ(TypeText(rec, s), c.type);
        EXPECT_EQ(InTheWildText(rec, s), c.wild);
        EXPECT_EQ(ResidentText(rec, s), c.resident);
        EXPECT_EQ(SizeText(rec, s), c.sizeText);
    }
}

TEST(VirusInfo, VersionEqualityAndListName) {
    EXPECT_EQ(ShownDescriptionVersion(105, 0), 105);
    EXPECT_EQ(ShownDescriptionVersion(105, 2), -95);  // may be negative
    VirusInfoRecord rec = Record(1, 2, 3);
    // 5 less 100 x 1 gives the -95 expected as text below.
    rec.version = ShownDescriptionVersion(5, 1);
    EXPECT_EQ(VersionText(rec), "-95");

    VirusInfoRecord other = rec;
    other.text = "another description";
    EXPECT_TRUE(rec == other);  // the description is not compared
    other.name = "test";
    EXPECT_FALSE(rec == other);  // names compare case-sensitively
    // Copying rec again restores the name, so the information byte is the only difference left to
    // cause the inequality.
    other = rec;
    other.infoByte = 0;
    EXPECT_FALSE(rec == other);

    // The "&" at the end shows that the replacement keeps its trailing blank.
    EXPECT_EQ(ListDisplayName("Smith&Wesson&"), "Smith and Wesson and ");
    EXPECT_EQ(ListDisplayName("Plain"), "Plain");
}

}  // namespace
}  // namespace av::desk
