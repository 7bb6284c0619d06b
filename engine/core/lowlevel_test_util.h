// Helpers of the boot, memory, sector and snapshot tests: disk, memory,
// CMOS and CD images behind the image-backed low-level driver, drive
// letters mapped to a scratch tree, our signature data plus the tests' own
// records, and an engine whose notifications are recorded and answered by a
// script.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "context.h"
#include "lowdrv.h"
#include "port.h"
#include "scaneng.h"
#include "sigtest_util.h"
#include "test_support.h"

namespace av::test {

using Bytes = std::vector<AvU8>;

// Records of the tests, compiled together with data/virsig.sig (which holds
// Zorv.Test.Floppy, .Mbr and .Memory).
inline const char* kLowLevelTestRecords = R"(
virus "Test.Boot.Linear"
  categories floppy
  signature 5A 4F 52 56 2D 42 4F 4F 54 2D 4C 49 4E 2F 41 21
  repair
    floppy linear hit+0x10
  end
end

virus "Test.Boot.Xor"
  categories floppy
  signature 5A 4F 52 56 2D 42 4F 4F 54 2D 58 4F 52 2F 41 21
  repair
    floppy xor-byte hit+0x10 imm:0x5A 3
    floppy head scratch:0
    floppy cylinder scratch:1
    floppy sector scratch:2
  end
end

virus "Test.Boot.NoRepair"
  categories boot
  signature 5A 4F 52 56 2D 42 4F 4F 54 2D 4E 4F 52 2F 41 21
end

virus "Test.Boot.BadCommand"
  categories boot
  signature 5A 4F 52 56 2D 42 4F 4F 54 2D 42 41 44 2F 41 21
  repair
    boot type=9 hit+0
  end
end

virus "Test.Mem.Patch"
  categories memory
  signature 5A 4F 52 56 2D 4D 45 4D 2D 50 41 54 43 48 2F 21
  repair
    memory type=0 imm:0x1234 start+0x20
    memory nop imm:0 imm:0
    memory type=129 start+0x40 imm:0x0102
    memory type=130 imm:0x21 start+0x50
  end
end

virus "Test.Mem.Jump129"
  categories memory
  signature 5A 4F 52 56 2D 4D 45 4D 2D 4A 31 32 39 2F 41 21
  repair
    memory type=131 start+0x10 start+0x91
  end
end

virus "Test.Mem.Jump130"
  categories memory
  signature 5A 4F 52 56 2D 4D 45 4D 2D 4A 31 33 30 2F 41 21
  repair
    memory type=131 start+0x10 start+0x92
  end
end

virus "Test.Mem.BadBase"
  categories memory
  signature 5A 4F 52 56 2D 4D 45 4D 2D 42 41 53 45 2F 41 21
  repair
    memory type=0 imm:0x1234 start+0x20
    memory type=0 imm:0x5678 abs:0x20
    memory type=0 imm:0x9ABC start+0x30
  end
end

virus "Test.Mem.NoVector"
  categories memory
  signature 5A 4F 52 56 2D 4D 45 4D 2D 56 45 43 30 2F 41 21
  repair
    memory type=130 imm:0x00 start+0x20
    memory type=0 imm:0x9ABC start+0x30
  end
end

virus "Test.Mem.Routine"
  categories memory
  signature 5A 4F 52 56 2D 4D 45 4D 2D 52 4F 55 54 2F 41 21
  repair
    memory routine 1
  end
end

virus "Test.Mem.Base"
  categories memory
  signature 5A 4F 52 56 2D 4D 45 4D 2D 56 41 52 2D 2F 41 21
  variants "Test.Mem.Variant"
end

variant "Test.Mem.Variant"
  categories memory
  check start+0x10 42 42
end
)";

inline const std::string kFloppyMarker = "ZORV-TEST-FLP/A!";
inline const std::string kMbrMarker = "ZORV-TEST-MBR/A!";
inline const std::string kMemoryMarker = "ZORV-TEST-MEM/A!";
inline const std::string kLinearMarker = "ZORV-BOOT-LIN/A!";
inline const std::string kXorMarker = "ZORV-BOOT-XOR/A!";
inline const std::string kNoRepairMarker = "ZORV-BOOT-NOR/A!";
inline const std::string kBadCommandMarker = "ZORV-BOOT-BAD/A!";
inline const std::string kPatchMarker = "ZORV-MEM-PATCH/!";
inline const std::string kJump129Marker = "ZORV-MEM-J129/A!";
inline const std::string kJump130Marker = "ZORV-MEM-J130/A!";
inline const std::string kBadBaseMarker = "ZORV-MEM-BASE/A!";
inline const std::string kNoVectorMarker = "ZORV-MEM-VEC0/A!";
inline const std::string kVariantMarker = "ZORV-MEM-VAR-/A!";
inline const std::string kRoutineMarker = "ZORV-MEM-ROUT/A!";

inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The boot repair routines that write a sector, each named by a record of
// its own (categories boot) whose 16-byte marker RoutineMarker gives.
inline const std::vector<AvU16> kWritingBootRoutines = {5,  6,  7,   13,  19,  23,  33,  38,  42, 45,
                                                        67, 84, 108, 118, 129, 141, 178, 182, 198};
inline std::string RoutineMarker(AvU16 slot) {
    char b[20];
    std::snprintf(b, sizeof b, "ZORV-PBR-RT%03u/!", unsigned(slot));
    return b;
}
inline std::string HexOf(const std::string& s) {
    std::string hex;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        hex += b;
    }
    return hex;
}
inline std::string RoutineRecords() {
    std::string r;
    for (AvU16 slot : kWritingBootRoutines)
        r += "virus \"Test.Routine." + std::to_string(slot) + "\"\n  categories boot\n  signature " +
             HexOf(RoutineMarker(slot)) + "\n  repair\n    boot routine " + std::to_string(slot) + "\n  end\nend\n";
    return r;
}

// A hard-disk boot virus whose saved original lies at a linear sector
// number (the word 16 bytes after its marker); one whose original MBR lies
// where the partition words at 0x1B0 and 0x1B3 say (routine 134).
inline const std::string kPartLinearMarker = "ZORV-PBR-LINEA/!";
inline const std::string kMbrWordsMarker = "ZORV-MBR-WORDS/!";
inline std::string HardDiskRecords() {
    return "virus \"Test.Part.Linear\"\n  categories hardboot\n  signature " + HexOf(kPartLinearMarker) +
           "\n  repair\n    hardboot linear hit+0x10\n  end\nend\n"
           "virus \"Test.Mbr.Words\"\n  categories hardboot\n  signature " + HexOf(kMbrWordsMarker) +
           "\n  repair\n    hardboot routine 134\n  end\nend\n";
}

inline std::string LowLevelSignatures() {
    const char* src = std::getenv("AV_SOURCE_DIR");
    EXPECT_NE(src, nullptr);
    return ReadText(std::filesystem::path(src ? src : ".") / "data/virsig.sig") + kLowLevelTestRecords +
           RoutineRecords() + HardDiskRecords();
}

// A disk fixture of engine/core/testdata/disks (see make-disks there): the
// disk's size and the sectors kept, by LBA.
struct SectorFixture {
    uint64_t size = 0;
    std::vector<std::pair<uint32_t, Bytes>> sectors;
    const Bytes& At(uint32_t lba) const {
        for (const auto& s : sectors)
            if (s.first == lba) return s.second;
        static const Bytes none;
        return none;
    }
};
inline SectorFixture LoadSectorFixture(const std::string& name) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    const std::string all = ReadText(std::filesystem::path(src ? src : ".") / "engine/core/testdata/disks" / name);
    SectorFixture f;
    const auto* p = reinterpret_cast<const AvU8*>(all.data());
    if (all.size() < 20 || all.compare(0, 8, "ZVSECTS1") != 0) {
        ADD_FAILURE() << name << " is no sector fixture";
        return f;
    }
    f.size = uint64_t(ReadU32LE(p + 8)) | uint64_t(ReadU32LE(p + 12)) << 32;
    const AvU32 count = ReadU32LE(p + 16);
    for (AvU32 i = 0; i < count && 20 + (i + 1) * 516 <= all.size(); ++i) {
        const AvU8* r = p + 20 + i * 516;
        f.sectors.push_back({ReadU32LE(r), Bytes(r + 4, r + 516)});
    }
    return f;
}

inline void Put(Bytes& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }

