// The matcher: control codes, 0x90 skipping, further bytes, binary search,
// pending versus counted hits, kind bits, routines, variants and modes.
#include <cstring>
#include <random>

#include "bytes.h"
#include "matcher.h"
#include "records.h"
#include "sigformat.h"
#include "sigtest_util.h"

namespace av {
namespace {

using namespace sigfmt;
using test::CompileText;
using test::Engine;
using test::ScratchDir;

std::vector<uint8_t> B(std::initializer_list<int> v) {
    std::vector<uint8_t> r;
    for (int x : v) r.push_back(uint8_t(x));
    return r;
}

// A loaded engine over a source, and a scan of bytes placed at a chosen
// spot of the work buffer.
struct Matcher {
    ScratchDir dir;
    std::unique_ptr<Engine> e;
    explicit Matcher(const std::vector<uint8_t>& file, const AvU16* words = nullptr) {
        dir.Write("VIRSIG.DAT", file);
        e = std::make_unique<Engine>(dir.path);
        if (words) _DllAvSetFlags(e->ctx, words, AV_FLAG_WORDS);
        EXPECT_EQ(e->Load(), 0);
    }
    explicit Matcher(const std::string& text, const AvU16* words = nullptr) : Matcher(CompileText(text), words) {}
    AvBuffer* ctx() { return e->ctx; }
    const char* Scan(const std::vector<uint8_t>& bytes, AvU16 cls = kClassComLike, AvU16 cats = 0x7F,
                     AvU16 length = 0, int mode = 0) {
        AvBuffer* c = ctx();
        std::memset(c->work, 0, kWorkBufferSize);
        std::memcpy(c->workData, bytes.data(), bytes.size());
        c->sig.object.scanPointer = c->workData;
        c->sig.object.objectClass = cls;
        c->sig.object.categoryMask = cats;
        return MatchSignatures(c, length ? length : AvU16(bytes.size()), mode);
    }
    std::string Name(const std::vector<uint8_t>& bytes, AvU16 cls = kClassComLike) {
        const char* n = Scan(bytes, cls);
        return n ? n : "";
    }
};

TEST(Matcher, ControlCodesAndSkipping) {
    Matcher m(R"(
virus "Any"
  categories com
  signature 41 31 ?? 43 44
end
virus "NotFF"
  categories com
  signature 41 32 ~FF 43 44
end
virus "LiteralFF"
  categories com
  signature 41 33 FF 43 44
end
virus "Empty"
  categories com
  signature 41 34 S 43 S 44
end
virus "BadCode"
  categories com
  signature 41 35 {58} 43 44
end
virus "Skip"
  categories com
  skip90
  signature 41 36 42 43 44
end
virus "SkipZero"
  categories com
  skip90
  signature 41 30 42 43 44
end
)");
    struct Case {
        std::vector<uint8_t> data;
        const char* name;
    };
    const Case cases[] = {
        {B({'A', '1', 0x00, 'C', 'D'}), "Any"},
        {B({'A', '1', 0xFF, 'C', 'D'}), "Any"},
        {B({'A', '1', 'C', 'D'}), ""},
        {B({'A', '2', 0x7E, 'C', 'D'}), "NotFF"},
        {B({'A', '2', 0xFF, 'C', 'D'}), ""},
        {B({'A', '3', 0xFF, 'C', 'D'}), "LiteralFF"},
        {B({'A', '3', 0xFE, 'C', 'D'}), ""},
        {B({'A', '4', 'C', 'D'}), "Empty"},
        {B({'A', '5', 'X', 'C', 'D'}), ""},
        {B({'A', '6', 'B', 'C', 'D'}), "Skip"},
        {B({'A', 0x90, 0x90, '6', 0x90, 'B', 'C', 0x90, 0x90, 0x90, 'D'}), ""},  // the bucket byte is not skipped
        {B({'A', '6', 0x90, 0x90, 'B', 0x90, 'C', 'D'}), "Skip"},
        {B({'A', '6', 'B', 0x90, 'X', 'C', 'D'}), ""},
        // A second byte with the low four bits of 0x90 shares its bucket:
        // a 0x90 right after the first byte is stepped over then.
        {B({'A', 0x90, 0x90, '0', 'B', 0x90, 'C', 'D'}), "SkipZero"},
        {B({'A', '0', 'B', 'C', 'D'}), "SkipZero"},
    };
    for (const Case& c : cases) EXPECT_EQ(m.Name(c.data), c.name) << testing::PrintToString(c.data);
}

TEST(Matcher, SkippingStopsAtTheReach) {
    Matcher m(R"(
virus "Skip"
  categories com
  skip90
  signature 41 36 42 43
end
)");
    // 'A' '6' 'B' at the last position, then 0x90 up to 256 bytes past the
    // range: the 'C' lies beyond the reach and is never read.
    std::vector<uint8_t> data = {'A', '6'};
    std::vector<uint8_t> tail(300, 0x90);
    tail[0] = 'B';
    tail[299] = 'C';
    data.insert(data.end(), tail.begin(), tail.end());
    EXPECT_EQ(m.Scan(data, kClassComLike, 1, 1), nullptr);
    data[200] = 'C';
    EXPECT_STREQ(m.Scan(data, kClassComLike, 1, 1), "Skip");
}

TEST(Matcher, FurtherBytes) {
    Matcher m(R"(
virus "Odd"
  categories com
  signature 51 52 53 54 55 01 02 03 04 05 06 07
end
virus "Even"
  categories com
  signature 61 62 63 64 65 11 12 13 14 15 16 17 18
end
virus "Masked"
  categories com
  signature 71 72 73 74 75 21 ?? 23 ~FF FF
end
virus "KeyOnly"
  categories com
  signature 31 32 33 34 35
end
)");
    EXPECT_EQ(m.Name(B({0x51, 0x52, 0x53, 0x54, 0x55, 1, 2, 3, 4, 5, 6, 7})), "Odd");
    EXPECT_EQ(m.Name(B({0x61, 0x62, 0x63, 0x64, 0x65, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18})), "Even");
    EXPECT_EQ(m.Name(B({0x71, 0x72, 0x73, 0x74, 0x75, 0x21, 0x99, 0x23, 0x00, 0xFF})), "Masked");
    EXPECT_EQ(m.Name(B({0x31, 0x32, 0x33, 0x34, 0x35})), "KeyOnly");
    // One further byte changed, wherever it lies, and nothing matches.
    const std::vector<uint8_t> odd = B({0x51, 0x52, 0x53, 0x54, 0x55, 1, 2, 3, 4, 5, 6, 7});
    for (size_t i = 0; i < odd.size(); ++i) {
        std::vector<uint8_t> d = odd;
        d[i] ^= 0x40;
        EXPECT_EQ(m.Name(d), "") << i;
    }
    EXPECT_EQ(m.Name(B({0x71, 0x72, 0x73, 0x74, 0x75, 0x21, 0x99, 0x23, 0xFF, 0xFF})), "");
}

TEST(Matcher, PlainFurtherOrder) {
    const std::vector<uint8_t> stored = {1, 2, 3, 4, 5, 6, 7, 8};  // words w0 w1 w2 w3
    const std::vector<uint8_t> data = {1, 2, 7, 8, 3, 4, 5, 6};    // w0 w3 w1 w2
    EXPECT_TRUE(MatchPlainFurther(stored.data(), 8, data.data(), data.data() + data.size()));
    EXPECT_FALSE(MatchPlainFurther(stored.data(), 8, stored.data(), stored.data() + 8));
    EXPECT_FALSE(MatchPlainFurther(stored.data(), 8, data.data(), data.data() + 7));  // runs out of data
}

TEST(Matcher, BinarySearchFindsEveryKey) {
    sigc::Source src;
    std::mt19937 rng(3);
    std::vector<std::vector<uint8_t>> sigs;
    for (int i = 0; i < 300; ++i) {
        sigc::Record r;
        r.hasName = true;
        r.name = r.label = "K" + std::to_string(i);
        r.categories = 1;
        r.hasSignature = true;
        std::vector<uint8_t> b = {0x4B, uint8_t(0x05 | ((i % 3) << 4)), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()),
                                  uint8_t(i % 7 == 0 ? 0x42 : rng())};
        if (i % 5 == 0) b.insert(b.end(), {uint8_t(i), uint8_t(i >> 8)});
        for (uint8_t x : b) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, x});
        if (i % 11 == 0) r.forcePool = true;
        sigs.push_back(b);
        src.records.push_back(r);
    }
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(sigc::Compile(src, &file, &error)) << error;
    Matcher m(file);
    for (size_t i = 0; i < sigs.size(); ++i) {
        EXPECT_EQ(m.Name(sigs[i]), "K" + std::to_string(i));
        std::vector<uint8_t> miss = sigs[i];
        miss[3] ^= 1;
        const std::string got = m.Name(miss);
        // A near miss may only hit another signature that happens to match.
        if (!got.empty()) {
            const size_t j = size_t(std::stoi(got.substr(1)));
            EXPECT_EQ(0, std::memcmp(sigs[j].data(), miss.data(), std::min(sigs[j].size(), miss.size())));
        }
    }
}

