// Critical-area snapshots: saves, checks and restores of the MBR, the
// active partition's boot sector, CMOS and the system files, in snapshot
// files and in the host's two files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "lowlevel_test_util.h"
#include "snapshot_record.h"
#include "snapshots.h"

namespace av::test {
namespace {

constexpr size_t kDiskBytes = 8 * 16 * 63 * 512;
constexpr size_t kBootLba = 63;  // head 1, cylinder 0, sector 1
constexpr AvU16 kAll = kAreaAll;

// The file checksum, written out plainly: big-endian pairs, exclusive-or.
AvU16 PairChecksum(const std::string& s) {
    AvU16 x = 0;
    for (size_t i = 0; i < s.size(); i += 2) {
        const AvU16 hi = AvU8(s[i]);
        const AvU16 lo = i + 1 < s.size() ? AvU8(s[i + 1]) : 0;
        x ^= AvU16(hi << 8 | lo);
    }
    return x;
}

AvU16 Sum(const Bytes& b, size_t from, size_t n) {
    AvU16 s = 0;
    for (size_t i = from; i < from + n; ++i) s = AvU16(s + b[i]);
    return s;
}

class Snapshots : public LowLevelFixture {
protected:
    void SetUp() override {
        LowLevelFixture::SetUp();
        Prepare();
    }
    // A clean machine: disk, CMOS and system files as saved, no snapshot.
    void Prepare() {
        avtest::SetEnv("COMSPEC", nullptr);
        mbr = MakeMbr({{0x00, 0, 1, 3}, {0x80, 1, 1, 0}});
        boot = CleanPartitionBoot(7);
        cmos = ValidCmos();
        Bytes disk(kDiskBytes, 0);
        std::copy(mbr.begin(), mbr.end(), disk.begin());
        std::copy(boot.begin(), boot.end(), disk.begin() + kBootLba * 512);
        WriteImage("hd0.img", disk);
        WriteImage("cmos.bin", cmos);
        WriteImage("mem.img", Bytes((1024 + 640) * 1024, 0));  // 640 KB above 1 MB
        WriteSystem("IO.SYS", std::string(40000, 'i') + "odd");  // an odd length
        WriteSystem("MSDOS.SYS", std::string(3000, 'm'));
        WriteSystem("COMMAND.COM", std::string(20000, 'c'));
        std::filesystem::remove_all(tree / "SNAP");
        std::filesystem::create_directories(tree / "SNAP");
        snapshotDir = "C:\\SNAP\\";
        StartDriver();
    }
    void TearDown() override {
        avtest::SetEnv("COMSPEC", nullptr);
        LowLevelFixture::TearDown();
    }
    void StartDriver() { Start("disk80 = hd0.img\ncmos = cmos.bin\nmemory = mem.img\n"); }

