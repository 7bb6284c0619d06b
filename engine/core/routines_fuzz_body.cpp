/*
 * Turns one byte string into an engine state, runs a single per-virus routine on it and checks the
 * file afterwards. The fixed fields are read first, then the bytes of a fake disk, and what is
 * left becomes the object. The object's start is copied to the work buffer and, for file classes,
 * the object is also written to a real file. PoolDisk replaces the context's driver while the
 * routine runs, so sector calls through it never reach a real disk. The driver is put back and the
 * file closed before the context is terminated.
 */
#include "routines_fuzz_body.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "context.h"
#include "fuzz_object_file.h"
#include "lowdrv.h"
#include "port.h"
#include "records.h"
#include "routines.h"
#include "seams.h"

namespace av {
namespace {

// The class byte is taken modulo these eight entries: 12 picks index 4, class 33. Adding or moving
// an entry changes what the kept corpus inputs mean.
constexpr AvU16 kClasses[] = {kClassComLike, kClassExe, kClassFile, kClassDocument, 33, 34, 35, kClassMemory};
constexpr size_t kFixedBytes = 18;
constexpr AvU16 kMaxPool = 8192;
constexpr size_t kMaxObject = 0x12000;

// Every read returns 512 bytes of the pool, chosen by the place; writes
// are taken and forgotten.
class PoolDisk : public LowLevelDriver {
public:
    std::vector<AvU8> pool;
    bool small = false;

    int ReadCmos(AvU16, AvU8*) override { return -1; }
    int WriteCmos(AvU16, AvU16, const AvU8*) override { return -1; }
    int ReadMemory(AvU32, AvU8*) override { return 0; }
    AvU32 ReadMemoryDword(AvU32) override { return 0; }
    int ReadSector(AvU8, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out) override {
        // An empty pool makes every sector read fail, which exercises the routines' read-error
        // paths.
        if (pool.empty()) return 256;
        // Different places can share bytes: on head 0, cylinder 1 sector 1 and cylinder 0 sector 8
        // both start at 8 * 512 = 4096, which a 1000-byte pool wraps to 96.
        const size_t start = (size_t(head) * 31 + size_t(cylinder) * 7 + sector) * 512;
        for (size_t i = 0; i < 512; ++i) out[i] = pool[(start + i) % pool.size()];
        return 0;
    }
    AvU32 MemorySize() override { return 0; }
    int WriteMemoryByte(AvU32, const AvU8*) override { return 0; }
    int WriteSector(AvU8, AvU16, AvU16, AvU16, const AvU8*) override { return 0; }
    int ResetDrive(AvU8) override { return 0; }
    int DrivePresent(AvU8) override { return 1; }
    int Geometry(AvU8, AvU16* h, AvU16* c, AvU16* s) override {
        // A small disk keeps the whole-disk routines short.
        *h = small ? 1 : 3;
        *c = small ? 3 : 40;
        *s = small ? 2 : 9;
        return 0;
    }
    int WriteSectors(AvU8, AvU16, AvU16, AvU16, AvU16, const AvU8*) override { return 0; }
    int ReadSectors(AvU8 d, AvU16 h, AvU16 c, AvU16 s, AvU16 n, AvU8* out) override {
        for (AvU16 i = 0; i < n; ++i)
            if (ReadSector(d, h, c, AvU16(s + i), out + 512 * i)) return 256;
        return 0;
    }
};

}  // namespace

void FuzzRoutineOnce(const uint8_t* data, size_t size) {
    if (size < kFixedBytes) return;
    ByteReader in(data, size);
    AvU16 routine = 0, virusStart = 0, hit = 0, entry = 0, jump = 0, newHeader = 0, poolLength = 0;
    AvU8 classIndex = 0, flags = 0;
    in.GetU16(routine);
    in.GetU8(classIndex);
    in.GetU8(flags);
    in.GetU16(virusStart);
    in.GetU16(hit);
    in.GetU16(entry);
    in.GetU16(jump);
    in.GetU16(newHeader);
    in.GetU16(poolLength);
    poolLength = AvU16(poolLength % (kMaxPool + 1));
    // Keeps the pool inside the input: a length of 5000 with 300 bytes left becomes 300, and the
    // object is then empty.
    if (poolLength > in.remaining()) poolLength = AvU16(in.remaining());
    PoolDisk disk;
    disk.pool.assign(data + in.pos(), data + in.pos() + poolLength);
    disk.small = (flags & 8) != 0;
    in.Skip(poolLength);
    size_t objectSize = in.remaining();
    if (objectSize > kMaxObject) objectSize = kMaxObject;
    const uint8_t* object = data + in.pos();

    AvBuffer* ctx = nullptr;
    if (_DllAvInitialize(&ctx) != 0) return;
    LowLevelDriver* saved = ctx->dll->driver;
    ctx->dll->driver = &disk;
    const AvU16 cls = kClasses[classIndex % (sizeof kClasses / sizeof kClasses[0])];
    const bool boot = cls >= 33 && cls <= 35;
    ResetRoutineObject(ctx);
    SetRoutineSecondPass(ctx, (flags & 2) != 0);
    if (flags & 4) ctx->emu.trapState = 0x8000;
    ctx->sig.object.objectClass = cls;
    // Set apart from scanPointer below, so the hit's file offset and its place in memory may
    // disagree.
    ctx->sig.object.hitOffset = virusStart;
    std::memset(ctx->work, 0, kWorkBufferSize);
    const size_t head = objectSize < kWorkDataSize ? objectSize : kWorkDataSize;
    if (head) std::memcpy(ctx->workData, object, head);
    // The hit anywhere in the work buffer, look-behind included.
    ctx->sig.object.scanPointer = ctx->work + hit % kWorkBufferSize;
    ctx->obj.virusStart = virusStart;
    ctx->obj.entryPointPosition = entry == 0xFFFF ? -1 : entry;
    ctx->obj.jumpTargetPosition = jump == 0xFFFF ? -1 : jump;
    ctx->obj.newHeaderOffset = newHeader;
    // Starts as kOutcomeFailed, so a routine that sets no outcome leaves a failure.
    ctx->obj.routineOutcome = 4;
    ctx->fullError.repairStep = 20;
    ctx->boot.physicalDrive = (flags & 1) ? 0x80 : 0;
    ctx->boot.location = SectorPlace{0, 0, 1};

    static const std::string path = FuzzObjectPath("av_routine_fuzz");
    bool haveFile = false;
    // Boot and memory objects exist only in the work buffer and get no file.
    if (!boot && cls != kClassMemory && WriteFuzzObject(path, object, objectSize)) {
        ctx->obj.file = PortOpenForRepair(path.c_str());
        haveFile = ctx->obj.file != AV_NO_FILE;
        ctx->obj.engineOpened = haveFile;
        ctx->obj.path = path.c_str();
        ctx->obj.objectSize = AvU32(objectSize);
        ctx->obj.cachedPosition = -1;
    }

    RunSpecialRoutine(ctx, AvU16(routine % 202));

    // The handle is tested again because the routine may have closed the file itself.
    if (haveFile && ctx->obj.file != AV_NO_FILE) {
        const int64_t length = PortGetFileSize(ctx->obj.file);
        if (length != int64_t(ctx->obj.objectSize)) std::abort();
        PortCloseFile(ctx->obj.file);
    }
    ctx->obj.file = AV_NO_FILE;
    std::remove(path.c_str());
    // disk is a local, so the driver pointer must not outlive this call.
    ctx->dll->driver = saved;
    _DllAvTerminate(ctx);
}

}  // namespace av
