// The data file: load failures, table checks, filtered loads, progress,
// data age, the update package and the version query.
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

// Three files signatures, a trojan, a boot signature, a pool signature and
// a record that borrows a name.
const char kSource[] = R"(
version 2216
min-engine 2216
word8 0x4321
date 2024-01-01
virus "Alpha"
  categories com exe
  signature 41 42 43 44 45 46 47 48
end
virus "Beta"
  categories com
  signature 42 42 42 42 42 58 59 5A 5B
  repair
    com copy hit+0x10 abs:0 3
  end
end
virus "Trojan.T"
  categories com trojan
  signature 54 52 4A 41 4E 31 32
end
virus "Gamma"
  categories com
  signature 47 41 ?? 4D 4D 41
end
record
  categories com
  signature 43 43 43 43 43 43
  name-of "Beta"
  repair-of "Beta"
end
virus "Delta"
  categories floppy
  signature 44 45 4C 54 41 21
end
)";

// Makes a changed file pass the parity check again, so that a test reaches the check behind it.
// The field is cleared first, then receives the XOR of all little-endian words. An odd last byte
// counts as a word with high byte 0: the bytes 01 02 03 would give 0x0201 ^ 0x0003 = 0x0202.
void Reparity(std::vector<uint8_t>& f) {
    WriteU16LE(f.data() + kOffParityWord, 0);
    uint16_t p = 0;
    for (size_t i = 0; i < f.size(); i += 2) p ^= uint16_t(f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0));
    WriteU16LE(f.data() + kOffParityWord, p);
}

// Byte offsets of the tables in the file, in file order, so that a test can damage one chosen
// entry.
struct Layout {
    size_t keys, flags, chains, pool, index, records;
    uint16_t count;
};
// The count and pool size fields hold one more than the real value, hence the two subtractions.
// For the six signatures of kSource the field is 7, the keys take 24 bytes, and the flags and
// chains take 12 each. Call it on an intact file: a damaged count or size field would shift every
// later offset.
Layout LayoutOf(const std::vector<uint8_t>& f) {
    Layout l;
    l.count = uint16_t(ReadU16LE(f.data() + kOffCount) - 1);
    l.keys = kHeaderSize + kBucketTableSize;
    l.flags = l.keys + 4 * l.count;
    l.chains = l.flags + 2 * l.count;
    l.pool = l.chains + 2 * l.count;
    l.index = l.pool + ReadU16LE(f.data() + kOffPoolSize) - 1;
    l.records = l.index + ReadU32LE(f.data() + kOffIndexSize);
    return l;
}

// Matches `bytes` as a file of class 17 in the work buffer.
const char* Scan(AvBuffer* ctx, const std::vector<uint8_t>& bytes, AvU16 cls = kClassComLike, AvU16 cats = 7) {
    // Clears what an earlier scan left in the buffer, so a match can come only from these bytes.
    // The input must fit the work data area. The object fields are set by hand here because no
    // file is opened; the result is the name found, or null when nothing matched.
    std::memset(ctx->work, 0, kWorkBufferSize);
    std::memcpy(ctx->workData, bytes.data(), bytes.size());
    ctx->sig.object.scanPointer = ctx->workData;
    ctx->sig.object.objectClass = cls;
    ctx->sig.object.categoryMask = cats;
    return MatchSignatures(ctx, AvU16(bytes.size()), 0);
}