    void WriteSystem(const std::string& name, const std::string& bytes) {
        std::error_code ignored;  // a file that is not there yet
        std::filesystem::permissions(tree / name, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::ofstream(tree / name, std::ios::binary) << bytes;
    }
    std::string System(const std::string& name) const { return ReadText(tree / name); }
    std::filesystem::path Snap(const std::string& name) const { return tree / "SNAP" / name; }
    bool ReadOnly(const std::string& name) const {
        return (std::filesystem::status(Snap(name)).permissions() & std::filesystem::perms::owner_write) ==
               std::filesystem::perms::none;
    }
    SnapshotRecord Record() const {
        const std::string bytes = ReadText(Snap("INFO.SIG"));
        SnapshotRecord r{};
        EXPECT_TRUE(DecodeSnapshotRecord(reinterpret_cast<const AvU8*>(bytes.data()), bytes.size(), &r));
        return r;
    }
    void WriteRecord(const SnapshotRecord& r) {
        AvU8 bytes[kSnapshotRecordSize];
        EncodeSnapshotRecord(r, bytes);
        std::filesystem::permissions(Snap("INFO.SIG"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::ofstream(Snap("INFO.SIG"), std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    void ChangeImage(const std::string& name, size_t at, AvU8 value) {
        Bytes all = ReadImage(name);
        all[at] ^= value;
        WriteImage(name, all);
    }

    Bytes mbr, boot, cmos;
};

TEST_F(Snapshots, SaveWritesTheRecordAndOneFilePerArea) {
    EXPECT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    EXPECT_EQ(std::filesystem::file_size(Snap("INFO.SIG")), 153u);
    EXPECT_TRUE(ReadOnly("INFO.SIG"));
    EXPECT_EQ(Record().kinds, 0);
    EXPECT_EQ(Record().memory, 640);

    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, 0xFFFF), 0x8000 | kAll);
    const SnapshotRecord r = Record();
    EXPECT_EQ(r.kinds, kAll);
    EXPECT_STREQ(r.files[0].path, "C:\\IO.SYS");
    EXPECT_STREQ(r.files[1].path, "C:\\MSDOS.SYS");
    EXPECT_STREQ(r.files[2].path, "C:\\COMMAND.COM");
    EXPECT_EQ(r.files[0].size, 40003u);
    EXPECT_EQ(r.files[0].checksum, PairChecksum(System("IO.SYS")));
    EXPECT_EQ(r.files[2].checksum, PairChecksum(System("COMMAND.COM")));
    EXPECT_EQ(r.mbrSum, Sum(mbr, 0, 512));
    EXPECT_EQ(r.bootSum, Sum(boot, 0, 512));
    EXPECT_EQ(r.cmosSum, Sum(cmos, 16, 40));
    EXPECT_EQ(r.entry[0], 0x80);  // the first active entry's boot flag, head, sector, cylinder
    EXPECT_EQ(r.entry[1], 1);
    EXPECT_EQ(r.entry[2], 1);
    EXPECT_EQ(r.entry[3], 0);
    const std::pair<const char*, size_t> files[] = {{"CMOS.SIG", 48},       {"PARTSECT.SIG", 512}, {"BOOTSECT.SIG", 512},
                                                    {"BIOS.SIG", 40003},    {"DOS.SIG", 3000},     {"SHELL.SIG", 20000}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.first);
        EXPECT_EQ(std::filesystem::file_size(Snap(f.first)), f.second);
        EXPECT_TRUE(ReadOnly(f.first));
    }
    EXPECT_EQ(ReadText(Snap("PARTSECT.SIG")), std::string(mbr.begin(), mbr.end()));
    EXPECT_FALSE(Codes(AvNotifyAskCriticalDir).empty());

    EXPECT_EQ(_DllAvCheckCriticalAreas(h, kAll), 0x8000 | kAll);
    EXPECT_EQ(_DllAvCheckCriticalAreas(h, 0), 0x8000);
}

TEST_F(Snapshots, ChangedAreasAreFoundAndWrittenBack) {
    struct Case {
        const char* name;
        AvU16 kind;
        std::function<void()> change;
        bool checkFails;
    };
    const Case cases[] = {
        {"MBR", kAreaMbr, [&] { ChangeImage("hd0.img", 0x40, 0xFF); }, true},
        {"boot sector", kAreaBootSector, [&] { ChangeImage("hd0.img", kBootLba * 512 + 0x80, 0x01); }, true},
        {"CMOS in the sum", kAreaCmos, [&] { ChangeImage("cmos.bin", 20, 0x01); }, true},
        // Bytes 56-63 are saved but not summed: the check misses them, the
        // restore puts them back.
        {"CMOS after the sum", kAreaCmos, [&] { ChangeImage("cmos.bin", 60, 0x01); }, false},
        {"BIOS file", kAreaBiosFile, [&] { WriteSystem("IO.SYS", "X" + std::string(39999, 'i') + "odd"); }, true},
        // A file that grew is cut back to the saved one.
        {"grown shell", kAreaShell, [&] { WriteSystem("COMMAND.COM", std::string(20000, 'c') + "VIRUS"); }, true},
    };
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    ASSERT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0x8000 | kAll);
    const Bytes disk = ReadImage("hd0.img");
    const std::string io = System("IO.SYS"), shell = System("COMMAND.COM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        StartDriver();
        EXPECT_EQ(_DllAvCheckCriticalAreas(h, kAll), 0x8000 | (c.checkFails ? kAll & ~c.kind : kAll));
        EXPECT_EQ(_DllAvRestoreCriticalAreas(h, c.kind), c.kind);
        StartDriver();
        EXPECT_EQ(_DllAvCheckCriticalAreas(h, kAll), 0x8000 | kAll);
        EXPECT_EQ(ReadImage("hd0.img"), disk);
        EXPECT_EQ(ReadImage("cmos.bin"), cmos);
        EXPECT_EQ(System("IO.SYS"), io);
        EXPECT_EQ(System("COMMAND.COM"), shell);
    }
    // Only kinds the record holds are written back.
    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, 0xFFFF), kAll);
}

TEST_F(Snapshots, AreasThatCannotBeSaved) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        AvU16 saved;
    };
    const Case cases[] = {
        // Without 0xAA55 or an active entry the boot sector cannot be found;
        // the MBR itself is saved all the same.
        {"MBR without signature", [&] { ChangeImage("hd0.img", 0x1FE, 0xFF); }, kAll & ~kAreaBootSector},
        {"no active partition", [&] { ChangeImage("hd0.img", 0x1CE, 0x80); }, kAll & ~kAreaBootSector},
        {"boot sector without signature", [&] { ChangeImage("hd0.img", kBootLba * 512 + 0x1FF, 0xFF); },
         kAll & ~kAreaBootSector},
        {"CMOS clock not valid", [&] { ChangeImage("cmos.bin", 2, 0x40); }, kAll & ~kAreaCmos},  // minutes 0x74
        {"no BIOS file", [&] { std::filesystem::remove(tree / "IO.SYS"); }, kAll & ~kAreaBiosFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        c.prepare();
        StartDriver();
        ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
        EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0x8000 | c.saved);
        EXPECT_EQ(Record().kinds, c.saved);
        EXPECT_EQ(_DllAvCheckCriticalAreas(h, kAll), 0x8000 | c.saved);
        if (!(c.saved & kAreaBiosFile)) {
            EXPECT_FALSE(std::filesystem::exists(Snap("BIOS.SIG")));
        }
    }
}