TEST(Matcher, ZerosMatchNothing) {
    Matcher m(R"(
virus "A"
  categories com
  signature 41 42 43 44 45
end
)");
    EXPECT_EQ(m.Scan(std::vector<uint8_t>(0x4000, 0)), nullptr);
    EXPECT_EQ(m.ctx()->sig.current, nullptr);
}

const char kKinds[] = R"(
virus "Com"
  categories com
  signature 43 4F 4D 21 21
end
virus "Floppy"
  categories floppy
  signature 46 4C 50 21 21
end
virus "ComFloppy"
  categories com floppy
  signature 43 46 4C 21 21
end
virus "Memory"
  categories memory
  signature 4D 45 4D 21 21
end
virus "Document"
  categories document
  signature 44 4F 43 21 21
end
virus "Trojan"
  categories com trojan
  signature 54 52 4A 21 21
end
virus "Heuristic"
  categories com heuristic
  signature 48 45 55 21 21
end
virus "HeurTrojan"
  categories com heuristic trojan
  signature 48 54 52 21 21
end
virus "Routine"
  categories com
  routine 7
  signature 52 4F 55 21 21
end
)";

TEST(Matcher, KindsAndCounting) {
    // Word 2 = 0x0F: trojans and the like leave the exclusion mask.
    const AvU16 words[AV_FLAG_WORDS] = {1, 0, 0x0F, 0, 0, 0, 1, 0, 16, 1, 20, 255, 1, 20, 0, 0, 255, 0x3F7F, 0};
    Matcher m(kKinds, words);
    struct Case {
        const char* text;
        AvU16 cls;
        AvU16 cats;
        bool counts;
        AvU16 flags;
    };
    const Case cases[] = {
        {"COM!!", kClassComLike, 7, true, 0x0100},      {"COM!!", kClassBootFirst, 7, false, 0x0100},
        {"FLP!!", kClassBootFirst, 0x18, true, 0x0200}, {"FLP!!", kClassComLike, 0x18, false, 0x0200},
        {"CFL!!", kClassComLike, 7, true, 0x0300},      {"CFL!!", kClassBootFirst, 0x18, true, 0x0300},
        {"MEM!!", kClassMemory, 0x20, true, 0x0000},    {"MEM!!", kClassComLike, 0x20, false, 0x0000},
        {"DOC!!", kClassDocument, 0x40, true, 0x0100},  {"DOC!!", kClassComLike, 0x40, false, 0x0100},
        {"TRJ!!", kClassComLike, 7, false, 0x0300},     {"HEU!!", kClassComLike, 0x1007, true, 0x0B00},
        {"HTR!!", kClassComLike, 0x1007, true, 0x0300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " class " << c.cls);
        AvBuffer* ctx = m.ctx();
        ctx->opt.exclusionMask = c.cats & 0x1000 ? AvU16(0x2000) : AvU16(0x3000);
        ClearPendingDetection(ctx);
        const char* name = m.Scan(std::vector<uint8_t>(c.text, c.text + 5), c.cls, c.cats);
        EXPECT_EQ(name != nullptr, c.counts);
        EXPECT_EQ(ctx->virusFlags, c.flags);
        EXPECT_EQ(ctx->sig.pending.present, !c.counts);
        if (!c.counts) {
            // The pending detection comes back with its flags and pointers.
            ctx->virusFlags = 0;
            ctx->sig.object.scanPointer = nullptr;
            const char* pending = ResolvePendingDetection(ctx);
            ASSERT_NE(pending, nullptr);
            EXPECT_EQ(ctx->virusFlags, c.flags);
            EXPECT_EQ(ctx->sig.object.scanPointer, ctx->workData);
            EXPECT_EQ(ctx->sig.positionPointer, ctx->workData + 1);
        }
    }
    // A record whose routine rejects the hit: no detection, nothing pending.
    ClearPendingDetection(m.ctx());
    EXPECT_EQ(m.Scan(std::vector<uint8_t>{'R', 'O', 'U', '!', '!'}), nullptr);
    EXPECT_FALSE(m.ctx()->sig.pending.present);
    EXPECT_EQ(ResolvePendingDetection(m.ctx()), nullptr);
}

