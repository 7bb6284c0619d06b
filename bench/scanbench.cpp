// The directory-tree scan through the engine's exported interface, and the
// bare access loop it is measured against.
//   scanbench walk DATADIR TREE   _DllAvScanDirectory over TREE (default
//                                 scan mode, no window) with DATADIR's
//                                 VIRSIG.DAT; prints files, seconds, files/s
//   scanbench bare TREE           opens every file under TREE, reads its
//                                 first 1 KB, closes it; the same figures
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "context.h"
#include "port.h"
#include "scaneng.h"
#include "totals.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Walk(const char* dataDir, const char* tree) {
    av::PortSetNativeDrive('C', tree, AV_DRIVE_FIXED);
    av::PortSetNativeDrive('D', dataDir, AV_DRIVE_FIXED);
    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) return 1;
    _DllAvDllSetWindowHandle(ctx, 0, "D:\\");
    // The desktop's defaults, with a deep enough walk for a system tree.
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 64, 1, 20, 0, 1, 20, 2, 0, 0};
    _DllAvSetFlags(ctx, words, 17);
    if (_DllAvLoadData(ctx) != 0) {
        std::fprintf(stderr, "scanbench: cannot load %s/VIRSIG.DAT\n", dataDir);
        return 1;
    }
    _DllAvResetTotals(ctx);
    const auto start = std::chrono::steady_clock::now();
    const AvU16 r = _DllAvScanDirectory(ctx, "C:\\");
    const double s = Seconds(start);
    const AvU32 files = _DllAvGetTotals(ctx, 16);
    std::printf("%u %.3f %.0f %u %u\n", files, s, files / s, _DllAvGetTotals(ctx, 17), r);
    _DllAvUnloadData(ctx);
    _DllAvTerminate(ctx);
    return 0;
}

int Bare(const char* tree) {
    namespace fs = std::filesystem;
    char buf[1024];
    unsigned files = 0;
    const auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec || !it->is_regular_file(ec)) continue;
        int fd = ::open(it->path().c_str(), O_RDONLY);
        if (fd < 0) continue;
        if (::read(fd, buf, sizeof buf) >= 0) ++files;
        ::close(fd);
    }
    const double s = Seconds(start);
    std::printf("%u %.3f %.0f\n", files, s, files / s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "walk" && argc == 4) return Walk(argv[2], argv[3]);
    if (mode == "bare" && argc == 3) return Bare(argv[2]);
    std::fputs("usage: scanbench walk DATADIR TREE | bare TREE\n", stderr);
    return 2;
}
