// Our OLE2 reader against the bare read of the same file.
//   docbench ole2 RUNS FILE...   opens each file as a compound document,
//                                walks its directory and reads every stream
//                                whole; RUNS times, in this process
//   docbench bare RUNS FILE...   reads each file whole in 64 KB pieces
// For each file prints: name, bytes of stream data (or of the file),
// a digest from an untimed first pass of the streams (the sum of each stream's CRC-32, the same
// in every reader whatever the order of the streams), and the median and
// the lowest milliseconds of the runs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "context.h"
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

Result ReadDocument(AvBuffer* ctx, const char* path, std::vector<unsigned char>& buffer, bool digest) {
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
            const AvU32 got = av::ReadStream(d, &node, buffer.data(), node.size);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "ole2") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: docbench ole2|bare RUNS FILE...\n");
        return 2;
    }
    const bool bare = std::strcmp(argv[1], "bare") == 0;
    const int runs = std::max(1, std::atoi(argv[2]));
    AvBuffer* ctx = nullptr;
    if (!bare && _DllAvInitialize(&ctx) != 0) return 1;
    std::vector<unsigned char> buffer;
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        std::vector<double> ms;
        // The digest comes from a first, untimed pass.
        const Result first = bare ? ReadBare(argv[i], buffer) : ReadDocument(ctx, argv[i], buffer, true);
        for (int k = 0; k < runs; ++k) {
            const auto start = std::chrono::steady_clock::now();
            if (bare)
                ReadBare(argv[i], buffer);
            else
                ReadDocument(ctx, argv[i], buffer, false);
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
