// A context, a scratch file and an open document for the document layer's
// unit tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "context.h"
#include "doc_io.h"
#include "document_state.h"
#include "ole2.h"
#include "ole2_writer.h"
#include "port.h"
#include "scaneng.h"

namespace av::testing {

// Each harness owns one engine context, one temporary directory and at most one open document.
// Open replaces the previous document, and the read helpers work on the current one.
class DocHarness {
public:
    DocHarness() {
        char tmpl[] = "/tmp/avdocXXXXXX";
        dir_ = mkdtemp(tmpl);
        EXPECT_EQ(_DllAvInitialize(&ctx), 0);
    }
    ~DocHarness() {
        // The document and its page cache hang on ctx, so they go before the context ends; the
        // directory goes last, once no handle into it is left.
        Close();
        _DllAvTerminate(ctx);
        std::filesystem::remove_all(dir_);
    }
    DocumentState* d() { return ctx->document; }
    std::string Path(const std::string& name = "DOC.DOC") const { return dir_ + "/" + name; }

    // Writes the bytes and opens them as a document (read and write). The
    // result of OpenDocument.
    int Open(const Bytes& bytes, const std::string& name = "DOC.DOC", bool cache = true) {
        Close();
        path_ = Path(name);
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // The bytes are flushed by fclose before this second handle looks at the file.
        file_ = PortOpenForRepair(path_.c_str());
        EXPECT_NE(file_, AV_NO_FILE);
        if (cache) InitDocumentPageCache(ctx);
        ctx->obj.file = file_;
        ctx->obj.objectSize = uint32_t(bytes.size());
        // This points into path_, so path_ must not change while the document is open; Open closes
        // the old document before assigning it.
        ctx->obj.path = path_.c_str();
        return OpenDocument(d(), path_.c_str(), file_, uint32_t(bytes.size()));
    }
    void Close() {
        if (d() && d()->open) CloseDocument(d());
        FreeDocumentPageCache(ctx);
        if (file_ != AV_NO_FILE) PortCloseFile(file_);
        // Resetting the handle lets Close run again, as Open and the destructor do, without
        // closing it twice.
        file_ = AV_NO_FILE;
    }
    Bytes File() const {
        Bytes b;
        FILE* f = std::fopen(path_.c_str(), "rb");
        if (!f) return b;
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
        std::fclose(f);
        return b;
    }
    // The whole stream at a path of names ("Macros/VBA/Module1").
    bool Stream(const std::string& path, Bytes* out) {
        DirectoryNode node;
        if (!Find(path, &node) || !(node.type & kTypeHasData)) return false;
        out->assign(node.size, 0);
        return ReadStreamAt(d(), &node, 0, out->data(), node.size);
    }
    // Walks one name at a time: for "Macros/VBA/Module1" it opens two storages, then tries the
    // last name as a stream and, failing that, as a storage. An empty path gives the root.
    bool Find(const std::string& path, DirectoryNode* out) {
        DirectoryNode cur;
        OpenStorage(d(), &cur, nullptr, nullptr);
        size_t at = 0;
        while (at < path.size()) {
            size_t slash = path.find('/', at);
            if (slash == std::string::npos) slash = path.size();
            char folded[64];
            const std::string part = path.substr(at, slash - at);
            uint8_t raw[64] = {};
            for (size_t i = 0; i < part.size() && i < 31; ++i) raw[2 * i] = uint8_t(part[i]);
            // The length is in bytes and counts the terminator: "VBA" gives 8.
            FoldEntryName(raw, uint16_t(2 * part.size() + 2), folded);
            DirectoryNode next;
            if (slash == path.size()) {
                if (OpenStream(d(), &next, &cur, folded)) {
                    *out = next;
                    return true;
                }
            }
            if (!OpenStorage(d(), &next, &cur, folded)) return false;
            cur = next;
            at = slash + 1;
        }
        *out = cur;
        return true;
    }

    AvBuffer* ctx = nullptr;

private:
    std::string dir_, path_;
    AvFileHandle file_ = AV_NO_FILE;
};

}  // namespace av::testing