// A clean diskette boot sector: a jump, a 1.44 MB BIOS parameter block,
// some code bytes and the MS-DOS system name where image 1 keeps it.
inline Bytes CleanFloppyBoot() {
    Bytes s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    Put(s, 3, "ZORVDOS ");
    WriteU16LE(&s[0x0B], 512);
    s[0x0D] = 1;
    WriteU16LE(&s[0x0E], 1);
    s[0x10] = 2;
    WriteU16LE(&s[0x11], 224);
    WriteU16LE(&s[0x13], 2880);
    s[0x15] = 0xF0;
    WriteU16LE(&s[0x16], 9);
    WriteU16LE(&s[0x18], 18);  // sectors per track
    WriteU16LE(&s[0x1A], 2);   // heads
    for (size_t i = 0x3E; i < 0x1F1; ++i) s[i] = AvU8(i * 7);
    Put(s, 0x1F1, "MSDOS   SYS");
    WriteU16LE(&s[0x1FE], 0xAA55);
    return s;
}

// An MBR with our own code bytes, one partition table entry per
// {indicator, head, sector byte, cylinder byte}, and 0xAA55.
struct Partition {
    AvU8 indicator, head, sector, cylinder;
};
inline Bytes MakeMbr(std::initializer_list<Partition> parts, bool signature = true) {
    Bytes s(512, 0);
    for (size_t i = 0; i < 0x1BE; ++i) s[i] = AvU8(0x40 + i * 3);
    size_t at = 0x1BE;
    for (const Partition& p : parts) {
        s[at] = p.indicator;
        s[at + 1] = p.head;
        s[at + 2] = p.sector;
        s[at + 3] = p.cylinder;
        s[at + 4] = 0x06;
        at += 16;
    }
    if (signature) WriteU16LE(&s[0x1FE], 0xAA55);
    return s;
}

// A partition boot sector of a hard disk (no system name of ours).
inline Bytes CleanPartitionBoot(AvU8 seed) {
    Bytes s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x3C;
    for (size_t i = 2; i < 0x1FE; ++i) s[i] = AvU8(seed + i);
    WriteU16LE(&s[0x1FE], 0xAA55);
    return s;
}

// CMOS contents with a valid clock (12:34:56, 24 March 1999).
inline Bytes ValidCmos() {
    Bytes c(128, 0);
    for (size_t i = 0; i < c.size(); ++i) c[i] = AvU8(0x30 + i);
    c[0] = 0x56;
    c[2] = 0x34;
    c[4] = 0x12;
    c[6] = 0x03;
    c[7] = 0x24;
    c[8] = 0x03;
    c[9] = 0x99;
    return c;
}

// A driver that passes every request to the image-backed one it owns,
// except what a test changes: failing writes, another memory size, another
// number of sectors per track; it counts the sector reads asked of it.
// Install it as ctx->dll->driver.
class ProxyDriver : public LowLevelDriver {
public:
    explicit ProxyDriver(LowLevelDriver* inner) : inner_(inner) {}
    ~ProxyDriver() override { CloseLowLevelDriver(inner_); }
    bool failWrites = false;
    AvU32 memorySize = 0;       // 0: the images'
    AvU16 sectorsPerTrack = 0;  // 0: the images'
    size_t reads = 0;           // sector read requests (one or several sectors)

    int ReadCmos(AvU16 n, AvU8* out) override { return inner_->ReadCmos(n, out); }
    int WriteCmos(AvU16 f, AvU16 l, const AvU8* b) override { return failWrites ? -1 : inner_->WriteCmos(f, l, b); }
    int ReadMemory(AvU32 linear, AvU8* out) override { return inner_->ReadMemory(linear, out); }
    AvU32 ReadMemoryDword(AvU32 address) override { return inner_->ReadMemoryDword(address); }
    int ReadSector(AvU8 d, AvU16 h, AvU16 c, AvU16 s, AvU8* out) override {
        ++reads;
        return inner_->ReadSector(d, h, c, s, out);
    }
    AvU32 MemorySize() override { return memorySize ? memorySize : inner_->MemorySize(); }
    int WriteMemoryByte(AvU32 linear, const AvU8* b) override {
        return failWrites ? 0 : inner_->WriteMemoryByte(linear, b);
    }
    int WriteSector(AvU8 d, AvU16 h, AvU16 c, AvU16 s, const AvU8* data) override {
        return failWrites ? 256 : inner_->WriteSector(d, h, c, s, data);
    }
    int ResetDrive(AvU8 d) override { return inner_->ResetDrive(d); }
    int DrivePresent(AvU8 d) override { return inner_->DrivePresent(d); }
    int Geometry(AvU8 d, AvU16* h, AvU16* c, AvU16* s) override {
        const int r = inner_->Geometry(d, h, c, s);
        if (r == 0 && sectorsPerTrack) *s = sectorsPerTrack;
        return r;
    }
    int WriteSectors(AvU8 d, AvU16 h, AvU16 c, AvU16 s, AvU16 n, const AvU8* data) override {
        return failWrites ? 256 : inner_->WriteSectors(d, h, c, s, n, data);
    }
    int ReadSectors(AvU8 d, AvU16 h, AvU16 c, AvU16 s, AvU16 n, AvU8* out) override {
        ++reads;
        return inner_->ReadSectors(d, h, c, s, n, out);
    }
    int ReadCdSector(char letter, AvU32 sector, AvU8* out) override { return inner_->ReadCdSector(letter, sector, out); }

private:
    LowLevelDriver* inner_;
};

