// The object results of a scan: status texts, entry texts, the bytes of the
// result list file and the choice of its name.
#include <gtest/gtest.h>

#include <string>

#include "desk_fakes.h"
#include "desk_strings.h"
#include "result_list.h"

namespace av::desk {
namespace {

using test::MemoryFiles;

TEST(ResultList, StatusTexts) {
    EnglishDeskStrings s;
    struct Row {
        AvU16 status, flags;
        const char* text;
    } rows[] = {
        {0, 0, "No action"},          {8, 0, "Clean"},
        {0x10, 1, "Destructive"},     {0x10, 2, "No Remove Available currently"},
        {0x10, 3, "Cannot remove the virus"}, {0x10, 0, "Cannot remove the virus"},
        {0x20, 0, "Cannot delete the object"}, {0x40, 0, "Cannot copy the object"},
        {0x100, 0, "Cleaned"},        {0x200, 0, "Deleted"},
        {0x400, 0, "Copied sample"},  {0x500, 0, "Copied and cleaned"},
        {0x600, 0, "Moved"},          {0x4010, 0, "Cannot scan"},
        {0x4020, 0, "Logic Error"},   {0x8008, 0, "Logic Error"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(s.Load(ResultStatusString(r.status, r.flags)), r.text) << std::hex << r.status;
    }
}

TEST(ResultList, FileBytesForOneDirectory) {
    MemoryFiles files;
    ScanResults results;
    results.Open(files);
    ASSERT_EQ(results.ListFileName(), "C:\\VIRLST00.TXT");
    results.Add(files, "C:\\DOS\\", "EDIT.COM", "Cascade", "Cleaned");
    results.Add(files, "C:\\DOS\\", "FORMAT.COM", "", "Cannot scan");
    results.Add(files, "C:\\DOS\\", "", "Stoned", "No action");  // an object without a name
    results.Close(files);
    // Directory lines padded to 77, entry lines two blanks and three
    // columns of 25; every line ends CR CR LF.
    const std::string want =
        "C:\\DOS\\" + std::string(70, ' ') + "\r\r\n"
        "  EDIT.COM                  Cascade                  Cleaned                 \r\r\n"
        "  FORMAT.COM                                         Cannot scan             \r\r\n"
        "C:\\DOS\\" + std::string(70, ' ') + "\r\r\n"
        "                            Stoned                   No action               \r\r\n";
    EXPECT_EQ(files.files["C:\\VIRLST00.TXT"], want);
    EXPECT_EQ(results.Lines()[1], "FORMAT.COM \t   \t Cannot scan");
    // Long texts are not cut in the file.
    EXPECT_EQ(ResultListLines(std::string(30, 'N') + " \t V \t S"),
              "  " + std::string(30, 'N') + "  V" + std::string(23, ' ') + " S" +
                  std::string(23, ' ') + "\r\r\n");
}

TEST(ResultList, FiftyFirstResultOnlyInTheFile) {
    MemoryFiles files;
    ScanResults results;
    results.Open(files);
    for (int i = 0; i < 51; ++i) {
        results.Add(files, "C:\\", ("F" + std::to_string(i) + ".COM").c_str(), "V", "Cleaned");
    }
    EXPECT_EQ(results.Lines().size(), 50u);
    EXPECT_EQ(results.Lines().back().rfind("F49.COM", 0), 0u);
    const std::string& bytes = files.files["C:\\VIRLST00.TXT"];
    EXPECT_NE(bytes.find("  F50.COM "), std::string::npos);
    EXPECT_EQ(bytes.size(), (77 + 3) + 51 * (2 + 75 + 3));
    // An entry longer than 511 characters is cut in memory and in the file.
    results.Add(files, "C:\\", std::string(600, 'L').c_str(), "V", "Cleaned");
    EXPECT_EQ(ResultEntry(std::string(600, 'L'), "V", "S").size(), kMaxEntryChars);
}

TEST(ResultList, NameChoiceAndDeletion) {
    MemoryFiles files;
    files.files["C:\\VIRLST00.TXT"] = "other scan";
    ScanResults a, b;
    a.Open(files);
    EXPECT_EQ(a.ListFileName(), "C:\\VIRLST01.TXT");
    a.Close(files);
    // A later Clear deletes this window's own file only, once.
    a.Clear(files);
    EXPECT_FALSE(files.Exists("C:\\VIRLST01.TXT"));
    b.Open(files);
    EXPECT_EQ(b.ListFileName(), "C:\\VIRLST01.TXT");
    b.Close(files);
    a.Clear(files);
    EXPECT_TRUE(files.Exists("C:\\VIRLST01.TXT"));
    // A results window closing deletes the file only while it is current.
    b.DeleteListFileIf(files, "C:\\VIRLST00.TXT");
    EXPECT_TRUE(files.Exists("C:\\VIRLST00.TXT"));
    b.DeleteListFileIf(files, "C:\\VIRLST01.TXT");
    EXPECT_FALSE(files.Exists("C:\\VIRLST01.TXT"));
    // All hundred names taken: no file, the lines are still kept.
    for (int n = 0; n < 100; ++n) files.files[ResultListName(n)] = "x";
    ScanResults c;
    c.Open(files);
    EXPECT_TRUE(c.ListFileName().empty());
    EXPECT_FALSE(c.ListOpen());
    c.Add(files, "C:\\", "A.COM", "V", "Cleaned");
    EXPECT_EQ(c.Lines().size(), 1u);
    // A name that cannot be created: no file either.
    files.files.erase(ResultListName(42));
    files.refuseCreate.insert(ResultListName(42));
    c.Open(files);
    EXPECT_EQ(c.ListFileName(), ResultListName(42));
    EXPECT_FALSE(c.ListOpen());
    EXPECT_EQ(files.OpenCount(), 0u);
}

}  // namespace
}  // namespace av::desk