TEST_F(Snapshots, SystemFileNames) {
    // The second names, and COMSPEC when the file it names exists.
    std::filesystem::rename(tree / "IO.SYS", tree / "IBMBIO.COM");
    std::filesystem::create_directories(tree / "DOS");
    std::ofstream(tree / "DOS" / "SHELL.COM") << "a shell";
    avtest::SetEnv("COMSPEC", "C:\\DOS\\SHELL.COM");
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0x8000 | kAll);
    EXPECT_STREQ(Record().files[0].path, "C:\\IBMBIO.COM");
    EXPECT_STREQ(Record().files[2].path, "C:\\DOS\\SHELL.COM");
    std::ofstream(tree / "DOS" / "SHELL.COM") << "changed";
    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kAreaShell), kAreaShell);
    EXPECT_EQ(System("DOS/SHELL.COM"), "a shell");

    // COMSPEC naming a file that does not exist: C:\COMMAND.COM.
    avtest::SetEnv("COMSPEC", "C:\\DOS\\NONE.COM");
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kAreaShell), 0x8000 | kAreaShell);
    EXPECT_STREQ(Record().files[2].path, "C:\\COMMAND.COM");
}

TEST_F(Snapshots, RecordsThatCannotBeUsed) {
    // No record yet.
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0);
    EXPECT_EQ(_DllAvCheckCriticalAreas(h, kAll), 0);
    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kAll), 0);
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    ASSERT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0x8000 | kAll);
    const std::string good = ReadText(Snap("INFO.SIG"));
    const std::string bad[] = {
        std::string(1, '\x02') + good.substr(1),  // another version
        good.substr(0, 100),                      // too short
        good + "x",                               // too long is read as the 153 bytes it starts with
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::filesystem::permissions(Snap("INFO.SIG"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::ofstream(Snap("INFO.SIG"), std::ios::binary) << bad[i];
        EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0);
        EXPECT_EQ(_DllAvCheckCriticalAreas(h, kAll), 0);
        EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kAll), 0);
        EXPECT_TRUE(ReadOnly("INFO.SIG"));
    }
    std::filesystem::permissions(Snap("INFO.SIG"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::ofstream(Snap("INFO.SIG"), std::ios::binary) << bad[2];
    EXPECT_EQ(_DllAvCheckCriticalAreas(h, kAll), 0x8000 | kAll);

    // The snapshot directory cannot be written, or its path is too long.
    snapshotDir = "C:\\NOSUCH\\";
    EXPECT_EQ(_DllAvCreateCriticalAreaFile(h), 0xFFFF);
    snapshotDir = "C:\\" + std::string(250, 'd') + "\\";
    EXPECT_EQ(_DllAvCreateCriticalAreaFile(h), 0xFFFF);
    EXPECT_EQ(_DllAvCreateCriticalAreaFile(nullptr), 0xFFFF);
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(nullptr, kAll), 0);
}

