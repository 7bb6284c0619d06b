// The low-level driver's request helpers and its image-backed stand-in.
//
// The stand-in is configured by a map file (named by the environment
// variable SCANENG_LOWLEVEL), one "key = value" per line, '#' comments:
//   floppy0 = a.img          drive 0 (A:), geometry from the image size
//   floppy1 = b.img          drive 1 (B:)
//   disk80  = hd.img         drive 0x80; disk81 = ... drive 0x81
//   geometry80 = 16,63       heads and sectors per track of a hard-disk
//                            image (default 16 heads, 63 sectors); the
//                            cylinders follow from the image size. A bad
//                            line leaves that disk without a geometry: it
//                            is present, but its geometry request fails and
//                            no sector of it is read or written
//   refuse80 = 2048, 0       sectors (linear numbers, decimal or 0x hex,
//                            ranges "a-b") whose writes the disk refuses,
//                            as a system refuses writes into a mounted
//                            volume; refuse81, refuse0, refuse1 likewise
//   refusememory = 0x7C00-0x7C0F
//                            linear memory addresses whose writes fail
//   memory  = mem.img        physical memory from linear address 0 (its
//                            size above 1 MB is the extended memory)
//   cmos    = cmos.bin       128 CMOS bytes
//   cd.D    = disc.iso       CD image read for drive letter D
//   raw     = yes            use the raw devices of Windows NT instead (as
//                            without a map file)
// Relative file names are taken from the map file's directory. Images are
// written in place when the engine writes sectors, memory or CMOS bytes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "context.h"
#include "lowdrv.h"

namespace av {

namespace {

int Seek64(std::FILE* f, uint64_t offset, int origin) {
#if defined(_WIN32)
    return _fseeki64(f, static_cast<long long>(offset), origin);
#else
    return fseeko(f, static_cast<off_t>(offset), origin);
#endif
}

int64_t Tell64(std::FILE* f) {
#if defined(_WIN32)
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}

struct ImageFile {
    std::FILE* f = nullptr;
    uint64_t size = 0;
    bool writable = false;

    bool Open(const std::string& path) {
        f = std::fopen(path.c_str(), "r+b");
        writable = f != nullptr;
        if (!f) f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        // Like a disk, the image shows what others wrote to it meanwhile.
        std::setvbuf(f, nullptr, _IONBF, 0);
        if (Seek64(f, 0, SEEK_END) != 0) return false;
        int64_t end = Tell64(f);
        if (end < 0) return false;
        size = uint64_t(end);
        return true;
    }
    ~ImageFile() {
        if (f) std::fclose(f);
    }
    bool Read(uint64_t offset, void* out, size_t n) {
        if (!f || offset > size || n > size - offset) return false;
        if (Seek64(f, offset, SEEK_SET) != 0) return false;
        return std::fread(out, 1, n, f) == n;
    }
    bool Write(uint64_t offset, const void* data, size_t n) {
        if (!f || !writable || offset > size || n > size - offset) return false;
        if (Seek64(f, offset, SEEK_SET) != 0) return false;
        if (std::fwrite(data, 1, n, f) != n) return false;
        return std::fflush(f) == 0;
    }
};

// Inclusive ranges of numbers (sectors, memory addresses) whose writes a
// test's stand-in refuses.
using Refusals = std::vector<std::pair<uint64_t, uint64_t>>;

bool Refused(const Refusals& r, uint64_t first, uint64_t count) {
    for (const auto& [lo, hi] : r)
        if (first <= hi && first + count > lo) return true;
    return false;
}

struct DiskImage {
    ImageFile file;
    AvU16 heads = 0;  // 0: no geometry (a bad geometry line)
    AvU16 cylinders = 0;
    AvU16 sectorsPerTrack = 0;
    Refusals refused;  // sectors whose writes fail

