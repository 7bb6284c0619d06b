/*
 * Runs one decoder over one arbitrary object inside a real engine context. The bytes behind the
 * selector go to P.BIN in the engine's root, are opened again through the port layer as C:\P.BIN
 * and become the context's current object. The context is shared by all calls, so the object state
 * is reset before the new file and size are set.
 */
#include "unpack_fuzz_body.h"

#include <cstring>
#include <fstream>
#include <string>

#include "context.h"
#include "later_seams.h"
#include "object.h"
#include "port.h"
#include "scaneng.h"
#include "fuzz_engine.h"

namespace av {

namespace {

// One marker, so inputs that decode to it reach the detection paths.
const char* kFuzzSignatures = R"(
version 2216
min-engine 2216
date 2024-01-01

virus "Fuzz.Packed"
  categories files
  signature 5A 4F 52 56 2D 41 4E 59 2D 46 49 4C 45 2F 41 21
end
)";

struct Setup {
    std::string root;
    AvBuffer* ctx = nullptr;

    Setup() {
        const FuzzEngine e = OpenFuzzEngine("avfuzzunpack", kFuzzSignatures);
        root = e.root;
        ctx = e.ctx;
    }
};

}  // namespace

void FuzzUnpackOnce(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return;
    const int which = (data[0] & 3) ? (data[0] & 3) : 3;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the file is opened below; truncation removes the tail of a longer earlier input.
    std::ofstream(setup.root + "/P.BIN", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    AvBuffer* ctx = setup.ctx;
    ResetObjectState(ctx);
    ctx->obj.file = PortOpenFileRead("C:\\P.BIN");
    if (ctx->obj.file == AV_NO_FILE) return;
    ctx->obj.objectSize = AvU32(size - 1);
    ctx->sig.object.objectClass = (data[0] & 4) ? kClassExe : kClassComLike;
    ctx->sig.object.categoryMask = 7;
    UnpackAndScan(ctx, which);
    PortCloseFile(ctx->obj.file);
    ctx->obj.file = AV_NO_FILE;
}

}  // namespace av