TEST(Matcher, CountingHitEndsTheMatch) {
    Matcher m(kKinds);
    std::vector<uint8_t> d(100, '.');
    std::memcpy(d.data() + 10, "COM!!", 5);
    std::memcpy(d.data() + 50, "COM!!", 5);
    EXPECT_STREQ(m.Scan(d), "Com");
    AvBuffer* ctx = m.ctx();
    EXPECT_EQ(ctx->sig.object.scanPointer, ctx->workData + 10);
    EXPECT_EQ(ctx->sig.positionPointer, ctx->workData + 11);
    EXPECT_EQ(ctx->sig.unmatched, 90);
    EXPECT_STREQ(_DllAvGetVirusName(ctx), "Com");
    // With EngineOptions 0x10 every counting hit is handled and matching
    // goes on to the end.
    ctx->opt.engineOptions |= kEngActOnEveryHit;
    ctx->sig.handledRecord = 0;
    EXPECT_EQ(m.Scan(d), nullptr);
    EXPECT_EQ(ctx->sig.object.scanPointer, ctx->workData + 50);
    EXPECT_NE(ctx->sig.handledRecord, 0u);
    EXPECT_EQ(ctx->sig.current, nullptr);
    EXPECT_STREQ(_DllAvGetVirusName(ctx), "Com");  // decoded again from the handled record
}