    // Sector offset of a CHS place; false outside the geometry.
    bool Offset(AvU16 head, AvU16 cylinder, AvU16 sector, uint64_t* out) const {
        if (sector == 0 || sector > sectorsPerTrack || head >= heads || cylinder >= cylinders) return false;
        *out = ((uint64_t(cylinder) * heads + head) * sectorsPerTrack + (sector - 1)) * 512;
        return true;
    }
};

void FloppyGeometry(uint64_t size, DiskImage& d) {
    struct Format {
        uint64_t bytes;
        AvU16 cylinders, heads, spt;
    };
    static const Format formats[] = {
        {163840, 40, 1, 8},   {184320, 40, 1, 9},   {327680, 40, 2, 8},  {368640, 40, 2, 9},
        {737280, 80, 2, 9},   {1228800, 80, 2, 15}, {1474560, 80, 2, 18}, {2949120, 80, 2, 36},
    };
    for (const Format& f : formats) {
        if (f.bytes == size) {
            d.cylinders = f.cylinders;
            d.heads = f.heads;
            d.sectorsPerTrack = f.spt;
            return;
        }
    }
    // Unknown size: a 1.44 MB layout over as many cylinders as the image holds.
    d.heads = 2;
    d.sectorsPerTrack = 18;
    uint64_t cyl = size / (2 * 18 * 512);
    d.cylinders = AvU16(cyl == 0 ? 1 : (cyl > 1024 ? 1024 : cyl));
}

class ImageDriver final : public LowLevelDriver {
public:
    std::unique_ptr<DiskImage> disks[4];  // 0, 1, 0x80, 0x81
    std::unique_ptr<ImageFile> memory;
    std::unique_ptr<ImageFile> cmos;
    std::unique_ptr<ImageFile> cds[26];
    Refusals refusedMemory;  // linear addresses whose writes fail

    DiskImage* Disk(AvU8 drive) {
        switch (drive) {
        case 0: return disks[0].get();
        case 1: return disks[1].get();
        case 0x80: return disks[2].get();
        case 0x81: return disks[3].get();
        default: return nullptr;
        }
    }

    int ReadCmos(AvU16 count, AvU8* out) override {
        if (!cmos || !out) return -1;
        return cmos->Read(0, out, count) ? 0 : -1;
    }
    int WriteCmos(AvU16 first, AvU16 last, const AvU8* bytes) override {
        if (!cmos || !bytes || last < first) return -1;
        return cmos->Write(first, bytes, size_t(last - first) + 1) ? 0 : -1;
    }
    int ReadMemory(AvU32 linear, AvU8* out) override {
        if (!memory || !out) return 0;
        return memory->Read(linear, out, 0x4000) ? 1 : 0;
    }
    AvU32 ReadMemoryDword(AvU32 address) override {
        AvU8 b[4];
        if (!memory || !memory->Read(address, b, 4)) return 0;
        return ReadU32LE(b);
    }
    // The size in KB of the memory above 1 MB (the extended area the memory
    // scan walks from linear address 1 MB on).
    AvU32 MemorySize() override {
        return memory && memory->size > 0x100000 ? AvU32((memory->size - 0x100000) / 1024) : 0;
    }
    int WriteMemoryByte(AvU32 linear, const AvU8* byte) override {
        if (!memory || !byte || Refused(refusedMemory, linear, 1)) return 0;
        return memory->Write(linear, byte, 1) ? 1 : 0;
    }
    int ReadSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out) override {
        return ReadSectors(drive, head, cylinder, sector, 1, out);
    }
    int WriteSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const AvU8* data) override {
        return WriteSectors(drive, head, cylinder, sector, 1, data);
    }
    int ResetDrive(AvU8) override { return 0; }
    int DrivePresent(AvU8 drive) override { return Disk(drive) ? 1 : 0; }
    int Geometry(AvU8 drive, AvU16* h, AvU16* c, AvU16* s) override {
        DiskImage* d = Disk(drive);
        if (!d || !h || !c || !s || d->heads == 0) return -1;
        *h = AvU16(d->heads - 1);
        *c = AvU16(d->cylinders - 1);
        *s = d->sectorsPerTrack;
        return 0;
    }
    // Multi-sector transfers run along the track and on to the next head and
    // cylinder, as a BIOS transfer of consecutive sectors would.
    int ReadSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* out) override {
        DiskImage* d = Disk(drive);
        uint64_t off;
        if (!d || !out || count == 0 || !d->Offset(head, cylinder, sector, &off)) return 256;
        return d->file.Read(off, out, size_t(count) * 512) ? 0 : 256;
    }
    int WriteSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count,
                     const AvU8* data) override {
        DiskImage* d = Disk(drive);
        uint64_t off;
        if (!d || !data || count == 0 || !d->Offset(head, cylinder, sector, &off)) return 256;
        if (Refused(d->refused, off / 512, count)) return 256;
        return d->file.Write(off, data, size_t(count) * 512) ? 0 : 256;
    }
    int ReadCdSector(char letter, AvU32 sector, AvU8* out) override {
        int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
        if (i < 0 || i >= 26 || !cds[i]) return kNotServed;
        return cds[i]->Read(uint64_t(sector) * 2048, out, 2048) ? 0 : -1;
    }
};

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One number of a map value: decimal, or hexadecimal after "0x"; at most
// 2^40 - 1 (more than any sector or address the stand-in can reach).
bool ParseMapNumber(const std::string& t, uint64_t* out) {
    constexpr uint64_t kLimit = (uint64_t(1) << 40) - 1;
    size_t i = 0;
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= t.size()) return false;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(t[i]));
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > kLimit) return false;
    }
    *out = v;
    return true;
}

