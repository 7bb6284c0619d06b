// The matcher benchmark.
//
//   sigbench make N SEED DIR [SOURCES]
//                               N signatures: DIR/VIRSIG.DAT, DIR/sigs.ndb
//                               (ClamAV) and DIR/sigs.yar (YARA). Without
//                               SOURCES: random signatures of 8 to 24 bytes.
//                               With SOURCES (a file naming one file per
//                               line): realistic signatures whose first 8
//                               bytes are cut at random offsets from those
//                               files and whose 8 to 16 further bytes are
//                               random (see bench/README.md for the recipe).
//                               Prints the largest run of equal keys.
//   sigbench padding N SEED DIR the padding recipe: N signatures that begin
//                               with 12 to 20 equal bytes of 0x20, 0xCC or
//                               0x90 and end with 4 to 12 random bytes; the
//                               first 500 of each byte begin with the run,
//                               the rest with one random byte before it
//                               (signatures whose first two bytes are equal
//                               share one bucket, which holds at most 500)
//   sigbench padwild N SEED DIR the same with one wildcard ('??') between
//                               the run and the random bytes
//   sigbench prefixes N SEED DIR
//                               common prefixes: 5 to 14 bytes of common x86
//                               prologues, stubs and padding (pieces drawn
//                               one after the other), then random bytes to
//                               16 to 24 in all
//   sigbench pecode N SEED DIR SOURCES
//                               PE code: 8 bytes cut past offset 0x400 from
//                               the files named in SOURCES (Wine's PE DLLs),
//                               then 8 to 16 random bytes
//   sigbench runs DIR COUNT SIZE SEED
//                               COUNT files of SIZE bytes made of runs of
//                               0x20, 0xCC and 0x90, 1 to 512 bytes each
//   sigbench scan DIR LIST      MatchSignatures over every file named in LIST,
//                               in 8 KB windows with the 256-byte overlap, the
//                               way the whole-file scan feeds it
//   sigbench scanplain DIR LIST the same without the lead filter
//   sigbench read LIST          the same reads without matching
//
// scan and read print "bytes seconds MB/s hits" on one line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "context_ops.h"
#include "matcher.h"
#include "port.h"
#include "scaneng.h"
#include "sigcompile.h"
#include "sigformat.h"

namespace {

constexpr uint32_t kWindow = 8192;
constexpr uint32_t kOverlap = 256;

bool WriteFile(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

std::vector<std::string> ReadList(const char* name);
int WriteSet(const sigc::Source& src, const std::string& dir);

// A source file cut into signatures: its bytes, read once.
struct Source {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Source> ReadSources(const char* list) {
    std::vector<Source> out;
    for (const std::string& f : ReadList(list)) {
        std::ifstream in(f, std::ios::binary);
        Source s{f, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
        if (s.bytes.size() >= 64) out.push_back(std::move(s));
    }
    return out;
}

// The largest number of signatures that share their bucket and key, that is
// their first five bytes.
size_t LargestKeyRun(const sigc::Source& src) {
    std::map<uint64_t, size_t> runs;
    size_t largest = 0;
    for (const sigc::Record& r : src.records) {
        uint64_t first = 0;
        for (int i = 0; i < 5; ++i) first = first << 8 | r.signature[size_t(i)].value;
        largest = std::max(largest, ++runs[first]);
    }
    return largest;
}

// Takes a signature into the set, named `prefix` and its ordinal, unless
// its bucket is 0 or 4095 or already holds `cap` signatures.
void AddRecord(sigc::Source& src, sigc::Record r, std::vector<int>& perBucket, int cap, const char* prefix) {
    const uint16_t b = av::sigfmt::BucketOf(r.signature[0].value, r.signature[1].value);
    if (b == 0 || b == 4095 || perBucket[b] >= cap) return;
    ++perBucket[b];
    r.hasSignature = true;
    r.hasName = true;
    r.name = r.label = prefix + std::to_string(src.records.size());
    r.categories = 7;
    src.records.push_back(std::move(r));
}

int Make(int n, unsigned seed, const std::string& dir, const char* sourceList) {
    std::mt19937 rng(seed);
    sigc::Source src;
    std::vector<Source> sources;
    if (sourceList) {
        sources = ReadSources(sourceList);
        if (sources.empty()) {
            std::fprintf(stderr, "sigbench: no source file of 64 bytes or more in %s\n", sourceList);
            return 1;
        }
    }
    // Random sets keep at most 100 signatures per bucket; realistic sets at
    // most 500, the most a category-filtered load takes per bucket.
    const int bucketCap = sourceList ? 500 : 100;
    std::vector<int> perBucket(4096, 0);
    while (int(src.records.size()) < n) {
        sigc::Record r;
        if (sourceList) {
            const Source& from = sources[rng() % sources.size()];
            const size_t at = size_t(rng() % (from.bytes.size() - 8 + 1));
            for (size_t i = 0; i < 8; ++i)
                r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, from.bytes[at + i]});
            const int further = 8 + int(rng() % 9);
            for (int i = 0; i < further; ++i)
                r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, uint8_t(rng())});
        } else {
            const int len = 8 + int(rng() % 17);
            for (int i = 0; i < len; ++i) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, uint8_t(rng())});
        }
        AddRecord(src, std::move(r), perBucket, bucketCap, "Bench.");
    }
    return WriteSet(src, dir);
}