// Stops at the first NUL, so an input with a zero byte cannot be written this way.
std::vector<uint8_t> Bytes(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// Follows the name list, an array of 4-byte offsets into the records area, and decodes the name
// stored at each. Tags begin 8 bytes into a record, and each has a type byte and a length byte
// before its data. Name bytes are XORed with kNameMask, so a stored byte equal to the mask decodes
// to 0 and ends the name. A record with no name tag at that place adds an empty string, which
// would show up in the comparison.
std::vector<std::string> NameList(AvBuffer* ctx) {
    std::vector<std::string> names;
    const MemoryBlock& list = ctx->sig.nameList;
    for (AvU32 i = 0; i < list.size / 4; ++i) {
        AvU8 e[4], b[kRecordBufferSize] = {};
        ReadMemoryBlock(ctx, &list, e, i * 4, 4);
        ReadMemoryBlock(ctx, &ctx->sig.records, b, ReadU32LE(e), sizeof b);
        size_t p = 8;
        while (b[p] == kTagChecks) p += 2 + b[p + 1];  // further bytes come first
        std::string n;
        if (b[p] == kTagName)
            for (int k = 0; b[p + 2 + k] ^ kNameMask; ++k) n += char(b[p + 2 + k] ^ kNameMask);
        names.push_back(n);
    }
    return names;
}

TEST(DataLoad, LoadsAndMatches) {
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", CompileText(kSource));
    Engine e(dir.path);
    ASSERT_EQ(e.Load(), 0);
    EXPECT_EQ(e.Load(), 0);  // already loaded
    EXPECT_EQ(e.ctx->dataVersion, 2216);
    EXPECT_EQ(e.ctx->sig.headerWord8, 0x4321);
    // The signature starts at offset 2 of the input, so this also shows that a match need not
    // begin at the first byte.
    EXPECT_STREQ(Scan(e.ctx, Bytes("..ABCDEFGH..")), "Alpha");
    EXPECT_STREQ(Scan(e.ctx, Bytes("CCCCCC")), "Beta");  // a name by reference
    ASSERT_NE(e.ctx->sig.current, nullptr);
    EXPECT_EQ(e.ctx->sig.current->repairLength, 11);  // repair data by reference
    EXPECT_EQ(Scan(e.ctx, Bytes("TRJAN12")), nullptr);  // trojans are excluded by default
    // The name list: records with their own names, in name order.
    EXPECT_EQ(NameList(e.ctx), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma", "Trojan.T"}));
}

// Each case damages a fresh copy of one good file in a single way and expects the load to refuse
// it without keeping any tables. The same handle must then load the good file, which shows that
// the failure left no state behind.
TEST(DataLoad, FailuresGiveTheirCodes) {
    const std::vector<uint8_t> good = CompileText(kSource);
    const Layout l = LayoutOf(good);
    // Without reparity the parity word no longer fits the content, so the two cases that flip a
    // bit test the parity check itself. The others mend it, since otherwise they would stop there
    // and not reach the check they are meant for.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        bool reparity;
        AvU16 code;
    };
    const Case cases[] = {
        {"last byte flipped", [](auto& f) { f.back() ^= 1; }, false, 20},
        {"first byte flipped", [](auto& f) { f[100] ^= 0x40; }, false, 20},
        {"format mark 3", [](auto& f) { WriteU16LE(f.data() + kOffFormat, 3); }, true, 20},
        {"version 2215", [](auto& f) { WriteU16LE(f.data() + kOffVersion, 2215); }, true, 20},
        {"lowest engine 2217", [](auto& f) { WriteU16LE(f.data() + kOffMinEngine, 2217); }, true, 20},
        {"count field 0x4001", [](auto& f) { WriteU16LE(f.data() + kOffCount, 0x4001); }, true, 20},
        {"count field 0", [](auto& f) { WriteU16LE(f.data() + kOffCount, 0); }, true, 20},
        {"pool field 0", [](auto& f) { WriteU16LE(f.data() + kOffPoolSize, 0); }, true, 20},
        {"truncated", [](auto& f) { f.resize(f.size() - 3); }, true, 20},
        {"records size past the file", [&](auto& f) { WriteU32LE(f.data() + kOffRecordsSize, 0x7FFFFFFF); }, true, 20},
        {"index size not whole entries", [&](auto& f) { WriteU32LE(f.data() + kOffIndexSize, 4 * l.count + 2); }, true, 20},
        {"bucket number above the count",
         [&](auto& f) { WriteU16LE(f.data() + kHeaderSize + 2 * 0x242, uint16_t(l.count + 1)); }, true, 20},
        {"two buckets share a signature",
         [&](auto& f) {
             // Find two non-empty buckets; point the second at the first's signature.
             int a = -1;
             // Zero marks an empty bucket and is skipped. If the first used bucket holds 3 and the
             // next one 5, the second is changed to 3 as well, so two chains start at the same
             // signature.
             for (int b = 0; b < 4096; ++b) {
                 const uint16_t v = ReadU16LE(f.data() + kHeaderSize + 2 * b);
                 if (!v) continue;
                 if (a < 0) a = v;
                 else {
                     WriteU16LE(f.data() + kHeaderSize + 2 * b, uint16_t(a));
                     break;
                 }
             }
         },
         true, 20},
        {"chain that loops",
         [&](auto& f) {
             // Signature numbers count from 1, so entry k belongs to signature k + 1. Writing k +
             // 1 there makes each signature its own successor, and a walk without a loop check
             // would not end.
             for (uint16_t k = 0; k < l.count; ++k) WriteU16LE(f.data() + l.chains + 2 * k, uint16_t(k + 1));
         },
         true, 20},
        {"pool offset past the pool",
         [&](auto& f) {
             for (uint16_t k = 0; k < l.count; ++k)
                 if (ReadU16LE(f.data() + l.flags + 2 * k) & kFlagPool) WriteU32LE(f.data() + l.keys + 4 * k, 0x7000);
         },
         true, 20},
        {"pool length past the pool", [&](auto& f) { f[l.pool + 1] = 0xF0; }, true, 20},
        {"index entry past the records", [&](auto& f) { WriteU32LE(f.data() + l.index, 0x100000); }, true, 20},
        {"index entry inside a record", [&](auto& f) { WriteU32LE(f.data() + l.index, ReadU32LE(f.data() + l.index) + 1); }, true, 20},
        {"record length 0", [&](auto& f) { WriteU16LE(f.data() + l.records, 0); }, true, 20},
        {"record length past the area", [&](auto& f) { WriteU16LE(f.data() + l.records, 0xFFF0); }, true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> f = good;
        c.corrupt(f);
        if (c.reparity) Reparity(f);
        ScratchDir dir;
        dir.Write("VIRSIG.DAT", f);
        Engine e(dir.path);
        // Taken after the engine is set up but before the load, so it covers just the memory that
        // does not belong to the data. After the unload the count must be back at this value.
        AvU32 own = e.ctx->memOwn;
        EXPECT_EQ(e.Load(), c.code);
        EXPECT_FALSE(e.ctx->sig.t.loaded);
        EXPECT_EQ(Scan(e.ctx, Bytes("ABCDEFGH")), nullptr);
        // Nothing of the tables stays allocated: only the per-scan buffers.
        _DllAvUnloadData(e.ctx);
        EXPECT_EQ(e.ctx->memOwn, own);
        EXPECT_EQ(e.ctx->memGlobal, 0u);
        // A failed load leaves the handle unloaded: the mended file loads.
        dir.Write("VIRSIG.DAT", good);
        EXPECT_EQ(e.Load(), 0);
        EXPECT_STREQ(Scan(e.ctx, Bytes("ABCDEFGH")), "Alpha");
    }
    // A missing file has its own code, distinct from the 20 for a file that can be opened but is
    // invalid.
    ScratchDir empty;
    Engine e(empty.path);
    EXPECT_EQ(e.Load(), AV_ERR_DATA_OPEN);
}

// Up to 16,383 signatures load; the count field 0x4000 is the largest.
TEST(DataLoad, LargestSignatureCount) {
    sigc::Source src;
    // A fixed seed makes the same signatures in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 0x3FFF; ++i) {
        sigc::Record r;
        r.hasName = true;
        r.name = "S" + std::to_string(i);
        r.label = r.name;
        r.categories = 1;
        r.hasSignature = true;
        // Spreads the signatures over buckets 1 to 4094 and leaves out 0 and 4095, which a
        // filtered load empties. With 16,383 signatures each bucket gets four, and buckets 1 to 7
        // get a fifth, so chains are covered too.
        const uint16_t bucket = uint16_t(1 + i % 4094);
        // The bucket is the low 12 bits of the first two bytes; the upper four bits of the second
        // byte are random. The last two bytes hold i, which makes every signature unique. For i =
        // 12345 the bucket is 64, so the first byte is 0x40 and the last two are 0x39 and 0x30.
        const uint8_t b[8] = {uint8_t(bucket), uint8_t((bucket >> 8) | (rng() & 0xF0)), uint8_t(rng()), uint8_t(rng()),
                              uint8_t(rng()), uint8_t(rng()), uint8_t(i), uint8_t(i >> 8)};
        for (uint8_t x : b) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, x});
        src.records.push_back(r);
    }
    std::vector<uint8_t> f;
    std::string error;
    ASSERT_TRUE(sigc::Compile(src, &f, &error)) << error;
    EXPECT_EQ(ReadU16LE(f.data() + kOffCount), 0x4000);
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", f);
    Engine e(dir.path);
    ASSERT_EQ(e.Load(), 0);
    std::vector<uint8_t> data;
    // The signature has plain bytes only and no wildcards, so its element values are themselves a
    // matching input.
    for (const auto& el : src.records[12345].signature) data.push_back(el.value);
    EXPECT_STREQ(Scan(e.ctx, data, kClassComLike, 1), "S12345");
}

