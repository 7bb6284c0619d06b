// Helpers of the per-virus routine tests and the routine fuzzer: an
// in-memory disk behind the low-level driver interface, and a context whose
// object is a boot sector on that disk or a file in a scratch directory.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "context.h"
#include "lowdrv.h"
#include "port.h"
#include "scaneng.h"

namespace av::test {

using Bytes = std::vector<AvU8>;
using Sector = std::vector<AvU8>;  // 512 bytes

// A disk of every drive number: sectors not written read as zeros unless
// `missingFails`; reads and writes of one place can be made to fail. Places
// are plain numbers, as the driver interface takes them.
class MemoryDisk : public LowLevelDriver {
public:
    using Place = std::tuple<AvU8, AvU16, AvU16, AvU16>;  // drive, head, cylinder, sector
    std::map<Place, Sector> sectors;
    std::vector<Place> reads, writes;
    bool missingFails = true;
    Place failWrite{0xFF, 0xFFFF, 0xFFFF, 0xFFFF};
    AvU16 highestHead = 1, highestCylinder = 79, perTrack = 18;

    void Put(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const Sector& s) {
        sectors[Place{drive, head, cylinder, sector}] = s;
    }
    const Sector* Get(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector) const {
        auto it = sectors.find(Place{drive, head, cylinder, sector});
        return it == sectors.end() ? nullptr : &it->second;
    }

    int ReadCmos(AvU16, AvU8*) override { return -1; }
    int WriteCmos(AvU16, AvU16, const AvU8*) override { return -1; }
    int ReadMemory(AvU32, AvU8*) override { return 0; }
    AvU32 ReadMemoryDword(AvU32) override { return 0; }
    int ReadSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out) override {
        reads.push_back(Place{drive, head, cylinder, sector});
        const Sector* s = Get(drive, head, cylinder, sector);
        if (!s && missingFails) return 256;
        if (s) std::memcpy(out, s->data(), 512);
        else std::memset(out, 0, 512);
        return 0;
    }
    AvU32 MemorySize() override { return 0; }
    int WriteMemoryByte(AvU32, const AvU8*) override { return 0; }
    int WriteSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const AvU8* data) override {
        const Place p{drive, head, cylinder, sector};
        if (p == failWrite) return 256;
        writes.push_back(p);
        sectors[p] = Sector(data, data + 512);
        return 0;
    }
    int ResetDrive(AvU8) override { return 0; }
    int DrivePresent(AvU8) override { return 1; }
    int Geometry(AvU8, AvU16* h, AvU16* c, AvU16* s) override {
        *h = highestHead;
        *c = highestCylinder;
        *s = perTrack;
        return 0;
    }
    int WriteSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, const AvU8* data) override {
        for (AvU16 i = 0; i < count; ++i)
            if (WriteSector(drive, head, cylinder, AvU16(sector + i), data + 512 * i)) return 256;
        return 0;
    }
    int ReadSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* out) override {
        for (AvU16 i = 0; i < count; ++i)
            if (ReadSector(drive, head, cylinder, AvU16(sector + i), out + 512 * i)) return 256;
        return 0;
    }
};

// A context for one routine call. The context's own driver is put aside
// while the memory disk stands in.
class RoutineContext {
public:
    AvBuffer* ctx = nullptr;
    MemoryDisk disk;
    std::string path;

    explicit RoutineContext(const std::string& filePath) : path(filePath) {
        if (_DllAvInitialize(&ctx) != 0) ctx = nullptr;
        if (!ctx) return;
        saved_ = ctx->dll->driver;
        ctx->dll->driver = &disk;
    }
    ~RoutineContext() {
        CloseFile();
        if (!ctx) return;
        ctx->dll->driver = saved_;
        _DllAvTerminate(ctx);
    }
    RoutineContext(const RoutineContext&) = delete;
    RoutineContext& operator=(const RoutineContext&) = delete;

    // The boot object: `sector` in the work buffer's data area, at a place of
    // a physical drive, the hit at `hit` bytes into it.
    void Boot(const Sector& sector, AvU8 drive, SectorPlace place, AvU16 cls = 33, AvU32 hit = 0) {
        std::memset(ctx->work, 0, kWorkBufferSize);
        std::memcpy(ctx->workData, sector.data(), sector.size() < 512 ? sector.size() : 512);
        ctx->sig.object.objectClass = cls;
        ctx->sig.object.scanPointer = ctx->workData + hit;
        ctx->sig.object.hitOffset = AvI32(hit);
        ctx->boot.physicalDrive = drive;
        ctx->boot.location = place;
        ctx->obj.file = AV_NO_FILE;
        ctx->obj.routineOutcome = 2;
        ctx->fullError.repairStep = kRepairStep;
    }

    // The file object: written afresh and opened for repair; its head in the
    // work buffer, the hit at VirusStart (when it lies in the head).
    bool File(const Bytes& bytes, AvU16 cls, AvI32 virusStart) {
        CloseFile();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ctx->obj.file = PortOpenForRepair(path.c_str());
        if (ctx->obj.file == AV_NO_FILE) return false;
        ctx->obj.engineOpened = true;
        ctx->obj.path = path.c_str();
        ctx->obj.objectSize = AvU32(bytes.size());
        ctx->obj.readPosition = 0;
        ctx->obj.cachedPosition = -1;
        ctx->obj.virusStart = virusStart;
        ctx->obj.routineOutcome = 4;
        ctx->obj.routineFlags = 0;
        ctx->fullError.repairStep = kRepairStep;
        ctx->sig.object.objectClass = cls;
        ctx->sig.object.bufferOffset = 0;
        ctx->sig.object.hitOffset = virusStart;
        std::memset(ctx->work, 0, kWorkBufferSize);
        const size_t head = bytes.size() < kWorkDataSize ? bytes.size() : kWorkDataSize;
        if (head) std::memcpy(ctx->workData, bytes.data(), head);
        ctx->sig.object.scanPointer = ctx->workData + (virusStart >= 0 && virusStart < AvI32(kWorkDataSize) ? virusStart : 0);
        return true;
    }
    void CloseFile() {
        if (ctx && ctx->obj.file != AV_NO_FILE && ctx->obj.engineOpened) PortCloseFile(ctx->obj.file);
        if (ctx) ctx->obj.file = AV_NO_FILE;
    }
    Bytes FileBytes() const {
        Bytes out;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return out;
        AvU8 buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
        return out;
    }

    static constexpr AvU8 kRepairStep = 20;

private:
    LowLevelDriver* saved_ = nullptr;
};

}  // namespace av::test
