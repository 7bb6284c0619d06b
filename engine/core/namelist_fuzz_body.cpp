#include "namelist_fuzz_body.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "context_ops.h"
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

const std::string& ScratchDirectory() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/avlistfuzzXXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

void Browse(AvBuffer* ctx, const std::string& name, int steps) {
    static const AvU16 kMasks[] = {0xFFFF, 1, 2, 4, 8, 0x40};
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
    const std::string& dir = ScratchDirectory();
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= sigfmt::kHeaderSize && !(data[size - 1] & 2)) {
        bytes[sigfmt::kOffParityWord] = bytes[sigfmt::kOffParityWord + 1] = 0;
        uint16_t p = 0;
        for (size_t i = 0; i < size; i += 2) p ^= uint16_t(bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0));
        bytes[sigfmt::kOffParityWord] = uint8_t(p);
        bytes[sigfmt::kOffParityWord + 1] = uint8_t(p >> 8);
    }
    FILE* f = std::fopen((dir + "/VIRSIG.DAT").c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, size, f);
    std::fclose(f);

    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) {
        if (ctx) _DllAvTerminate(ctx);
        return;
    }
    _DllAvDllSetWindowHandle(ctx, 0, dir.c_str());
    ctx->todayOverride = AvU16(2030 * 16 + 1);
    if (size && (data[size - 1] & 1)) {
        const AvU16 words[AV_FLAG_WORDS] = {1, 0, 0x0F, 0, 0, 0, 1, 0, 16, 1, 20, 255, 1, 20, 0, 0, 255, 0x001F, 0x0200};
        _DllAvSetFlags(ctx, words, AV_FLAG_WORDS);
    }
    if (_DllAvLoadData(ctx) == 0) {
        const size_t take = size < 12 ? size : 12;
        const std::string name(reinterpret_cast<const char*>(data + size - take), take);
        Browse(ctx, name.c_str(), kMaxSteps);
        // Again over every record, as without a name list.
        FreeMemoryBlock(ctx, &ctx->sig.nameList);
        ctx->sig.nameList = MemoryBlock();
        Browse(ctx, name.c_str(), kMaxWalkSteps);
    }
    _DllAvTerminate(ctx);
}

}  // namespace av
