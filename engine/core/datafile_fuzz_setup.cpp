/*
 * Turns fuzz bytes into a data file on disk and loads it with a new engine handle. The scratch
 * directory is chosen once per process and shared by later calls, so each call overwrites the
 * previous VIRSIG.DAT.
 */
#include "datafile_fuzz_setup.h"

#include <stdlib.h>

#include <cstdio>
#include <vector>

#include "scaneng.h"
#include "sigformat.h"

namespace av {

const std::string& FuzzScratchDirectory() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/avfuzzXXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

AvBuffer* LoadFuzzedDataFile(const uint8_t* data, size_t size, int* loadStatus) {
    const std::string& dir = FuzzScratchDirectory();
    std::vector<uint8_t> bytes(data, data + size);
    // The field is zeroed before the words are XORed, so its old value does not count. An odd last
    // byte enters as a word with high byte 0.
    if (size >= sigfmt::kHeaderSize && !(data[size - 1] & 2)) {
        bytes[sigfmt::kOffParityWord] = bytes[sigfmt::kOffParityWord + 1] = 0;
        uint16_t p = 0;
        for (size_t i = 0; i < size; i += 2) p ^= uint16_t(bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0));
        bytes[sigfmt::kOffParityWord] = uint8_t(p);
        bytes[sigfmt::kOffParityWord + 1] = uint8_t(p >> 8);
    }
    FILE* f = std::fopen((dir + "/VIRSIG.DAT").c_str(), "wb");
    if (!f) return nullptr;
    if (size) std::fwrite(bytes.data(), 1, size, f);
    std::fclose(f);

    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) {
        if (ctx) _DllAvTerminate(ctx);
        return nullptr;
    }
    _DllAvDllSetWindowHandle(ctx, 0, dir.c_str());
    // Year * 16 + month, here January 2030, so the data age does not depend on the clock.
    ctx->todayOverride = AvU16(2030 * 16 + 1);
    if (size && (data[size - 1] & 1)) {
        const AvU16 words[AV_FLAG_WORDS] = {1, 0, 0x0F, 0, 0, 0, 1, 0, 16, 1, 20, 255, 1, 20, 0, 0, 255, 0x001F, 0x0200};
        _DllAvSetFlags(ctx, words, AV_FLAG_WORDS);
    }
    *loadStatus = _DllAvLoadData(ctx);
    return ctx;
}

}  // namespace av
