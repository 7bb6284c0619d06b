// The virus-name list: name order, the search, kind masks, the steps at
// both ends, positions, the information call, lists over every record and
// damaged records.
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "matcher.h"
#include "namelist.h"
#include "records.h"
#include "sigformat.h"
#include "sigtest_util.h"

namespace av {
namespace {

using namespace sigfmt;
using test::CompileText;
using test::Engine;
using test::ScratchDir;

// Seven listed viruses (one name starts with the byte 0xE9) and a record
// that borrows Alpha's name, which the list leaves out.
//   pos name     categories         infects  info
//   0   \xE9tude exe      (0x02)    0x0002
//   1   Alpha    com      (0x01)    0x000F   0x20   size 100
//   2   beta     floppy   (0x08)    0x0010
//   3   Delta    document (0x40)    0x0004
//   4   Gamma    com exe  (0x03)    0x0C03   0x01   size 7
//   5   Omega    hardboot (0x10)    0x1020
//   6   Zeta     memory   (0x20)    0x0900
const char kSource[] = R"(
version 2216
min-engine 2216
date 2024-01-01
virus "Zeta"
  categories memory
  infects 0x0900
  signature 5A 45 54 41 31 31
end
virus "Alpha"
  categories com
  infects 0x000F
  info 0x20
  description 1
  size 100
  signature 41 4C 50 48 41 31
end
virus "\xE9tude"
  categories exe
  infects 0x0002
  signature 45 54 55 44 45 31
end
virus "beta"
  categories floppy
  infects 0x0010
  signature 42 45 54 41 31 31
end
virus "Omega"
  categories hardboot
  infects 0x1020
  signature 4F 4D 45 47 41 31
end
virus "Gamma"
  categories com exe
  infects 0x0C03
  info 0x01
  size 7
  signature 47 41 4D 4D 41 31
end
virus "Delta"
  categories document
  infects 0x0004
  signature 44 45 4C 54 41 31
end
record
  categories com
  signature 52 45 46 52 45 46
  name-of "Alpha"
end
)";

const std::vector<std::string> kOrder = {"\xE9tude", "Alpha", "beta", "Delta", "Gamma", "Omega", "Zeta"};

struct Loaded {
    ScratchDir dir;
    Engine e;
    explicit Loaded(const char* source = kSource, AvU16 keepMask = 0x3F7F) : e(dir.path) {
        dir.Write("VIRSIG.DAT", CompileText(source));
        if (keepMask != 0x3F7F) {
            AvU16 words[AV_FLAG_WORDS] = {1, 0, 0x0F, 0, 0, 0, 1, 0, 16, 1, 20, 255, 1, 20, 0, 0, 255, keepMask, 0};
            _DllAvSetFlags(e.ctx, words, AV_FLAG_WORDS);
        }
        EXPECT_EQ(e.Load(), 0);
    }
    AvBuffer* h() { return e.ctx; }
};

std::string Str(const char* s) { return s ? s : "(null)"; }

TEST(NameList, SearchFindsTheFirstNameAtOrAfter) {
    Loaded l;
    struct Case {
        const char* name;
        AvU16 mask;
        const char* want;
        AvU16 exact, index;
    } kCases[] = {
        {"", 0xFFFF, "\xE9tude", 0, 0},
        {"\x80", 0xFFFF, "\xE9tude", 0, 0},       // 0x80 sorts before 0xE9, and both before ASCII
        {"\xE9", 0xFFFF, "\xE9tude", 0, 0},       // a prefix sorts first
        {"\xE9TUDE", 0xFFFF, "\xE9tude", 1, 0},   // found at the first entry
        {"alpha", 0xFFFF, "Alpha", 1, 1},         // letters compare without case
        {"Aa", 0xFFFF, "Alpha", 0, 1},            // between the first two names
        {"B", 0xFFFF, "beta", 0, 2},
        {"Gamma", 0xFFFF, "Gamma", 1, 4},
        {"Zeta", 0xFFFF, "Zeta", 0, 6},           // the last entry is never compared
        {"ZZZZZZZZZZZZZZ", 0xFFFF, "Zeta", 0, 6},
        {"", 8, "\xE9tude", 0, 0},                // entry 0 whatever the mask
        {"C", 1, "Gamma", 0, 4},                  // the step skips entries outside the mask
        {"Omega", 1, "Omega", 1, 5},              // an exact match is not tested
        {"Zeta", 1, "Omega", 0, 5},               // no later entry passes: the last one compared
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("name '") + c.name + "' mask " + std::to_string(c.mask));
        AvU16 exact = 9, index = 99, count = 0;
        EXPECT_EQ(Str(_DllAvFindFirstVirusName(l.h(), c.name, &exact, &index, &count, c.mask)), c.want);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(index, c.index);
        EXPECT_STREQ(_DllAvGetVirusName(l.h()), c.want);  // the list stands on it
    }
}