TEST(DataLoad, FilteredLoadDropsCategories) {
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", CompileText(kSource));
    struct Case {
        AvU16 keep, drop;
        std::vector<std::string> found;  // of Alpha, Beta (by reference), Trojan, Delta
        std::vector<std::string> listed;
    };
    // A signature stays when it has a category in the keep mask and none in the drop mask.
    // Dropping 0x0001 (com) removes Alpha although it is also an exe signature, while keeping only
    // 0x0002 (exe) leaves Alpha alone. In the last case nothing is dropped: the trojan is in the
    // name list, yet the scan is still expected not to report it.
    const Case cases[] = {
        {0x3F7F, 0x0200, {"Alpha", "Beta", "", "Delta"}, {"Alpha", "Beta", "Delta", "Gamma"}},
        {0x3F7F, 0x0001, {"", "", "", "Delta"}, {"Delta"}},
        {0x0002, 0x0000, {"Alpha", "", "", ""}, {"Alpha"}},
        {0x3F7F, 0x0000, {"Alpha", "Beta", "", "Delta"}, {"Alpha", "Beta", "Delta", "Gamma", "Trojan.T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << " drop " << c.drop);
        Engine e(dir.path);
        // The last two words are the keep and drop masks. They must be set before the load,
        // because the dropping happens there and not during a scan.
        AvU16 words[AV_FLAG_WORDS] = {1, 0, 0x0F, 0, 0, 0, 1, 0, 16, 1, 20, 255, 1, 20, 0, 0, 255, c.keep, c.drop};
        _DllAvSetFlags(e.ctx, words, AV_FLAG_WORDS);  // word 2 = 0x0F lets trojans be reported
        ASSERT_EQ(e.Load(), 0);
        const char* texts[] = {"ABCDEFGH", "CCCCCC", "TRJAN12", "DELTA!"};
        const AvU16 classes[] = {kClassComLike, kClassComLike, kClassComLike, kClassBootFirst};
        for (int i = 0; i < 4; ++i) {
            // A scan without a match returns null, which EXPECT_STREQ treats as different from an
            // empty string, so null is turned into "" first. Delta is a floppy signature and is
            // therefore scanned as a boot object.
            const char* name = Scan(e.ctx, Bytes(texts[i]), classes[i], 0x7F);
            EXPECT_STREQ(name ? name : "", c.found[size_t(i)].c_str()) << texts[i];
        }
        EXPECT_EQ(NameList(e.ctx), c.listed);
        EXPECT_EQ(ReadU16LE(reinterpret_cast<AvU8*>(e.ctx->sig.t.filter)), 0);  // bucket 0 empty
    }
}

// Signatures in buckets 0 and 4095 (data the compiler would not make) do
// not fail a filtered load: those two buckets are emptied and the rest
// loads.
TEST(DataLoad, FilteredLoadEmptiesTheFirstAndLastBucket) {
    std::vector<uint8_t> f = CompileText(kSource);
    // The bucket table follows the header directly, with two bytes for each bucket: bucket 0x241
    // lies 0x482 bytes into it.
    auto bucketAt = [&](uint16_t bucket) { return kHeaderSize + 2 * size_t(bucket); };
    // The first two signature bytes, read as a little-endian word and cut to 12 bits: 41 42 gives
    // 0x4241 and so 0x241, and 44 45 gives 0x4544 and so 0x544.
    const uint16_t alpha = 0x241, delta = 0x544;  // "AB..." and "DE..." select these
    ASSERT_NE(ReadU16LE(f.data() + bucketAt(alpha)), 0);
    ASSERT_NE(ReadU16LE(f.data() + bucketAt(delta)), 0);
    // Moves the chain instead of copying it. The old bucket has to be cleared, because two buckets
    // that lead to the same signature make the load fail with 20.
    WriteU16LE(f.data() + bucketAt(0), ReadU16LE(f.data() + bucketAt(alpha)));
    WriteU16LE(f.data() + bucketAt(alpha), 0);
    WriteU16LE(f.data() + bucketAt(4095), ReadU16LE(f.data() + bucketAt(delta)));
    WriteU16LE(f.data() + bucketAt(delta), 0);
    Reparity(f);
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", f);
    // The first pair drops trojans only. The second keeps only com and exe, so Delta in bucket
    // 4095 is excluded by its category as well. Beta's borrowed name must survive both.
    const std::pair<AvU16, AvU16> filters[] = {{0x3F7F, 0x0200}, {0x0003, 0x0000}};
    for (const auto& [keep, drop] : filters) {
        SCOPED_TRACE(testing::Message() << "keep " << keep << " drop " << drop);
        Engine e(dir.path);
        AvU16 words[AV_FLAG_WORDS] = {1, 0, 0x0F, 0, 0, 0, 1, 0, 16, 1, 20, 255, 1, 20, 0, 0, 255, keep, drop};
        _DllAvSetFlags(e.ctx, words, AV_FLAG_WORDS);
        ASSERT_EQ(e.Load(), 0);
        EXPECT_EQ(e.ctx->sig.t.buckets[0], 0);
        EXPECT_EQ(e.ctx->sig.t.buckets[4095], 0);
        const char* beta = Scan(e.ctx, Bytes("CCCCCC"));
        EXPECT_STREQ(beta ? beta : "", "Beta");
    }
}

TEST(DataLoad, ReferencesFollowTheRenumbering) {
    // Dropping the first signatures moves the name holder's number; the
    // reference of the kept record follows it. A kept record that names a
    // dropped one no longer decodes.
    const char src[] = R"(
virus "Aaa.Trojan"
  categories com trojan
  signature 11 11 11 11 11 11
end
virus "Zzz"
  categories com
  signature 7A 7A 7A 7A 7A 7A
end
record
  categories com
  signature 7B 7B 7B 7B 7B 7B
  name-of "Zzz"
end
record
  categories com
  signature 7C 7C 7C 7C 7C 7C
  name-of "Aaa.Trojan"
end
)";
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", CompileText(src));
    Engine e(dir.path);
    AvU16 words[AV_FLAG_WORDS] = {1, 0, 0x0F, 0, 0, 0, 1, 0, 16, 1, 20, 255, 1, 20, 0, 0, 255, 0x3F7F, 0x0200};
    _DllAvSetFlags(e.ctx, words, AV_FLAG_WORDS);
    ASSERT_EQ(e.Load(), 0);
    // One of the four signatures is dropped. The record that borrowed the dropped name still
    // counts as loaded, even though a match on it yields no name.
    EXPECT_EQ(e.ctx->sig.t.count, 3);
    // The character { is 0x7B and | is 0x7C, so these two inputs hit the two records without a
    // name of their own.
    EXPECT_STREQ(Scan(e.ctx, Bytes("{{{{{{")), "Zzz");
    EXPECT_EQ(Scan(e.ctx, Bytes("||||||")), nullptr);
    EXPECT_EQ(Scan(e.ctx, Bytes("\x11\x11\x11\x11\x11\x11")), nullptr);
}

TEST(DataLoad, ProgressNotifications) {
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", CompileText(kSource));
    {
        Engine e(dir.path);
        ASSERT_EQ(e.Load(), 0);
        auto notes = e.Notes(AvNotifyLoadProgress);
        ASSERT_GE(notes.size(), 3u);
        EXPECT_EQ(notes[0].value, 0u);
        AvU32 last = 0;
        // After the opening 0, the upper 16 bits of a value hold the work done and the lower 16
        // the total: 0x00320064 means 50 of 100. The work done must not go backwards, and the
        // total may be 100 or 101.
        for (size_t i = 1; i < notes.size(); ++i) {
            const AvU32 done = AvU32(notes[i].value >> 16), total = AvU32(notes[i].value & 0xFFFF);
            EXPECT_GE(done, last);
            EXPECT_GE(total, 100u);
            EXPECT_LE(total, 101u);
            last = done;
        }
        // The last notification must report completion, so that a host's progress display reaches
        // its end.
        EXPECT_EQ(notes.back().value >> 16, notes.back().value & 0xFFFF);
    }
    {
        // 0x8000 to the first notification stops the load; the answers to
        // the later ones are not looked at.
        Engine e(dir.path);
        // Only the opening notification has the value 0, which is how the two answer functions
        // tell it from the later ones.
        e.answer = [](AvU16 code, AvUPtr value) -> AvUPtr { return code == 1 && value == 0 ? 0x8000 : 0; };
        EXPECT_EQ(e.Load(), 0x8000);
        EXPECT_FALSE(e.ctx->sig.t.loaded);
        e.answer = [](AvU16 code, AvUPtr value) -> AvUPtr { return code == 1 && value != 0 ? 0x8000 : 0; };
        // Runs on the handle whose load was just stopped, so it also shows that a stopped load can
        // be repeated.
        EXPECT_EQ(e.Load(), 0);
    }
}

TEST(DataLoad, DataAge) {
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", CompileText(kSource));  // January 2024
    struct Case {
        AvU16 today;  // year * 16 + month
        AvUPtr answer;
        AvU16 result;
        int notes;
        AvUPtr value;
    };
    // The value sent is 65536 plus the age in months. January 2024 to March 2025 is 12 + 2 = 14,
    // although the encoded dates differ by 18, so years and months have to be taken apart before
    // subtracting. The answers 0 and 0xEEEE let the load go on, while 1 refuses it with code 20.
    const Case cases[] = {
        {2024 * 16 + 1, 0, 0, 1, 65536},
        {2025 * 16 + 3, 0, 0, 1, 65536 + 14},
        {2023 * 16 + 12, 0, 0, 0, 0},  // data from the future: not asked
        {2026 * 16 + 1, 0xEEEE, 0, 1, 65536 + 24},
        {2026 * 16 + 1, 1, 20, 1, 65536 + 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today);
        Engine e(dir.path);
        e.ctx->todayOverride = c.today;
        // All other notifications are answered with 0, so a progress notification cannot stop the
        // load in place of the age check.
        e.answer = [&c](AvU16 code, AvUPtr) -> AvUPtr { return code == AvNotifyDataOutdated ? c.answer : 0; };
        EXPECT_EQ(e.Load(), c.result);
        auto notes = e.Notes(AvNotifyDataOutdated);
        ASSERT_EQ(int(notes.size()), c.notes);
        if (c.notes) {
            EXPECT_EQ(notes[0].value, c.value);
        }
        if (c.result) {
            // A refusal is not overridden by a retry: the host is asked again.
            EXPECT_EQ(e.Load(), c.result);
            // One question per attempt: the answer to the first load is not remembered.
            EXPECT_EQ(e.Notes(AvNotifyDataOutdated).size(), 2u);
            EXPECT_FALSE(e.ctx->sig.t.loaded);
        }
    }
}

TEST(DataLoad, UnloadReturnsTheMemory) {
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", CompileText(kSource));
    Engine e(dir.path);
    const AvU32 own = e.ctx->memOwn;
    ASSERT_EQ(e.Load(), 0);
    // The lower bound ensures that the tables really are counted in memOwn. Without it, the
    // comparison after the unload could pass on a count that never changed.
    EXPECT_GT(e.ctx->memOwn, own + 2 * kBucketTableSize);
    EXPECT_GT(e.ctx->memGlobal, 0u);
    EXPECT_EQ(_DllAvUnloadData(e.ctx), 0);
    EXPECT_EQ(e.ctx->memOwn, own);
    EXPECT_EQ(e.ctx->memGlobal, 0u);
    EXPECT_EQ(Scan(e.ctx, Bytes("ABCDEFGH")), nullptr);
    EXPECT_EQ(e.Load(), 0);  // and loads again
}

TEST(DataLoad, DuplicatesShareTheTables) {
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", CompileText(kSource));
    Engine e(dir.path);
    ASSERT_EQ(e.Load(), 0);
    EXPECT_STREQ(Scan(e.ctx, Bytes("ABCDEFGH")), "Alpha");
    AvBuffer* dup = nullptr;
    ASSERT_EQ(_DllAvDupAvBuffer(&dup, e.ctx), 0);
    // A duplicate takes over the tables but not the scan state: it starts without a detection and
    // without an object.
    EXPECT_EQ(dup->sig.current, nullptr);
    EXPECT_EQ(dup->sig.object.scanPointer, nullptr);
    EXPECT_EQ(dup->sig.t.buckets, e.ctx->sig.t.buckets);
    // The tables count as loaded already, so this returns 0 without giving the duplicate a second
    // set.
    EXPECT_EQ(_DllAvLoadData(dup), 0);
    EXPECT_STREQ(Scan(dup, Bytes("CCCCCC")), "Beta");
    EXPECT_STREQ(_DllAvGetVirusName(e.ctx), "Alpha");  // the origin's detection stays its own
    EXPECT_EQ(_DllAvFreeDupAvBuffer(dup), 0);
    // Scanning with the origin after the duplicate is gone shows that freeing the duplicate left
    // the shared tables in place.
    EXPECT_STREQ(Scan(e.ctx, Bytes("DELTA!"), kClassBootFirst, 0x18), "Delta");
}

TEST(DataLoad, DatVersion) {
    ScratchDir dir;
    std::vector<uint8_t> f = CompileText(kSource);
    Engine e(dir.path);
    AvU16 v = 0, w = 0;
    // The data file has not been written yet. The missing version pointer in the next call is
    // reported ahead of the missing file.
    EXPECT_EQ(_DllAvGetDatVersion(e.ctx, nullptr, &v, &w), AV_ERR_DATA_OPEN);
    EXPECT_EQ(_DllAvGetDatVersion(e.ctx, nullptr, nullptr, &w), AV_ERR_BAD_ARGUMENT);
    const AvU16 versions[] = {2216, 2100, 2300};
    const AvU16 results[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        // Only the version word at the start changes and the parity word is not mended, so the
        // query has to answer from the header without a parity check. 2100 is below the engine's
        // 2216 and gives 1; 2300 is above and gives 2.
        WriteU16LE(f.data(), versions[i]);
        dir.Write("VIRSIG.DAT", f);
        EXPECT_EQ(_DllAvGetDatVersion(e.ctx, nullptr, &v, &w), results[i]);
        EXPECT_EQ(v, versions[i]);
        EXPECT_EQ(w, 0x4321);
    }
}

// ---- Update package ---------------------------------------------------------------------

const char kNewSource[] = R"(
virus "NewVirus"
  categories com
  signature 4E 45 57 56 49 52
end
)";

