/*
 * Runs one fuzz input through the engine, from load to name lookup. The input is first loaded as a
 * data file. Only if that succeeds are its records read one by one, after which the same bytes are
 * matched as objects of five classes against the tables just loaded. One handle serves all the
 * steps and is terminated at the bottom, also after a failed load.
 */
#include "datafile_fuzz_body.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "context_ops.h"
#include "datafile_fuzz_setup.h"
#include "matcher.h"
#include "records.h"
#include "scaneng.h"
#include "sigformat.h"

namespace av {

void FuzzDataFileOnce(const uint8_t* data, size_t size) {
    const std::string& dir = FuzzScratchDirectory();
    std::error_code ec;
    // Files left by an earlier input, such as unpacked package entries, must not influence this
    // run.
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e.path(), ec);
    int status = -1;
    AvBuffer* ctx = LoadFuzzedDataFile(data, size, &status);
    if (!ctx) return;
    if (status == 0) {
        SignatureState& s = ctx->sig;
        const AvU32 n = s.t.indexEntries < 3000 ? s.t.indexEntries : 3000;
        char name[sigfmt::kMaxNameLength];
        AvU8 repair[sigfmt::kMaxRepairLength];
        AvU16 length = 0;
        // Also asks for numbers beyond the index: 5 entries give 0 to 6.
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
