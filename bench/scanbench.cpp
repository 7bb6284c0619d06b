// The directory-tree scan through the engine's exported interface, and the
// corpus of random files it is measured on (the bare loop it is measured
// against is bareloop.c).
//   scanbench walk DATADIR TREE   _DllAvScanDirectory over TREE (default
//                                 scan mode, no window) with DATADIR's
//                                 VIRSIG.DAT; prints files, seconds, files/s
//   scanbench walk-noemu DATADIR TREE  the same without emulating programs
//   scanbench report DATADIR TREE OUT  the walk, writing every object's
//                                 result, names, flags, emulated
//                                 instructions and the totals to OUT (to
//                                 compare two builds' results on a tree)
//   scanbench corpus DIR N SEED   writes N files of 1 to 64 KB of random
//                                 bytes under DIR, 200 to a directory
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "context.h"
#include "port.h"
#include "scaneng.h"
#include "totals.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The report of a walk: one line per object scanned, then the totals.
std::FILE* reportFile = nullptr;

int AVAPI ReportObject(AvBuffer* ctx, AvU16 code, AvU16 result, AvU16, AvU16) {
    const char* file = _DllAvGetFileName(ctx);
    const char* virus = _DllAvGetVirusName(ctx);
    std::fprintf(reportFile, "%u %04x %04x %u %04x %s | %s |", unsigned(code), unsigned(result),
                 unsigned(_DllAvGetVirusFlags(ctx)), unsigned(ctx->obj.instructionsEmulated),
                 unsigned(ctx->obj.emulationResult), file ? file : "", virus ? virus : "");
    for (const AvU8 f : ctx->obj.heuristicFlags) std::fprintf(reportFile, "%02x", unsigned(f));
    std::fputc('\n', reportFile);
    return 0;
}

struct ReportBuffer {
    AvUIBufferCallback callback = ReportObject;
};

int Walk(const char* dataDir, const char* tree, bool emulate, const char* report = nullptr) {
    av::PortSetNativeDrive('C', tree, AV_DRIVE_FIXED);
    av::PortSetNativeDrive('D', dataDir, AV_DRIVE_FIXED);
    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) return 1;
    _DllAvDllSetWindowHandle(ctx, 0, "D:\\");
    // The desktop's defaults, with a deep enough walk for a system tree.
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 64, 1, 20, 0, 1, 20, 2, 0, 0};
    if (!emulate) words[3] |= 0x80;  // no program is emulated
    _DllAvSetFlags(ctx, words, 17);
    if (_DllAvLoadData(ctx) != 0) {
        std::fprintf(stderr, "scanbench: cannot load %s/VIRSIG.DAT\n", dataDir);
        return 1;
    }
    static ReportBuffer ui;
    if (report) {
        reportFile = std::fopen(report, "w");
        if (!reportFile) return 1;
        _DllAvSetUIBuffer(ctx, &ui);
    }
    _DllAvResetTotals(ctx);
    const auto start = std::chrono::steady_clock::now();
    const AvU16 r = _DllAvScanDirectory(ctx, "C:\\");
    const double s = Seconds(start);
    const AvU32 files = _DllAvGetTotals(ctx, 16);
    std::printf("%u %.3f %.0f %u %u\n", files, s, files / s, _DllAvGetTotals(ctx, 17), r);
    if (reportFile) {
        for (AvU16 code = 0; code < 0x300; ++code) {
            if (const AvU32 v = _DllAvGetTotals(ctx, code)) std::fprintf(reportFile, "total %u %u\n", unsigned(code), unsigned(v));
        }
        std::fclose(reportFile);
    }
    _DllAvUnloadData(ctx);
    _DllAvTerminate(ctx);
    return 0;
}

int Corpus(const char* dir, int n, unsigned seed) {
    namespace fs = std::filesystem;
    std::mt19937 rng(seed);
    std::vector<char> bytes(64 * 1024);
    for (int i = 0; i < n; ++i) {
        const fs::path sub = fs::path(dir) / ("D" + std::to_string(i / 200));
        if (i % 200 == 0) fs::create_directories(sub);
        const size_t size = 1024 + rng() % (63 * 1024 + 1);
        for (size_t k = 0; k < size; k += 4) {
            const uint32_t v = rng();
            std::memcpy(bytes.data() + k, &v, std::min<size_t>(4, size - k));
        }
        std::ofstream(sub / ("F" + std::to_string(i) + ".BIN"), std::ios::binary)
            .write(bytes.data(), std::streamsize(size));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "walk" && argc == 4) return Walk(argv[2], argv[3], true);
    if (mode == "walk-noemu" && argc == 4) return Walk(argv[2], argv[3], false);
    if (mode == "report" && argc == 5) return Walk(argv[2], argv[3], true, argv[4]);
    if (mode == "corpus" && argc == 5) return Corpus(argv[2], std::atoi(argv[3]), unsigned(std::atoi(argv[4])));
    std::fputs("usage: scanbench walk|walk-noemu DATADIR TREE | report DATADIR TREE OUT | corpus DIR N SEED\n", stderr);
    return 2;
}