TEST(NameList, CountsComeFromTheLoadForTheFourMasks) {
    Loaded l;
    const struct {
        AvU16 mask, count;
    } kCases[] = {{0xFFFF, 7}, {1, 3}, {2, 2}, {4, 2}, {8, 1}, {0x30, 7}, {0, 7}};
    for (const auto& c : kCases) {
        AvU16 exact, index, count = 0;
        ASSERT_NE(_DllAvFindFirstVirusName(l.h(), "", &exact, &index, &count, c.mask), nullptr);
        EXPECT_EQ(count, c.count) << "mask " << c.mask;
    }
    // The steps test categories AND mask, so mask 4 (counted by category
    // bit 2) steps over names with category bit 4, and there are none.
    AvU16 exact, index, count;
    _DllAvFindFirstVirusName(l.h(), "", &exact, &index, &count, 4);
    EXPECT_EQ(_DllAvFindNextVirusName(l.h()), nullptr);
}

// The names a run of steps returns, "-" for null.
std::vector<std::string> Steps(AvBuffer* h, const std::string& moves) {
    std::vector<std::string> got;
    for (char m : moves) {
        const char* n = m == 'n' ? _DllAvFindNextVirusName(h) : _DllAvFindPrevVirusName(h);
        got.push_back(n ? n : "-");
    }
    return got;
}

TEST(NameList, StepsAndTheirEnds) {
    Loaded l;
    AvU16 exact, index, count;
    ASSERT_NE(_DllAvFindFirstVirusName(l.h(), "", &exact, &index, &count, 0xFFFF), nullptr);
    EXPECT_EQ(Steps(l.h(), "nnnnnnnp"),
              (std::vector<std::string>{"Alpha", "beta", "Delta", "Gamma", "Omega", "Zeta", "-", "Omega"}));
    EXPECT_EQ(Steps(l.h(), "pppppp"), (std::vector<std::string>{"Gamma", "Delta", "beta", "Alpha", "\xE9tude", "-"}));

    // Kind mask 1 (COM): entry 0 is still reached going back, untested.
    ASSERT_NE(_DllAvFindFirstVirusName(l.h(), "", &exact, &index, &count, 1), nullptr);
    EXPECT_EQ(Steps(l.h(), "nnnpppp"),
              (std::vector<std::string>{"Alpha", "Gamma", "-", "Gamma", "Alpha", "\xE9tude", "-"}));
    EXPECT_EQ(Str(_DllAvFindFirstVirusName(l.h(), "alpha", &exact, &index, &count, 8)), "Alpha");
    EXPECT_EQ(Steps(l.h(), "pn"), (std::vector<std::string>{"\xE9tude", "beta"}));

    // Positions.
    EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), 65535)), "Zeta");
    EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), 1)), "Alpha");
    EXPECT_EQ(Steps(l.h(), "n"), (std::vector<std::string>{"beta"}));  // the mask stays 8
    EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), 0)), "\xE9tude");
    for (size_t i = 0; i < kOrder.size(); ++i) EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), AvU16(i))), kOrder[i]);
}