TEST(Matcher, Variants) {
    Matcher m(R"(
virus "Base"
  categories com
  signature 42 41 53 45 21 21
  variants "Base.X" "Base.Y" "Base.Boot"
  repair
    com copy hit+0x10 abs:0 3
  end
end
variant "Base.X"
  categories com
  check hit+0x6 58 58
end
variant "Base.Y"
  categories com
  check hit+0x6 59
  check hit-0x2 2E 2E
  repair none
end
variant "Base.Boot"
  categories floppy
  check hit+0x6 42 4F
end
)");
    AvBuffer* ctx = m.ctx();
    auto data = [](const char* after) {
        std::vector<uint8_t> d = {'.', '.', 'B', 'A', 'S', 'E', '!', '!'};
        d.insert(d.end(), after, after + std::strlen(after));
        return d;
    };
    EXPECT_EQ(m.Name(data("XX")), "Base.X");
    EXPECT_EQ(ctx->sig.current, &ctx->sig.variant);
    EXPECT_EQ(ctx->sig.variant.repairLength, 11);  // the base record's repair data
    EXPECT_EQ(m.Name(data("Y")), "Base.Y");
    EXPECT_EQ(ctx->sig.variant.repairLength, 1);   // its own
    EXPECT_EQ(m.Name(data("Z")), "Base");
    EXPECT_EQ(ctx->sig.current, &ctx->sig.main);
    // Memory checks read memory, which the stand-in cannot: the base stays.
    ClearPendingDetection(ctx);
    EXPECT_EQ(m.Scan(data("XX"), kClassMemory), nullptr);
    EXPECT_TRUE(ctx->sig.pending.present);
    EXPECT_STREQ(ResolvePendingDetection(ctx), "Base");
    // Boot objects compare one or two bytes with the boot scanner's value; a
    // file signature found there is pending, and comes back as the variant
    // with its base record in the main slot.
    ClearPendingDetection(ctx);
    EXPECT_EQ(m.Scan(data("BO"), kClassBootFirst), nullptr);
    ctx->sig.current = nullptr;
    EXPECT_STREQ(ResolvePendingDetection(ctx), "Base.Boot");
    EXPECT_STREQ(ctx->sig.main.name, "Base");
    EXPECT_EQ(ctx->sig.variant.repairLength, 11);
}