// A list of numbers and inclusive ranges "a-b", separated by commas or
// blanks; false when any item is not one.
bool ParseRefusals(const std::string& value, Refusals* out) {
    Refusals r;
    std::string item;
    auto take = [&]() {
        if (item.empty()) return true;
        const size_t dash = item.find('-');
        uint64_t lo = 0, hi = 0;
        if (dash == std::string::npos) {
            if (!ParseMapNumber(item, &lo)) return false;
            hi = lo;
        } else if (!ParseMapNumber(item.substr(0, dash), &lo) || !ParseMapNumber(item.substr(dash + 1), &hi) || hi < lo) {
            return false;
        }
        r.push_back({lo, hi});
        item.clear();
        return true;
    };
    for (char c : value) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!take()) return false;
        } else {
            item += c;
        }
    }
    if (!take() || r.empty()) return false;
    *out = std::move(r);
    return true;
}

// The numbers of a value, without a comment after them ("16,63  # note").
std::string NumbersOf(const std::string& value) { return Trim(value.substr(0, value.find('#'))); }

// A hard disk's geometry line: "heads,sectors per track", 1-256 heads
// (the BIOS's highest head is 255) and 1-63 sectors.
bool ParseGeometry(const std::string& value, AvU16* heads, AvU16* sectors) {
    const size_t comma = value.find(',');
    uint64_t h = 0, s = 0;
    if (comma == std::string::npos || !ParseMapNumber(Trim(value.substr(0, comma)), &h) ||
        !ParseMapNumber(Trim(value.substr(comma + 1)), &s) || h < 1 || h > 256 || s < 1 || s > 63)
        return false;
    *heads = AvU16(h);
    *sectors = AvU16(s);
    return true;
}

}  // namespace