TEST(NameList, NullArgumentsAndNoData) {
    Loaded l;
    AvU16 exact, index, count;
    EXPECT_EQ(_DllAvFindFirstVirusName(nullptr, "", &exact, &index, &count, 0xFFFF), nullptr);
    EXPECT_EQ(_DllAvFindFirstVirusName(l.h(), nullptr, &exact, &index, &count, 0xFFFF), nullptr);
    EXPECT_EQ(_DllAvFindFirstVirusName(l.h(), "", nullptr, &index, &count, 0xFFFF), nullptr);
    EXPECT_EQ(_DllAvFindFirstVirusName(l.h(), "", &exact, nullptr, &count, 0xFFFF), nullptr);
    EXPECT_EQ(_DllAvFindFirstVirusName(l.h(), "", &exact, &index, nullptr, 0xFFFF), nullptr);
    EXPECT_EQ(_DllAvFindNextVirusName(nullptr), nullptr);
    EXPECT_EQ(_DllAvFindPrevVirusName(nullptr), nullptr);
    EXPECT_EQ(_DllAvGetLocVirusName(nullptr, 0), nullptr);
    AvU16 size, bits;
    EXPECT_EQ(_DllAvGetSomeVirusNameInfo(nullptr, &size, &bits), nullptr);
    EXPECT_EQ(_DllAvGetSomeVirusNameInfo(l.h(), nullptr, &bits), nullptr);
    EXPECT_EQ(_DllAvGetSomeVirusNameInfo(l.h(), &size, nullptr), nullptr);

    ASSERT_EQ(_DllAvUnloadData(l.h()), 0);
    count = 5;
    EXPECT_EQ(_DllAvFindFirstVirusName(l.h(), "", &exact, &index, &count, 1), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(_DllAvFindNextVirusName(l.h()), nullptr);
    EXPECT_EQ(_DllAvFindPrevVirusName(l.h()), nullptr);
    EXPECT_EQ(_DllAvGetLocVirusName(l.h(), 2), nullptr);
    EXPECT_EQ(_DllAvGetSomeVirusNameInfo(l.h(), &size, &bits), nullptr);
}

TEST(NameList, InformationAboutTheRecordTheListStandsOn) {
    Loaded l;
    // A fresh handle: the list is positioned on its first entry.
    AvU16 size = 77, bits = 0x4000;
    EXPECT_EQ(Str(_DllAvGetSomeVirusNameInfo(l.h(), &size, &bits)), "\xE9tude");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(bits, 0x4001);  // OR-ed into the caller's word

    const struct {
        const char* name;
        AvU16 size, bits;
    } kCases[] = {
        {"Alpha", 100, 0x0001 | 0x0008 | 0x0020 | 0x0080},  // files, special files, in the wild
        {"beta", 0, 0x0010},
        {"Gamma", 7, 0x0001},   // trojan and joke bits together name neither
        {"Omega", 0, 0x1010},   // boot sectors, joke program
        {"Zeta", 0, 0x0800},    // trojan horse (0x0100 is not a summary bit)
    };
    for (const auto& c : kCases) {
        AvU16 exact, index, count;
        ASSERT_NE(_DllAvFindFirstVirusName(l.h(), c.name, &exact, &index, &count, 0xFFFF), nullptr);
        size = 0xFFFF;
        bits = 0;
        EXPECT_EQ(Str(_DllAvGetSomeVirusNameInfo(l.h(), &size, &bits)), c.name);
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
        EXPECT_EQ(l.h()->sig.currentRecord, FindRecordNumber(l.h(), l.h()->nameListState.recordOffset));
    }
    // A step past the end leaves the list on the last entry it loaded.
    AvU16 exact, index, count;
    _DllAvFindFirstVirusName(l.h(), "Zeta", &exact, &index, &count, 0xFFFF);
    EXPECT_EQ(_DllAvFindNextVirusName(l.h()), nullptr);
    EXPECT_EQ(Str(_DllAvGetSomeVirusNameInfo(l.h(), &size, &bits)), "Zeta");
}

const char* ScanBytes(AvBuffer* ctx, const char* s) {
    std::memset(ctx->work, 0, kWorkBufferSize);
    std::memcpy(ctx->workData, s, std::strlen(s));
    ctx->sig.object.scanPointer = ctx->workData;
    ctx->sig.object.objectClass = kClassComLike;
    ctx->sig.object.categoryMask = 7;
    return MatchSignatures(ctx, AvU16(std::strlen(s)), 0);
}

TEST(NameList, InformationAfterAScanAndOnDuplicates) {
    Loaded l;
    AvU16 exact, index, count, size = 0, bits = 0;
    ASSERT_NE(_DllAvFindFirstVirusName(l.h(), "Alpha", &exact, &index, &count, 0xFFFF), nullptr);
    ASSERT_STREQ(ScanBytes(l.h(), "..GAMMA1.."), "Gamma");
    EXPECT_EQ(Str(_DllAvGetSomeVirusNameInfo(l.h(), &size, &bits)), "Gamma");  // the detection
    EXPECT_EQ(size, 7);
    EXPECT_EQ(Str(_DllAvFindNextVirusName(l.h())), "beta");  // the list kept its place

    // A generic detection without a record has nothing to describe.
    VirusRecordSlot& m = l.h()->sig.main;
    ClearSlot(&m);
    std::strcpy(m.refName, "Generic COM virus");
    m.name = m.refName;
    l.h()->sig.current = &m;
    EXPECT_EQ(_DllAvGetSomeVirusNameInfo(l.h(), &size, &bits), nullptr);

    // A duplicate browses on its own.
    AvBuffer* dup = nullptr;
    ASSERT_EQ(_DllAvDupAvBuffer(&dup, l.h()), 0);
    ASSERT_NE(_DllAvFindFirstVirusName(l.h(), "Gamma", &exact, &index, &count, 0xFFFF), nullptr);
    EXPECT_EQ(Str(_DllAvFindFirstVirusName(dup, "", &exact, &index, &count, 0xFFFF)), "\xE9tude");
    EXPECT_EQ(Str(_DllAvFindNextVirusName(l.h())), "Omega");
    EXPECT_EQ(Str(_DllAvFindNextVirusName(dup)), "Alpha");
    EXPECT_EQ(_DllAvFreeDupAvBuffer(dup), 0);
}

TEST(NameList, AListOfOneName) {
    Loaded l(R"(
virus "Solo"
  categories com
  infects 1
  signature 53 4F 4C 4F 31 31
end
)");
    AvU16 exact = 9, index = 9, count = 0;
    EXPECT_EQ(Str(_DllAvFindFirstVirusName(l.h(), "", &exact, &index, &count, 0xFFFF)), "Solo");
    EXPECT_EQ(exact, 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(_DllAvFindNextVirusName(l.h()), nullptr);
    EXPECT_EQ(_DllAvFindPrevVirusName(l.h()), nullptr);
    EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), 65535)), "Solo");
}