TEST_F(Snapshots, SavedBytesAreCheckedBeforeTheyAreWrittenBack) {
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    ASSERT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0x8000 | kAll);
    std::ofstream(tree / "OTHER.TXT") << "not a system file";
    SnapshotRecord r = Record();
    // A shell path that is no shell of this machine.
    std::strcpy(r.files[2].path, "C:\\OTHER.TXT");
    // A boot sector address over the MBR.
    r.entry[1] = 0;
    r.entry[2] = 1;
    r.entry[3] = 0;
    WriteRecord(r);
    // A snapshot file whose bytes changed.
    std::filesystem::permissions(Snap("PARTSECT.SIG"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::string part = ReadText(Snap("PARTSECT.SIG"));
    part[0x10] ^= 1;
    std::ofstream(Snap("PARTSECT.SIG"), std::ios::binary) << part;
    // A system file's snapshot that is longer than the record says.
    std::filesystem::permissions(Snap("DOS.SIG"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::ofstream(Snap("DOS.SIG"), std::ios::binary | std::ios::app) << "tail";

    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kAll), kAreaCmos | kAreaBiosFile);
    EXPECT_EQ(ReadText(tree / "OTHER.TXT"), "not a system file");
    EXPECT_EQ(ReadImage("hd0.img", 0, 512), mbr);
}

TEST_F(Snapshots, WithoutADriverOnlyTheFilesAreSaved) {
    Start("");
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0x8000 | kAreaBiosFile | kAreaDosFile | kAreaShell);
    AvU16 status = 0, second = 0;
    AvU8 step = 0;
    _DllAvGetFullErrorCode(h, &status, &second, &step);
    EXPECT_EQ(status, 256);
    EXPECT_EQ(_DllAvCheckCriticalAreas(h, kAll), 0x8000 | kAreaBiosFile | kAreaDosFile | kAreaShell);
}

TEST_F(Snapshots, CurrentDirectoryWithoutAnAnswer) {
    snapshotDir.clear();
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root);
    EXPECT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kAreaCmos), 0x8000 | kAreaCmos);
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::exists(root / "INFO.SIG"));
    EXPECT_TRUE(std::filesystem::exists(root / "CMOS.SIG"));
}

TEST_F(Snapshots, HandleVariantStream) {
    const AvFileHandle info = PortOpenFileAlways("C:\\INFO.DAT");
    const AvFileHandle data = PortOpenFileAlways("C:\\AREAS.DAT");
    ASSERT_NE(info, AV_NO_FILE);
    ASSERT_NE(data, AV_NO_FILE);
    EXPECT_EQ(_DllAvCreateCriticalAreaHandle(nullptr, info, 7), 0);
    EXPECT_EQ(_DllAvCreateCriticalAreaHandle(nullptr, AV_NO_FILE, 7), 0xFFFF);
    EXPECT_EQ(_DllAvPutInCriticalAreaHandle(h, kAll, info, 7, data), 0x8000 | kAll);
    PortCloseFile(data);
    // The stream: CMOS 48, MBR 512, boot sector 512, then the three files.
    const std::string stream = ReadText(tree / "AREAS.DAT");
    ASSERT_EQ(stream.size(), 48u + 512 + 512 + 40003 + 3000 + 20000);
    EXPECT_EQ(stream.substr(0, 48), std::string(cmos.begin() + 16, cmos.begin() + 64));
    EXPECT_EQ(stream.substr(560, 512), std::string(boot.begin(), boot.end()));
    EXPECT_EQ(stream.substr(1072, 40003), System("IO.SYS"));
    // The memory word is the caller's value, which differs from the driver's.
    EXPECT_EQ(_DllAvCheckCriticalAreasHandle(h, 0, info, 0), 0x8100);
    EXPECT_EQ(_DllAvCheckCriticalAreasHandle(h, kAll, info, 0), 0x8100 | kAll);

    // Only the boot sector back, from offset 560 of the stream.
    ChangeImage("hd0.img", kBootLba * 512 + 5, 0x20);
    ChangeImage("hd0.img", 5, 0x20);
    StartDriver();
    const AvFileHandle again = PortOpenFileRead("C:\\AREAS.DAT");
    EXPECT_EQ(_DllAvRestoreCriticalAreasHandle(h, kAreaBootSector, info, again), kAreaBootSector);
    EXPECT_EQ(ReadImage("hd0.img", kBootLba * 512, 512), boot);
    EXPECT_NE(ReadImage("hd0.img", 0, 512), mbr);
    // A stream cut short: what lies in it is written back, the rest is not.
    PortSeekFile(again, 0, kSeekSet);
    PortCloseFile(again);
    std::filesystem::resize_file(tree / "AREAS.DAT", 48 + 512 + 512 + 1000);
    const AvFileHandle cut = PortOpenFileRead("C:\\AREAS.DAT");
    EXPECT_EQ(_DllAvRestoreCriticalAreasHandle(h, kAll, info, cut), kAreaCmos | kAreaMbr | kAreaBootSector);
    EXPECT_EQ(ReadImage("hd0.img", 0, 512), mbr);
    EXPECT_EQ(System("IO.SYS").size(), 40003u);
    PortCloseFile(cut);
    EXPECT_EQ(_DllAvRestoreCriticalAreasHandle(h, kAll, info, AV_NO_FILE), 0);
    PortCloseFile(info);
}

