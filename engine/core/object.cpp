#include "object.h"

#include <cstring>

#include "context.h"
#include "notify.h"
#include "port.h"

namespace av {

void ResetObjectState(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    o = ObjectState();
    o.file = AV_NO_FILE;
    o.cachedPosition = -1;
    o.entryPointPosition = -1;
    o.jumpTargetPosition = -1;
    o.emulationBudget = 30;
}

void ResetPassState(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    o.scanFlags &= kScanWalkRunning;
    o.newHeaderOffset = 0;
    o.readPosition = 0;
    // Every pass starts from an unknown file position, except the first
    // pass over a file the engine has just opened (no seek before the first
    // read).
    if (!o.justOpened) o.cachedPosition = -1;
    o.justOpened = false;
    o.entryPointPosition = -1;
    o.jumpTargetPosition = -1;
    std::memset(o.heuristicFlags, 0, sizeof o.heuristicFlags);
    o.emulationResult = 0;
    o.emulationBudget = 30;
    ctx->sig.object.bufferOffset = 0;
}

void SeekObject(AvBuffer* ctx, int64_t position) { ctx->obj.readPosition = position; }

AvU32 ReadObjectAt(AvBuffer* ctx, void* buffer, AvU32 n) {
    ObjectState& o = ctx->obj;
    if (o.file == AV_NO_FILE || !buffer || o.readPosition < 0) return 0;
    if (o.cachedPosition != o.readPosition && o.engineOpened) {
        // A file the engine opened is read at the position in one call
        // (nobody else looks at its handle's position, which is then not
        // known): the emulator's pages and a pass over the whole file start
        // away from where the head read stopped.
        const int64_t r = PortReadFileAt(o.file, buffer, n, o.readPosition);
        if (r < 0) {
            o.cachedPosition = PortSeekFile(o.file, 0, kSeekCur);
            return 0;
        }
        ++o.readCount;
        o.cachedPosition = -1;
        if (r == 0) return 0;
        o.bytesRead += AvU32(r);
        o.readPosition += r;
        return AvU32(r);
    }
    if (o.cachedPosition != o.readPosition) {
        int64_t r = PortSeekFile(o.file, o.readPosition, kSeekSet);
        if (r < 0) {
            o.cachedPosition = PortSeekFile(o.file, 0, kSeekCur);
            return 0;
        }
        o.cachedPosition = r;
    }
    ++o.readCount;
    AvU32 got = PortReadFile(o.file, buffer, n);
    if (got == 0) {
        o.cachedPosition = -1;
        return 0;
    }
    o.bytesRead += got;
    o.readPosition += got;
    o.cachedPosition += got;
    return got;
}

bool PollDuringRead(AvBuffer* ctx, AvU32* sincePoll, AvU32 got, int64_t position) {
    *sincePoll += got;
    if (*sincePoll < kPollBytes) return false;
    *sincePoll = 0;
    return PollDuringObjectScan(ctx, AvUPtr(SaturatedSize(position)));
}

bool PollDuringObjectScan(AvBuffer* ctx, AvUPtr value) {
    if (PollHost(ctx, value) != AV_STATUS_STOPPED) return false;
    ctx->obj.interrupted = true;
    ctx->objectStatus |= AV_STATUS_STOPPED;
    return true;
}

AvU8* NewHeaderBytes(AvBuffer* ctx) { return ctx->workData + kNewHeaderOffsetInWork; }

AvU32 ReadNewHeader(AvBuffer* ctx, void* buffer, AvU32 offset, AvU32 n) {
    if (!buffer) return 0;
    if (offset <= kNewHeaderBytes && n <= kNewHeaderBytes - offset) {
        std::memcpy(buffer, NewHeaderBytes(ctx) + offset, n);
        return n;
    }
    SeekObject(ctx, int64_t(ctx->obj.newHeaderOffset) + offset);
    return ReadObjectAt(ctx, buffer, n);
}

bool ObjectIsFile(const AvBuffer* ctx) {
    const AvU16 c = ctx->sig.object.objectClass;
    return c >= 16 && c <= 31;
}

bool ObjectIsBoot(const AvBuffer* ctx) {
    const AvU16 c = ctx->sig.object.objectClass;
    return c >= 32 && c <= 47;
}

}  // namespace av
