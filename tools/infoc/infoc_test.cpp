// The description packer: the source format, packing and reading back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "descformat.h"
#include "descunpack.h"
#include "infomodel.h"

namespace {

using namespace infoc;
using namespace av::descfmt;

// Checks the packer, the description file and the source format mostly by round trips: a text or
// model goes out through one function, comes back through its counterpart and must be equal.
// Unpack and Parse are the shared halves of these trips and report a failure themselves, so the
// tests can use their results directly. kTexts feeds both the packing test and the file test.
// Damaged files and bad sources are tried separately, where the exact problem count or the start
// of the message matters. The last test sends the shipped data through the whole chain.
std::string Unpack(const std::vector<uint8_t>& packed, uint32_t limit = 1u << 16) {
    std::vector<uint8_t> out(limit);
    av::DescriptionDecoder d{};
    EXPECT_EQ(av::RunDescriptionDecoder(&d, packed.data(), uint32_t(packed.size()), out.data(), limit),
              av::kUnpackComplete);
    return std::string(out.begin(), out.begin() + d.outPos);
}

// A failed parse is reported but does not stop the test; the caller then goes on with what was
// stored before the error.
Descriptions Parse(const std::string& text) {
    Descriptions d;
    std::string error;
    EXPECT_TRUE(ParseSource(text, "t", &d, &error)) << error;
    return d;
}

// Texts that exercise every item kind: runs, repeats, copies near and 256
// bytes back, long literals, escapes and bytes above 0x7F.
const std::vector<std::string> kTexts = {
    "",
    "A",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "The virus infects files. The virus infects files. The virus infects files.",
    std::string(300, 'x') + "0123456789" + std::string(250, 'y') + "0123456789",
    "Line one\r\nline two\ttab \\ backslash \xE9\xFF end",
    [] {
        std::string s;
        // 37 and 90 share no factor, so the first 90 characters all differ and then the sequence
        // repeats. This gives a long stretch of literals first and copies from 90 bytes back
        // afterwards.
        for (int i = 0; i < 1000; ++i) s += char('!' + (i * 37) % 90);
        return s;
    }(),
};

TEST(InfocPack, EveryTextUnpacksExactly) {
    for (const std::string& t : kTexts) {
        SCOPED_TRACE(t.substr(0, 40));
        const std::vector<uint8_t> packed = PackText(t);
        EXPECT_EQ(Unpack(packed), t);
        // Stops the test here, because the index size() - 2 below would wrap around on a shorter
        // result.
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(packed[packed.size() - 2], kEndMarker);
        EXPECT_EQ(packed.back(), kEndConfirm);
    }
    // Repetition packs well: 106 equal bytes take a handful of items.
    EXPECT_LT(PackText(kTexts[2]).size(), 10u);
    EXPECT_LT(PackText(kTexts[3]).size(), kTexts[3].size() / 2);
}

TEST(InfocFile, BuildsAndReadsBack) {
    Descriptions d;
    d.version = 314;
    // The seven texts get the numbers 1, 4, 7, 10, 13, 16 and 19, which leaves gaps in the index.
    // Number 40 below then stretches the index to 40 entries.
    for (size_t i = 0; i < kTexts.size(); ++i) d.texts[uint16_t(i * 3 + 1)] = kTexts[i];
    d.texts[40] = kTexts[3];  // shares its packed text with description 10
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildFile(d, &file, &error)) << error;
    EXPECT_EQ(uint16_t((file[0] | (file[1] << 8)) ^ kVersionMask), 314);
    // Description 1's offset is stored as it is; missing ones store 0.
    EXPECT_EQ(file[2] | (file[3] << 8) | (file[4] << 16), 2 + 40 * 5);
    // Entry 2 starts at byte 2 + 5 = 7, and no text has the number 2.
    EXPECT_EQ(file[7] | file[8] | file[9], 0);
    Descriptions back;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadFile(file, &back, &problems, &error)) << error;
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(back.version, 314);
    EXPECT_EQ(back.texts, d.texts);
    // The shared text is stored once.
    const uint32_t a = (file[EntryPosition(10)] | (file[EntryPosition(10) + 1] << 8)) ^ EntryOffsetMask(10);
    const uint32_t b = (file[EntryPosition(40)] | (file[EntryPosition(40) + 1] << 8)) ^ EntryOffsetMask(40);
    // Only two of the three offset bytes were read, so whatever the masks add above bit 15 is cut
    // off before comparing.
    EXPECT_EQ(a & 0xFFFF, b & 0xFFFF);
}

TEST(InfocFile, ReaderReportsDamagedEntries) {
    Descriptions d;
    d.texts[1] = "first";
    d.texts[2] = "second";
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildFile(d, &file, &error));
    std::vector<uint8_t> bad = file;
    // This is the low byte of the length, which becomes 255, more than the whole file of two short
    // texts holds.
    bad[EntryPosition(2) + 3] = 0xFF;  // length beyond the end
    Descriptions back;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadFile(bad, &back, &problems, &error));
    EXPECT_EQ(back.texts.size(), 1u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("description 2"), std::string::npos);
    bad = file;
    bad[bad.size() - 1] = 0x00;  // the end marker of the last text broken
    // ReadFile clears the texts of its output but only appends to the problems, so the entry
    // reported above would be counted again.
    problems.clear();
    ASSERT_TRUE(ReadFile(bad, &back, &problems, &error));
    EXPECT_EQ(problems.size(), 1u);
    // One byte cannot hold the two-byte version, the one case in which the reader gives up
    // altogether.
    EXPECT_FALSE(ReadFile({0x12}, &back, &problems, &error));
}

