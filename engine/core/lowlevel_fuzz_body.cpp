/*
 * Feeds one fuzz input to the engine's boot, sector, memory, CD and snapshot calls, with disks,
 * memory and CMOS held in vectors. A static Setup, built on the first full run, prepares one
 * engine context, loads the signatures above the helpers and puts a MemoryDriver in place of the
 * context's own driver. Later runs share that context: each empties the driver, sets the options
 * from the flag byte, rewrites two system files and lets the mode byte choose which images or
 * files to fill. The images must be filled before the engine is called, since an empty one counts
 * as absent. Engine results are ignored, as a run is there to provoke crashes.
 */
#include "lowlevel_fuzz_body.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "context.h"
#include "lowdrv.h"
#include "port.h"
#include "scaneng.h"
#include "fuzz_engine.h"

namespace av {

namespace {

// Boot and memory viruses whose repair sections read the inputs' bytes.
const char* kFuzzSignatures = R"(
version 2216
min-engine 2216
date 2024-01-01

virus "Fuzz.Boot.Place"
  categories boot
  signature 5A 4F 52 56 2D 54 45 53 54 2D 46 4C 50 2F 41 21
  repair
    boot head hit+0x10
    boot cylinder hit+0x11
    boot sector hit+0x12
  end
end

virus "Fuzz.Boot.Linear"
  categories boot
  signature 5A 4F 52 56 2D 42 4F 4F 54 2D 4C 49 4E 2F 41 21
  repair
    boot xor-word hit+0x10 hit+0x12 4
    boot linear scratch:0
    boot head scratch:2
  end
end

virus "Fuzz.Boot.Rewrite"
  categories boot
  signature 5A 4F 52 56 2D 42 4F 4F 54 2D 4E 4F 52 2F 41 21
end

virus "Fuzz.Mem.Patch"
  categories memory
  signature 5A 4F 52 56 2D 4D 45 4D 2D 50 41 54 43 48 2F 21
  variants "Fuzz.Mem.Variant"
  repair
    memory type=0 imm:0x1234 start+0x20
    memory type=129 start+0x40 imm:0x0102
    memory type=130 hit+0x10 start+0x50
    memory type=131 start+0x10 hit-0x10
    memory type=131 start-0x100 start+0x3000
  end
end

variant "Fuzz.Mem.Variant"
  categories memory
  check start+0x10 42 42
end

virus "Fuzz.Anywhere"
  categories files boot memory
  signature 5A 4F 52 56 2D 41 4E 59 2D 46 49 4C 45 2F 41 21
end
)";

constexpr AvU32 kSector = 512;
constexpr AvU32 kCdBlock = 2048;
// ISO 9660 volume descriptors start at block 16, so the payload is placed there and the blocks
// before it stay zero.
constexpr AvU32 kCdFirstBlock = 16;
constexpr AvU32 kMemoryBlock = 0x4000;
constexpr AvU32 kMemoryLimit = 4 * kMemoryBlock;
constexpr AvU32 kCmosBytes = 128;

// A disk image with its geometry. The three sizes are counts, and an image without bytes stands
// for a drive that is not there.
struct Disk {
    std::vector<AvU8> bytes;
    AvU16 heads = 0, spt = 0, cylinders = 0;
    // Turns a place and a run of n sectors into a byte offset, leaving out unchanged on failure.
    // With 2 heads and 8 sectors per track, cylinder 1, head 0, sector 1 is sector 16, offset
    // 8192. A run may pass the end of its track but not the end of the image: 17 sectors from
    // there would end at 16896, beyond the 16384 bytes of a two-cylinder disk.
    bool Offset(AvU16 h, AvU16 c, AvU16 s, AvU16 n, size_t* out) const {
        if (s == 0 || s > spt || h >= heads || c >= cylinders || n == 0) return false;
        const size_t at = ((size_t(c) * heads + h) * spt + (s - 1)) * kSector;
        if (at + size_t(n) * kSector > bytes.size()) return false;
        *out = at;
        return true;
    }
};

// The low-level driver over images held in memory.
class MemoryDriver final : public LowLevelDriver {
public:
    Disk floppy, hard[2];
    std::vector<AvU8> cd, memory, cmos;