TEST(SnapshotRecord, ClockBytesAndCodec) {
    struct Case {
        size_t byte;
        AvU8 value;
        bool valid;
    };
    const Case cases[] = {
        {0, 0x59, true},  {0, 0x60, false}, {2, 0x5A, false}, {4, 0x23, true}, {4, 0x24, false},
        {6, 0xFF, true},  // the day of the week is not looked at
        {7, 0x00, false}, {7, 0x31, true},  {7, 0x32, false}, {8, 0x00, false}, {8, 0x12, true},
        {8, 0x13, false}, {9, 0x99, true},  {9, 0xA0, false},
    };
    for (const Case& c : cases) {
        Bytes cmos = ValidCmos();
        cmos[c.byte] = c.value;
        EXPECT_EQ(CmosClockValid(cmos.data()), c.valid) << c.byte << " " << int(c.value);
    }

    SnapshotRecord r = NewSnapshotRecord(0x1234);
    r.kinds = 0x3F;
    std::strcpy(r.files[2].path, "C:\\COMMAND.COM");
    r.files[2].size = 0x01020304;
    r.entry[0] = 0x80;
    r.entry[1] = 1;
    r.entry[2] = 0x41;
    r.entry[3] = 0x22;
    AvU8 bytes[kSnapshotRecordSize];
    EncodeSnapshotRecord(r, bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(ReadU16LE(bytes + 3), 0x1234);
    EXPECT_EQ(ReadU32LE(bytes + 139), 0x01020304u);
    EXPECT_EQ(bytes[149], 0x41);  // entry bytes 2, 3, then 0, 1
    EXPECT_EQ(bytes[150], 0x22);
    EXPECT_EQ(bytes[151], 0x80);
    EXPECT_EQ(bytes[152], 1);
    SnapshotRecord back{};
    ASSERT_TRUE(DecodeSnapshotRecord(bytes, sizeof bytes, &back));
    EXPECT_STREQ(SnapshotPath(back, 2), "C:\\COMMAND.COM");
    EXPECT_EQ(SnapshotPath(back, 0), nullptr);  // empty
    std::memset(back.files[1].path, 'x', sizeof back.files[1].path);
    EXPECT_EQ(SnapshotPath(back, 1), nullptr);  // not terminated within its 20 bytes
    EXPECT_FALSE(DecodeSnapshotRecord(bytes, sizeof bytes - 1, &back));
}

// A snapshot's boot sector goes only to the first sector of the active
// partition of the MBR on the disk (or of the MBR restored with it), and
// only when that entry is the one it was saved from; saved sectors that
// could not stand are refused before anything is written.
TEST_F(Snapshots, SavedSectorsAreCheckedAgainstTheMbrBeforeAnythingIsWritten) {
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    ASSERT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0x8000 | kAll);
    const SnapshotRecord saved = Record();
    const std::string savedMbr = ReadText(Snap("PARTSECT.SIG"));
    const std::string savedBoot = ReadText(Snap("BOOTSECT.SIG"));
    const auto writeSnap = [&](const std::string& name, const std::string& bytes) {
        std::filesystem::permissions(Snap(name), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::ofstream(Snap(name), std::ios::binary) << bytes;
    };
    const auto sum = [](const std::string& b) { return Sum(Bytes(b.begin(), b.end()), 0, b.size()); };
    struct Case {
        const char* name;
        AvU16 kinds;
        std::function<void(SnapshotRecord&, std::string& mbrBytes, std::string& bootBytes)> tamper;
        AvU16 restored;
    };
    const Case cases[] = {
        {"entry moved to another sector", kAreaBootSector,
         [](SnapshotRecord& r, std::string&, std::string&) { r.entry[1] = 2; }, 0},
        {"entry moved over the MBR", kAreaBootSector,
         [](SnapshotRecord& r, std::string&, std::string&) { r.entry[1] = 0; }, 0},
        {"two active entries", kAreaMbr,
         [](SnapshotRecord&, std::string& m, std::string&) { m[0x1BE] = char(0x80); }, 0},
        {"indicator 0x81", kAreaMbr,
         [](SnapshotRecord&, std::string& m, std::string&) { m[0x1CE] = char(0x81); }, 0},
        {"MBR without 0xAA55", kAreaMbr,
         [](SnapshotRecord&, std::string& m, std::string&) { m[0x1FF] = 0; }, 0},
        {"boot sector without 0xAA55", kAreaBootSector,
         [](SnapshotRecord&, std::string&, std::string& b) { b[0x1FE] = 0; }, 0},
        // A bad MBR is refused; the boot sector then goes where the disk's
        // own MBR says, which is where it was saved from.
        {"bad MBR, good boot sector", kAreaMbr | kAreaBootSector,
         [](SnapshotRecord&, std::string& m, std::string&) { m[0x1BE] = char(0x80); }, kAreaBootSector},
    };
    const Bytes disk = ReadImage("hd0.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotRecord r = saved;
        std::string m = savedMbr, b = savedBoot;
        c.tamper(r, m, b);
        r.mbrSum = sum(m);
        r.bootSum = sum(b);
        WriteRecord(r);
        writeSnap("PARTSECT.SIG", m);
        writeSnap("BOOTSECT.SIG", b);
        // Both sectors damaged on the disk since.
        Bytes damaged = disk;
        damaged[0x40] ^= 0xFF;
        damaged[kBootLba * 512 + 0x80] ^= 0xFF;
        WriteImage("hd0.img", damaged);
        StartDriver();
        EXPECT_EQ(_DllAvRestoreCriticalAreas(h, c.kinds), c.restored);
        Bytes expected = damaged;
        if (c.restored & kAreaBootSector) std::copy(boot.begin(), boot.end(), expected.begin() + kBootLba * 512);
        EXPECT_EQ(ReadImage("hd0.img"), expected);
    }
}

// The MBR restored with the boot sector names where the boot sector goes,
// also when the MBR on the disk has lost its table.
TEST_F(Snapshots, BootSectorFollowsTheMbrRestoredWithIt) {
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    ASSERT_EQ(_DllAvPutInCriticalAreaFile(h, kAll), 0x8000 | kAll);
    const Bytes disk = ReadImage("hd0.img");
    Bytes wiped = disk;
    std::fill(wiped.begin(), wiped.begin() + 512, 0);
    std::fill(wiped.begin() + kBootLba * 512, wiped.begin() + kBootLba * 512 + 512, 0);
    WriteImage("hd0.img", wiped);
    StartDriver();
    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kAreaBootSector), 0);  // the disk's MBR names no partition
    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kAreaMbr | kAreaBootSector), kAreaMbr | kAreaBootSector);
    EXPECT_EQ(ReadImage("hd0.img"), disk);
}