// A notification as the host saw it.
struct Note {
    AvU16 code;
    AvUPtr value;
    std::string object, virus, path;
    AvI16 drive, head, cylinder;
    AvU16 virusFlags;
};

// Images in a scratch directory behind the image-backed driver, drive
// letters A: and B: (diskettes), C: and D: (fixed, on the tree root), E:
// (CD), and an engine loaded with LowLevelSignatures().
class LowLevelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = avtest::FreshTempDir("av_lowlevel");
        images = root / "images";
        tree = root / "c";
        std::filesystem::create_directories(images);
        std::filesystem::create_directories(tree);
        PortSetNativeDrive('A', images.string().c_str(), AV_DRIVE_REMOVABLE);
        PortSetNativeDrive('B', images.string().c_str(), AV_DRIVE_REMOVABLE);
        PortSetNativeDrive('C', tree.string().c_str(), AV_DRIVE_FIXED);
        PortSetNativeDrive('D', tree.string().c_str(), AV_DRIVE_FIXED);
        PortSetNativeDrive('E', images.string().c_str(), AV_DRIVE_CDROM);
        PortSetNativeDrive('F', images.string().c_str(), AV_DRIVE_REMOTE);
        std::ofstream(tree / "VIRSIG.DAT", std::ios::binary) << std::string();
        const std::vector<uint8_t> data = CompileText(LowLevelSignatures());
        std::ofstream(tree / "VIRSIG.DAT", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    void TearDown() override {
        if (h) _DllAvTerminate(h);
        h = nullptr;
        avtest::SetEnv("SCANENG_LOWLEVEL", nullptr);
        for (char c : {'A', 'B', 'C', 'D', 'E', 'F'}) PortSetNativeDrive(c, nullptr, 0);
        std::filesystem::remove_all(root);
    }

    void WriteImage(const std::string& name, const Bytes& bytes) {
        std::ofstream(images / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A sparse image of `size` bytes holding the fixture's sectors.
    void WriteSparseImage(const std::string& name, const SectorFixture& f) {
        { std::ofstream(images / name, std::ios::binary); }
        std::filesystem::resize_file(images / name, f.size);
        for (const auto& [lba, bytes] : f.sectors) PutSector(name, lba, bytes);
    }
    // Writes 512 bytes at a sector of an image, in place.
    void PutSector(const std::string& name, uint64_t lba, const Bytes& bytes) {
        std::fstream io(images / name, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(std::streamoff(lba * 512));
        io.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // n bytes of an image at an offset (fewer at its end).
    Bytes ReadImage(const std::string& name, size_t offset = 0, size_t n = size_t(-1)) const {
        std::ifstream f(images / name, std::ios::binary | std::ios::ate);
        const size_t size = size_t(f.tellg());
        if (offset >= size) return {};
        Bytes b(std::min(n, size - offset));
        f.seekg(std::streamoff(offset));
        f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
        return b;
    }
    // The sectors of an image that hold data (a sparse image's holes read
    // as zeros and are left out, so that a disk of gigabytes is compared
    // whole by what was written to it), by LBA.
    std::map<uint64_t, Bytes> SectorsWithData(const std::string& name) const {
        std::map<uint64_t, Bytes> out;
        const int fd = ::open((images / name).c_str(), O_RDONLY);
        if (fd < 0) return out;
        const off_t end = ::lseek(fd, 0, SEEK_END);
        off_t at = ::lseek(fd, 0, SEEK_DATA);
        Bytes sector(512);
        while (at >= 0 && at < end) {
            off_t hole = ::lseek(fd, at, SEEK_HOLE);
            if (hole < 0) hole = end;
            for (off_t s = at / 512 * 512; s < hole; s += 512) {
                if (::pread(fd, sector.data(), 512, s) != 512) break;
                if (std::any_of(sector.begin(), sector.end(), [](AvU8 b) { return b != 0; }))
                    out[uint64_t(s / 512)] = sector;
            }
            at = ::lseek(fd, hole, SEEK_DATA);
        }
        ::close(fd);
        return out;
    }
    // The sectors whose bytes differ between two such views, with what
    // they hold in `after` (zeros for one that is a hole now).
    static std::map<uint64_t, Bytes> ChangedSectors(const std::map<uint64_t, Bytes>& before,
                                                    const std::map<uint64_t, Bytes>& after) {
        std::map<uint64_t, Bytes> changed;
        const Bytes zeros(512, 0);
        for (const auto& [lba, bytes] : after) {
            auto b = before.find(lba);
            if ((b == before.end() ? zeros : b->second) != bytes) changed[lba] = bytes;
        }
        for (const auto& [lba, bytes] : before)
            if (!after.count(lba) && bytes != zeros) changed[lba] = zeros;
        return changed;
    }

    // 512 bytes of an image at a sector offset.
    Bytes SectorOf(const std::string& name, size_t lba) const {
        Bytes b = ReadImage(name, lba * 512, 512);
        return b.size() == 512 ? b : Bytes();
    }

    // Writes the map file (one "key = value" per line), creates and loads
    // the engine with the desktop's option defaults and `changes` (a running
    // engine is ended first: the driver opens the images it names once).
    void Start(const std::string& map, std::initializer_list<std::pair<int, AvU16>> changes = {}) {
        if (h) _DllAvTerminate(h);
        h = nullptr;
        std::ofstream(images / "drives.map") << map;
        avtest::SetEnv("SCANENG_LOWLEVEL", (images / "drives.map").string().c_str());
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        window.proc = &Proc;
        window.user = this;
        _DllAvDllSetWindowHandle(h, reinterpret_cast<AvWindow>(&window), "C:\\");
        h->todayOverride = AvU16(2024 * 16 + 1);
        SetWords(changes);
        ASSERT_EQ(_DllAvLoadData(h), 0);
        notes.clear();
    }
    void SetWords(std::initializer_list<std::pair<int, AvU16>> changes) {
        AvU16 w[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
        for (auto& c : changes) w[c.first] = c.second;
        ASSERT_EQ(_DllAvSetFlags(h, w, 17), 0);
    }

    std::vector<Note> Codes(AvU16 code) const {
        std::vector<Note> r;
        for (const Note& n : notes)
            if (n.code == code) r.push_back(n);
        return r;
    }
    AvU32 Total(AvU16 code) { return _DllAvGetTotals(h, code); }
    // Puts a ProxyDriver in front of the engine's driver.
    ProxyDriver* Proxy() {
        auto* p = new ProxyDriver(h->dll->driver);
        h->dll->driver = p;
        return p;
    }

    static AvUPtr Proc(AvNativeWindow* self, AvU32, AvUPtr code, AvUPtr lParam) {
        auto* f = static_cast<LowLevelFixture*>(self->user);
        auto* ctx = reinterpret_cast<AvBuffer*>(lParam);
        const AvUPtr value = _DllAvDllGetExtraLParam(ctx);
        f->notes.push_back({AvU16(code), value, _DllAvDllGetFileName(ctx), _DllAvDllGetVirusName(ctx),
                            _DllAvDllGetPathName(ctx), _DllAvDllGetRealDrive(ctx), _DllAvDllGetHead(ctx),
                            _DllAvDllGetCylinder(ctx), _DllAvGetVirusFlags(ctx)});
        if (code == AvNotifyDumpSector && value) {
            const AvU8* p = reinterpret_cast<const AvU8*>(value);
            f->dumped.assign(p, p + 512);
        }
        if (code == AvNotifyAskCriticalDir) {
            if (f->snapshotDir.empty()) return 0;
            return reinterpret_cast<AvUPtr>(f->snapshotDir.c_str());
        }
        return f->answer ? f->answer(AvU16(code)) : 0;
    }

    std::filesystem::path root, images, tree;
    AvBuffer* h = nullptr;
    AvNativeWindow window{};
    std::vector<Note> notes;
    std::function<AvUPtr(AvU16 code)> answer;
    Bytes dumped;
    std::string snapshotDir;  // the answer to code 17 ("" = none)
};

}  // namespace av::test
