// Our OLE2 reader against the bare read of the same file, and the document
// scan of a document with many embedded objects.
//   docbench ole2 RUNS FILE...         opens each file as a compound document,
//                                      walks its directory and reads every
//                                      stream whole; RUNS times, in this process
//   docbench ole2-pieces RUNS FILE...  the same, each stream read in 64 KB
//                                      pieces
//   docbench bare RUNS FILE...         reads each file whole in 64 KB pieces
// For each file prints: name, bytes of stream data (or of the file),
// a digest from an untimed first pass of the streams (the sum of each stream's CRC-32, the same
// in every reader whatever the order of the streams), and the median and
// the lowest milliseconds of the runs.
//   docbench objects DATADIR RUNS N... scans (_DllAvScanFile, nothing to
//                                      repair) a document holding N small
//                                      embedded objects (OLE 1.0 objects in its
//                                      "ObjectPool"), made by our test writer;
//                                      DATADIR holds VIRSIG.DAT. Prints N, the
//                                      file's bytes, the median and lowest
//                                      milliseconds, and the median per object.
//   docbench hostile DATADIR RUNS      scans hostile VBA projects (a "dir"
//                                      stream of 60,000 name records, one and
//                                      eight modules whose sources decompress to
//                                      64 MB each); prints each one's name,
//                                      bytes, status, median and lowest ms.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context.h"
#include "doc_fixtures.h"
#include "doc_io.h"
#include "document_state.h"
#include "ole2.h"
#include "port.h"
#include "scaneng.h"
#include "stream_digest.h"

namespace {

struct Result {
    unsigned long long bytes = 0, digest = 0;
    bool ok = true;
};

// Reads a stream whole, or in pieces of `piece` bytes one behind the other.
AvU32 ReadWhole(av::DocumentState* d, av::DirectoryNode* node, unsigned char* out, AvU32 piece) {
    if (!piece) return av::ReadStream(d, node, out, node->size);
    AvU32 done = 0;
    while (done < node->size) {
        const AvU32 n = node->size - done < piece ? node->size - done : piece;
        const AvU32 got = av::ReadStream(d, node, out + done, n);
        done += got;
        if (got != n) break;
    }
    return done;
}

Result ReadDocument(AvBuffer* ctx, const char* path, std::vector<unsigned char>& buffer, bool digest, AvU32 piece) {
    Result r;
    const AvFileHandle f = av::PortOpenFileRead(path);
    if (f == AV_NO_FILE) {
        r.ok = false;
        return r;
    }
    const int64_t size = av::PortGetFileSize(f);
    av::DocumentState* d = ctx->document;
    av::InitDocumentPageCache(ctx);
    if (size <= 0 || size > 0xFFFFFFFF || av::OpenDocument(d, path, f, AvU32(size)) != 0) {
        r.ok = false;
    } else {
        av::DirectoryCursor cursor{};
        av::DirectoryNode node;
        while (av::NextDirectoryEntry(d, &cursor, &node) == 0) {
            if (node.type != av::kEntryStream) continue;
            if (buffer.size() < node.size) buffer.resize(node.size);
            node.position = 0;
            const AvU32 got = ReadWhole(d, &node, buffer.data(), piece);
            if (got != node.size) r.ok = false;
            r.bytes += got;
            if (digest) r.digest += crc32_of(buffer.data(), got);
        }
        av::CloseDocument(d);
    }
    av::FreeDocumentPageCache(ctx);
    av::PortCloseFile(f);
    return r;
}

Result ReadBare(const char* path, std::vector<unsigned char>& buffer) {
    Result r;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        r.ok = false;
        return r;
    }
    if (buffer.size() < 65536) buffer.resize(65536);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), 65536);
        if (n <= 0) break;
        r.bytes += size_t(n);
    }
    close(fd);
    return r;
}

// A document with n small OLE 1.0 objects, each a few bytes of a picture
// file (scanned as files without emulation).
av::testing::Bytes ManyObjects(int n) {
    using namespace av::testing;
    CompoundFile cf;
    cf.AddStream(0, "Filler", Bytes(9000, ' '));
    const int pool = cf.AddStorage(0, "ObjectPool");
    for (int k = 1; k <= n; ++k) {
        const std::string text = "GIF89a object " + std::to_string(k);
        cf.AddStream(cf.AddStorage(pool, "_" + std::to_string(k)), "\x01Ole10Native",
                     Ole10Native("OBJ" + std::to_string(k) + ".GIF", Bytes(text.begin(), text.end())));
    }
    return cf.Build();
}

