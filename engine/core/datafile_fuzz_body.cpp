#include "datafile_fuzz_body.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "context_ops.h"
#include "matcher.h"
#include "records.h"
#include "scaneng.h"
#include "sigformat.h"

namespace av {

namespace {

const std::string& ScratchDirectory() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/avfuzzXXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

}  // namespace

void FuzzDataFileOnce(const uint8_t* data, size_t size) {
    const std::string& dir = ScratchDirectory();
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e.path(), ec);
    // Most inputs get their parity word mended so the fuzzer reaches the
    // table checks, the filtered load and the records; bit 1 of the last
    // byte keeps the input as it is.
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
        SignatureState& s = ctx->sig;
        const AvU32 n = s.t.indexEntries < 3000 ? s.t.indexEntries : 3000;
        char name[sigfmt::kMaxNameLength];
        AvU8 repair[sigfmt::kMaxRepairLength];
        AvU16 length = 0;
        for (AvU32 i = 0; i <= n + 1; ++i) {
            DecodeVirusRecord(ctx, i, &s.main);
            ReadRecordName(ctx, i, name);
            ReadRecordRepair(ctx, i, repair, &length);
            ReadFurtherBytes(ctx, i, s.further);
        }
        static const AvU16 kClasses[] = {kClassMemory, kClassComLike, kClassDocument, kClassBootFirst, kClassPhysicalSector};
        for (AvU16 cls : kClasses) {
            std::memset(ctx->work, 0, kWorkBufferSize);
            const size_t take = size < kWorkDataSize - 256 ? size : kWorkDataSize - 256;
            std::memcpy(ctx->workData, data, take);
            s.object.scanPointer = ctx->workData;
            s.object.objectClass = cls;
            s.object.categoryMask = 0x107F;
            ctx->opt.engineOptions = AvU16(size & 1 ? kEngActOnEveryHit : 0);
            MatchSignatures(ctx, AvU16(take ? take : 1), kMatchClearAfter | kMatchCarry);
            ResolvePendingDetection(ctx);
            _DllAvGetVirusName(ctx);
        }
    }
    _DllAvTerminate(ctx);
}

}  // namespace av
