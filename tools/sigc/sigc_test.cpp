// The compiler: a dump compiles back to the same bytes, the rules the loader
// checks hold, and sources that cannot be expressed are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sigcompile.h"
#include "sigformat.h"

namespace {

using namespace av::sigfmt;

std::string DataSource() {
    const char* src = std::getenv("AV_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : ".") + "/data/virsig.sig");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> CompileOk(const std::string& text) {
    sigc::Source src;
    std::string error;
    std::vector<uint8_t> out;
    EXPECT_TRUE(sigc::ParseSource(text, "t", &src, &error)) << error;
    EXPECT_TRUE(sigc::Compile(src, &out, &error)) << error;
    return out;
}

TEST(Sigc, DumpCompilesBackToTheSameBytes) {
    const std::string text = DataSource();
    ASSERT_FALSE(text.empty());
    const std::vector<uint8_t> first = CompileOk(text);
    std::string dumped, error;
    ASSERT_TRUE(sigc::Dump(first, &dumped, &error)) << error;
    EXPECT_EQ(CompileOk(dumped), first) << dumped;
    // The parity of every little-endian word is 0.
    uint16_t p = 0;
    for (size_t i = 0; i < first.size(); i += 2) p ^= uint16_t(first[i] | (i + 1 < first.size() ? first[i + 1] << 8 : 0));
    EXPECT_EQ(p, 0);
}

TEST(Sigc, RefusesWhatTheFormatCannotHold) {
    const char* bad[] = {
        "virus \"A\"\n categories com\n signature 41 ?? 43 44 45\nend\n",      // wildcard in the bucket
        "virus \"A\"\n categories com\n signature 00 00 43 44 45\nend\n",      // bucket 0
        "virus \"A\"\n categories com\n signature FF FF 43 44 45\nend\n",      // bucket 4095
        "virus \"A\"\n signature 41 42 43 44 45\nend\n",                       // no category
        "virus \"A\"\n categories com\n name-of \"B\"\n signature 41 42 43\nend\n",  // both names
        "record\n categories com\n name-of nobody\n signature 41 42 43\nend\n",
        "virus \"A\"\n categories com\n signature 41 42 43\n",                 // not closed
        "virus \"A\"\n categories bogus\nend\n",
        "virus \"A\"\n repair\n com copy hit+1\n end\nend\n",                   // operands missing
    };
    for (const char* text : bad) {
        sigc::Source src;
        std::string error;
        std::vector<uint8_t> out;
        const bool ok = sigc::ParseSource(text, "t", &src, &error) && sigc::Compile(src, &out, &error);
        EXPECT_FALSE(ok) << text;
        EXPECT_FALSE(error.empty());
    }
}

// Stepping over 0x90 cannot reach between the first two bytes unless the
// second byte shares 0x90's bucket, and never lets a byte 0x90 of the
// signature match: the compiler says so, for those signatures only.
TEST(Sigc, WarnsWhereSteppingOver0x90CannotWork) {
    struct Case {
        const char* signature;
        bool skip90;
        std::vector<std::string> words;  // one per expected warning
    };
    const Case cases[] = {
        {"41 36 42 43", true, {"between the first two bytes"}},
        {"41 30 42 43", true, {}},  // the low four bits of 0x30 are those of 0x90
        {"41 30 90 43", true, {"never matches"}},
        {"41 36 ?? 90", true, {"between the first two bytes", "never matches"}},
        {"41 90 42 43", true, {"never matches"}},
        {"41 36 90 43", false, {}},
        {"90 20 42 43", true, {}},  // the first byte is the bucket's, never stepped over
    };
    for (const Case& c : cases) {
        const std::string source = std::string("virus \"A\"\n categories com\n") + (c.skip90 ? " skip90\n" : "") +
                                 " signature " + c.signature + "\nend\n";
        sigc::Source src;
        std::string error;
        std::vector<uint8_t> out;
        ASSERT_TRUE(sigc::ParseSource(source, "t", &src, &error)) << error;
        EXPECT_TRUE(sigc::Compile(src, &out, &error)) << error;  // the data format stays
        const std::vector<std::string> w = sigc::Warnings(src);
        ASSERT_EQ(w.size(), c.words.size()) << c.signature;
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_NE(w[i].find(c.words[i]), std::string::npos) << c.signature << ": " << w[i];
            EXPECT_NE(w[i].find("record 'A' (line 1)"), std::string::npos) << w[i];
        }
    }
    // Our own data asks for nothing of the kind.
    const std::string text = DataSource();
    ASSERT_FALSE(text.empty());
    sigc::Source data;
    std::string error;
    ASSERT_TRUE(sigc::ParseSource(text, "virsig.sig", &data, &error)) << error;
    EXPECT_TRUE(sigc::Warnings(data).empty());
}

TEST(Sigc, RepairAssembler) {
    struct Case {
        const char* line;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"com copy hit+0x10 abs:0 3", {1, 0, 12, 0, 0x10, 2, 0, 0, 3, 0}},
        {"exe ip-cs-cut pos(13,0x102) end-4 0x10", {2, 6, 13, 1, 2, 3, 0, 4, 0x10, 0}},
        {"boot sector scratch:0x1C", {7, 4, 8, 0, 0x1C}},
        {"memory word imm:0x1234 abs:0x84", {0x10, 2, 6, 0x12, 0x34, 2, 0, 0x84}},
        {"program routine 300", {0x43, 0x2C, 0x01}},
        {"com norepair", {0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"document type=3 \"AB\"", {4, 3, 3, 'A' ^ kNameMask, 'B' ^ kNameMask, kNameMask}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(sigc::AssembleRepairLine(c.line, &out, &error)) << c.line << ": " << error;
        EXPECT_EQ(out, c.bytes) << c.line;
    }
}

TEST(Sigc, PackageOffsetAndChecksum) {
    sigc::OldHeader h;
    h.a = 1;  // 24 bytes further
    h.c = 10;
    sigc::PackageEntry e;
    e.name = "X.DAT";
    e.bytes = {1, 0, 0, 0, 2, 0, 0, 0, 9};  // the odd last byte is not summed
    const std::vector<uint8_t> f = sigc::MakePackageFile(h, {e});
    const size_t at = 8190 + 24 + 10;
    ASSERT_GT(f.size(), at + 2 + 27);
    EXPECT_EQ(f[at], 'U');
    EXPECT_EQ(f[at + 1], 'P');
    EXPECT_EQ(f[at + 2], kEntryLast);
    EXPECT_EQ(f[at + 2 + 23], 3);
}

}  // namespace