int ScanObjects(int argc, char** argv) {
    if (argc < 5) return 2;
    const int runs = std::max(1, std::atoi(argv[3]));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "docbench-objects";
    std::filesystem::create_directories(dir);
    av::PortSetNativeDrive('C', dir.c_str(), AV_DRIVE_FIXED);
    av::PortSetNativeDrive('D', argv[2], AV_DRIVE_FIXED);
    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) return 1;
    _DllAvDllSetWindowHandle(ctx, 0, "D:\\");
    // The desktop's defaults, leaving what is found as it is.
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20, 2, 0, 0};
    _DllAvSetFlags(ctx, words, 17);
    if (_DllAvLoadData(ctx) != 0) {
        std::fprintf(stderr, "docbench: cannot load %s/VIRSIG.DAT\n", argv[2]);
        return 1;
    }
    int status = 0;
    for (int i = 4; i < argc; ++i) {
        const int n = std::max(1, std::atoi(argv[i]));
        const av::testing::Bytes doc = ManyObjects(n);
        std::ofstream(dir / "OBJECTS.DOC", std::ios::binary)
            .write(reinterpret_cast<const char*>(doc.data()), std::streamsize(doc.size()));
        std::vector<double> ms;
        AvU16 result = 0;
        for (int k = 0; k < runs; ++k) {
            const auto start = std::chrono::steady_clock::now();
            result = _DllAvScanFile(ctx, "C:\\OBJECTS.DOC", AV_NO_FILE);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        if (result != 0) status = 1;
        std::printf("%d %zu %.1f %.1f %.3f%s\n", n, doc.size(), ms[ms.size() / 2], ms[0], ms[ms.size() / 2] / n,
                    result == 0 ? "" : " FAILED");
    }
    _DllAvUnloadData(ctx);
    _DllAvTerminate(ctx);
    std::filesystem::remove_all(dir);
    return status;
}

// Hostile VBA projects (doc_fixtures.h): a "dir" stream of 60,000 name
// records, one module whose source decompresses to 64 MB, eight such.
int ScanHostile(int argc, char** argv) {
    if (argc < 4) return 2;
    const int runs = std::max(1, std::atoi(argv[3]));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "docbench-hostile";
    std::filesystem::create_directories(dir);
    av::PortSetNativeDrive('C', dir.c_str(), AV_DRIVE_FIXED);
    av::PortSetNativeDrive('D', argv[2], AV_DRIVE_FIXED);
    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) return 1;
    _DllAvDllSetWindowHandle(ctx, 0, "D:\\");
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20, 2, 0, 0};
    _DllAvSetFlags(ctx, words, 17);
    if (_DllAvLoadData(ctx) != 0) {
        std::fprintf(stderr, "docbench: cannot load %s/VIRSIG.DAT\n", argv[2]);
        return 1;
    }
    const struct {
        const char* name;
        av::testing::Bytes doc;
    } docs[] = {{"dir-60000-names", av::testing::DirOfNameRecords(60000)},
                {"bomb-1-module", av::testing::SourceBombs(1, 16384)},
                {"bomb-8-modules", av::testing::SourceBombs(8, 16384)}};
    for (const auto& d : docs) {
        std::ofstream(dir / "HOSTILE.DOC", std::ios::binary)
            .write(reinterpret_cast<const char*>(d.doc.data()), std::streamsize(d.doc.size()));
        std::vector<double> ms;
        AvU16 result = 0;
        for (int k = 0; k < runs; ++k) {
            const auto start = std::chrono::steady_clock::now();
            result = _DllAvScanFile(ctx, "C:\\HOSTILE.DOC", AV_NO_FILE);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%s %zu %04X %.1f %.1f\n", d.name, d.doc.size(), result, ms[ms.size() / 2], ms[0]);
    }
    _DllAvUnloadData(ctx);
    _DllAvTerminate(ctx);
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "objects") == 0) return ScanObjects(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "hostile") == 0) return ScanHostile(argc, argv);
    const bool pieces = argc >= 2 && std::strcmp(argv[1], "ole2-pieces") == 0;
    if (argc < 4 || (std::strcmp(argv[1], "ole2") != 0 && std::strcmp(argv[1], "bare") != 0 && !pieces)) {
        std::fprintf(stderr, "usage: docbench ole2|ole2-pieces|bare RUNS FILE... | objects DATADIR RUNS N...\n");
        return 2;
    }
    const bool bare = std::strcmp(argv[1], "bare") == 0;
    const AvU32 piece = pieces ? 65536 : 0;
    const int runs = std::max(1, std::atoi(argv[2]));
    AvBuffer* ctx = nullptr;
    if (!bare && _DllAvInitialize(&ctx) != 0) return 1;
    std::vector<unsigned char> buffer;
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        std::vector<double> ms;
        // The digest comes from a first, untimed pass.
        const Result first = bare ? ReadBare(argv[i], buffer) : ReadDocument(ctx, argv[i], buffer, true, piece);
        for (int k = 0; k < runs; ++k) {
            const auto start = std::chrono::steady_clock::now();
            if (bare)
                ReadBare(argv[i], buffer);
            else
                ReadDocument(ctx, argv[i], buffer, false, piece);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        if (!first.ok) status = 1;
        std::printf("%s %llu %016llx %.2f %.2f%s\n", argv[i], first.bytes, first.digest, ms[ms.size() / 2], ms[0],
                    first.ok ? "" : " FAILED");
    }
    if (ctx) _DllAvTerminate(ctx);
    return status;
}