    // Serves the first diskette and two hard disks; drive 1 and other numbers give null, which the
    // callers turn into their failure value.
    Disk* DiskOf(AvU8 d) {
        if (d == 0) return floppy.bytes.empty() ? nullptr : &floppy;
        if (d == 0x80 || d == 0x81) return hard[d - 0x80].bytes.empty() ? nullptr : &hard[d - 0x80];
        return nullptr;
    }
    int ReadCmos(AvU16 n, AvU8* out) override {
        if (cmos.size() < n) return -1;
        std::memcpy(out, cmos.data(), n);
        return 0;
    }
    int WriteCmos(AvU16 first, AvU16 last, const AvU8* b) override {
        // Both ends are included, so last must lie below the size. With an empty CMOS this refuses
        // every range.
        if (last < first || last >= cmos.size()) return -1;
        std::memcpy(cmos.data() + first, b, size_t(last - first) + 1);
        return 0;
    }
    int ReadMemory(AvU32 linear, AvU8* out) override {
        // Only whole blocks are served. The first test keeps the subtraction from going below
        // zero, and comparing the remainder avoids adding to an address near the 32-bit limit.
        if (linear > memory.size() || memory.size() - linear < kMemoryBlock) return 0;
        std::memcpy(out, memory.data() + linear, kMemoryBlock);
        return 1;
    }
    AvU32 ReadMemoryDword(AvU32 a) override {
        return a + 4 <= memory.size() ? ReadU32LE(memory.data() + a) : 0;
    }
    // The size is in kilobytes: four full blocks are 65536 bytes and give 64.
    AvU32 MemorySize() override { return AvU32(memory.size() / 1024); }
    int WriteMemoryByte(AvU32 linear, const AvU8* b) override {
        if (linear >= memory.size()) return 0;
        memory[linear] = *b;
        return 1;
    }
    int ReadSector(AvU8 d, AvU16 h, AvU16 c, AvU16 s, AvU8* out) override { return ReadSectors(d, h, c, s, 1, out); }
    int WriteSector(AvU8 d, AvU16 h, AvU16 c, AvU16 s, const AvU8* data) override {
        return WriteSectors(d, h, c, s, 1, data);
    }
    int ResetDrive(AvU8) override { return 0; }
    int DrivePresent(AvU8 d) override { return DiskOf(d) ? 1 : 0; }
    // Like the real drivers' geometry, this gives the highest head and cylinder numbers but the
    // sector count. The one-cylinder diskette with 2 heads and 18 sectors yields 1, 0 and 18.
    int Geometry(AvU8 d, AvU16* h, AvU16* c, AvU16* s) override {
        const Disk* k = DiskOf(d);
        if (!k) return -1;
        *h = AvU16(k->heads - 1);
        *c = AvU16(k->cylinders - 1);
        *s = k->spt;
        return 0;
    }
    int ReadSectors(AvU8 d, AvU16 h, AvU16 c, AvU16 s, AvU16 n, AvU8* out) override {
        Disk* k = DiskOf(d);
        size_t at;
        if (!k || !k->Offset(h, c, s, n, &at)) return 256;
        std::memcpy(out, k->bytes.data() + at, size_t(n) * kSector);
        return 0;
    }
    int WriteSectors(AvU8 d, AvU16 h, AvU16 c, AvU16 s, AvU16 n, const AvU8* data) override {
        Disk* k = DiskOf(d);
        size_t at;
        if (!k || !k->Offset(h, c, s, n, &at)) return 256;
        std::memcpy(k->bytes.data() + at, data, size_t(n) * kSector);
        return 0;
    }
    int ReadCdSector(char letter, AvU32 sector, AvU8* out) override {
        // Another letter gets a value of its own, apart from the -1 for a sector past the end of
        // the image.
        if (letter != 'E') return kNotServed;
        if (sector >= cd.size() / kCdBlock) return -1;
        std::memcpy(out, cd.data() + size_t(sector) * kCdBlock, kCdBlock);
        return 0;
    }
};

// Builds an image of exactly the size its geometry implies: longer data is cut, shorter data is
// followed by zeros.
Disk MakeDisk(AvU16 cylinders, AvU16 heads, AvU16 spt, const AvU8* data, size_t n) {
    Disk d;
    d.cylinders = cylinders;
    d.heads = heads;
    d.spt = spt;
    d.bytes.assign(size_t(cylinders) * heads * spt * kSector, 0);
    std::memcpy(d.bytes.data(), data, n < d.bytes.size() ? n : d.bytes.size());
    return d;
}

// The returned pointer is to a string literal, so it stays valid after the call. Drive S is mapped
// to the root directory, which makes the answer the SNAP directory created in Setup.
AvUPtr Answer(AvNativeWindow*, AvU32, AvUPtr code, AvUPtr) {
    // The snapshot directory; every other question is answered "no".
    return code == AvNotifyAskCriticalDir ? reinterpret_cast<AvUPtr>("S:\\SNAP\\") : 0;
}

// State kept for the life of the process. The context uses the driver through its base pointer,
// while driver keeps the concrete type so that a run can refill the images.
struct Setup {
    std::string root;
    AvBuffer* ctx = nullptr;
    MemoryDriver* driver = nullptr;
    AvNativeWindow window{};