// One package and what the directory must look like after the load. The lists present and absent
// name files other than the data file, and the final file count relies on that.
struct PackageCase {
    const char* what;
    std::vector<sigc::PackageEntry> entries;
    sigc::OldHeader header;
    bool truncate;
    bool newData;             // the data file was replaced
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(UpdatePackage, Cases) {
    const std::vector<uint8_t> newData = CompileText(kNewSource);
    const std::vector<uint8_t> text(5000, 'x');
    sigc::OldHeader moved;
    moved.a = 3;
    moved.b = 7;
    moved.c = 100;
    moved.e = 2;
    moved.i = 1;
    auto entry = [](const char* name, const std::vector<uint8_t>& bytes, bool bad = false) {
        sigc::PackageEntry e;
        e.name = name;
        e.bytes = bytes;
        e.badChecksum = bad;
        return e;
    };
    // Entries are handled in order and the first bad one ends the package. Files finished before
    // it stay, which is why A.TXT is present after a later failure. The data file is replaced only
    // at the very end, so the old one survives even when its own entry was good and came first.
    // The lower-case virsig.dat shows that letter case does not matter when an entry is matched to
    // the data file.
    const PackageCase cases[] = {
        {"good", {entry("README.TXT", text), entry("virsig.dat", newData)}, {}, false, true, {"README.TXT"}, {}},
        {"moved by the header", {entry("VIRSIG.DAT", newData)}, moved, false, true, {}, {}},
        {"bad checksum", {entry("A.TXT", text), entry("VIRSIG.DAT", newData, true)}, {}, false, false, {"A.TXT"}, {}},
        {"data first, bad later", {entry("VIRSIG.DAT", newData), entry("B.TXT", text, true)}, {}, false, false, {}, {"B.TXT"}},
        {"backslash name", {entry("A.TXT", text), entry("..\\EVIL.TXT", text)}, {}, false, false, {"A.TXT"}, {}},
        {"device name", {entry("CON", text), entry("VIRSIG.DAT", newData)}, {}, false, false, {}, {}},
        {"device name with extension", {entry("nul.txt", text)}, {}, false, false, {}, {"nul.txt"}},
        {"interrupted", {entry("A.TXT", text), entry("VIRSIG.DAT", newData)}, {}, true, false, {"A.TXT"}, {}},
    };
    for (const PackageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::vector<uint8_t> old = sigc::MakePackageFile(c.header, c.entries);
        // Cuts into the last entry, the data file, while the A.TXT before it is still whole.
        if (c.truncate) old.resize(old.size() - 10);
        dir.Write("VIRSIG.DAT", old);
        Engine e(dir.path);
        // The load applies the package first and then reads whatever data file is in place, so a
        // single call covers both steps.
        const AvU16 r = e.Load();
        if (c.newData) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(dir.Read("VIRSIG.DAT"), newData);
            EXPECT_STREQ(Scan(e.ctx, Bytes("NEWVIR")), "NewVirus");
        } else {
            EXPECT_EQ(r, 20);  // the old data file stays, and its version is too low
            EXPECT_EQ(dir.Read("VIRSIG.DAT"), old);
        }
        for (const std::string& p : c.present) EXPECT_TRUE(dir.Exists(p)) << p;
        for (const std::string& a : c.absent) EXPECT_FALSE(dir.Exists(a)) << a;
        // No temporary file is left behind.
        EXPECT_EQ(dir.Count(), 1 + c.present.size());
    }
}

