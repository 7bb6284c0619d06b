/*
 * Prepares a scan engine inside a fresh scratch directory, where signature text is compiled to a
 * data file that the engine then loads through its drive C:. The directory has to exist before it
 * is mapped, and the data file has to be written before the load.
 */
#include "fuzz_engine.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "port.h"
#include "scaneng.h"
#include "sigcompile.h"

namespace av {

void WriteFuzzSignatures(const char* signatures, const std::string& directory) {
    sigc::Source src;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!sigc::ParseSource(signatures, "fuzz", &src, &error) || !sigc::Compile(src, &bytes, &error)) {
        std::fprintf(stderr, "fuzz signatures: %s\n", error.c_str());
        std::abort();
    }
    std::ofstream out(directory + "/VIRSIG.DAT", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) std::abort();
}

FuzzEngine OpenFuzzEngine(const char* prefix, const char* signatures) {
    FuzzEngine e;
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    // mkdtemp overwrites the six X characters inside tmpl itself, so root is copied only after
    // this call.
    if (!mkdtemp(tmpl.data())) std::abort();
    e.root = tmpl;
    PortSetNativeDrive('C', e.root.c_str(), AV_DRIVE_FIXED);
    if (_DllAvInitialize(&e.ctx) != 0) std::abort();
    _DllAvDllSetWindowHandle(e.ctx, 0, "C:\\");
    if (!signatures) return e;
    WriteFuzzSignatures(signatures, e.root);
    e.ctx->todayOverride = AvU16(2024 * 16 + 1);
    if (_DllAvLoadData(e.ctx) != 0) std::abort();
    return e;
}

}  // namespace av
