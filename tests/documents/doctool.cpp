// doctool: our OLE2 reader and the document scan from the command line, for
// the peer checks in check_documents.py.
//
//   doctool list FILE                    every entry: path, type, size, FNV-1a 64 of the data
//   doctool write FILE PATH OFFSET HEX   overwrite stream bytes in place
//   doctool zero FILE PATH START END     zero a range of a stream
//   doctool unlink FILE STORAGE NAME     unlink a stream ("" = the root)
//   doctool scan DATADIR FILE            _DllAvScanFile with the repair action:
//                                        the status in hex and the virus name
//
// Paths are folded entry names joined by '/'.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context.h"
#include "doc_io.h"
#include "document_state.h"
#include "ole2.h"
#include "port.h"
#include "scaneng.h"

using namespace av;

namespace {

uint64_t Fnv(const std::vector<uint8_t>& b) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

struct Doc {
    AvBuffer* ctx = nullptr;
    AvFileHandle file = AV_NO_FILE;
    bool Open(const char* path) {
        if (_DllAvInitialize(&ctx) != 0) return false;
        file = PortOpenForRepair(path);
        if (file == AV_NO_FILE) return false;
        const int64_t size = PortGetFileSize(file);
        ctx->obj.objectSize = AvU32(size);
        InitDocumentPageCache(ctx);
        return OpenDocument(ctx->document, path, file, AvU32(size)) == 0;
    }
    ~Doc() {
        if (ctx && ctx->document) CloseDocument(ctx->document);
        if (ctx) FreeDocumentPageCache(ctx);
        if (file != AV_NO_FILE) PortCloseFile(file);
        if (ctx) _DllAvTerminate(ctx);
    }
    // Finds a storage or stream by its path of folded names.
    bool Find(const std::string& path, DirectoryNode* out) {
        DocumentState* d = ctx->document;
        DirectoryNode cur;
        OpenStorage(d, &cur, nullptr, nullptr);
        size_t at = 0;
        while (at < path.size()) {
            size_t slash = path.find('/', at);
            if (slash == std::string::npos) slash = path.size();
            const std::string part = path.substr(at, slash - at);
            DirectoryNode next;
            if (slash == path.size() && OpenStream(d, &next, &cur, part.c_str())) {
                *out = next;
                return true;
            }
            if (!OpenStorage(d, &next, &cur, part.c_str())) return false;
            cur = next;
            at = slash + 1;
        }
        *out = cur;
        return true;
    }
};

// The path of an entry: the folded names of the storages that hold it.
std::string PathOf(Doc& doc, const DirectoryNode& n) {
    std::string path = n.name;
    DirectoryNode cur = n, parent;
    for (int guard = 0; guard < 64 && GetParentStorage(doc.ctx->document, &parent, &cur); ++guard) {
        if (parent.id == 0) break;
        path = std::string(parent.name) + "/" + path;
        cur = parent;
    }
    return path;
}

int List(const char* file) {
    Doc doc;
    if (!doc.Open(file)) {
        std::printf("unreadable\n");
        return 1;
    }
    DirectoryCursor c{};
    DirectoryNode n;
    while (NextDirectoryEntry(doc.ctx->document, &c, &n) == 0) {
        if (n.id == 0) continue;
        std::vector<uint8_t> data;
        if (n.type == kEntryStream) {
            data.resize(n.size);
            n.position = 0;
            if (ReadStream(doc.ctx->document, &n, data.data(), n.size) != n.size) data.clear();
        }
        std::printf("%s\t%d\t%u\t%016llx\n", PathOf(doc, n).c_str(), n.type, n.type == kEntryStream ? n.size : 0,
                    static_cast<unsigned long long>(Fnv(data)));
    }
    return 0;
}

int Scan(const char* dataDir, const char* file) {
    std::string dir = dataDir;
    PortSetNativeDrive('D', dir.c_str(), AV_DRIVE_FIXED);
    std::string path = file;
    const size_t slash = path.rfind('/');
    PortSetNativeDrive('C', slash == std::string::npos ? "." : path.substr(0, slash).c_str(), AV_DRIVE_FIXED);
    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) return 1;
    _DllAvDllSetWindowHandle(ctx, 0, "D:\\");
    ctx->todayOverride = AvU16(2024 * 16 + 1);
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 1, 1, 20, 2, 0, 0};
    _DllAvSetFlags(ctx, words, 17);
    if (_DllAvLoadData(ctx) != 0) {
        std::printf("no data\n");
        return 1;
    }
    const std::string dos = "C:\\" + (slash == std::string::npos ? path : path.substr(slash + 1));
    const AvU16 status = _DllAvScanFile(ctx, dos.c_str(), AV_NO_FILE);
    const char* name = _DllAvGetVirusName(ctx);
    std::printf("%04x\t%s\n", status, status && name ? name : "");
    _DllAvUnloadData(ctx);
    _DllAvTerminate(ctx);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: doctool list|write|zero|unlink|scan ...\n");
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "list") return List(argv[2]);
    if (cmd == "scan" && argc == 4) return Scan(argv[2], argv[3]);
    Doc doc;
    if (!doc.Open(argv[2])) return 1;
    DocumentState* d = doc.ctx->document;
    DirectoryNode n;
    if (cmd == "write" && argc == 6) {
        if (!doc.Find(argv[3], &n)) return 1;
        std::vector<uint8_t> bytes;
        for (const char* h = argv[5]; h[0] && h[1]; h += 2) bytes.push_back(uint8_t(std::strtoul(std::string(h, 2).c_str(), nullptr, 16)));
        return WriteStreamAt(d, &n, AvU32(std::strtoul(argv[4], nullptr, 0)), bytes.data(), AvU32(bytes.size())) ? 0 : 1;
    }
    if (cmd == "zero" && argc == 6) {
        if (!doc.Find(argv[3], &n)) return 1;
        return ZeroStreamRange(d, &n, AvU32(std::strtoul(argv[4], nullptr, 0)), AvU32(std::strtoul(argv[5], nullptr, 0)));
    }
    if (cmd == "unlink" && argc == 5) {
        if (!doc.Find(argv[3], &n)) return 1;
        return DeleteStreamEntry(d, &n, argv[4]) == 1 ? 0 : 1;
    }
    return 2;
}