TEST(UpdatePackage, DataFileNameBeginningWithB) {
    ScratchDir dir;
    const std::vector<uint8_t> newData = CompileText(kNewSource);
    sigc::PackageEntry e;
    e.name = "BIRSIG.DAT";
    e.bytes = newData;
    dir.Write("BIRSIG.DAT", sigc::MakePackageFile({}, {e}));
    Engine eng(dir.path);
    // Must come before the load, which uses this name both to find the package and to recognise
    // the entry that replaces the data file.
    ASSERT_EQ(_DllAvSetDataFileName(eng.ctx, "BIRSIG.DAT"), 0);
    EXPECT_EQ(eng.Load(), 0);
    EXPECT_EQ(dir.Read("BIRSIG.DAT"), newData);
    EXPECT_EQ(dir.Count(), 1u);
}

TEST(UpdatePackage, NoMarkLeavesTheFile) {
    ScratchDir dir;
    // Long enough for the place of the package to be reached, but all zeros there, so no mark is
    // found and the package step reports 0. The load then refuses the file, whose version is 2100.
    std::vector<uint8_t> old(9000, 0);
    WriteU16LE(old.data(), 2100);
    dir.Write("VIRSIG.DAT", old);
    Engine e(dir.path);
    EXPECT_EQ(ApplyUpdatePackage(e.ctx), 0);
    EXPECT_EQ(e.Load(), 20);
    EXPECT_EQ(dir.Read("VIRSIG.DAT"), old);
    old.resize(100);  // the package offset lies past the end
    dir.Write("VIRSIG.DAT", old);
    EXPECT_EQ(ApplyUpdatePackage(e.ctx), 20);
}