int WriteSet(const sigc::Source& src, const std::string& dir) {
    std::vector<uint8_t> file;
    std::string error;
    if (!sigc::Compile(src, &file, &error)) {
        std::fprintf(stderr, "sigbench: %s\n", error.c_str());
        return 1;
    }
    int skipped = 0;
    if (!WriteFile(dir + "/VIRSIG.DAT", std::string(file.begin(), file.end())) ||
        !WriteFile(dir + "/sigs.ndb", sigc::ExportNdb(src, &skipped)) ||
        !WriteFile(dir + "/sigs.yar", sigc::ExportYara(src, &skipped)))
        return 1;
    std::printf("%zu\n", LargestKeyRun(src));
    return 0;
}

const uint8_t kPadding[] = {0x20, 0xCC, 0x90};

int MakePadding(int n, unsigned seed, const std::string& dir, bool wildcard) {
    std::mt19937 rng(seed);
    sigc::Source src;
    std::vector<int> perBucket(4096, 0);
    int leading[3] = {0, 0, 0};
    while (int(src.records.size()) < n) {
        sigc::Record r;
        const int which = int(rng() % 3);
        const uint8_t fill = kPadding[which];
        if (leading[which] < 500) ++leading[which];
        else r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, uint8_t(rng())});
        const int run = 12 + int(rng() % 9);
        for (int i = 0; i < run; ++i) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, fill});
        if (wildcard) r.signature.push_back(sigc::PatElem{sigc::PatElem::kAny, 0});
        const int tail = 4 + int(rng() % 9);
        for (int i = 0; i < tail; ++i) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, uint8_t(rng())});
        AddRecord(src, std::move(r), perBucket, 500, "Pad.");
    }
    return WriteSet(src, dir);
}