    Setup() {
        // The process id in the name keeps fuzzers running side by side out of each other's files.
        root = (std::filesystem::temp_directory_path() / ("av_lowlevel_fuzz_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(root + "/SNAP");
        // All four letters lead to the same directory, so a file written under root can be opened
        // as C:\INFO.DAT or reached below S:\SNAP.
        PortSetNativeDrive('A', root.c_str(), AV_DRIVE_REMOVABLE);
        PortSetNativeDrive('C', root.c_str(), AV_DRIVE_FIXED);
        PortSetNativeDrive('E', root.c_str(), AV_DRIVE_CDROM);
        PortSetNativeDrive('S', root.c_str(), AV_DRIVE_FIXED);
        WriteFuzzSignatures(kFuzzSignatures, root);
        // Variables inherited from the shell could make runs differ between machines.
        unsetenv("SCANENG_LOWLEVEL");
        unsetenv("COMSPEC");
        if (_DllAvInitialize(&ctx) != 0) std::abort();
        window.proc = &Answer;
        _DllAvDllSetWindowHandle(ctx, reinterpret_cast<AvWindow>(&window), "C:\\");
        // A fixed day keeps results independent of the clock. 2024 * 16 + 1 is 32385, the year
        // above the low four bits.
        ctx->todayOverride = AvU16(2024 * 16 + 1);
        if (_DllAvLoadData(ctx) != 0) std::abort();
        driver = new MemoryDriver;
        // The old driver is closed before its pointer is overwritten, or it would leak.
        CloseLowLevelDriver(ctx->dll->driver);
        ctx->dll->driver = driver;
    }
    void WriteFile(const std::string& name, const AvU8* p, size_t n) const {
        std::filesystem::path path = std::filesystem::path(root) / name;
        std::error_code ignored;
        // An existing file may have lost its write permission, and then the open below would fail.
        // The error is ignored because on the first write there is no file yet.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p), std::streamsize(n));
    }
};

// Splits the payload into pieces that each start with a u16 length.
bool TakePiece(ByteReader& in, const AvU8** p, size_t* n) {
    AvU16 len = 0;
    if (!in.GetU16(len)) return false;
    // A length beyond the data is cut to what is left: 300 with 8 bytes remaining gives 8. The
    // pointer is set to null, so callers find the piece from the reader's position, 2 bytes past
    // where it started.
    const size_t take = len < in.remaining() ? len : in.remaining();
    *p = nullptr;
    *n = take;
    return in.Skip(take);
}

}  // namespace

// Runs one input. The first five bytes are the mode, the flags and the place; shorter inputs are
// dropped before they are touched.
void FuzzLowLevelOnce(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 5) return;
    const AvU8 mode = data[0] % 8;
    const AvU8 flags = data[1];
    const AvU16 head = data[2], cylinder = data[3], sector = data[4];
    const AvU8* payload = data + 5;
    const size_t n = size - 5;
    AvBuffer* ctx = setup.ctx;
    MemoryDriver& d = *setup.driver;
    // Drops the images of the previous run, so the disks depend on this input alone. Assigning in
    // place keeps the object's address, which the engine context holds.
    d = MemoryDriver();

