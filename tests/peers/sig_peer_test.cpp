// Differential test of the matcher against clamscan and yara: the same
// signatures (exported by sigc) over the same generated corpus must give the
// same answer file by file. Each file holds at most one planted signature;
// near misses (one plain byte changed) must match nowhere.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "context_ops.h"
#include "matcher.h"
#include "port.h"
#include "scaneng.h"
#include "sigcompile.h"
#include "sigformat.h"

namespace {

// With 240 files, 164 keep an intact planted signature, 42 hold a near miss and 34 hold nothing.
// The minimum hit counts in the test are set against that 164, so check them when changing this
// number or the modulo rules in MakeCorpus.
constexpr int kSignatures = 80;
constexpr int kFiles = 240;

// files and planted run in parallel: planted[f] indexes src.records for files[f]. The directory
// also receives the compiled and exported signatures, and the test removes it at the end.
struct Corpus {
    std::string dir;
    sigc::Source src;
    std::vector<std::string> files;
    std::vector<int> planted;  // record index, or -1
};

bool HasProgram(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Returns the captured standard output, or an empty string if the pipe can't be opened. The exit
// status is dropped because clamscan exits with 1 when it finds something; the callers judge
// success by how many files were reported.
std::string RunCommand(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // another reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Corpus MakeCorpus() {
    Corpus c;
    char tmpl[] = "/tmp/avpeerXXXXXX";
    c.dir = mkdtemp(tmpl);
    // The fixed seed gives the same corpus on each run. Adding, removing or reordering a draw
    // changes everything generated after it.
    std::mt19937 rng(11);
    auto byte = [&]() { return uint8_t(rng()); };
    for (int i = 0; i < kSignatures; ++i) {
        sigc::Record r;
        r.hasName = r.hasSignature = true;
        r.name = r.label = "Peer." + std::to_string(i);
        r.categories = 7;
        // Lengths run from 6 to 30 elements, so a signature always fits the smallest file of 64
        // bytes and lies well inside the 256-byte window overlap.
        const int len = 6 + int(rng() % 25);
        for (int k = 0; k < len; ++k) {
            sigc::PatElem e{sigc::PatElem::kByte, byte()};
            // Wildcards after the fifth byte, so both signature forms appear.
            if (k >= 6 && k + 1 < len && rng() % 6 == 0) e.kind = (rng() % 3 == 0) ? sigc::PatElem::kNotFF : sigc::PatElem::kAny;
            r.signature.push_back(e);
        }
        if (i % 4 == 0) r.forcePool = true;
        const uint16_t b = av::sigfmt::BucketOf(r.signature[0].value, r.signature[1].value);
        // Keeps signatures out of buckets 0 and 4095 by replacing the first byte, which is part of
        // what selects the bucket.
        if (b == 0 || b == 4095) r.signature[0].value = 0x42;
        c.src.records.push_back(r);
    }
    for (int f = 0; f < kFiles; ++f) {
        const size_t size = 64 + rng() % 20000;
        std::vector<uint8_t> data(size);
        for (auto& x : data) x = byte();
        int which = int(rng() % kSignatures);
        const bool nearMiss = f % 5 == 4;
        const bool plant = f % 7 != 6;
        const auto& sig = c.src.records[size_t(which)].signature;
        if (plant && sig.size() < size) {
            size_t at = rng() % (size - sig.size());
            // The signature starts at 8189, three bytes before the first window ends. The second
            // window begins with file bytes 7936 to 8191, so it holds the whole signature from its
            // offset 253. The size check leaves room for the longest one, which ends before 8220.
            if (f % 9 == 0 && size > 8300) at = 8192 - 3;  // across the window overlap
            for (size_t k = 0; k < sig.size(); ++k) {
                uint8_t v = sig[k].value;
                if (sig[k].kind == sigc::PatElem::kAny) v = byte();
                // The remainder is 0 to 254, so the planted byte never takes the one value this
                // element refuses.
                if (sig[k].kind == sigc::PatElem::kNotFF) v = uint8_t(byte() % 0xFF);
                data[at + k] = v;
            }
            if (nearMiss) {
                // Starts at element 2 or later and moves forward to a plain byte. The last element
                // is always plain, so the search ends there at the latest and the first two bytes,
                // which choose the bucket, stay intact. The matcher must therefore reject the file
                // on a later byte.
                size_t k = 2 + rng() % (sig.size() - 2);
                while (sig[k].kind != sigc::PatElem::kByte) k = (k + 1) % sig.size();
                data[at + k] ^= 0x5A;
                which = -1;
            }
        } else {
            which = -1;
        }
        const std::string path = c.dir + "/f" + std::to_string(f) + ".bin";
        WriteBytes(path, data);
        c.files.push_back(path);
        c.planted.push_back(which);
    }
    return c;
}

// Our engine over each file, in 8 KB windows with the 256-byte overlap.
std::map<std::string, std::string> EngineAnswers(const Corpus& c) {
    std::map<std::string, std::string> found;
    std::vector<uint8_t> dat;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(sigc::Compile(c.src, &dat, &error)) << error;
    WriteBytes(c.dir + "/VIRSIG.DAT", dat);
    AvBuffer* ctx = nullptr;
    EXPECT_EQ(_DllAvInitialize(&ctx), 0);
    // The directory must be set, and VIRSIG.DAT written into it, before the data is loaded.
    _DllAvDllSetWindowHandle(ctx, 0, c.dir.c_str());
    EXPECT_EQ(_DllAvLoadData(ctx), 0);
    for (const std::string& path : c.files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Clears what the previous file left in the work buffer, so that answers don't depend on
        // the order of the files.
        std::memset(ctx->work, 0, av::kWorkBufferSize);
        ctx->sig.object.objectClass = av::kClassComLike;
        ctx->sig.object.categoryMask = 7;
        size_t pos = 0, have = 0;
        const char* name = nullptr;
        while (!name && pos < all.size()) {
            size_t keep = 0;
            if (have) {
                // Only a full window gets here, as a shorter one ends the loop. Later windows thus
                // take 7936 new bytes: a 20000-byte file is read as 8192, 7936 and 3872.
                std::memmove(ctx->workData, ctx->workData + have - 256, 256);
                keep = 256;
            }
            const size_t take = std::min(all.size() - pos, size_t(8192 - keep));
            std::memcpy(ctx->workData + keep, all.data() + pos, take);
            // Zeroes the 256 bytes behind the window, so bytes of an earlier, longer window can't
            // complete a match past the end.
            std::memset(ctx->workData + keep + take, 0, 256);
            pos += take;
            have = keep + take;
            ctx->sig.object.scanPointer = ctx->workData;
            name = av::MatchSignatures(ctx, AvU16(have), 0);
            if (have < 8192) break;
        }
        found[path] = name ? name : "";
    }
    _DllAvTerminate(ctx);
    return found;
}

TEST(Peers, EngineAgreesWithClamscanAndYara) {
    const bool clam = HasProgram("clamscan");
    const bool yara = HasProgram("yara");
    if (!clam && !yara) GTEST_SKIP() << "neither clamscan nor yara is installed";
    Corpus c = MakeCorpus();
    const auto ours = EngineAnswers(c);
    int skipped = 0;
    std::ofstream(c.dir + "/sigs.ndb") << sigc::ExportNdb(c.src, &skipped);
    std::ofstream(c.dir + "/sigs.yar") << sigc::ExportYara(c.src, &skipped);
    std::map<std::string, std::string> nameOfRule;
    std::vector<bool> inYara(c.src.records.size(), true);
    for (size_t i = 0; i < c.src.records.size(); ++i) {
        // Maps the exported rule names back to record names, so that all three answers compare as
        // the same strings.
        nameOfRule[sigc::PeerRuleName(c.src, i)] = c.src.records[i].name;
        for (const auto& e : c.src.records[i].signature) inYara[i] = inYara[i] && e.kind != sigc::PatElem::kNotFF;
    }
    // Our own answers against what was planted.
    int hits = 0;
    for (size_t f = 0; f < c.files.size(); ++f) {
        const std::string want = c.planted[f] >= 0 ? c.src.records[size_t(c.planted[f])].name : "";
        EXPECT_EQ(ours.at(c.files[f]), want) << c.files[f];
        hits += !want.empty();
    }
    EXPECT_GT(hits, kFiles / 2);
    if (clam) {
        // "path: s12_Peer_12.UNOFFICIAL FOUND"
        std::map<std::string, std::string> theirs;
        std::istringstream out(RunCommand("clamscan --no-summary --infected -d " + c.dir + "/sigs.ndb " + c.dir + "/*.bin 2>&1"));
        std::string line;
        while (std::getline(out, line)) {
            // The last colon separates path from rule; lines without FOUND, such as error
            // messages, are passed over.
            const size_t colon = line.rfind(": ");
            if (colon == std::string::npos || line.find(" FOUND") == std::string::npos) continue;
            std::string rule = line.substr(colon + 2, line.find(" FOUND") - colon - 2);
            if (rule.size() > 11 && rule.compare(rule.size() - 11, 11, ".UNOFFICIAL") == 0) rule.resize(rule.size() - 11);
            theirs[line.substr(0, colon)] = nameOfRule[rule];
        }
        // Checked before the comparison below, whose lookups add an empty entry for each file
        // clamscan didn't list. That empty name equals our answer for no match.
        EXPECT_GT(theirs.size(), size_t(kFiles / 2)) << "clamscan found too little";
        for (const std::string& f : c.files) EXPECT_EQ(ours.at(f), theirs[f]) << "clamscan, " << f;
    }
    if (yara) {
        // "rule path", one line per matching rule.
        std::map<std::string, std::string> theirs;
        // Yara gets the whole directory, so it also reads the signature files; results for those
        // are never compared by name.
        std::istringstream out(RunCommand("yara " + c.dir + "/sigs.yar " + c.dir + " 2>&1"));
        std::string rule, path;
        while (out >> rule >> path) theirs[path] = nameOfRule[rule];
        // The bound is lower than clamscan's because files planted with a '~FF' signature can't be
        // expected here.
        EXPECT_GT(theirs.size(), size_t(kFiles / 3)) << "yara found too little";
        for (size_t f = 0; f < c.files.size(); ++f) {
            if (c.planted[f] >= 0 && !inYara[size_t(c.planted[f])]) continue;  // '~FF' is not in YARA 4.2
            EXPECT_EQ(ours.at(c.files[f]), theirs[c.files[f]]) << "yara, " << c.files[f];
        }
    }
    std::filesystem::remove_all(c.dir);
}

}  // namespace