// Pieces of common code and padding the prefixes are made of.
const std::vector<std::vector<uint8_t>> kPieces = {
    {0x55, 0x8B, 0xEC},
    {0xE8, 0x00, 0x00, 0x00, 0x00, 0x5D},
    {0x48, 0x83, 0xEC, 0x28},
    {0x4D, 0x5A, 0x90, 0x00},
    {0x8B, 0xFF},
    {0x83, 0xEC, 0x10},
    {0x48, 0x89, 0x5C, 0x24, 0x08},
    {0x57, 0x56, 0x53},
    {0xFF, 0x25},
    {0xC3},
    {0x00, 0x00, 0x00, 0x00},
    {0x20, 0x20, 0x20, 0x20},
    {0x90, 0x90, 0x90, 0x90},
    {0xCC, 0xCC, 0xCC, 0xCC},
    {0x53},
    {0x56},
    {0x6A, 0x00},
    {0x8B, 0x45, 0x08},
    {0x33, 0xC0},
    {0x48, 0x8B, 0xC4},
    {0x40, 0x53},
    {0x89, 0x4C, 0x24, 0x08},
    {0x41, 0x57},
    {0x0F, 0x1F, 0x44, 0x00, 0x00},
    {0x66, 0x90},
    {0xB8, 0x01, 0x00, 0x00, 0x00},
};

int MakePrefixes(int n, unsigned seed, const std::string& dir) {
    std::mt19937 rng(seed);
    sigc::Source src;
    std::vector<int> perBucket(4096, 0);
    for (int tries = 0; int(src.records.size()) < n && tries < 100 * n; ++tries) {
        sigc::Record r;
        const size_t prefix = 5 + rng() % 10, total = 16 + rng() % 9;
        while (r.signature.size() < prefix) {
            const auto& piece = kPieces[rng() % kPieces.size()];
            for (uint8_t b : piece)
                if (r.signature.size() < prefix) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, b});
        }
        while (r.signature.size() < total) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, uint8_t(rng())});
        AddRecord(src, std::move(r), perBucket, 500, "Pre.");
    }
    return WriteSet(src, dir);
}

int MakePeCode(int n, unsigned seed, const std::string& dir, const char* sourceList) {
    std::mt19937 rng(seed);
    std::vector<Source> sources;
    for (Source& s : ReadSources(sourceList))
        if (s.bytes.size() >= 0x400 + 64) sources.push_back(std::move(s));
    if (sources.empty()) {
        std::fprintf(stderr, "sigbench: no file of more than 0x440 bytes in %s\n", sourceList);
        return 1;
    }
    sigc::Source src;
    std::vector<int> perBucket(4096, 0);
    for (int tries = 0; int(src.records.size()) < n && tries < 100 * n; ++tries) {
        sigc::Record r;
        const Source& from = sources[rng() % sources.size()];
        const size_t at = 0x400 + size_t(rng() % (from.bytes.size() - 0x400 - 8 + 1));
        for (size_t i = 0; i < 8; ++i) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, from.bytes[at + i]});
        const int further = 8 + int(rng() % 9);
        for (int i = 0; i < further; ++i) r.signature.push_back(sigc::PatElem{sigc::PatElem::kByte, uint8_t(rng())});
        AddRecord(src, std::move(r), perBucket, 500, "Pe.");
    }
    return WriteSet(src, dir);
}

int MakeRuns(const std::string& dir, int count, size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    int last = -1;
    for (int f = 0; f < count; ++f) {
        std::string bytes;
        while (bytes.size() < size) {
            int which;
            do which = int(rng() % 3);
            while (which == last);
            last = which;
            bytes.append(1 + rng() % 512, char(kPadding[which]));
        }
        bytes.resize(size);
        if (!WriteFile(dir + "/runs" + std::to_string(f) + ".bin", bytes)) return 1;
    }
    return 0;
}

std::vector<std::string> ReadList(const char* name) {
    std::vector<std::string> files;
    std::ifstream in(name);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) files.push_back(line);
    return files;
}

struct Totals {
    uint64_t bytes = 0;
    uint64_t hits = 0;
};

// Reads one file in windows: the first 8,192 bytes, then each later window
// keeps the last 256 bytes of the previous one and reads 7,936 behind them.
template <typename Each>
void Windows(const std::string& path, uint8_t* window, Totals& t, Each each) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    uint32_t have = 0;
    bool first = true;
    for (;;) {
        uint32_t keep = 0;
        if (!first) {
            std::memmove(window, window + have - kOverlap, kOverlap);
            keep = kOverlap;
        }
        const ssize_t got = ::read(fd, window + keep, kWindow - keep);
        if (got <= 0) break;
        t.bytes += uint64_t(got);
        have = keep + uint32_t(got);
        each(have);
        if (have < kWindow) break;
        first = false;
    }
    ::close(fd);
}