LowLevelDriver* OpenLowLevelDriverFromMap(const char* mapPath) {
    if (!mapPath || !*mapPath) return nullptr;
    std::FILE* f = std::fopen(mapPath, "rb");
    if (!f) return nullptr;
    std::string dir(mapPath);
    size_t slash = dir.find_last_of("/\\");
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);

    auto drv = std::make_unique<ImageDriver>();
    AvU16 hdHeads[2] = {16, 16}, hdSpt[2] = {63, 63};
    std::string hdPath[2];
    Refusals refused[4];  // drives 0, 1, 0x80, 0x81
    bool raw = false, any = false, bad = false;
    // A line that says something the stand-in cannot take is named on the
    // error output; the rest of the map still counts.
    int lineNumber = 0;
    auto badLine = [&](const std::string& l, const char* why) {
        std::fprintf(stderr, "SCANENG: %s line %d: \"%s\": %s\n", mapPath, lineNumber, l.c_str(), why);
    };
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        ++lineNumber;
        const size_t got = std::strlen(line);
        if (got > 0 && line[got - 1] != '\n' && !std::feof(f)) {
            // A line longer than any the stand-in takes: skipped whole.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            badLine(Trim(line).substr(0, 40) + "...", "line too long");
            continue;
        }
        std::string l = Trim(line);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Lower(Trim(l.substr(0, eq)));
        std::string value = Trim(l.substr(eq + 1));
        std::string path = value;
        if (!path.empty() && path[0] != '/' && !(path.size() > 1 && path[1] == ':')) path = dir + path;
        auto openImage = [&](std::unique_ptr<ImageFile>& slot) {
            slot = std::make_unique<ImageFile>();
            if (!slot->Open(path)) {
                slot.reset();
                bad = true;
            } else {
                any = true;
            }
        };
        if (key == "raw") {
            raw = Lower(value) == "yes" || value == "1";
        } else if (key == "floppy0" || key == "floppy1") {
            auto d = std::make_unique<DiskImage>();
            if (!d->file.Open(path)) {
                bad = true;
                continue;
            }
            FloppyGeometry(d->file.size, *d);
            drv->disks[key == "floppy0" ? 0 : 1] = std::move(d);
            any = true;
        } else if (key == "disk80" || key == "disk81") {
            hdPath[key == "disk80" ? 0 : 1] = path;
        } else if (key == "geometry80" || key == "geometry81") {
            const int i = key == "geometry80" ? 0 : 1;
            if (!ParseGeometry(NumbersOf(value), &hdHeads[i], &hdSpt[i])) {
                // No geometry rather than a guessed one: every place would
                // be computed wrong, and a repair written to the wrong sector.
                hdHeads[i] = 0;
                hdSpt[i] = 0;
                badLine(l, "not a geometry (heads 1-256, sectors per track 1-63); the disk cannot be addressed");
            }
        } else if (key == "refuse0" || key == "refuse1" || key == "refuse80" || key == "refuse81") {
            const int i = key == "refuse0" ? 0 : key == "refuse1" ? 1 : key == "refuse80" ? 2 : 3;
            if (!ParseRefusals(NumbersOf(value), &refused[i])) badLine(l, "not a list of sectors");
        } else if (key == "refusememory") {
            if (!ParseRefusals(NumbersOf(value), &drv->refusedMemory)) badLine(l, "not a list of addresses");
        } else if (key == "memory") {
            openImage(drv->memory);
        } else if (key == "cmos") {
            openImage(drv->cmos);
        } else if (key.size() == 4 && key.compare(0, 3, "cd.") == 0 && std::isalpha(static_cast<unsigned char>(key[3]))) {
            openImage(drv->cds[std::toupper(static_cast<unsigned char>(key[3])) - 'A']);
        }
    }
    std::fclose(f);
    if (raw) return OpenRawDevices();
    for (int i = 0; i < 2; ++i) {
        if (hdPath[i].empty()) continue;
        auto d = std::make_unique<DiskImage>();
        if (!d->file.Open(hdPath[i])) {
            bad = true;
            continue;
        }
        d->heads = hdHeads[i];
        d->sectorsPerTrack = hdSpt[i];
        if (d->heads != 0) {
            uint64_t cyl = d->file.size / (uint64_t(d->heads) * d->sectorsPerTrack * 512);
            d->cylinders = AvU16(cyl == 0 ? 1 : (cyl > 65535 ? 65535 : cyl));
        }
        drv->disks[2 + i] = std::move(d);
        any = true;
    }
    for (int i = 0; i < 4; ++i)
        if (drv->disks[i]) drv->disks[i]->refused = std::move(refused[i]);
    if (bad) std::fprintf(stderr, "SCANENG: %s names an image that cannot be opened\n", mapPath);
    if (!any) return nullptr;
    return drv.release();
}

