/*
 * Drives the exported name-list calls over one fuzzed data file. Browse runs only when the load
 * reports status 0: first with the name list as loaded, then with that list freed, which sends the
 * same calls through the walk over all records. A null context ends the run at once; otherwise the
 * context is terminated even when the load was refused.
 */
#include "namelist_fuzz_body.h"

#include <cstring>
#include <string>
#include <vector>

#include "context_ops.h"
#include "datafile_fuzz_setup.h"
#include "namelist.h"
#include "port.h"
#include "scaneng.h"
#include "sigformat.h"

namespace av {

namespace {

// Steps per direction; going back without a name list walks from the first
// record each time.
constexpr int kMaxSteps = 3000;
constexpr int kMaxWalkSteps = 200;
constexpr AvU16 kTextLength = 300;

void Browse(AvBuffer* ctx, const std::string& name, int steps) {
    static const AvU16 kMasks[] = {0xFFFF, 1, 2, 4, 8, 0x40};
    // The information call ORs into bits, so unlike the other outputs it needs a starting value.
    AvU16 exact, index, count, size, bits = 0;
    for (AvU16 mask : kMasks) {
        _DllAvFindFirstVirusName(ctx, "", &exact, &index, &count, mask);
        for (int i = 0; i < steps && _DllAvFindNextVirusName(ctx); ++i) _DllAvGetSomeVirusNameInfo(ctx, &size, &bits);
        for (int i = 0; i < steps && _DllAvFindPrevVirusName(ctx); ++i) {
        }
        _DllAvFindFirstVirusName(ctx, name.c_str(), &exact, &index, &count, mask);
        _DllAvFindFirstVirusName(ctx, "ZZZZZZZZZZZZZZ", &exact, &index, &count, mask);
    }
    _DllAvGetLocVirusName(ctx, 65535);
    _DllAvGetLocVirusName(ctx, AvU16(name.size()));
    // Text and work buffers of exactly the sizes a caller provides.
    std::vector<char> text(kTextLength + 1);
    std::vector<AvU8> work(kTextLength);
    AvU16 flags, info, version;
    _DllAvMakeText(ctx, AV_NO_FILE, &size, &flags, &info, text.data(), work.data(), kTextLength, 0, 0, 1, &version);
    if (std::strlen(text.data()) > kTextLength) std::abort();
}

}  // namespace

void FuzzNameListOnce(const uint8_t* data, size_t size) {
    int status = -1;
    AvBuffer* ctx = LoadFuzzedDataFile(data, size, &status);
    if (!ctx) return;
    if (status == 0) {
        // An input shorter than 12 bytes is used whole, which keeps size - take from wrapping.
        // Passing c_str() then cuts the name at its first NUL.
        const size_t take = size < 12 ? size : 12;
        const std::string name(reinterpret_cast<const char*>(data + size - take), take);
        Browse(ctx, name.c_str(), kMaxSteps);
        // Again over every record, as without a name list.
        FreeMemoryBlock(ctx, &ctx->sig.nameList);
        // A default block reads as an empty list, which sends the second Browse over the records.
        ctx->sig.nameList = MemoryBlock();
        Browse(ctx, name.c_str(), kMaxWalkSteps);
    }
    _DllAvTerminate(ctx);
}

}  // namespace av