TEST(Matcher, Modes) {
    Matcher m(R"(
virus "A"
  categories com
  signature 41 42 43 44 45
end
)");
    AvBuffer* ctx = m.ctx();
    AvU8* s = ctx->workData;
    std::memset(ctx->work, 0x77, kWorkBufferSize);
    ctx->sig.object.scanPointer = s;
    ctx->sig.object.objectClass = kClassComLike;
    ctx->sig.object.categoryMask = 1;
    EXPECT_EQ(MatchSignatures(ctx, 1000, kMatchClearBefore | kMatchClearAfter), nullptr);
    EXPECT_EQ(s[-256], 0);
    EXPECT_EQ(s[-1], 0);
    EXPECT_EQ(s[0], 0x77);
    EXPECT_EQ(s[999], 0x77);
    EXPECT_EQ(s[1000], 0);
    EXPECT_EQ(s[1255], 0);
    EXPECT_EQ(s[1256], 0x77);
    // Mode 4 carries the 512 bytes around the end to around the start.
    for (int i = 0; i < 512; ++i) s[1000 - 256 + i] = AvU8(i * 7);
    EXPECT_EQ(MatchSignatures(ctx, 1000, kMatchCarry), nullptr);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(s[-256 + i], AvU8(i * 7));
    // A signature that straddles two pieces is found once the overlap is
    // carried: "AB" ends the first piece, "CDE" begins the second.
    std::memset(ctx->work, 0, kWorkBufferSize);
    s[998] = 'A';
    s[999] = 'B';
    EXPECT_EQ(MatchSignatures(ctx, 1000, kMatchClearAfter | kMatchCarry), nullptr);
    std::memcpy(s, "CDE", 3);
    ctx->sig.object.scanPointer = s - 2;
    EXPECT_STREQ(MatchSignatures(ctx, 100, 0), "A");
}

TEST(Matcher, WidenedFilterForACodeFirst) {
    // A pool pattern whose first element is a control code lets every second
    // byte of its bucket through.
    std::vector<uint8_t> f = CompileText(R"(
virus "Code"
  categories com
  pool
  signature 41 32 33 34 35 36
end
)");
    const size_t pool = kHeaderSize + kBucketTableSize + 8;
    ASSERT_EQ(f[pool + 1], 5);  // the length byte
    f[pool + 2] = kControl ^ kPatternMask;
    f[pool + 3] = kCodeAny;
    f[pool + 4] = 0x34 ^ kPatternMask;
    f[pool + 5] = 0x35 ^ kPatternMask;
    f[pool + 6] = 0x36 ^ kPatternMask;
    WriteU16LE(f.data() + kOffParityWord, 0);
    uint16_t p = 0;
    for (size_t i = 0; i < f.size(); i += 2) p ^= uint16_t(f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0));
    WriteU16LE(f.data() + kOffParityWord, p);
    Matcher m(f);
    EXPECT_EQ(m.Name(B({'A', 0xF2, '4', '5', '6'})), "Code");
    EXPECT_EQ(m.Name(B({'A', 0x02, '4', '5', '6'})), "Code");
    EXPECT_EQ(m.ctx()->sig.t.filter[0x241], 0xFFFF);
}