TEST(InfocSource, ParsesParagraphsAndEscapes) {
    const Descriptions d = Parse(
        "# comment\n"
        "version 0x64\n"
        "description 3\n"
        "\n"
        "First line\n"
        "joined.   \n"
        "\n"
        "\n"
        "Second \\x20paragraph\\r\\n\\\\ \\t.\n"
        "\n"
        "end\n"
        "description 13108\r\n"
        "\\x65nd\r\n"
        "  end  \r\n"
        "description 7\n"
        "end\n");
    EXPECT_EQ(d.version, 100);
    ASSERT_EQ(d.texts.size(), 3u);
    // The two source lines join with one space and lose their trailing blanks, and two blank lines
    // make just one paragraph break. The \x20 follows an ordinary space, hence the double blank in
    // the second paragraph.
    EXPECT_EQ(d.texts.at(3), "First line joined.\r\n\r\nSecond  paragraph\r\n\\ \t.");
    // The escaped line is text because the closing word is looked for before escapes are decoded;
    // the indented "  end  " with its carriage return closes the description.
    EXPECT_EQ(d.texts.at(13108), "end");
    EXPECT_EQ(d.texts.at(7), "");
}

TEST(InfocSource, RefusesBadSources) {
    const struct {
        const char* text;
        const char* message;
    } kCases[] = {
        {"description 0\nend\n", "t:1: description needs a number"},
        {"description 13109\nend\n", "t:1: description needs a number"},
        {"description 2\nend\ndescription 2\nend\n", "t:3: description 2 is given twice"},
        {"version 1\nversion 2\n", "t:2: the version is given twice"},
        {"version 65536\n", "t:1: version needs"},
        {"descr 1\n", "t:1: unknown line"},
        {"description 1\ntext\n", "t:1: description 1 has no 'end'"},
        {"description 1\nbad \\q\nend\n", "t:2: unknown escape"},
        {"description 1\nnul \\x00\nend\n", "t:2: a text cannot hold a NUL byte"},
        {"description 1\nhalf \\x4\nend\n", "t:2: \\x needs two"},
    };
    for (const auto& c : kCases) {
        Descriptions d;
        std::string error;
        EXPECT_FALSE(ParseSource(c.text, "t", &d, &error)) << c.text;
        // rfind with position 0 tests only whether the error starts with the expected message, so
        // the cases may leave out its tail.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
    Descriptions d;
    std::string error;
    EXPECT_FALSE(ParseSource("description 1\n" + std::string(1024, 'a') + "\nend\n", "t", &d, &error));
    // The same model can be used again: the length check refuses the text before storing it, so
    // number 1 is still free.
    EXPECT_TRUE(ParseSource("description 1\n" + std::string(1023, 'a') + "\nend\n", "t", &d, &error)) << error;
}

TEST(InfocSource, FormatParsesBackExactly) {
    Descriptions d;
    d.version = 7;
    d.hasVersion = true;
    d.texts[1] = "A long text that has to be wrapped over several lines because it is far longer than the "
                 "wrapping column of the printer, with  double  spaces and a very-long-word-"
                 "that-cannot-be-broken-anywhere-at-all-since-it-has-no-blank-in-it-whatsoever-really.";
    // Texts 2 and 3 have breaks at an end or side by side, which blank lines cannot express, so
    // the printer has to escape them. Texts 4, 5 and 8 could be taken for the closing word or lose
    // their blanks.
    d.texts[2] = "\r\n\r\nstarts with a break";
    d.texts[3] = "one\r\n\r\ntwo\r\n\r\n\r\n\r\nthree";
    d.texts[4] = " end ";
    d.texts[5] = "end";
    d.texts[6] = "tab\tand \\ and \x01 and \xC4";
    d.texts[7] = "";
    d.texts[8] = "   ";
    d.texts[9] = "para one\r\n\r\npara two";
    const std::string text = FormatSource(d);
    const Descriptions back = Parse(text);
    EXPECT_EQ(back.version, 7);
    EXPECT_EQ(back.texts, d.texts) << text;
    // Walks the printed text line by line; nl is set in the condition before the body uses it.
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = text.substr(at, nl - at);
        if (line.find(' ') != std::string::npos) {
            EXPECT_LE(line.size(), 80u) << line;  // only words too long for a line stay longer
        }
    }
}

// The shipped sources pack, and the dump gives them back.
TEST(InfocData, ShippedDescriptionsRoundTrip) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::ifstream in(std::string(src) + "/data/virinfo.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Descriptions d = Parse(text);
    // A source file that cannot be opened gives an empty text, which parses without error, so this
    // count is what catches it.
    EXPECT_EQ(d.texts.size(), 15u);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildFile(d, &file, &error)) << error;
    Descriptions back;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadFile(file, &back, &problems, &error));
    EXPECT_EQ(back.texts, d.texts);
    EXPECT_EQ(Parse(FormatSource(back)).texts, d.texts);
}

}  // namespace