// Records whose signatures a filtered load drops leave the list.
TEST(NameList, HiddenRecordsLeaveTheList) {
    Loaded l(kSource, 0x3F77);  // keeps every category but the diskette boot one
    AvU16 exact = 9, index, count = 0;
    EXPECT_EQ(Str(_DllAvFindFirstVirusName(l.h(), "beta", &exact, &index, &count, 0xFFFF)), "Delta");
    EXPECT_EQ(exact, 0);
    EXPECT_EQ(index, 2);
    _DllAvFindFirstVirusName(l.h(), "", &exact, &index, &count, 0xFFFF);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(Steps(l.h(), "nnnnnn"), (std::vector<std::string>{"Alpha", "Delta", "Gamma", "Omega", "Zeta", "-"}));
}

// Without a name list the list runs over every record in the order of the
// records block; records with a borrowed name are hidden from the steps.
TEST(NameList, WithoutANameListEveryRecordIsAnEntry) {
    Loaded l;
    FreeMemoryBlock(l.h(), &l.h()->sig.nameList);
    l.h()->sig.nameList = MemoryBlock();
    AvU16 exact, index, count = 0;
    EXPECT_EQ(Str(_DllAvFindFirstVirusName(l.h(), "", &exact, &index, &count, 0xFFFF)), "\xE9tude");
    EXPECT_EQ(count, 8);
    EXPECT_EQ(Steps(l.h(), "nnnnnnn"),
              (std::vector<std::string>{"Alpha", "beta", "Delta", "Gamma", "Omega", "Zeta", "-"}));
    EXPECT_EQ(Str(_DllAvFindFirstVirusName(l.h(), "delta", &exact, &index, &count, 0xFFFF)), "Delta");
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(index, 3);
    // The last record borrows Alpha's name; a position below the last one
    // loaded walks again from the first record.
    EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), 65535)), "Alpha");
    EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), 2)), "beta");
    EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), 5)), "Omega");
    EXPECT_EQ(Str(_DllAvFindPrevVirusName(l.h())), "Gamma");
    for (size_t i = 0; i < kOrder.size(); ++i) EXPECT_EQ(Str(_DllAvGetLocVirusName(l.h(), AvU16(i))), kOrder[i]);
    AvU16 size, bits = 0;
    _DllAvGetLocVirusName(l.h(), 4);
    EXPECT_EQ(Str(_DllAvGetSomeVirusNameInfo(l.h(), &size, &bits)), "Gamma");
    EXPECT_EQ(size, 7);
}