// A disk of 255 heads (made by sfdisk and mkfs.fat) whose active partition
// starts at head 100: its boot sector is saved, checked and restored where
// it is, and the record keeps the entry's bytes as they are.
TEST_F(Snapshots, BootSectorOfAPartitionAtHead100) {
    const SectorFixture wide = LoadSectorFixture("wide255.sectors");
    ASSERT_EQ(wide.sectors.size(), 3u);
    WriteSparseImage("wide.img", wide);
    Start("disk80 = wide.img\ngeometry80 = 255,63\n");
    constexpr AvU16 kSectors = kAreaMbr | kAreaBootSector;
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kSectors), 0x8000 | kSectors);
    const SnapshotRecord r = Record();
    EXPECT_EQ(Bytes(r.entry, r.entry + 4), (Bytes{0x80, 100, 0x01, 0x00}));
    EXPECT_EQ(_DllAvCheckCriticalAreas(h, kSectors), 0x8000 | kSectors);
    Bytes changed = wide.At(6300);
    changed[0x100] ^= 0x5A;
    PutSector("wide.img", 6300, changed);
    EXPECT_EQ(_DllAvCheckCriticalAreas(h, kSectors), 0x8000 | kAreaMbr);
    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kAreaBootSector), kAreaBootSector);
    EXPECT_EQ(SectorOf("wide.img", 6300), wide.At(6300));
    EXPECT_EQ(_DllAvCheckCriticalAreas(h, kSectors), 0x8000 | kSectors);
}

