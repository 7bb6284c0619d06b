/*
 * Drives the document code with arbitrary bytes and aborts when a promise is broken: a file that
 * changes size, or VBA source that does not survive packing and unpacking. The two bodies that
 * work on files spend the first input byte on options and write the rest under the engine's root.
 * Each of them keeps its own engine context in a static Setup, made on the first call and reused
 * by later ones, so state left in it carries over to the next input.
 */
#include "docs_fuzz_bodies.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context.h"
#include "doc_io.h"
#include "document_state.h"
#include "ole2.h"
#include "port.h"
#include "scaneng.h"
#include "fuzz_engine.h"
#include "vba_compression.h"

namespace av {

namespace {

// Between them the repair blocks use document command types 1 to 5.
const char* kFuzzSignatures = R"(
version 2216
min-engine 2216
date 2024-01-01

virus "Fuzz.Macro"
  categories document
  signature 5A 4F 52 56 2D 54 45 53 54 2D 44 4F 43 2F 41 21
  repair
    document type=2
    document type=4
  end
end

virus "Fuzz.All"
  categories document
  signature 5A 4F 52 56 2D 4D 41 43 52 4F 2D 41 4C 4C 2F 21
  repair
    document type=1 "AutoOpen"
    document type=3
  end
end

virus "Fuzz.Vba"
  categories document
  signature 5A 4F 52 56 2D 54 45 53 54 2D 56 42 41 2F 41 21
  repair
    document type=5
  end
end

virus "Fuzz.Com"
  categories com
  signature 5A 4F 52 56 2D 41 50 50 45 4E 44 45 52 2F 41 21
  repair
    com restore hit+0x10 hit+0x0 3
  end
end
)";

struct Setup {
    std::string root;
    AvBuffer* ctx = nullptr;
    // Without data no signature text is loaded, which is enough for the OLE2 body, as it never
    // scans.
    explicit Setup(bool data) {
        const FuzzEngine e = OpenFuzzEngine("avfuzzdoc", data ? kFuzzSignatures : nullptr);
        root = e.root;
        ctx = e.ctx;
    }
};

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

void FuzzOle2Once(const uint8_t* data, size_t size) {
    static Setup setup(false);
    if (size < 1) return;
    const uint8_t control = data[0];
    const std::string path = setup.root + "/F.DOC";
    WriteFile(path, data + 1, size - 1);
    const AvFileHandle f = PortOpenForRepair(path.c_str());
    if (f == AV_NO_FILE) return;
    AvBuffer* ctx = setup.ctx;
    DocumentState* d = ctx->document;
    static const AvU32 budgets[] = {0xFFFFFFFFu, 0, 4096, 70000};
    // The two low bits pick the budget and bit 2 the page cache: control 0x06 gives budgets[2],
    // 4096 bytes, with the cache on.
    d->memoryBudget = budgets[control & 3];
    if (control & 4) InitDocumentPageCache(ctx);
    const AvU32 fileSize = AvU32(size - 1);
    ctx->obj.objectSize = fileSize;
    if (OpenDocument(d, path.c_str(), f, fileSize) == 0) {
        DirectoryCursor cursor{};
        DirectoryNode n;
        std::vector<uint8_t> buf(65536);
        DirectoryNode root;
        OpenStorage(d, &root, nullptr, nullptr);
        int streams = 0;
        // The caps here and on the reads below bound the run when a damaged directory or stream
        // keeps yielding more.
        for (int i = 0; i < 4096 && NextDirectoryEntry(d, &cursor, &n) == 0; ++i) {
            if (!(n.type & kTypeHasData) || n.type == kEntryRoot) continue;
            DirectoryNode parent;
            GetParentStorage(d, &parent, &n);
            n.position = 0;
            // At most 16 reads of 65536 bytes, so no more than 1 MiB of one stream.
            for (int k = 0; k < 16 && ReadStream(d, &n, buf.data(), AvU32(buf.size())) != 0; ++k) {
            }
            SeekStream(d, &n, n.size / 2, kSeekFromStart);
            if (control & 8) {
                const uint8_t bytes[3] = {1, 2, 3};
                WriteStreamAt(d, &n, n.size / 3, bytes, 3);
                // Short streams make these ranges overrun: with a size of 3 the write above starts
                // at 1 and asks for one byte too many.
                ZeroStreamRange(d, &n, n.size / 2, n.size / 2 + 700);
            }
            // Only the second stream is unlinked, and the walk then goes on over the directory
            // just changed.
            if ((control & 0x10) && ++streams == 2) DeleteStreamEntry(d, &root, n.name);
        }
        if (control & 0x20) WriteEntryNameByte(d, 1, 'X');
        CloseDocument(d);
    }
    FreeDocumentPageCache(ctx);
    d->memoryBudget = 0xFFFFFFFFu;
    if (PortGetFileSize(f) != int64_t(fileSize)) std::abort();  // never grows or shrinks
    PortCloseFile(f);
    std::filesystem::remove(path);
}

void FuzzDocumentScanOnce(const uint8_t* data, size_t size) {
    static Setup setup(true);
    if (size < 1) return;
    const uint8_t control = data[0];
    static const char* const names[] = {"F.DOC", "F.DOT", "F.XLS", "F.MSG"};
    const std::string name = names[control & 3];
    static const AvU16 actions[] = {0, 1, 1, 2};
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 0};
    // Action 1 stands twice in the table, so half of the control values choose it. Control 0x16,
    // for example, scans F.XLS with action 1 and sets words[12] to 0x41.
    words[11] = actions[(control >> 2) & 3];
    words[12] = AvU16(1 | ((control & 0x10) ? 0x40 : 0) | ((control & 0x20) ? 0x20 : 0));
    words[3] = (control & 0x40) ? 0 : 2;
    _DllAvSetFlags(setup.ctx, words, 17);
    const std::string host = setup.root + "/" + name;
    WriteFile(host, data + 1, size - 1);
    const std::string dos = "C:\\" + name;
    _DllAvScanFile(setup.ctx, dos.c_str(), AV_NO_FILE);
    std::error_code ec;
    // A file the scan removed passes; one still there must have its old length.
    if (std::filesystem::exists(host) && std::filesystem::file_size(host, ec) != size - 1) std::abort();
    std::filesystem::remove(host);
}

void FuzzVbaDecompressOnce(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(size * 8 + 8192);
    const long n = DecompressVbaSource(data, size, out.data(), out.size());
    if (n > long(out.size())) std::abort();
    // What a malformed container gives up to where it turns malformed; the
    // whole of a sound one.
    std::vector<uint8_t> prefix(out.size());
    const long k = DecompressVbaSource(data, size, prefix.data(), prefix.size(), true);
    // A negative n means a malformed container, and then k only has to fit the buffer; otherwise
    // both calls must agree byte for byte.
    if (k > long(prefix.size()) || (n >= 0 && (k != n || std::memcmp(prefix.data(), out.data(), size_t(n)) != 0)))
        std::abort();
    std::vector<uint8_t> packed(size * 2 + 8192), back(size + 8192);
    const size_t p = CompressVbaSource(data, size, packed.data(), packed.size());
    if (p == 0 && size > 0) std::abort();
    const long m = DecompressVbaSource(packed.data(), p, back.data(), back.size());
    // The unpacked text may be longer than the input, so only its first size bytes are compared.
    if (m < long(size) || std::memcmp(back.data(), data, size) != 0) std::abort();
}

}  // namespace av