TEST(Records, BrokenRecordsFailToDecode) {
    // Records built by hand after a good compile: each breaks one rule and
    // must fail to decode (its hit ignored) without reading outside it.
    std::vector<uint8_t> good = CompileText(R"(
virus "Victim"
  categories com
  signature 56 49 43 54 49
end
record
  label holder
end
record
  categories com
  signature 52 45 46 52 45 46
  name-of holder
end
)");
    Matcher m(good);
    EXPECT_EQ(m.Name(B({'V', 'I', 'C', 'T', 'I'})), "Victim");
    EXPECT_EQ(m.Name(B({'R', 'E', 'F', 'R', 'E', 'F'})), "");  // the holder has no name
    AvBuffer* ctx = m.ctx();
    VirusRecordSlot slot;
    EXPECT_EQ(DecodeVirusRecord(ctx, 0, &slot), 0);
    EXPECT_EQ(DecodeVirusRecord(ctx, 4, &slot), 0);
    EXPECT_EQ(DecodeVirusRecord(ctx, kNoRecord, &slot), 0);
    // Patch the first record in memory (the records block is writable).
    AvU32 victim = 0;
    for (AvU32 n = 1; n <= 3; ++n)
        if (DecodeVirusRecord(ctx, n, &slot) && slot.name && std::strcmp(slot.name, "Victim") == 0) victim = n;
    ASSERT_NE(victim, 0u);
    AvU32 off;
    ASSERT_TRUE(RecordOffset(ctx, victim, &off));
    AvU8 rec[64];
    ASSERT_EQ(ReadMemoryBlock(ctx, &ctx->sig.records, rec, off, sizeof rec), 1);
    const AvU16 len = ReadU16LE(rec);
    struct Case {
        const char* what;
        std::function<void(AvU8*)> patch;
    };
    const Case cases[] = {
        {"unknown tag", [](AvU8* r) { r[8] = 9; }},
        {"tag longer than the record", [](AvU8* r) { r[9] = 200; }},
        {"unterminated name", [len](AvU8* r) { r[2 + len - 2] = 'x' ^ kNameMask; }},
        {"no end tag", [len](AvU8* r) { r[2 + len - 1] = 3; }},
        {"name reference outside the index", [](AvU8* r) { r[7] |= 3; r[9] = 4; WriteU32LE(r + 10, 99); }},
        {"name reference 0", [](AvU8* r) { r[7] |= 3; r[9] = 4; WriteU32LE(r + 10, 0); }},
        {"name reference to itself", [victim](AvU8* r) { r[7] |= 3; r[9] = 4; WriteU32LE(r + 10, victim); }},
        {"repair reference loop",
         [victim](AvU8* r) { r[7] |= 4; r[8] = 4; WriteU16LE(r + 9, 4); WriteU32LE(r + 11, victim); }},
        {"record length above the limit", [](AvU8* r) { WriteU16LE(r, 1369); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AvU8 bad[sizeof rec];
        std::memcpy(bad, rec, sizeof bad);
        c.patch(bad);
        WriteMemoryBlock(ctx, &ctx->sig.records, off, bad, sizeof bad);
        EXPECT_EQ(DecodeVirusRecord(ctx, victim, &slot), 0);
        EXPECT_EQ(m.Name(B({'V', 'I', 'C', 'T', 'I'})), "");
        WriteMemoryBlock(ctx, &ctx->sig.records, off, rec, sizeof rec);
    }
    EXPECT_EQ(m.Name(B({'V', 'I', 'C', 'T', 'I'})), "Victim");
    char name[kMaxNameLength];
    EXPECT_EQ(ReadRecordName(ctx, victim, name), 7);
    EXPECT_STREQ(name, "Victim");
}

}  // namespace
}  // namespace av
