// The matcher on a fixed corpus with signatures that look like real ones:
// many signatures share their first five bytes (long runs of equal keys),
// further bytes are plain (odd and even counts), masked with every control
// code, or skip 0x90 bytes, and some are pool patterns. Every hit, its
// offset and its name must be what a plain reading of the patterns gives,
// and the whole list must stay exactly what the matcher has always found.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "bytes.h"
#include "matcher.h"
#include "sigformat.h"
#include "sigtest_util.h"

namespace av {
namespace {

using sigc::PatElem;
using test::Engine;
using test::ScratchDir;

// Common starts of code and data: calls, stack set-up, padding.
const std::vector<std::vector<uint8_t>> kStarts = {
    {0x55, 0x8B, 0xEC, 0x83, 0xEC}, {0xE8, 0x00, 0x00, 0x00, 0x00}, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
    {0x8B, 0xFF, 0x55, 0x8B, 0xEC}, {0x48, 0x89, 0x5C, 0x24, 0x08}, {0x01, 0x00, 0x00, 0x00, 0x00},
    {0x20, 0x20, 0x20, 0x20, 0x20}, {0x90, 0x90, 0x90, 0x90, 0x90}, {0xFF, 0x25, 0x00, 0x10, 0x40},
};
// Further bytes come from a small alphabet so that full hits happen.
const uint8_t kAlphabet[] = {0x00, 0x90, 0xFF, 0x41, 0xC3};

struct Corpus {
    sigc::Source src;
    std::vector<std::vector<uint8_t>> buffers;
};

// Appends a signature's bytes as written, every byte-taking wildcard filled
// in by fill().
template <typename Fill>
void AppendInstance(std::vector<uint8_t>& b, const std::vector<PatElem>& sig, Fill fill) {
    for (const PatElem& e : sig) {
        if (e.kind == PatElem::kByte) b.push_back(e.value);
        else if (e.kind == PatElem::kAny || e.kind == PatElem::kNotFF) b.push_back(fill());
    }
}

// Appends up to 23 random bytes.
void AppendRandom(std::vector<uint8_t>& b, std::mt19937& rng) {
    for (int k = int(rng() % 24); k > 0; --k) b.push_back(uint8_t(rng()));
}

// Signatures of five common bytes and minFurther to maxFurther further ones.
// With minFurther 8, only the signatures of the first three starts leave
// any of the four bytes after the key open (wildcards, 0x90 skipping), so
// that for the other starts the filters over the twelve bytes after the
// first byte alone decide which positions reach the bucket search.
Corpus MakeCorpus(int minFurther, int maxFurther, unsigned seed) {
    Corpus c;
    std::mt19937 rng(seed);
    auto pick = [&rng]() { return kAlphabet[rng() % sizeof kAlphabet]; };
    for (int i = 0; i < 600; ++i) {
        sigc::Record r;
        r.hasName = r.hasSignature = true;
        r.name = r.label = "C." + std::to_string(i);
        r.categories = 7;
        const size_t startIndex = size_t(i) % kStarts.size();
        const auto& start = kStarts[startIndex];
        const bool fixesEight = minFurther >= 8 && startIndex >= 3;
        for (uint8_t b : start) r.signature.push_back(PatElem{PatElem::kByte, b});
        const int kind = int(rng() % 10);
        if (kind == 0) r.forcePool = true;
        if (kind == 1 && !fixesEight) r.skip90 = true;
        const int further = minFurther + int(rng() % unsigned(maxFurther - minFurther + 1));
        for (int k = 0; k < further; ++k) {
            PatElem e{PatElem::kByte, pick()};
            if (kind >= 2 && kind <= 4) {
                switch (rng() % 8) {
                case 0: e.kind = PatElem::kAny; break;
                case 1: e.kind = PatElem::kNotFF; break;
                case 2: e.kind = PatElem::kEmpty; break;
                case 3:
                    if (kind == 4) e = PatElem{PatElem::kRawCode, 'X'};
                    break;
                default: break;
                }
                if (fixesEight && k < 4) e = PatElem{PatElem::kByte, e.value};
            }
            r.signature.push_back(e);
        }
        c.src.records.push_back(std::move(r));
    }
    for (int n = 0; n < 24; ++n) {
        const size_t size = 2048 + rng() % 14000;
        std::vector<uint8_t> b;
        while (b.size() < size) {
            switch (rng() % 5) {
            case 0: {  // a start followed by alphabet bytes
                const auto& s = kStarts[rng() % kStarts.size()];
                b.insert(b.end(), s.begin(), s.end());
                for (int k = int(rng() % 12); k > 0; --k) b.push_back(pick());
                break;
            }
            case 1:  // a run of 0x90 between alphabet bytes
                for (int k = int(rng() % 6); k > 0; --k) b.push_back(0x90);
                b.push_back(pick());
                break;
            case 2: {  // a signature as written, wildcards filled in
                AppendInstance(b, c.src.records[rng() % c.src.records.size()].signature, pick);
                break;
            }
            default: AppendRandom(b, rng); break;
            }
        }
        b.resize(size);
        c.buffers.push_back(std::move(b));
    }
    return c;
}

// Padding: signatures that begin with 12 to 20 equal bytes of 0x20, 0xCC or
// 0x90 (or one other byte and then such a run), as real sets begin with
// padding and runs of spaces, so that hundreds share their bucket and key
// and most share the eight bytes after the key too. Their tails are short
// and drawn from a small alphabet, some hold wildcards (inside the run too),
// some are only the run, a few are pool patterns or skip 0x90. The buffers
// are runs of those bytes of every length up to 400, instances of the
// signatures right behind runs of their own byte, and random bytes.
Corpus MakePaddingCorpus(unsigned seed) {
    static const uint8_t kFill[] = {0x20, 0xCC, 0x90};
    static const uint8_t kLead[] = {0x0A, 0x41, 0xC3};
    static const uint8_t kTail[] = {0x00, 0x41, 0xC3, 0x20, 0xCC, 0x90, 0x0A};
    Corpus c;
    std::mt19937 rng(seed);
    for (int i = 0; i < 600; ++i) {
        sigc::Record r;
        r.hasName = r.hasSignature = true;
        r.name = r.label = "P." + std::to_string(i);
        r.categories = 7;
        const uint8_t fill = kFill[i < 3 ? i : rng() % 3];
        const int shape = i < 3 ? 0 : 1 + int(rng() % 19);
        if (shape >= 12 && shape < 18) r.signature.push_back(PatElem{PatElem::kByte, kLead[rng() % 3]});
        // Shape 0, the run alone, is long: it matches in every longer run.
        // The longest signature of all, which sets how far from a position
        // the matcher looks, ends in another byte.
        const int run = i == 2 ? 99 : shape == 0 ? 90 + int(rng() % 9) : 12 + int(rng() % 9);
        for (int k = 0; k < run; ++k) r.signature.push_back(PatElem{PatElem::kByte, fill});
        if (i == 2) r.signature.push_back(PatElem{PatElem::kByte, 0x41});
        if (shape == 18) r.signature[6 + rng() % 4].kind = PatElem::kAny;  // a wildcard in the run
        if (shape != 0) {
            const int tail = 1 + int(rng() % 5);
            for (int k = 0; k < tail; ++k) {
                PatElem e{PatElem::kByte, kTail[rng() % sizeof kTail]};
                if (shape == 19 && rng() % 3 == 0) e.kind = (rng() & 1) ? PatElem::kAny : PatElem::kEmpty;
                r.signature.push_back(e);
            }
            // The last byte ends the run: only the run-alone ones hit
            // inside every long run.
            PatElem& last = r.signature.back();
            last.kind = PatElem::kByte;
            while (last.value == fill) last.value = kTail[rng() % sizeof kTail];
        }
        if (shape == 1) r.forcePool = true;
        if (shape == 2) r.skip90 = true;
        c.src.records.push_back(std::move(r));
    }
    for (int n = 0; n < 10; ++n) {
        const size_t size = 2048 + rng() % 6000;
        std::vector<uint8_t> b;
        while (b.size() < size) {
            const uint8_t fill = kFill[rng() % 3];
            switch (rng() % 4) {
            case 0:  // a run, now and then one longer than any signature
                b.insert(b.end(), 1 + rng() % (rng() % 8 ? 60 : 400), fill);
                b.push_back(kTail[rng() % sizeof kTail]);
                break;
            case 1: {  // a signature right behind a run of its own byte
                const auto& sig = c.src.records[rng() % c.src.records.size()].signature;
                b.insert(b.end(), rng() % 80, sig[sig[0].value == sig[1].value ? 0 : 1].value);
                AppendInstance(b, sig, [&rng] { return kTail[rng() % sizeof kTail]; });
                break;
            }
            case 2:  // runs of two bytes taking turns
                for (int k = int(rng() % 6); k > 0; --k) b.insert(b.end(), 1 + rng() % 40, kFill[rng() % 3]);
                break;
            default: AppendRandom(b, rng); break;
            }
        }
        b.resize(size);
        c.buffers.push_back(std::move(b));
    }
    return c;
}

// Padding followed by a wildcard: signatures of 12 to 20 equal bytes of
// 0x20, 0xCC or 0x90 (a few with one other byte before them), then one or
// two elements that take any byte ('??', now and then one that refuses 0xFF
// or an empty one beside it), then 1 to 8 code bytes, a few with a further
// wildcard among them; some are only run and wildcard, a few skip 0x90. A
// sixth count as trojans when asked, so that they become the pending
// detection and the order in which the candidates of a position are tried
// shows. The
// buffers: instances behind runs of their own byte with the wildcards
// filled by any byte (the run's own too), runs of every length, random
// bytes.
Corpus MakeWildPaddingCorpus(unsigned seed, bool trojans) {
    static const uint8_t kFill[] = {0x20, 0xCC, 0x90};
    static const uint8_t kCode[] = {0x55, 0x8B, 0xEC, 0xE8, 0x00, 0xC3, 0x20, 0xCC, 0x90, 0xFF};
    Corpus c;
    std::mt19937 rng(seed);
    auto code = [&rng]() { return kCode[rng() % sizeof kCode]; };
    for (int i = 0; i < 600; ++i) {
        sigc::Record r;
        r.hasName = r.hasSignature = true;
        r.name = r.label = "W." + std::to_string(i);
        r.categories = trojans && rng() % 6 == 0 ? AvU16(sigfmt::kCatFiles | sigfmt::kCatTrojan) : AvU16(7);
        const uint8_t fill = kFill[rng() % 3];
        if (rng() % 10 == 0) r.signature.push_back(PatElem{PatElem::kByte, kCode[rng() % 3]});
        const int run = 12 + int(rng() % 9);
        for (int k = 0; k < run; ++k) r.signature.push_back(PatElem{PatElem::kByte, fill});
        const int shape = int(rng() % 12);
        r.signature.push_back(PatElem{shape == 1 ? PatElem::kNotFF : PatElem::kAny, 0});
        if (shape == 2) r.signature.push_back(PatElem{PatElem::kAny, 0});
        if (shape == 3) r.signature.push_back(PatElem{PatElem::kEmpty, 0});
        if (shape != 4) {
            const int tail = 1 + int(rng() % 8);
            for (int k = 0; k < tail; ++k) {
                PatElem e{PatElem::kByte, code()};
                if (shape == 5 && k > 0 && rng() % 3 == 0) e.kind = PatElem::kAny;
                r.signature.push_back(e);
            }
            r.signature.back().kind = PatElem::kByte;
        }
        if (shape == 6 && rng() % 2) r.skip90 = true;
        c.src.records.push_back(std::move(r));
    }
    for (int n = 0; n < 8; ++n) {
        const size_t size = 2048 + rng() % 6000;
        std::vector<uint8_t> b;
        while (b.size() < size) {
            const uint8_t fill = kFill[rng() % 3];
            switch (rng() % 4) {
            case 0:  // a run
                b.insert(b.end(), 1 + rng() % (rng() % 8 ? 40 : 300), fill);
                b.push_back(code());
                break;
            case 1:
            case 2: {  // a signature right behind a run of its own byte
                const auto& sig = c.src.records[rng() % c.src.records.size()].signature;
                b.insert(b.end(), rng() % 30, sig[sig[0].value == sig[1].value ? 0 : 1].value);
                AppendInstance(b, sig, [&] { return rng() % 2 ? fill : code(); });
                break;
            }
            default: AppendRandom(b, rng); break;
            }
        }
        b.resize(size);
        c.buffers.push_back(std::move(b));
    }
    return c;
}

// Whether the signature's pattern matches at position i of buf (len bytes
// followed by 256 zero bytes), read plainly from the pattern elements.
bool PatternMatches(const sigc::Record& r, const std::vector<uint8_t>& buf, size_t len, size_t i) {
    const auto& e = r.signature;
    const size_t limit = len + 256;
    if (buf[i] != e[0].value) return false;
    size_t d = i + 1, k = 1;
    if (r.skip90) {
        // The bucket takes the low half of the next byte as it stands.
        if ((buf[i + 1] & 0x0F) != (e[1].value & 0x0F)) return false;
    }
    for (; k < e.size(); ++k) {
        if (r.skip90)
            while (d < limit && buf[d] == 0x90) ++d;
        switch (e[k].kind) {
        case PatElem::kByte:
            if (d >= limit || buf[d] != e[k].value) return false;
            ++d;
            break;
        case PatElem::kAny:
            if (d >= limit) return false;
            ++d;
            break;
        case PatElem::kNotFF:
            if (d >= limit || buf[d] == 0xFF) return false;
            ++d;
            break;
        case PatElem::kEmpty: break;
        default: return false;
        }
    }
    return true;
}

struct Hit {
    size_t offset;
    std::string name;
};

// Every hit of the matcher over one buffer, going on after each.
std::vector<Hit> MatcherHits(AvBuffer* ctx, const std::vector<uint8_t>& data) {
    std::vector<Hit> hits;
    std::memset(ctx->work, 0, kWorkBufferSize);
    std::memcpy(ctx->workData, data.data(), data.size());
    ctx->sig.object.objectClass = kClassComLike;
    ctx->sig.object.categoryMask = 7;
    ctx->sig.object.scanPointer = ctx->workData;
    AvU16 length = AvU16(data.size());
    while (length) {
        const char* name = MatchSignatures(ctx, length, 0);
        if (!name) break;
        hits.push_back({size_t(ctx->sig.object.scanPointer - ctx->workData), name});
        length = AvU16(ctx->sig.unmatched - 1);
        ctx->sig.object.scanPointer = ctx->sig.positionPointer;
    }
    return hits;
}

struct CorpusRun {
    int longestRun = 0;
    size_t total = 0;
    uint64_t digest = 0xCBF29CE484222325ull;
};

// Compiles and loads the corpus's signatures, runs the matcher over every
// buffer and checks each hit against a plain reading of the patterns.
CorpusRun CheckCorpus(const Corpus& c) {
    CorpusRun run;
    // The set has the long runs of equal keys that real signatures have.
    std::map<std::vector<uint8_t>, int> runs;
    for (const auto& r : c.src.records) {
        std::vector<uint8_t> first;
        for (int k = 0; k < 5; ++k) first.push_back(r.signature[size_t(k)].value);
        run.longestRun = std::max(run.longestRun, ++runs[first]);
    }

    std::vector<uint8_t> dat;
    std::string error;
    EXPECT_TRUE(sigc::Compile(c.src, &dat, &error)) << error;
    if (dat.empty()) return run;
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", dat);
    Engine e(dir.path);
    EXPECT_EQ(e.Load(), 0);

    std::vector<std::vector<const sigc::Record*>> byFirstByte(256);
    for (const auto& r : c.src.records) byFirstByte[r.signature[0].value].push_back(&r);
    for (size_t n = 0; n < c.buffers.size(); ++n) {
        const auto& data = c.buffers[n];
        std::vector<uint8_t> padded(data);
        padded.resize(data.size() + 512, 0);
        const std::vector<Hit> hits = MatcherHits(e.ctx, data);
        // Where the patterns say a hit is, in order; the matcher goes on at
        // the position after each hit.
        size_t h = 0;
        AvU32 matchingPairs = 0;
        int64_t lastMatching = -1;
        for (size_t i = 0; i < data.size(); ++i) {
            std::set<std::string> matching;
            for (const sigc::Record* r : byFirstByte[data[i]]) {
                if (!PatternMatches(*r, padded, data.size(), i)) continue;
                matching.insert(r->name);
                ++matchingPairs;
                lastMatching = int64_t(i);
            }
            if (matching.empty()) {
                EXPECT_TRUE(h >= hits.size() || hits[h].offset != i) << "buffer " << n << " offset " << i;
                continue;
            }
            if (h >= hits.size()) {
                ADD_FAILURE() << "buffer " << n << ": no hit at " << i;
                return run;
            }
            EXPECT_EQ(hits[h].offset, i) << "buffer " << n;
            EXPECT_TRUE(matching.count(hits[h].name)) << "buffer " << n << " offset " << i << ": " << hits[h].name;
            ++h;
        }
        EXPECT_EQ(h, hits.size()) << "buffer " << n;
        // Every candidate whose bytes match is reached, at every position:
        // in a boot sector no file signature counts, so each becomes the
        // pending detection in turn and matching goes on to the end.
        SignatureState& st = e.ctx->sig;
        std::memset(e.ctx->work, 0, kWorkBufferSize);
        std::memcpy(e.ctx->workData, data.data(), data.size());
        st.object.objectClass = kClassBootFirst;
        st.object.scanPointer = e.ctx->workData;
        st.object.bufferOffset = 0;
        st.pending.present = false;
        const AvU32 before = st.candidatesPassed;
        EXPECT_EQ(MatchSignatures(e.ctx, AvU16(data.size()), 0), nullptr);
        EXPECT_EQ(st.candidatesPassed - before, matchingPairs) << "buffer " << n;
        EXPECT_EQ(st.pending.present, lastMatching >= 0) << "buffer " << n;
        if (st.pending.present) {
            EXPECT_EQ(st.pending.hitOffset, lastMatching) << "buffer " << n;
        }
        for (const Hit& hit : hits) {
            const std::string line = std::to_string(n) + ":" + std::to_string(hit.offset) + ":" + hit.name + ";";
            for (char ch : line) run.digest = (run.digest ^ uint8_t(ch)) * 0x100000001B3ull;
        }
        run.total += hits.size();
    }
    return run;
}

// The exact list (buffer, offset and name of every hit) the matcher has
// always given for each corpus, including which of several matching
// signatures names a hit: short signatures, whose further bytes fix at most
// the four bytes after the key, and long ones, which fix the twelve bytes
// after the first and more (or stop fixing them at a wildcard).
TEST(MatcherCorpus, HitsNamesAndOffsetsAreThoseOfThePatterns) {
    const CorpusRun shortSigs = CheckCorpus(MakeCorpus(0, 8, 16));
    EXPECT_GE(shortSigs.longestRun, 50);
    EXPECT_GT(shortSigs.total, 500u);
    EXPECT_EQ(shortSigs.digest, 0x74e8b261c8825ba5ull)
        << std::hex << "digest 0x" << shortSigs.digest << ", " << std::dec << shortSigs.total << " hits";

    const CorpusRun longSigs = CheckCorpus(MakeCorpus(8, 20, 17));
    EXPECT_GE(longSigs.longestRun, 50);
    EXPECT_GT(longSigs.total, 300u);
    EXPECT_EQ(longSigs.digest, 0x7dd8f6222b875efbull)
        << std::hex << "digest 0x" << longSigs.digest << ", " << std::dec << longSigs.total << " hits";
}

// Hundreds of signatures sharing their bucket, their key and the bytes after
// it, over buffers made of long runs of those bytes: the same hits, names
// and offsets as the patterns say, and the same list as the matcher gave
// when it compared every such candidate one by one.
TEST(MatcherCorpus, SignaturesThatBeginWithPaddingMatchAsThePatternsSay) {
    const CorpusRun padding = CheckCorpus(MakePaddingCorpus(26));
    EXPECT_GE(padding.longestRun, 120);
    EXPECT_GT(padding.total, 500u);
    EXPECT_EQ(padding.digest, 0x5273f831cf252e8aull)
        << std::hex << "digest 0x" << padding.digest << ", " << std::dec << padding.total << " hits";
}

// What the matcher did over one buffer: after each call the hit's offset
// and name, the pending detection and the candidates passed; then the same
// over the whole buffer as a boot sector, where every matching candidate
// becomes the pending detection in turn.
std::vector<std::string> MatchTrace(AvBuffer* ctx, const std::vector<uint8_t>& data) {
    std::vector<std::string> trace;
    SignatureState& st = ctx->sig;
    auto note = [&](const char* name) {
        const PendingDetection& p = st.pending;
        trace.push_back(std::string(name ? name : "-") + "@" + std::to_string(st.object.scanPointer - ctx->workData) +
                        " pending " + (p.present ? std::to_string(p.record) + "@" + std::to_string(p.hitOffset) : "-") +
                        " passed " + std::to_string(st.candidatesPassed));
    };
    for (AvU16 cls : {AvU16(kClassComLike), AvU16(kClassBootFirst)}) {
        std::memset(ctx->work, 0, kWorkBufferSize);
        std::memcpy(ctx->workData, data.data(), data.size());
        st.object.objectClass = cls;
        st.object.categoryMask = 7;
        st.object.scanPointer = ctx->workData;
        st.object.bufferOffset = 0;
        st.pending.present = false;
        st.candidatesPassed = 0;
        AvU16 length = AvU16(data.size());
        while (length) {
            const char* name = MatchSignatures(ctx, length, 0);
            note(name);
            if (!name) break;
            length = AvU16(st.unmatched - 1);
            st.object.scanPointer = st.positionPointer;
        }
    }
    return trace;
}

// The second level of long runs of equal keys against comparing every
// candidate of such a run one by one, over random bytes, runs of padding
// bytes and the corpus's own buffers: the same hits, names, pending
// detections and candidates passed after every call.
void CompareWithOneByOne(const Corpus& c, unsigned seed, int* tailed) {
    std::vector<uint8_t> dat;
    std::string error;
    ASSERT_TRUE(sigc::Compile(c.src, &dat, &error)) << error;
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", dat);
    Engine indexed(dir.path), oneByOne(dir.path);
    ASSERT_EQ(indexed.Load(), 0);
    ASSERT_EQ(oneByOne.Load(), 0);
    SignatureTables& t = oneByOne.ctx->sig.t;
    ASSERT_GT(t.searchCount, 0u);
    for (AvU32 j = 0; j < t.count; ++j) t.views[j].search = 0;
    for (AvU32 k = 0; k < indexed.ctx->sig.t.searchCount; ++k) *tailed += indexed.ctx->sig.t.searches[k].tailed;

    std::vector<std::vector<uint8_t>> buffers = c.buffers;
    std::mt19937 rng(seed);
    static const uint8_t kFill[] = {0x20, 0xCC, 0x90};
    for (int n = 0; n < 2; ++n) {
        std::vector<uint8_t> random(8192), runs;
        for (auto& b : random) b = uint8_t(rng());
        while (runs.size() < 8192) runs.insert(runs.end(), 1 + rng() % (n == 0 ? 40 : 512), kFill[rng() % 3]);
        runs.resize(8192);
        buffers.push_back(std::move(random));
        buffers.push_back(std::move(runs));
    }
    for (size_t n = 0; n < buffers.size(); ++n) {
        const std::vector<std::string> a = MatchTrace(indexed.ctx, buffers[n]);
        const std::vector<std::string> b = MatchTrace(oneByOne.ctx, buffers[n]);
        ASSERT_EQ(a.size(), b.size()) << "buffer " << n;
        for (size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << "buffer " << n << ", call " << k;
    }
}

TEST(MatcherCorpus, LongRunsOfEqualKeysMatchAsWhenComparedOneByOne) {
    int tailed = 0;
    CompareWithOneByOne(MakeWildPaddingCorpus(35, true), 1, &tailed);
    // Most of these signatures are indexed by the bytes after their wildcard.
    EXPECT_GT(tailed, 300);
    CompareWithOneByOne(MakePaddingCorpus(26), 2, &tailed);
    CompareWithOneByOne(MakeCorpus(0, 8, 16), 3, &tailed);
    CompareWithOneByOne(MakeCorpus(8, 20, 17), 4, &tailed);
}

// Padding, a wildcard, code bytes: every hit where the patterns say.
TEST(MatcherCorpus, PaddingThenAWildcardMatchesAsThePatternsSay) {
    const CorpusRun run = CheckCorpus(MakeWildPaddingCorpus(35, false));
    EXPECT_GE(run.longestRun, 150);
    EXPECT_GT(run.total, 200u);
}

// Common starts of code: prologues, stubs and padding of 5 to 14 bytes.
const std::vector<std::vector<uint8_t>> kPrologues = {
    {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10},
    {0xE8, 0x00, 0x00, 0x00, 0x00, 0x5D},
    {0x48, 0x83, 0xEC, 0x28, 0x48, 0x8B},
    {0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00},
    {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x51},
    {0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0x48, 0x83, 0xEC, 0x20},
    {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
    {0x53, 0x56, 0x57, 0x8B, 0x7C, 0x24},
};

// Code-like bytes: the prologues and a few common instructions, one after
// the other, so that stretches of it share their first bytes with the
// signatures cut from it.
std::vector<uint8_t> MakeCode(std::mt19937& rng, size_t size) {
    static const std::vector<std::vector<uint8_t>> kInstructions = {
        {0xC3}, {0x8B, 0x45, 0x08}, {0x89, 0x45, 0xFC}, {0x83, 0xC4, 0x04}, {0x50}, {0x5D},
        {0x33, 0xC0}, {0x74, 0x05}, {0x0F, 0x84, 0x10, 0x00, 0x00, 0x00}, {0x48, 0x8D, 0x0D}};
    std::vector<uint8_t> b;
    while (b.size() < size) {
        const auto& part = rng() % 4 ? kInstructions[rng() % kInstructions.size()] : kPrologues[rng() % kPrologues.size()];
        b.insert(b.end(), part.begin(), part.end());
        if (rng() % 3 == 0) b.push_back(uint8_t(rng()));
    }
    b.resize(size);
    return b;
}

// The two shapes of set the benchmark adds, with the shapes the pool takes:
// a common start of 5 to 14 bytes then random bytes to 16 to 24 (`prefixes`),
// or 8 bytes cut from code then random bytes (code). A tenth are pool
// patterns, some with a wildcard among their first bytes or none at all (an
// empty pattern matches on the bucket alone), or skip 0x90. The buffers are
// code of the same kind, the signatures as written and random bytes, so that
// nearly every position passes the filter words of its bucket.
Corpus MakeCodeCorpus(bool prefixes, unsigned seed) {
    Corpus c;
    std::mt19937 rng(seed);
    const std::vector<uint8_t> code = MakeCode(rng, 1 << 16);
    for (int i = 0; i < 800; ++i) {
        sigc::Record r;
        r.hasName = r.hasSignature = true;
        r.name = r.label = (prefixes ? "F." : "E.") + std::to_string(i);
        r.categories = 7;
        std::vector<uint8_t> start;
        // (Buckets 0 and 4095 hold no signature.)
        for (AvU32 bucket = 0; bucket == 0 || bucket == 0xFFF; bucket = start[0] | (start[1] & 0x0F) << 8) {
            if (prefixes) {
                const auto& pro = kPrologues[rng() % kPrologues.size()];
                start.assign(pro.begin(), pro.begin() + long(std::min<size_t>(pro.size(), 5 + rng() % 10)));
            } else {
                const size_t at = rng() % (code.size() - 8);
                start.assign(code.begin() + long(at), code.begin() + long(at) + 8);
            }
        }
        // Now and then a short tail from a small alphabet, so that full
        // hits happen in the buffers below.
        const bool hits = rng() % 4 == 0;
        const size_t total = hits ? start.size() + 1 + rng() % 3 : 16 + rng() % 9;
        for (uint8_t b : start) r.signature.push_back(PatElem{PatElem::kByte, b});
        while (r.signature.size() < total)
            r.signature.push_back(PatElem{PatElem::kByte, hits ? kAlphabet[rng() % sizeof kAlphabet] : uint8_t(rng())});
        switch (rng() % 20) {
        case 0: r.forcePool = true; break;
        case 1: r.signature[2 + rng() % 2].kind = PatElem::kAny; break;  // a pool pattern with its start open
        case 2: r.skip90 = true; break;
        case 3:
            if (i % 7 == 0) r.emptyPool = r.forcePool = true;
            break;
        default: break;
        }
        c.src.records.push_back(std::move(r));
    }
    for (int n = 0; n < 12; ++n) {
        const size_t size = 4096 + rng() % 8000;
        std::vector<uint8_t> b;
        while (b.size() < size) {
            switch (rng() % 4) {
            case 0: {  // a stretch of the code
                const size_t at = rng() % (code.size() - 200), len = 8 + rng() % 190;
                b.insert(b.end(), code.begin() + long(at), code.begin() + long(at + len));
                break;
            }
            case 1:
            case 2: {
                AppendInstance(b, c.src.records[rng() % c.src.records.size()].signature,
                               [&rng] { return kAlphabet[rng() % sizeof kAlphabet]; });
                if (rng() % 3 == 0) b.insert(b.end(), rng() % 5, 0x90);
                break;
            }
            default: AppendRandom(b, rng); break;
            }
        }
        b.resize(size);
        c.buffers.push_back(std::move(b));
    }
    return c;
}

// A walk over the first two bytes of the signatures: every byte and the
// next are the first two of some signature wherever the walk can go on, so
// that nearly every position passes the filter words of its bucket.
std::vector<uint8_t> MakeStartWalk(const Corpus& c, std::mt19937& rng, size_t size) {
    std::vector<std::vector<uint8_t>> next(256);
    std::vector<uint8_t> firsts;
    for (const auto& r : c.src.records) {
        if (r.signature[0].kind != PatElem::kByte || r.signature[1].kind != PatElem::kByte) continue;
        next[r.signature[0].value].push_back(r.signature[1].value);
        firsts.push_back(r.signature[0].value);
    }
    std::vector<uint8_t> b{firsts[rng() % firsts.size()]};
    while (b.size() < size) {
        const auto& n = next[b.back()];
        b.push_back(n.empty() ? firsts[rng() % firsts.size()] : n[rng() % n.size()]);
    }
    return b;
}

// Every call's trace over the corpus's buffers, random bytes, runs of
// padding bytes and a walk over the signatures' first bytes: how many differ
// between `a` and `b`.
int DifferingCalls(const Corpus& c, unsigned seed, AvBuffer* a, AvBuffer* b) {
    std::vector<std::vector<uint8_t>> buffers = c.buffers;
    std::mt19937 rng(seed);
    buffers.push_back(MakeStartWalk(c, rng, 8192));
    static const uint8_t kFill[] = {0x20, 0xCC, 0x90, 0x00};
    std::vector<uint8_t> random(8192), runs;
    for (auto& x : random) x = uint8_t(rng());
    while (runs.size() < 8192) runs.insert(runs.end(), 1 + rng() % 300, kFill[rng() % 4]);
    runs.resize(8192);
    buffers.push_back(std::move(random));
    buffers.push_back(std::move(runs));
    int differ = 0;
    for (size_t n = 0; n < buffers.size(); ++n) {
        const std::vector<std::string> x = MatchTrace(a, buffers[n]);
        const std::vector<std::string> y = MatchTrace(b, buffers[n]);
        if (x.size() != y.size()) {
            ++differ;
            continue;
        }
        for (size_t k = 0; k < x.size(); ++k) differ += x[k] != y[k];
    }
    return differ;
}

// What share of the positions of the buffers pass the filter words of their
// bucket, and what share the lead filter passes.
void FilterShares(const std::vector<std::vector<uint8_t>>& buffers, const SignatureTables& t, double* words,
                  double* lead) {
    size_t positions = 0, byWords = 0, byLead = 0;
    for (const auto& buf : buffers) {
        std::vector<uint8_t> b(buf);
        b.resize(buf.size() + 4, 0);
        for (size_t i = 0; i < buf.size(); ++i, ++positions) {
            const AvU32 four = ReadU32LE(&b[i]);
            if (!((t.filter[four & 0xFFF] >> ((four >> 12) & 15)) & 1)) continue;
            ++byWords;
            if (t.lead[kLeadBypass + (four & 0xFFFF)] || t.lead[LeadHash(four)]) ++byLead;
        }
    }
    *words = double(byWords) / double(positions);
    *lead = double(byLead) / double(positions);
}

// The lead filter against matching without it (the filter words alone, as
// the matcher always did) over every corpus and the two shapes of set above:
// the same hits, names, pending detections and candidates passed after every
// call. With one entry of its table off (1 made 0), a hit is lost: the
// comparison sees it.
TEST(MatcherCorpus, TheLeadFilterPassesEveryPositionThatMatches) {
    struct Case {
        const char* what;
        Corpus corpus;
    };
    Case cases[] = {
        {"common starts", MakeCodeCorpus(true, 51)},
        {"code", MakeCodeCorpus(false, 52)},
        {"padding and a wildcard", MakeWildPaddingCorpus(35, true)},
        {"padding", MakePaddingCorpus(26)},
        {"short", MakeCorpus(0, 8, 16)},
        {"long", MakeCorpus(8, 20, 17)},
    };
    unsigned seed = 60;
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> dat;
        std::string error;
        ASSERT_TRUE(sigc::Compile(k.corpus.src, &dat, &error)) << error;
        ScratchDir dir;
        dir.Write("VIRSIG.DAT", dat);
        Engine withLead(dir.path), without(dir.path);
        ASSERT_EQ(withLead.Load(), 0);
        ASSERT_EQ(without.Load(), 0);
        SignatureTables& t = withLead.ctx->sig.t;
        ASSERT_NE(t.lead, nullptr);
        AvU8* const lead = without.ctx->sig.t.lead;
        without.ctx->sig.t.lead = nullptr;
        EXPECT_EQ(DifferingCalls(k.corpus, ++seed, withLead.ctx, without.ctx), 0);
        without.ctx->sig.t.lead = lead;

        // The walk over the signatures' first bytes: nearly every position
        // passes the filter words; the lead filter never passes more.
        std::mt19937 rng(seed);
        double words = 0, passed = 0, corpusWords = 0, corpusPassed = 0;
        FilterShares({MakeStartWalk(k.corpus, rng, 8192)}, t, &words, &passed);
        EXPECT_GT(words, 0.9);
        EXPECT_LE(passed, words);
        FilterShares(k.corpus.buffers, t, &corpusWords, &corpusPassed);
        EXPECT_LE(corpusPassed, corpusWords);
        std::printf("%s: filter words pass %.3f of the walk, %.3f of the buffers; the lead filter %.3f and %.3f\n",
                    k.what, words, corpusWords, passed, corpusPassed);

        // One entry off: the hashed byte, or the bypass byte, of a position
        // where the patterns say a signature matches.
        // (A position both let through is passed over for another.)
        AvU8* off = nullptr;
        for (size_t n = 0; n < k.corpus.buffers.size() && !off; ++n) {
            const auto& buf = k.corpus.buffers[n];
            for (const Hit& hit : MatcherHits(withLead.ctx, buf)) {
                const AvU32 four = ReadU32LE(buf.data() + hit.offset);
                AvU8* const byBypass = &t.lead[kLeadBypass + (four & 0xFFFF)];
                AvU8* const byHash = &t.lead[LeadHash(four)];
                ASSERT_TRUE(*byBypass || *byHash);
                if (*byBypass && *byHash) continue;
                off = *byHash ? byHash : byBypass;
                break;
            }
        }
        ASSERT_NE(off, nullptr);
        *off = 0;
        without.ctx->sig.t.lead = nullptr;
        EXPECT_GT(DifferingCalls(k.corpus, seed, withLead.ctx, without.ctx), 0);
        without.ctx->sig.t.lead = lead;
    }
}

// The matcher's copies of the further bytes live in the handle's own memory
// and are counted there: two sets that differ only in their further bytes
// differ in the memory figure by exactly those bytes.
TEST(MatcherCorpus, FurtherBytesAreCountedInTheMemoryFigure) {
    auto load = [](int further) {
        sigc::Source src;
        for (int i = 0; i < 300; ++i) {
            sigc::Record r;
            r.hasName = r.hasSignature = true;
            r.name = r.label = "M." + std::to_string(i);
            r.categories = 7;
            for (int k = 0; k < 5 + further; ++k) r.signature.push_back(PatElem{PatElem::kByte, uint8_t(0x41 + i + k)});
            src.records.push_back(std::move(r));
        }
        std::vector<uint8_t> dat;
        std::string error;
        EXPECT_TRUE(sigc::Compile(src, &dat, &error)) << error;
        ScratchDir dir;
        dir.Write("VIRSIG.DAT", dat);
        Engine e(dir.path);
        const AvU32 before = e.ctx->memOwn;
        EXPECT_EQ(e.Load(), 0);
        const AvU32 loaded = e.ctx->memOwn - before;
        EXPECT_EQ(_DllAvUnloadData(e.ctx), 0);
        EXPECT_EQ(e.ctx->memOwn, before);
        return loaded;
    };
    EXPECT_EQ(load(20) - load(0), 300u * 20u);
}

}  // namespace
}  // namespace av