    static const AvU16 actions[] = {0, 1, 2, 5};
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 0};
    // The mask keeps the index inside the four entries. Flags 0xAB, for example, give action 5
    // here, 0x82 in words[3], leave words[10] at 20, and make words[9] 5 | 0x10, which is 0x15.
    words[11] = actions[flags & 3];
    if (flags & 0x08) words[3] = 0x82;
    if (flags & 0x10) words[10] = 1;
    words[9] = AvU16((flags >> 5) | 0x10);
    _DllAvSetFlags(ctx, words, 17);

    static const AvU8 systemFile[] = "a system file";
    // Written anew for each run, as the calls below may change or remove them. The first file gets
    // 14 bytes with the closing zero, the second the first 7.
    setup.WriteFile("IO.SYS", systemFile, sizeof systemFile);
    setup.WriteFile("COMMAND.COM", systemFile, 7);

    switch (mode) {
    case 0:
    case 4:
        d.floppy = MakeDisk(1, 2, 18, payload, n);
        if (mode == 0) {
            _DllAvScanBoot(ctx, 'A');
            // The place bytes are passed unmasked, 0 to 255, so places outside the small diskette
            // are tried as well.
            _DllAvDeleteBoot(ctx, 'A', head, cylinder, sector, 0);
        } else {
            _DllAvScanSectors(ctx, 'A');
        }
        break;
    case 1:
        // Bit 7 of the place's head byte: a disk of more than 64 heads, whose
        // places keep the whole head byte.
        d.hard[0] = (head & 0x80) ? MakeDisk(2, 72, 1, payload, n) : MakeDisk(2, 2, 8, payload, n);
        // Both hard disks start out equal, but as separate copies: a write to one does not show in
        // the other.
        d.hard[1] = d.hard[0];
        _DllAvScanBoot(ctx, 'C');
        _DllAvDeleteBoot(ctx, 'C', head, cylinder, sector, (flags & 4) ? 1 : 0);
        break;
    case 2:
        d.cd.assign(size_t(kCdFirstBlock) * kCdBlock, 0);
        d.cd.insert(d.cd.end(), payload, payload + n);
        // Rounds up to whole blocks, since ReadCdSector does not serve a partial one. A 5-byte
        // payload gives 17 blocks, 34816 bytes.
        d.cd.resize((d.cd.size() + kCdBlock - 1) / kCdBlock * kCdBlock, 0);
        _DllAvScanBoot(ctx, 'E');
        break;
    case 3:
        d.memory.assign(payload, payload + (n < kMemoryLimit ? n : kMemoryLimit));
        // Zeros fill the last block, which ReadMemory would otherwise refuse: 20000 bytes become
        // two blocks, 32768 bytes. An empty payload leaves no memory at all.
        d.memory.resize((d.memory.size() + kMemoryBlock - 1) / kMemoryBlock * kMemoryBlock, 0);
        _DllAvScanMemory(ctx);
        break;
    case 5: {
        static const char* const files[] = {"INFO.SIG", "CMOS.SIG", "PARTSECT.SIG", "BOOTSECT.SIG", "BIOS.SIG",
                                            "SHELL.SIG"};
        ByteReader in(payload, n);
        for (const char* f : files) {
            const AvU8* p = nullptr;
            size_t len = 0;
            const size_t at = in.pos();
            if (!TakePiece(in, &p, &len)) break;
            // The piece begins after its 2-byte length, which started at the position saved before
            // TakePiece.
            setup.WriteFile(std::string("SNAP/") + f, payload + at + 2, len);
        }
        const size_t rest = in.remaining();
        const AvU8* tail = payload + in.pos();
        d.hard[0] = MakeDisk(2, 2, 8, tail, rest);
        d.cmos.assign(kCmosBytes, 0);
        // CMOS bytes come from offset 8192 of the tail, at most 128 of them. A tail of 8200 bytes
        // sets 8 and leaves the others zero.
        if (rest > 16 * kSector) std::memcpy(d.cmos.data(), tail + 16 * kSector, std::min<size_t>(kCmosBytes, rest - 16 * kSector));
        _DllAvCheckCriticalAreas(ctx, 0x3F);
        _DllAvRestoreCriticalAreas(ctx, 0x3F);
        _DllAvPutInCriticalAreaFile(ctx, 0x3F);
        break;
    }
    case 7: {
        // The stand-in's map file: the payload as its text, with the images
        // it may name beside it. Names stay in that directory (no path
        // separators or drive colons), so that no device or pipe is opened.
        std::string map(reinterpret_cast<const char*>(payload), n);
        for (char& c : map)
            if (c == '/' || c == '\\' || c == ':') c = '_';
        static bool imagesWritten = false;
        // The images do not depend on the input, so writing their 64 KB each once per process
        // saves time on later runs.
        if (!imagesWritten) {
            const std::vector<AvU8> image(64 * 1024, 0x5A);
            for (const char* name : {"hd.img", "a.img", "mem.img", "cmos.bin", "cd.iso"})
                setup.WriteFile(name, image.data(), image.size());
            imagesWritten = true;
        }
        const AvU8* bytes = reinterpret_cast<const AvU8*>(map.data());
        setup.WriteFile("drives.map", bytes, map.size());
        LowLevelDriver* drv = OpenLowLevelDriverFromMap((setup.root + "/drives.map").c_str());
        if (!drv) break;
        AvU8 buf[kSector] = {};
        AvU16 h = 0, c = 0, s = 0;
        for (AvU8 drive : {AvU8(0), AvU8(1), AvU8(0x80), AvU8(0x81)}) {
            drv->DrivePresent(drive);
            drv->Geometry(drive, &h, &c, &s);
            // The masks keep head and sector within 0 to 63, so 0xC1 becomes 1; sector 0 remains
            // possible. The write puts back what was read, or zeros if no read has filled the
            // buffer.
            drv->ReadSector(drive, head & 0x3F, cylinder, AvU16(sector & 0x3F), buf);
            drv->WriteSector(drive, head & 0x3F, cylinder, AvU16(sector & 0x3F), buf);
        }
        const AvU8 byte = 0;
        // Two input bytes form the address: 0x12 and 0x34 give 0x1234. The highest is 0xFFFF, the
        // last byte of a 64 KB image.
        drv->WriteMemoryByte(AvU32(head) << 8 | cylinder, &byte);
        drv->ReadMemoryDword(AvU32(sector) << 8);
        // This driver belongs to the run, not to the engine context, so it is closed here.
        CloseLowLevelDriver(drv);
        break;
    }
    case 6: {
        ByteReader in(payload, n);
        const AvU8* p = nullptr;
        size_t len = 0;
        if (!TakePiece(in, &p, &len)) break;
        setup.WriteFile("INFO.DAT", payload + 2, len);
        setup.WriteFile("AREAS.DAT", payload + in.pos(), in.remaining());
        // The disk takes the payload from its start, so the same bytes serve as the two files and
        // as the disk.
        d.hard[0] = MakeDisk(2, 2, 8, payload, n);
        d.cmos.assign(kCmosBytes, 0x11);
        const AvFileHandle info = PortOpenForRepair("C:\\INFO.DAT");
        const AvFileHandle stream = PortOpenForRepair("C:\\AREAS.DAT");
        _DllAvRestoreCriticalAreasHandle(ctx, 0x3F, info, stream);
        _DllAvCheckCriticalAreasHandle(ctx, 0x3F, info, 0);
        // Moves to the end, so that data the next call writes at the current position follows the
        // fuzzed bytes instead of replacing them.
        if (stream != AV_NO_FILE) PortSeekFile(stream, 0, kSeekEnd);
        _DllAvPutInCriticalAreaHandle(ctx, 0x3F, info, 3, stream);
        if (info != AV_NO_FILE) PortCloseFile(info);
        if (stream != AV_NO_FILE) PortCloseFile(stream);
        break;
    }
    }
}

}  // namespace av