TEST(UpdatePackage, BareNames) {
    struct Case {
        const char* name;
        bool ok;
    };
    // Device names are refused in any letter case and with any extension, but only when the whole
    // part before the dot is one: COM9 fails, while COMX.DAT and CONFIG.SYS pass. A trailing dot
    // is refused as well.
    const Case cases[] = {{"VIRSIG.DAT", true}, {"A", true},         {"", false},         {"A:B", false},
                          {"DIR\\X", false},    {"DIR/X", false},    {"CON", false},      {"con.txt", false},
                          {"LPT1.DAT", false},  {"COM9", false},     {"COMX.DAT", true},  {"CONFIG.SYS", true},
                          {"X.", false},        {"..", false},       {"A*B", false},      {"AUX", false}};
    for (const Case& c : cases) {
        // Filling the field with zeros supplies the terminating NUL, as the longest name here has
        // 10 characters and the field has 14 bytes.
        AvU8 field[kPackageNameSize] = {};
        std::memcpy(field, c.name, std::strlen(c.name));
        EXPECT_EQ(IsBarePackageName(field, sizeof field), c.ok) << c.name;
    }
    AvU8 full[kPackageNameSize];
    std::memset(full, 'A', sizeof full);  // no NUL within 14 bytes
    EXPECT_FALSE(IsBarePackageName(full, sizeof full));
}

}  // namespace
}  // namespace av