void Report(const Totals& t, double seconds) {
    std::printf("%llu %.3f %.1f %llu\n", static_cast<unsigned long long>(t.bytes), seconds,
                double(t.bytes) / 1e6 / seconds, static_cast<unsigned long long>(t.hits));
}

int Scan(const char* dir, const char* list, bool plain) {
    const std::vector<std::string> files = ReadList(list);
    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) return 1;
    _DllAvDllSetWindowHandle(ctx, 0, dir);
    if (_DllAvLoadData(ctx) != 0) {
        std::fprintf(stderr, "sigbench: cannot load %s/VIRSIG.DAT\n", dir);
        return 1;
    }
    AvU8* const lead = ctx->sig.t.lead;
    if (plain) ctx->sig.t.lead = nullptr;  // the filter words alone
    AvU8* window = ctx->workData;  // 256 bytes before, 0x4000 of data after
    std::memset(ctx->work, 0, av::kWorkBufferSize);
    ctx->sig.object.objectClass = av::kClassComLike;
    ctx->sig.object.categoryMask = 7;
    Totals t;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : files) {
        Windows(f, window, t, [&](uint32_t have) {
            ctx->sig.object.scanPointer = window;
            AvU16 length = AvU16(have);
            while (av::MatchSignatures(ctx, length, 0)) {
                ++t.hits;
                // Go on after the hit.
                AvU8* next = ctx->sig.positionPointer;
                length = AvU16(ctx->sig.unmatched - 1);
                if (length == 0) break;
                ctx->sig.object.scanPointer = next;
            }
        });
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(t, s);
    ctx->sig.t.lead = lead;
    _DllAvTerminate(ctx);
    return 0;
}

int Read(const char* list) {
    const std::vector<std::string> files = ReadList(list);
    std::vector<uint8_t> window(kWindow);
    Totals t;
    uint64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : files) Windows(f, window.data(), t, [&](uint32_t have) { sum += window[have - 1]; });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.hits = sum & 0;
    Report(t, s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && (argc == 5 || argc == 6))
        return Make(std::atoi(argv[2]), unsigned(std::atoi(argv[3])), argv[4], argc == 6 ? argv[5] : nullptr);
    if ((mode == "padding" || mode == "padwild") && argc == 5)
        return MakePadding(std::atoi(argv[2]), unsigned(std::atoi(argv[3])), argv[4], mode == "padwild");
    if (mode == "prefixes" && argc == 5) return MakePrefixes(std::atoi(argv[2]), unsigned(std::atoi(argv[3])), argv[4]);
    if (mode == "pecode" && argc == 6)
        return MakePeCode(std::atoi(argv[2]), unsigned(std::atoi(argv[3])), argv[4], argv[5]);
    if (mode == "runs" && argc == 6)
        return MakeRuns(argv[2], std::atoi(argv[3]), size_t(std::atol(argv[4])), unsigned(std::atoi(argv[5])));
    if ((mode == "scan" || mode == "scanplain") && argc == 4) return Scan(argv[2], argv[3], mode == "scanplain");
    if (mode == "read" && argc == 3) return Read(argv[2]);
    std::fputs("usage: sigbench make N SEED DIR [SOURCES] | padding N SEED DIR | padwild N SEED DIR |\n"
               "       prefixes N SEED DIR | pecode N SEED DIR SOURCES |\n"
               "       runs DIR COUNT SIZE SEED |\n"
               "       scan DIR LIST | scanplain DIR LIST | read LIST\n", stderr);
    return 2;
}