// A partition beyond cylinder 1023 (made by sfdisk and mkfs.fat) has the
// same packed start as any other there: its saved boot sector goes back
// only where its hidden sectors say it lies. A saved MBR whose first active
// entry is not the record's is refused, also when its sum is unchanged; a
// record without a boot sector (a GPT-protective disk) restores its MBR.
TEST_F(Snapshots, SectorsGoBackOnlyToThePartitionTheyWereSavedFrom) {
    constexpr uint32_t kFarLba = 1030 * 255 * 63;
    constexpr uint32_t kMovedLba = kFarLba + 2 * 255 * 63;
    SectorFixture wide = LoadSectorFixture("wide255.sectors");
    ASSERT_EQ(wide.sectors.size(), 3u);
    wide.sectors[0].second[0x1BE] = 0x00;  // the far partition is the active one
    wide.sectors[0].second[0x1CE] = 0x80;
    const Bytes mbr = wide.At(0), far = wide.At(kFarLba);
    const auto writeSnap = [&](const std::string& name, const Bytes& bytes) {
        std::filesystem::permissions(Snap(name), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::ofstream(Snap(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 512);
    };
    const auto swapped = [](Bytes b, size_t i, size_t j) {
        std::swap(b[i], b[j]);
        return b;
    };
    // The repartitioned disk: the far entry now starts two cylinders later,
    // where a new volume's boot sector names its own place.
    Bytes moved = mbr;
    WriteU32LE(&moved[0x1CE + 8], kMovedLba);
    Bytes newVolume = far;
    WriteU32LE(&newVolume[0x1C], kMovedLba);
    newVolume[0x27] ^= 0x55;  // another volume serial
    Bytes damagedFar = far;
    damagedFar[0x100] ^= 0x5A;
    Bytes damagedMbr = mbr;
    damagedMbr[0x40] ^= 0x5A;

    struct Row {
        const char* name;
        std::map<uint64_t, Bytes> disk;  // sectors on the disk at the restore
        Bytes savedMbr;                   // PARTSECT.SIG at the restore
        AvU16 kinds, restored;
        std::map<uint64_t, Bytes> after;  // what changes
    };
    const Row rows[] = {
        {"the same partition", {{kFarLba, damagedFar}}, mbr, kAreaBootSector, kAreaBootSector, {{kFarLba, far}}},
        {"a new partition beyond cylinder 1023", {{0, moved}, {kMovedLba, newVolume}}, mbr, kAreaBootSector, 0, {}},
        {"the MBR whose entry moved", {{0, damagedMbr}}, mbr, kAreaMbr, kAreaMbr, {{0, mbr}}},
        // Byte sums do not see bytes that changed places.
        {"a saved MBR whose indicator went into the code", {{0, damagedMbr}}, swapped(mbr, 0x1CE, 0x100), kAreaMbr, 0,
         {}},
        {"a saved MBR whose indicator went to another entry", {{0, damagedMbr}}, swapped(mbr, 0x1BE, 0x1CE), kAreaMbr,
         0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteSparseImage("wide.img", wide);
        Start("disk80 = wide.img\ngeometry80 = 255,63\n");
        ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
        ASSERT_EQ(_DllAvPutInCriticalAreaFile(h, kAreaMbr | kAreaBootSector), 0x8000 | kAreaMbr | kAreaBootSector);
        const SnapshotRecord saved = Record();
        EXPECT_EQ(Bytes(saved.entry, saved.entry + 4), (Bytes{0x80, 0xFE, 0xFF, 0xFF}));
        writeSnap("PARTSECT.SIG", row.savedMbr);
        for (const auto& [lba, bytes] : row.disk) PutSector("wide.img", lba, bytes);
        const auto before = SectorsWithData("wide.img");
        EXPECT_EQ(_DllAvRestoreCriticalAreas(h, row.kinds), row.restored);
        EXPECT_EQ(ChangedSectors(before, SectorsWithData("wide.img")), row.after);
    }

    // A GPT-protective disk: no active entry, so no boot sector is saved,
    // and the MBR alone is restored.
    const SectorFixture gpt = LoadSectorFixture("gpt16.sectors");
    WriteSparseImage("gpt.img", gpt);
    Start("disk80 = gpt.img\ngeometry80 = 255,63\n");
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kAreaMbr | kAreaBootSector), 0x8000 | kAreaMbr);
    Bytes damaged = gpt.At(0);
    damaged[0x40] ^= 0x5A;
    PutSector("gpt.img", 0, damaged);
    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kAreaMbr), kAreaMbr);
    EXPECT_EQ(SectorOf("gpt.img", 0), gpt.At(0));
}