// Offset of the first field with `tag` in the record that list entry n names.
AvU32 FieldOffset(AvBuffer* h, AvU32 n, AvU8 tag) {
    AvU8 e[4], b[kRecordBufferSize];
    ReadMemoryBlock(h, &h->sig.nameList, e, n * 4, 4);
    const AvU32 off = ReadU32LE(e);
    ReadMemoryBlock(h, &h->sig.records, b, off, sizeof b);
    AvU32 p = 2 + kRecordHeaderSize;
    while (b[p] != tag) p += b[p] == kTagChecks || b[p] == kTagName ? 2u + b[p + 1] : 3u + ReadU16LE(b + p + 1);
    return off + p;
}

void Poke(AvBuffer* h, AvU32 at, AvU8 v) { WriteMemoryBlock(h, &h->sig.records, at, &v, 1); }

TEST(NameList, DamagedRecordsGiveNullAndAreSteppedOver) {
    // Entry 3 is Delta: "Delta" and its NUL at field bytes 2..7.
    const struct {
        const char* what;
        int field;  // -1 the length word, else the tag of the field changed
        int at;     // byte offset inside it
        AvU8 value;
    } kCases[] = {
        {"a name longer than its record", kTagName, 1, 0xFF},
        {"a name without its NUL", kTagName, 7, AvU8('!' ^ kNameMask)},
        {"an empty name", kTagName, 1, 0x00},
        {"an unknown tag before the name", kTagChecks, 0, 0x63},
        {"the end tag before the name", kTagChecks, 0, kTagEnd},
        {"a record longer than records may be", -1, 1, 0x7F},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Loaded l;
        AvU32 at;
        if (c.field < 0) {
            AvU8 e[4];
            ReadMemoryBlock(l.h(), &l.h()->sig.nameList, e, 3 * 4, 4);
            at = ReadU32LE(e) + AvU32(c.at);
        } else {
            at = FieldOffset(l.h(), 3, AvU8(c.field)) + AvU32(c.at);
        }
        Poke(l.h(), at, c.value);
        EXPECT_EQ(_DllAvGetLocVirusName(l.h(), 3), nullptr);
        EXPECT_EQ(l.h()->sig.main.name, nullptr);
        AvU16 exact, index, count;
        ASSERT_NE(_DllAvGetLocVirusName(l.h(), 2), nullptr);
        EXPECT_EQ(Str(_DllAvFindNextVirusName(l.h())), "Gamma");
        EXPECT_EQ(Str(_DllAvFindPrevVirusName(l.h())), "beta");
        // A search that has to compare the damaged entry fails.
        EXPECT_EQ(_DllAvFindFirstVirusName(l.h(), "Delta", &exact, &index, &count, 0xFFFF), nullptr);
    }
}

}  // namespace
}  // namespace av