LowLevelDriver* OpenLowLevelDriver() {
    if (LowLevelDriver* device = OpenLowLevelDevice()) return device;
    const char* map = std::getenv("SCANENG_LOWLEVEL");
    if (map && *map) return OpenLowLevelDriverFromMap(map);
    return OpenRawDevices();
}

void CloseLowLevelDriver(LowLevelDriver* driver) { delete driver; }

// ---- Requests with the no-device results -------------------------------------

static LowLevelDriver* Driver(AvBuffer* ctx) { return ctx && ctx->dll ? ctx->dll->driver : nullptr; }

int DrvReadCmos(AvBuffer* ctx, AvU16 count, AvU8* out) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->ReadCmos(count, out) : -1;
}
int DrvWriteCmos(AvBuffer* ctx, AvU16 first, AvU16 last, const AvU8* bytes) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->WriteCmos(first, last, bytes) : -1;
}

// Linear address of a 16 KB block of an area: conventional n x 0x4000 (n
// taken to 24 bits), extended n x 0x4000 + 1 MB. Other areas are refused.
static bool BlockAddress(int area, AvU32 block, AvU32* linear) {
    if (area == 0) {
        *linear = (block & 0xFFFFFF) * 0x4000u;
        return true;
    }
    if (area == 3) {
        *linear = (block & 0xFFFFFF) * 0x4000u + 0x100000u;
        return true;
    }
    return false;
}

int DrvReadMemoryBlock(AvBuffer* ctx, int area, AvU32 block, AvU8* out) {
    LowLevelDriver* d = Driver(ctx);
    AvU32 linear;
    if (!d || !BlockAddress(area, block, &linear)) return 0;
    return d->ReadMemory(linear, out);
}
AvU32 DrvReadMemoryDword(AvBuffer* ctx, AvU16 address) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->ReadMemoryDword(address) : 0;
}
int DrvWriteMemoryByte(AvBuffer* ctx, int area, AvU32 block, AvU16 offset, const AvU8* byte) {
    LowLevelDriver* d = Driver(ctx);
    AvU32 linear;
    if (!d || !BlockAddress(area, block, &linear)) return 0;
    return d->WriteMemoryByte(linear + offset, byte);
}
int DrvReadSector(AvBuffer* ctx, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->ReadSector(drive, head, cylinder, sector, out) : 256;
}
int DrvWriteSector(AvBuffer* ctx, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const AvU8* data) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->WriteSector(drive, head, cylinder, sector, data) : 256;
}
AvU32 DrvMemorySize(AvBuffer* ctx) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->MemorySize() : 0;
}
int DrvResetDrive(AvBuffer* ctx, AvU8 drive) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->ResetDrive(drive) : 1;
}
int DrvDrivePresent(AvBuffer* ctx, AvU8 drive) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->DrivePresent(drive) : 0;
}
bool DrvTellsMissingDisks(AvBuffer* ctx) {
    LowLevelDriver* d = Driver(ctx);
    return d && d->TellsMissingDisks();
}
int DrvGeometry(AvBuffer* ctx, AvU8 drive, AvU16* h, AvU16* c, AvU16* s) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->Geometry(drive, h, c, s) : -1;
}
int DrvReadSectors(AvBuffer* ctx, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* out,
                   AvU32 outSize) {
    LowLevelDriver* d = Driver(ctx);
    if (!d || uint64_t(count) * 512 > outSize) return 256;
    return d->ReadSectors(drive, head, cylinder, sector, count, out);
}
int DrvWriteSectors(AvBuffer* ctx, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count,
                    const AvU8* data) {
    LowLevelDriver* d = Driver(ctx);
    return d ? d->WriteSectors(drive, head, cylinder, sector, count, data) : 256;
}

}  // namespace av