// The saved MBR's active entry must start where the saved boot sector lies
// (its hidden sectors, or, for an exFAT volume whose hidden sectors are 0,
// the place its packed start gives); a partition beyond cylinder 1023 whose
// boot sector says 0 is not saved at all. Disks made by sfdisk and mkfs.fat.
TEST_F(Snapshots, SavedMbrStartsWhereTheSavedBootSectorLies) {
    constexpr uint32_t kDosBootLba = 2048;
    constexpr AvU16 kSectors = kAreaMbr | kAreaBootSector;
    const SectorFixture dos = LoadSectorFixture("dos16.sectors");
    const auto writeSnap = [&](const std::string& name, const Bytes& bytes) {
        std::filesystem::permissions(Snap(name), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::ofstream(Snap(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 512);
    };
    // An exFAT-shaped boot sector: its name, hidden sectors 0.
    Bytes exfat = dos.At(kDosBootLba);
    std::copy_n("EXFAT   ", 8, exfat.begin() + 3);
    WriteU32LE(&exfat[0x1C], 0);
    // The saved MBR's linear start 2048 (00 08 00 00) with two bytes
    // swapped: 8, the same byte sum.
    Bytes swapped = dos.At(0);
    std::swap(swapped[0x1BE + 8], swapped[0x1BE + 9]);
    ASSERT_EQ(ReadU32LE(&swapped[0x1BE + 8]), 8u);
    struct Row {
        const char* name;
        Bytes boot;      // the active partition's boot sector when saved
        Bytes savedMbr;  // PARTSECT.SIG at the restore (empty: as saved)
        AvU16 restored;
    };
    const Row rows[] = {
        {"a saved FAT16 MBR", dos.At(kDosBootLba), {}, kSectors},
        {"a saved MBR whose linear start moved", dos.At(kDosBootLba), swapped, kAreaBootSector},
        {"a near exFAT partition", exfat, {}, kSectors},
        {"a near exFAT partition whose linear start moved", exfat, swapped, kAreaBootSector},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SectorFixture disk = dos;
        for (auto& [lba, bytes] : disk.sectors)
            if (lba == kDosBootLba) bytes = row.boot;
        WriteSparseImage("dos.img", disk);
        Start("disk80 = dos.img\ngeometry80 = 255,63\n");
        ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
        ASSERT_EQ(_DllAvPutInCriticalAreaFile(h, kSectors), 0x8000 | kSectors);
        if (!row.savedMbr.empty()) writeSnap("PARTSECT.SIG", row.savedMbr);
        Bytes damagedMbr = dos.At(0), damagedBoot = row.boot;
        damagedMbr[0x40] ^= 0x5A;
        damagedBoot[0x100] ^= 0x5A;
        PutSector("dos.img", 0, damagedMbr);
        PutSector("dos.img", kDosBootLba, damagedBoot);
        const auto before = SectorsWithData("dos.img");
        EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kSectors), row.restored);
        std::map<uint64_t, Bytes> after{{kDosBootLba, row.boot}};
        if (row.restored & kAreaMbr) after[0] = dos.At(0);
        EXPECT_EQ(ChangedSectors(before, SectorsWithData("dos.img")), after);
    }

    // A volume formatted with hidden sectors 63 at 2,048 (mkfs.fat -h 63):
    // a restore could never put that pair back, so the boot sector is left
    // out of the snapshot, and the MBR it holds goes back.
    {
        SCOPED_TRACE("hidden sectors 63 at 2,048");
        const SectorFixture h63 = LoadSectorFixture("dos16h63.sectors");
        ASSERT_EQ(ReadU32LE(&h63.At(kDosBootLba)[0x1C]), 63u);
        WriteSparseImage("h63.img", h63);
        Start("disk80 = h63.img\ngeometry80 = 255,63\n");
        std::filesystem::remove(Snap("BOOTSECT.SIG"));
        ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
        EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kSectors), 0x8000 | kAreaMbr);
        Bytes damaged = h63.At(0);
        damaged[0x40] ^= 0x5A;
        PutSector("h63.img", 0, damaged);
        const auto before = SectorsWithData("h63.img");
        EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kSectors), kAreaMbr);
        EXPECT_EQ(ChangedSectors(before, SectorsWithData("h63.img")), (std::map<uint64_t, Bytes>{{0, h63.At(0)}}));
    }

    // Beyond cylinder 1023 with hidden sectors 0: the boot sector is left
    // out of the snapshot, the MBR is saved.
    constexpr uint32_t kFarLba = 1030 * 255 * 63;
    SectorFixture wide = LoadSectorFixture("wide255.sectors");
    wide.sectors[0].second[0x1BE] = 0x00;
    wide.sectors[0].second[0x1CE] = 0x80;
    for (auto& [lba, bytes] : wide.sectors)
        if (lba == kFarLba) WriteU32LE(&bytes[0x1C], 0);
    WriteSparseImage("wide.img", wide);
    Start("disk80 = wide.img\ngeometry80 = 255,63\n");
    std::filesystem::remove(Snap("BOOTSECT.SIG"));
    ASSERT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kSectors), 0x8000 | kAreaMbr);
    EXPECT_EQ(Record().kinds & kSectors, kAreaMbr);
    EXPECT_FALSE(std::filesystem::exists(Snap("BOOTSECT.SIG")));
}

}  // namespace
}  // namespace av::test
