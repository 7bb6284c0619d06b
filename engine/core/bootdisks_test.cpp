// Boot repairs on disks laid out by sfdisk and formatted by mkfs.fat (the
// fixtures of engine/core/testdata/disks): what each repair may write, and
// that it writes nothing else. Every sector of the disk is compared before
// and after; the status, the object reports and the totals say whether the
// repair was made.
#include <gtest/gtest.h>

#include <map>

#include "bootimages.h"
#include "lowlevel_test_util.h"
#include "totals.h"

namespace av::test {
namespace {

// dos16: the active FAT16 partition's boot sector; places where a virus
// keeps a saved sector (head 0, cylinder 0, sectors 7 and 8).
constexpr uint32_t kBootLba = 2048;
constexpr uint32_t kSector7 = 6;
constexpr uint32_t kSector8 = 7;
// gpt16: the first sector of the GPT's entries (no boot signature).
constexpr uint32_t kGptEntries = 2;
// volume32: FAT32's FSInfo sector and its backup boot sector (0/0/2, 0/0/7).
constexpr uint32_t kFsInfo = 1;
constexpr uint32_t kBackupBoot = 6;
// Where the test viruses put their marker: in the MBR's code, and in the
// boot code of mkfs.fat's boot sector.
constexpr size_t kMbrMarkerAt = 0x20;
constexpr size_t kBootMarkerAt = 0x5A;

constexpr AvU16 kRepaired = AvU16(int(kTotBootClass1) + int(kOutRepaired));
constexpr AvU16 kRepairFailed = AvU16(int(kTotBootClass1) + int(kOutRepairFailed));
constexpr AvU16 kDeleteFailed = AvU16(int(kTotBootClass1) + int(kOutDeleteFailed));

// A sector infected by Zorv.Test.Mbr: its marker at `at`, followed by the
// head, cylinder and sector of the place where it saved the original.
Bytes Infected(const Bytes& clean, size_t at, AvU8 head, AvU8 cylinder, AvU8 sector) {
    Bytes s = clean;
    Put(s, at, kMbrMarker);
    s[at + 16] = head;
    s[at + 17] = cylinder;
    s[at + 18] = sector;
    return s;
}

// A sector infected by the test virus of repair routine `slot`: its marker
// in the code, and bytes of its own.
Bytes RoutineInfected(const Bytes& clean, AvU16 slot, std::initializer_list<std::pair<size_t, AvU8>> bytes) {
    Bytes s = clean;
    Put(s, kMbrMarkerAt, RoutineMarker(slot));
    for (const auto& [at, value] : bytes) s[at] = value;
    return s;
}

// A sector as routine 6's virus keeps it: each byte XOR its offset.
Bytes IndexXored(Bytes s) {
    for (size_t i = 0; i < s.size(); ++i) s[i] = AvU8(s[i] ^ i);
    return s;
}

Bytes WithMbrImage(Bytes mbr) {
    WriteMbrImage(mbr.data());
    return mbr;
}

// dos16two: the second FAT16 partition's boot sector.
constexpr uint32_t kSecondLba = 40960;

// An MBR whose entry `e` starts at another linear sector and packed place.
Bytes WithStart(Bytes mbr, int e, uint32_t linear, AvU8 head, AvU8 sectorByte, AvU8 cylinder) {
    AvU8* entry = &mbr[0x1BE + size_t(e) * 16];
    entry[1] = head;
    entry[2] = sectorByte;
    entry[3] = cylinder;
    WriteU32LE(entry + 8, linear);
    return mbr;
}

// Boot sectors of a disk formatted whole as NTFS or exFAT (no partition
// table): their code runs on through 0x1BE-0x1FD with bit 7 set in every
// byte there, exFAT's as its 0xF4 fill, so that the would-be boot
// indicators look active.
Bytes NtfsShaped() {
    Bytes s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    Put(s, 3, "NTFS    ");
    WriteU16LE(&s[0x0B], 512);
    s[0x0D] = 8;
    s[0x15] = 0xF8;
    WriteU16LE(&s[0x18], 63);
    WriteU16LE(&s[0x1A], 255);
    WriteU32LE(&s[0x28], 81919);
    WriteU32LE(&s[0x30], 4);
    for (size_t i = 0x54; i < 0x1FE; ++i) s[i] = AvU8(0x90 | (i & 0x0F));
    WriteU16LE(&s[0x1FE], 0xAA55);
    return s;
}
Bytes ExfatShaped() {
    Bytes s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x76;
    s[2] = 0x90;
    Put(s, 3, "EXFAT   ");
    WriteU32LE(&s[0x48], 81920);  // volume length
    WriteU32LE(&s[0x50], 128);    // FAT offset
    WriteU32LE(&s[0x54], 128);    // FAT length
    s[0x6C] = 9;                  // 512 bytes per sector
    s[0x6D] = 3;
    s[0x6E] = 1;
    s[0x6F] = 0x80;
    std::fill(s.begin() + 0x78, s.begin() + 0x1FE, AvU8(0xF4));
    WriteU16LE(&s[0x1FE], 0xAA55);
    return s;
}

// A disk of 4 heads and 32 sectors per track (128 sectors a cylinder)
// whose cylinders 1 and 2 the test virus of repair routine 141 encrypted:
// its MBR says where its body is (0/0/20: the key at body + 3, the end
// cylinder at body + 2, the original MBR at body - 1) and which cylinder
// is the first still encrypted.
constexpr const char* kCylinderGeometry = "4,32";
constexpr uint32_t kPerCylinder = 128;
constexpr AvU16 kCylinderKey = 0xC35A;
constexpr size_t kFirstCylinderAt = 47;

AvU16 Ror(AvU16 v, unsigned n) {
    n &= 15;
    return n ? AvU16((v >> n) | (v << (16 - n))) : v;
}

struct CylinderDisk {
    Bytes virus;                       // the infected MBR
    std::map<uint32_t, Bytes> put;     // the sectors the virus wrote
    std::map<uint32_t, Bytes> plain;   // cylinders 1 and 2 as they were
    // The virus's MBR once the walk has decrypted the cylinders below `next`.
    Bytes VirusAt(AvU16 next) const {
        Bytes v = virus;
        WriteU16LE(&v[kFirstCylinderAt], next);
        return v;
    }
    // What changes once the cylinders below `next` are decrypted.
    std::map<uint32_t, Bytes> DecryptedBelow(AvU16 next) const {
        std::map<uint32_t, Bytes> m;
        for (const auto& [lba, bytes] : plain)
            if (lba < next * kPerCylinder) m[lba] = bytes;
        if (next > 1) m[0] = VirusAt(next);
        return m;
    }
};

// `found` is the MBR the virus went over, `saved` the original it keeps
// (older when a partition was added since).
CylinderDisk MakeCylinderDisk(const Bytes& found, const Bytes& saved) {
    CylinderDisk d;
    d.virus = found;
    Put(d.virus, 0x60, RoutineMarker(141));
    WriteU16LE(&d.virus[kFirstCylinderAt], 1);
    WriteU16LE(&d.virus[29], 0x0080);  // head 0 (drive 0x80)
    WriteU16LE(&d.virus[34], 0x0014);  // cylinder 0, sector 20
    Bytes key(512, 0x11), end(512, 0x22);
    WriteU16LE(&key[481], kCylinderKey);
    WriteU16LE(&end[112], 3);
    d.put = {{0, d.virus}, {18, saved}, {21, end}, {22, key}};
    for (uint32_t lba = kPerCylinder; lba < 3 * kPerCylinder; ++lba) {
        Bytes p(512);
        for (size_t i = 0; i < 512; ++i) p[i] = AvU8(lba * 7 + i * 13 + 1);
        d.plain[lba] = p;
        // The walk XORs the word at every offset in order with a key
        // turning right: undone from the last offset back.
        for (int i = 510; i >= 0; --i)
            WriteU16LE(&p[size_t(i)], AvU16(ReadU16LE(&p[size_t(i)]) ^ Ror(kCylinderKey, unsigned(i))));
        d.put[lba] = p;
    }
    return d;
}

// The LBA of a place on the cylinder disk.
constexpr uint32_t CylinderLba(uint32_t cylinder, uint32_t head, uint32_t sector) {
    return (cylinder * 4 + head) * 32 + sector - 1;
}

class BootDisks : public LowLevelFixture {
protected:
    // The disk of a fixture with some sectors replaced, as disk 0x80 (and,
    // when `second` names a fixture, that one as 0x81).
    void StartDisks(const std::string& fixture, const std::map<uint32_t, Bytes>& put, const std::string& mapLines,
                    std::initializer_list<std::pair<int, AvU16>> words, const std::string& second = "",
                    const std::map<uint32_t, Bytes>& put1 = {}, uint64_t size = 0) {
        SectorFixture first = LoadSectorFixture(fixture);
        if (size) first.size = size;
        WriteSparseImage("hd0.img", first);
        for (const auto& [lba, bytes] : put) PutSector("hd0.img", lba, bytes);
        std::string map = "disk80 = hd0.img\ngeometry80 = 255,63\n";
        if (!second.empty()) {
            WriteSparseImage("hd1.img", LoadSectorFixture(second));
            for (const auto& [lba, bytes] : put1) PutSector("hd1.img", lba, bytes);
            map += "disk81 = hd1.img\ngeometry81 = 255,63\n";
        }
        // The row's lines come last: a geometry line of its own wins.
        Start(map + mapLines, words);
    }
    // Compares what changed on an image with what a row expects.
    void ExpectChanged(const std::string& image, const std::map<uint64_t, Bytes>& before,
                       const std::map<uint32_t, Bytes>& after) {
        SCOPED_TRACE(image);
        const std::map<uint32_t, Bytes> changed = Changed(image, before);
        EXPECT_EQ(changed.size(), after.size());
        for (const auto& [lba, bytes] : changed) {
            SCOPED_TRACE(lba);
            if (!after.count(lba)) {
                ADD_FAILURE() << "written where no write was meant";
                continue;
            }
            EXPECT_EQ(bytes, after.at(lba));
        }
    }
    // The sectors of an image that differ from `before` (SectorsWithData),
    // with what they hold now.
    std::map<uint32_t, Bytes> Changed(const std::string& image, const std::map<uint64_t, Bytes>& before) const {
        std::map<uint32_t, Bytes> changed;
        for (const auto& [lba, bytes] : ChangedSectors(before, SectorsWithData(image))) changed[uint32_t(lba)] = bytes;
        return changed;
    }
    std::vector<AvUPtr> Results() const {
        std::vector<AvUPtr> values;
        for (const Note& n : Codes(AvNotifyObjectResult)) values.push_back(n.value);
        return values;
    }
};

// One table over the repairs of the faults mended: a read-back that is no
// original of the object's kind, a repair whose sector was refused or for
// which no clean image can be made, and a verified read-back that is
// itself infected.
TEST_F(BootDisks, RepairsWriteOnlyTheSectorTheyMeanAndSayWhenTheyCouldNot) {
    const SectorFixture dos = LoadSectorFixture("dos16.sectors");
    const SectorFixture gpt = LoadSectorFixture("gpt16.sectors");
    ASSERT_EQ(dos.sectors.size(), 4u);
    ASSERT_EQ(gpt.sectors.size(), 4u);
    const Bytes& mbr = dos.At(0);
    const Bytes& fat = dos.At(kBootLba);
    const Bytes& protective = gpt.At(0);
    const Bytes infectedMbr = Infected(mbr, kMbrMarkerAt, 0, 0, 7);
    const Bytes infectedBoot = Infected(fat, kBootMarkerAt, 0, 0, 7);
    // A whole-disk FAT32 volume infected at its boot sector; the virus
    // saved it at 0/0/7, where FAT32 keeps its backup boot sector.
    const SectorFixture volume = LoadSectorFixture("volume32.sectors");
    ASSERT_EQ(volume.sectors.size(), 3u);
    const Bytes& vol = volume.At(0);
    ASSERT_EQ(volume.At(kBackupBoot), vol);
    const Bytes infectedVol = Infected(vol, kBootMarkerAt, 0, 0, kBackupBoot + 1);
    const Bytes volSavedFsInfo = Infected(vol, kBootMarkerAt, 0, 0, kFsInfo + 1);
    // An MBR infected twice: the second infection saved the first one's
    // MBR at 0/0/8, which had saved the original at 0/0/9.
    const Bytes twice = Infected(mbr, kMbrMarkerAt, 0, 0, kSector8 + 1);
    const Bytes firstInfection = Infected(mbr, kMbrMarkerAt, 0, 0, kSector8 + 2);
    const Bytes gptFirst = Infected(protective, kMbrMarkerAt, 0, 0, kGptEntries + 1);
    // The disk grew and sfdisk appended a partition after the infection.
    const Bytes grown = LoadSectorFixture("dos16grown.sectors").At(0);
    ASSERT_NE(Bytes(grown.begin() + 0x1BE, grown.end()), Bytes(mbr.begin() + 0x1BE, mbr.end()));
    Bytes grownMbr = mbr;
    std::copy(grown.begin() + 0x1B8, grown.end(), grownMbr.begin() + 0x1B8);
    // The active entry's packed start as a 16-head geometry packs LBA 2,048
    // (cylinder 2, head 0, sector 33), on this 255-head disk LBA 32,162.
    Bytes sixteen = mbr;
    sixteen[0x1BF] = 0;
    sixteen[0x1C0] = 33;
    sixteen[0x1C1] = 2;
    // A virus that cleared the active flag (the found table stays
    // plausible: its entries are typed).
    Bytes cleared = mbr;
    cleared[0x1BE] = 0;
    // A virus that hides the table it found (bytes 0x1BE-0x1FD zeroed).
    Bytes hidden = infectedMbr;
    std::fill(hidden.begin() + 0x1BE, hidden.begin() + 0x1FE, AvU8(0));
    const Bytes infectedBoot8 = Infected(fat, kBootMarkerAt, 0, 0, kSector8 + 1);
    // Two FAT16 partitions, at 2,048 (active) and 40,960; a virus that
    // also points the active entry at sector 100 (head 1, sector 38).
    const SectorFixture two = LoadSectorFixture("dos16two.sectors");
    ASSERT_EQ(two.sectors.size(), 3u);
    const Bytes& twoMbr = two.At(0);
    const Bytes& twoFat = two.At(kSecondLba);
    const Bytes movedToHundred = Infected(WithStart(twoMbr, 0, 100, 1, 38, 0), kMbrMarkerAt, 0, 0, 7);
    // The original as saved before a tool moved the second partition to
    // 40,960 (its volume there says so).
    const Bytes beforeTheMove = WithStart(twoMbr, 1, 36864, 75, 10, 2);
    // The disk signature Windows gave the disk after the infection: the
    // original kept 0.
    Bytes unsigned0 = mbr;
    std::fill(unsigned0.begin() + 0x1B8, unsigned0.begin() + 0x1BC, AvU8(0));
    ASSERT_NE(unsigned0, mbr);
    // Packed starts that name no sector of the disk: 00 00 00; the 16-head
    // packing of LBA 40,960 (cylinder 40, head 10, sector 11), past the end
    // of a 24 MiB 255-head disk, in the second entry, made the active one.
    Bytes zeroPacked = mbr;
    std::fill(zeroPacked.begin() + 0x1BF, zeroPacked.begin() + 0x1C2, AvU8(0));
    Bytes pastTheEnd = WithStart(twoMbr, 1, kSecondLba, 10, 11, 40);
    pastTheEnd[0x1BE] = 0;
    pastTheEnd[0x1CE] = 0x80;
    const Bytes infectedTwoFat = Infected(twoFat, kBootMarkerAt, 0, 0, 7);
    // Whole-disk NTFS and exFAT volumes, clean and infected (the original
    // saved at 0/0/7).
    const Bytes ntfs = NtfsShaped(), exfat = ExfatShaped();
    const Bytes infectedNtfs = Infected(ntfs, 0x100, 0, 0, kBackupBoot + 1);
    const Bytes infectedExfat = Infected(exfat, 0x100, 0, 0, kBackupBoot + 1);
    // The disk of the cylinder-encrypting virus, on either disk.
    const CylinderDisk cyl = MakeCylinderDisk(mbr, mbr);
    const CylinderDisk cylGrown = MakeCylinderDisk(grownMbr, mbr);
    std::map<uint32_t, Bytes> cylGrownDone = cylGrown.DecryptedBelow(3);
    cylGrownDone[0] = grownMbr;
    const std::string cyl80 = std::string("geometry80 = ") + kCylinderGeometry + "\n";
    const std::string cyl81 = std::string("geometry81 = ") + kCylinderGeometry + "\n";
    std::map<uint32_t, Bytes> cylDone = cyl.DecryptedBelow(3);
    cylDone[0] = mbr;

    struct Row {
        const char* name;
        std::string fixture;
        std::map<uint32_t, Bytes> put;
        std::string map;
        std::initializer_list<std::pair<int, AvU16>> words;
        AvU16 status;
        std::map<uint32_t, Bytes> after;  // every sector that changes
        std::vector<AvUPtr> results;      // the code 18 values, in order
        AvU32 repaired, repairFailed;
        // Disk 0x81: its fixture, sectors replaced, every sector that changes.
        std::string second = "";
        std::map<uint32_t, Bytes> put1 = {};
        std::map<uint32_t, Bytes> after1 = {};
        uint64_t size = 0;  // disk 0x80's size, when not the fixture's
    };
    const Row rows[] = {
        // The MBR virus's marker in the partition's boot sector, the MBR it
        // saved at 0/0/7: never written over the boot sector. No clean image
        // fits mkfs.fat's boot code: the repair failed, and says so.
        {"a saved MBR is no original of a partition boot sector", "dos16.sectors",
         {{kBootLba, infectedBoot}, {kSector7, mbr}}, "", {{11, 1}}, 0x0111, {}, {0x10}, 0, 1},
        // The boot sector's own original, read back: the exact repair.
        {"the partition boot sector's own original", "dos16.sectors", {{kBootLba, infectedBoot}, {kSector7, fat}}, "",
         {{11, 1}}, 0x0101, {{kBootLba, fat}}, {0x100}, 1, 0},
        // A FAT boot sector has no partition table: never written over the
        // MBR; our master-boot code replaces the virus's, the table stays.
        {"a boot sector is no original of an MBR", "dos16.sectors", {{0, infectedMbr}, {kSector7, fat}}, "",
         {{11, 1}}, 0x0101, {{0, WithMbrImage(infectedMbr)}}, {0x100}, 1, 0},
        // The MBR is repaired; the boot sector's write is refused (as
        // Windows refuses writes into a mounted volume): one repaired, one
        // failed, no delete failure. The repaired MBR is reported once its
        // repair is verified, after the failed boot sector.
        {"a refused write of the partition boot sector", "dos16.sectors",
         {{0, Infected(mbr, kMbrMarkerAt, 0, 0, 8)}, {kSector8, mbr}, {kBootLba, infectedBoot}, {kSector7, fat}},
         "refuse80 = 2048\n", {{11, 1}}, 0x0111, {{0, mbr}}, {0x10, 0x100}, 1, 1},
        // No saved original, and no clean MBR may be written on a disk
        // without an active entry.
        {"no clean rewrite of a GPT-protective MBR", "gpt16.sectors",
         {{0, Infected(protective, kMbrMarkerAt, 0, 0, kGptEntries + 1)}}, "", {{11, 1}}, 0x0111, {}, {0x10}, 0, 1},
        // A machine infected twice: the copy the second infection saved is
        // the first infection's MBR. With option word 10 = 1 (no rescan)
        // the read-back is kept only when it matches nothing.
        {"an infected saved copy without rescans", "dos16.sectors",
         {{0, infectedMbr}, {kSector7, Infected(mbr, kMbrMarkerAt, 0, 0, 9)}}, "", {{11, 1}, {10, 1}}, 0x0101,
         {{0, WithMbrImage(Infected(mbr, kMbrMarkerAt, 0, 0, 9))}}, {0x100}, 1, 0},
        {"a clean saved copy without rescans", "dos16.sectors", {{0, infectedMbr}, {kSector7, mbr}}, "",
         {{11, 1}, {10, 1}}, 0x0101, {{0, mbr}}, {0x100}, 1, 0},
        // A disk formatted without a partition table: its boot sector is
        // repaired from the saved copy by its parameter block, on either
        // disk; a saved sector of another shape (the FSInfo sector) is no
        // original, and no MBR image goes over the volume.
        {"a whole-disk volume on the first disk", "volume32.sectors", {{0, infectedVol}}, "", {{11, 1}}, 0x0101,
         {{0, vol}}, {0x100}, 1, 0},
        {"a whole-disk volume on the second disk", "dos16.sectors", {}, "", {{11, 1}}, 0x0101, {}, {0x100}, 1, 0,
         "volume32.sectors", {{0, infectedVol}}, {{0, vol}}},
        {"a whole-disk volume whose saved sector is no boot sector", "dos16.sectors", {}, "", {{11, 1}}, 0x0111, {},
         {0x10}, 0, 1, "volume32.sectors", {{0, volSavedFsInfo}}, {}},
        // Infected twice: the rescan finds the first infection, whose saved
        // place holds no sector to read back, and no clean MBR may be
        // written without an active entry. One report: a failed repair.
        {"a GPT-protective MBR infected twice", "gpt16.sectors",
         {{0, Infected(protective, kMbrMarkerAt, 0, 0, kSector8 + 1)}, {kSector8, gptFirst}}, "", {{11, 1}, {10, 20}},
         0x0111, {{0, gptFirst}}, {0x10}, 0, 1},
        // Infected twice beside a refused boot sector: the MBR is still
        // verified, repaired again from the first infection's saved copy,
        // and reported once.
        {"an MBR infected twice beside a refused boot sector", "dos16.sectors",
         {{0, twice}, {kSector8, firstInfection}, {kSector8 + 1, mbr}, {kBootLba, infectedBoot}, {kSector7, fat}},
         "refuse80 = 2048\n", {{11, 1}, {10, 20}}, 0x0111, {{0, mbr}}, {0x10, 0x100}, 1, 1},
        {"an MBR infected twice", "dos16.sectors", {{0, twice}, {kSector8, firstInfection}, {kSector8 + 1, mbr}},
         "", {{11, 1}, {10, 20}}, 0x0101, {{0, mbr}}, {0x100}, 1, 0},
        // Without rescans each repaired object is checked on its own: the
        // MBR's infected read-back gets the clean image, the boot sector's
        // clean read-back stays.
        {"two repaired objects without rescans", "dos16.sectors",
         {{0, twice}, {kSector8, firstInfection}, {kBootLba, infectedBoot}, {kSector7, fat}}, "",
         {{11, 1}, {10, 1}}, 0x0101, {{0, WithMbrImage(firstInfection)}, {kBootLba, fat}}, {0x100, 0x100}, 2, 0},
        // The table found on the disk is newer than the saved original's:
        // the original's code goes back, the found table and disk
        // signature stay. So does a table the virus itself changed.
        {"a partition appended after the infection", "dos16.sectors",
         {{0, Infected(grownMbr, kMbrMarkerAt, 0, 0, 7)}, {kSector7, mbr}}, "", {{11, 1}}, 0x0101, {{0, grownMbr}},
         {0x100}, 1, 0},
        // A repair routine's original gets the same treatment (routine 6:
        // the saved sector's place at 143, 146, 145 XOR the key at 508).
        {"a routine's original under a newer table", "dos16.sectors",
         {{0, RoutineInfected(grownMbr, 6, {{143, 0}, {146, 0}, {145, kSector8 + 1}, {508, 0}})},
          {kSector8, IndexXored(mbr)}},
         "", {{11, 1}}, 0x0101, {{0, grownMbr}}, {0x100}, 1, 0},
        {"a virus that cleared the active flag", "dos16.sectors",
         {{0, Infected(cleared, kMbrMarkerAt, 0, 0, 7)}, {kSector7, mbr}}, "", {{11, 1}}, 0x0101, {{0, cleared}},
         {0x100}, 1, 0},
        // Packed and linear start disagree: both sectors are scanned (the
        // packed one, of a disk grown to 24 MiB, is empty), the virus is
        // found at the linear start and repaired there only.
        {"a table of another geometry", "dos16.sectors", {{0, sixteen}, {kBootLba, infectedBoot}, {kSector7, fat}}, "",
         {{11, 1}}, 0x0101, {{kBootLba, fat}}, {0x100}, 1, 0, "", {}, {}, 24u << 20},
        // A virus that hid the table: after the MBR's repair the table now
        // on the disk leads to the infected boot sector.
        {"a hidden table", "dos16.sectors", {{0, hidden}, {kSector7, mbr}, {kBootLba, infectedBoot8}, {kSector8, fat}},
         "", {{11, 1}}, 0x0101, {{0, mbr}, {kBootLba, fat}}, {0x100, 0x100}, 2, 0},
        {"a hidden table beside a refused boot sector", "dos16.sectors",
         {{0, hidden}, {kSector7, mbr}, {kBootLba, infectedBoot8}, {kSector8, fat}}, "refuse80 = 2048\n", {{11, 1}},
         0x0111, {{0, mbr}}, {0x10, 0x100}, 1, 1},
        // Repair routine 5 alone (the original at 0/0/6) keeps the table
        // appended since, as the boot commands do.
        {"routine 5 under a newer table", "dos16.sectors", {{0, RoutineInfected(grownMbr, 5, {})}, {5, mbr}}, "",
         {{11, 1}}, 0x0101, {{0, grownMbr}}, {0x100}, 1, 0},
        {"routine 5 refused", "dos16.sectors", {{0, RoutineInfected(grownMbr, 5, {})}, {5, mbr}}, "refuse80 = 0\n",
         {{11, 1}}, 0x0111, {}, {0x10}, 0, 1},
        // Without rescans a routine's exact repair stays, as a read-back does.
        {"routine 5 without rescans", "dos16.sectors", {{0, RoutineInfected(mbr, 5, {})}, {5, mbr}}, "",
         {{11, 1}, {10, 1}}, 0x0101, {{0, mbr}}, {0x100}, 1, 0},
        // A start the virus moved holds no volume: the whole original goes
        // back. One that a tool moved holds the volume that says so: the
        // found table stays.
        {"a virus that moved the active partition", "dos16two.sectors", {{0, movedToHundred}, {kSector7, twoMbr}}, "",
         {{11, 1}}, 0x0101, {{0, twoMbr}}, {0x100}, 1, 0},
        {"a virus that moved the active partition, refused", "dos16two.sectors",
         {{0, movedToHundred}, {kSector7, twoMbr}}, "refuse80 = 0\n", {{11, 1}}, 0x0111, {}, {0x10}, 0, 1},
        {"a partition a tool moved after the infection", "dos16two.sectors",
         {{0, Infected(twoMbr, kMbrMarkerAt, 0, 0, 7)}, {kSector7, beforeTheMove}}, "", {{11, 1}}, 0x0101,
         {{0, twoMbr}}, {0x100}, 1, 0},
        // The same table: the disk signature found stays.
        {"a disk signature given after the infection", "dos16.sectors", {{0, infectedMbr}, {kSector7, unsigned0}}, "",
         {{11, 1}}, 0x0101, {{0, mbr}}, {0x100}, 1, 0},
        {"a disk signature given after the infection, refused", "dos16.sectors",
         {{0, infectedMbr}, {kSector7, unsigned0}}, "refuse80 = 0\n", {{11, 1}}, 0x0111, {}, {0x10}, 0, 1},
        // Packed starts that name no sector: the linear start alone.
        {"a packed start of 0", "dos16.sectors", {{0, zeroPacked}}, "", {{11, 1}}, 0, {}, {}, 0, 0},
        {"a packed start of 0 before an infected boot sector", "dos16.sectors",
         {{0, zeroPacked}, {kBootLba, infectedBoot}, {kSector7, fat}}, "", {{11, 1}}, 0x0101, {{kBootLba, fat}},
         {0x100}, 1, 0},
        {"a packed start of 0 before a refused boot sector", "dos16.sectors",
         {{0, zeroPacked}, {kBootLba, infectedBoot}, {kSector7, fat}}, "refuse80 = 2048\n", {{11, 1}}, 0x0111, {},
         {0x10}, 0, 1},
        {"a packed start past the disk's end", "dos16two.sectors", {{0, pastTheEnd}}, "", {{11, 1}}, 0, {}, {}, 0, 0},
        {"a packed start past the disk's end before an infected boot sector", "dos16two.sectors",
         {{0, pastTheEnd}, {kSecondLba, infectedTwoFat}, {kSector7, twoFat}}, "", {{11, 1}}, 0x0101,
         {{kSecondLba, twoFat}}, {0x100}, 1, 0},
        {"a partition beyond the disk's end", "dos16.sectors", {{0, WithStart(mbr, 0, 100000, 57, 20, 6)}}, "",
         {{11, 1}}, 0, {}, {}, 0, 0},
        {"a 255-head table under a 16-head geometry", "dos16.sectors", {{kBootLba, infectedBoot}, {kSector7, fat}},
         "geometry80 = 16,63\n", {{11, 1}}, 0x0101, {{kBootLba, fat}}, {0x100}, 1, 0},
        // Disks formatted whole as NTFS or exFAT: no entries to walk.
        {"an NTFS volume on the first disk", "volume32.sectors", {{0, ntfs}}, "", {{11, 1}}, 0, {}, {}, 0, 0},
        {"an exFAT volume on the first disk", "volume32.sectors", {{0, exfat}}, "", {{11, 1}}, 0, {}, {}, 0, 0},
        {"an NTFS volume on the second disk", "dos16.sectors", {}, "", {{11, 1}}, 0, {}, {}, 0, 0, "volume32.sectors",
         {{0, ntfs}}, {}},
        {"an infected NTFS volume", "volume32.sectors", {{0, infectedNtfs}, {kBackupBoot, ntfs}}, "", {{11, 1}}, 0x0101,
         {{0, ntfs}}, {0x100}, 1, 0},
        {"an infected NTFS volume, refused", "volume32.sectors", {{0, infectedNtfs}, {kBackupBoot, ntfs}},
         "refuse80 = 0\n", {{11, 1}}, 0x0111, {}, {0x10}, 0, 1},
        {"an infected exFAT volume on the second disk", "dos16.sectors", {}, "", {{11, 1}}, 0x0101, {}, {0x100}, 1, 0,
         "volume32.sectors", {{0, infectedExfat}, {kBackupBoot, exfat}}, {{0, exfat}}},
        {"an infected exFAT volume on the second disk, refused", "dos16.sectors", {}, "refuse81 = 0\n", {{11, 1}},
         0x0111, {}, {0x10}, 0, 1, "volume32.sectors", {{0, infectedExfat}, {kBackupBoot, exfat}}, {}},
        // The cylinder-encrypting virus: the walk on the object's disk; the
        // virus's MBR stays until the last cylinder is decrypted (its first
        // encrypted cylinder moved on after each); a refused write ends the
        // walk with the cylinder put back, a failed repair, no image.
        {"the cylinder walk", "dos16.sectors", cyl.put, cyl80, {{11, 1}}, 0x0101, cylDone, {0x100}, 1, 0},
        {"the cylinder walk under a newer table", "dos16.sectors", cylGrown.put, cyl80, {{11, 1}}, 0x0101, cylGrownDone,
         {0x100}, 1, 0},
        {"the cylinder walk on the second disk", "dos16.sectors", {}, cyl81, {{11, 1}}, 0x0101, {}, {0x100}, 1, 0,
         "dos16.sectors", cyl.put, cylDone},
        {"the cylinder walk's first write refused", "dos16.sectors", cyl.put,
         cyl80 + "refuse80 = " + std::to_string(CylinderLba(1, 3, 1)) + "\n", {{11, 1}}, 0x0111, {}, {0x10}, 0, 1},
        {"the cylinder walk refused half-way through a track", "dos16.sectors", cyl.put,
         cyl80 + "refuse80 = " + std::to_string(CylinderLba(1, 2, 6)) + "\n", {{11, 1}}, 0x0111, {}, {0x10}, 0, 1},
        {"the cylinder walk refused in its second cylinder", "dos16.sectors", cyl.put,
         cyl80 + "refuse80 = " + std::to_string(CylinderLba(2, 0, 32)) + "\n", {{11, 1}}, 0x0111,
         cyl.DecryptedBelow(2), {0x10}, 0, 1},
        {"the cylinder walk's MBR refused", "dos16.sectors", cyl.put, cyl80 + "refuse80 = 0\n", {{11, 1}}, 0x0111, {},
         {0x10}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartDisks(row.fixture, row.put, row.map, row.words, row.second, row.put1, row.size);
        const auto before = SectorsWithData("hd0.img");
        const auto before1 = row.second.empty() ? std::map<uint64_t, Bytes>{} : SectorsWithData("hd1.img");
        EXPECT_EQ(_DllAvScanBoot(h, 'C'), row.status);
        ExpectChanged("hd0.img", before, row.after);
        if (!row.second.empty()) ExpectChanged("hd1.img", before1, row.after1);
        EXPECT_EQ(Results(), row.results);
        EXPECT_EQ(Total(kTotBootInfected), AvU32(row.results.size()));
        EXPECT_EQ(Total(kRepaired), row.repaired);
        EXPECT_EQ(Total(kRepairFailed), row.repairFailed);
        EXPECT_EQ(Total(kDeleteFailed), 0u);
        // The virus-found notification names the object it is about.
        const std::vector<Note> found = Codes(AvNotifyVirusFound);
        for (const Note& n : found) {
            EXPECT_EQ(n.object, "");
            const bool partition = (n.virusFlags & 0x00F0) == 0x0060;
            EXPECT_EQ(n.path, partition ? "Partition Boot Sector" : "Master Boot Record");
        }
    }
}

// A failed boot repair takes the answer to a failed repair: here the host
// asks for the delete, which is the clean rewrite, refused too.
TEST_F(BootDisks, AFailedRepairAsksWhatToDoNext) {
    const SectorFixture dos = LoadSectorFixture("dos16.sectors");
    StartDisks("dos16.sectors", {{kBootLba, Infected(dos.At(kBootLba), kBootMarkerAt, 0, 0, 7)}, {kSector7, dos.At(0)}},
               "", {{11, 1}, {16, 255}});
    answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyHandlingError ? 2 : 0; };
    const auto before = SectorsWithData("hd0.img");
    EXPECT_EQ(_DllAvScanBoot(h, 'C') & 0x0330, 0x0230);
    ASSERT_EQ(Codes(AvNotifyHandlingError).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyHandlingError)[0].value, 0x10u);
    EXPECT_EQ(Results(), (std::vector<AvUPtr>{0x10, 0x20}));
    EXPECT_TRUE(Changed("hd0.img", before).empty());
    EXPECT_EQ(Total(kRepaired), 0u);
    EXPECT_EQ(Total(kRepairFailed), 1u);
}

// After a repair on disk 0x80 a delete of C:'s first sector addresses the
// disk that was repaired, and never the second disk.
TEST_F(BootDisks, DeleteAfterARepairAddressesTheRepairedDisk) {
    const SectorFixture dos = LoadSectorFixture("dos16.sectors");
    const Bytes& mbr = dos.At(0);
    const Bytes infected = Infected(mbr, kMbrMarkerAt, 0, 0, 7);
    StartDisks("dos16.sectors", {{0, infected}, {kSector7, mbr}}, "", {{11, 1}}, "dos16.sectors");
    const auto second = SectorsWithData("hd1.img");
    EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0x0101);
    EXPECT_EQ(SectorOf("hd0.img", 0), mbr);
    // The rescans read the repaired object only.
    EXPECT_EQ(h->boot.physicalDrive, 0x80);
    const auto repaired = SectorsWithData("hd0.img");

    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 0), AV_OK);
    EXPECT_TRUE(Changed("hd1.img", second).empty());
    const std::map<uint32_t, Bytes> changed = Changed("hd0.img", repaired);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.begin()->first, 0u);
    EXPECT_EQ(changed.begin()->second, WithMbrImage(mbr));

    // A boot scan that acted on nothing: the delete addresses the disk it
    // read last, as before.
    notes.clear();
    PutSector("hd0.img", 0, mbr);
    EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0);
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 0), AV_OK);
    EXPECT_EQ(SectorOf("hd0.img", 0), mbr);
    EXPECT_EQ(SectorOf("hd1.img", 0), WithMbrImage(mbr));
}

// `force` waives only the boot signature: a table sector without 0xAA55 is
// rewritten, a whole-disk volume's boot sector never, on either disk.
TEST_F(BootDisks, AForcedDeleteNeverGoesOverAVolume) {
    const SectorFixture dos = LoadSectorFixture("dos16.sectors");
    const Bytes vol = LoadSectorFixture("volume32.sectors").At(0);
    Bytes unsigned_ = dos.At(0);
    unsigned_[0x1FE] = unsigned_[0x1FF] = 0;
    StartDisks("dos16.sectors", {{0, unsigned_}}, "", {{11, 1}});
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 0), AV_ERR_NO_BOOT_SIGNATURE);
    EXPECT_EQ(SectorOf("hd0.img", 0), unsigned_);
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 1), AV_OK);
    EXPECT_EQ(SectorOf("hd0.img", 0), WithMbrImage(unsigned_));

    for (const char* disk : {"first", "second"}) {
        SCOPED_TRACE(disk);
        const bool second = disk[0] == 's';
        if (second) StartDisks("dos16.sectors", {}, "", {{11, 1}}, "volume32.sectors");
        else StartDisks("volume32.sectors", {}, "", {{11, 1}});
        const std::string image = second ? "hd1.img" : "hd0.img";
        // A scan of the (clean) letter makes the delete address that disk.
        EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0);
        EXPECT_EQ(h->boot.physicalDrive, second ? 0x81 : 0x80);
        const auto before = SectorsWithData(image);
        for (AvU16 force : {0, 1}) EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, force), AV_ERR_NO_BOOT_SIGNATURE);
        EXPECT_TRUE(Changed(image, before).empty());
        EXPECT_EQ(SectorOf(image, 0), vol);
    }

    // NTFS and exFAT volumes: their code bytes at 0x1BE look like typed,
    // active entries, but are none: 61 on either disk, nothing written.
    for (const Bytes& shaped : {NtfsShaped(), ExfatShaped()}) {
        for (const bool second : {false, true}) {
            SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&shaped[3]), 8) + (second ? " second" : " first"));
            if (second) StartDisks("dos16.sectors", {}, "", {{11, 1}}, "volume32.sectors", {{0, shaped}});
            else StartDisks("volume32.sectors", {{0, shaped}}, "", {{11, 1}});
            const std::string image = second ? "hd1.img" : "hd0.img";
            EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0);
            const auto before = SectorsWithData(image);
            for (AvU16 force : {0, 1}) EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, force), AV_ERR_NO_BOOT_SIGNATURE);
            EXPECT_TRUE(Changed(image, before).empty());
        }
    }
    // A GPT-protective MBR stays a table: 62 on the first disk.
    StartDisks("gpt16.sectors", {}, "", {{11, 1}});
    EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0);
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 1), AV_ERR_ACTIVE_PARTITION);
}

// A stop at each poll of the cylinder walk: the cylinders decrypted so far
// stay, the virus's MBR says where the walk goes on, nothing more is
// written, and the object is a failed repair of a stopped scan. A later
// scan finishes the walk without decrypting any cylinder twice.
TEST_F(BootDisks, AStoppedCylinderWalkGoesOnAtTheNextScan) {
    const Bytes mbr = LoadSectorFixture("dos16.sectors").At(0);
    const CylinderDisk cyl = MakeCylinderDisk(mbr, mbr);
    for (const AvU16 stopAt : {1, 2}) {
        SCOPED_TRACE(stopAt);
        StartDisks("dos16.sectors", cyl.put, std::string("geometry80 = ") + kCylinderGeometry + "\n", {{11, 1}});
        const auto before = SectorsWithData("hd0.img");
        answer = [this, stopAt](AvU16 code) -> AvUPtr {
            return code == AvNotifyIdle && notes.back().value == stopAt ? 0x8000 : 0;
        };
        const AvU16 status = _DllAvScanBoot(h, 'C');
        EXPECT_EQ(status & 0x8000, 0x8000);
        EXPECT_EQ(status & 0x0170, 0x0110);
        ExpectChanged("hd0.img", before, cyl.DecryptedBelow(stopAt));
        EXPECT_EQ(Results(), (std::vector<AvUPtr>{0x10}));
        EXPECT_EQ(Total(kRepaired), 0u);
        EXPECT_EQ(Total(kRepairFailed), 1u);

        answer = nullptr;
        notes.clear();
        EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0x0101);
        std::map<uint32_t, Bytes> done = cyl.DecryptedBelow(3);
        done[0] = mbr;
        ExpectChanged("hd0.img", before, done);
        EXPECT_EQ(Results(), (std::vector<AvUPtr>{0x100}));
    }
}

// A partition's first sector that lies on the disk but cannot be read (the
// image ends inside the disk's only cylinder) stays a scan error.
TEST_F(BootDisks, AnExistingBootSectorThatCannotBeReadIsAScanError) {
    StartDisks("dos16grown.sectors", {}, "", {{11, 1}}, "", {}, 1u << 20);
    EXPECT_EQ(_DllAvScanBoot(h, 'C'), AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(Results(), (std::vector<AvUPtr>{AV_STATUS_SCAN_ERROR}));
}

// The host declines the repair at a rescan ("leave it"): its answer
// stands. The object is reported once, as a failed repair, and the
// delete asked for after failed repairs is not made.
TEST_F(BootDisks, ADeclinedRescanIsNotDeletedAfterwards) {
    const SectorFixture dos = LoadSectorFixture("dos16.sectors");
    const Bytes& mbr = dos.At(0);
    const Bytes firstInfection = Infected(mbr, kMbrMarkerAt, 0, 0, kSector8 + 2);
    StartDisks("dos16.sectors",
               {{0, Infected(mbr, kMbrMarkerAt, 0, 0, kSector8 + 1)}, {kSector8, firstInfection}, {kSector8 + 1, mbr}},
               "", {{11, 255}, {10, 20}, {16, 2}});
    int asked = 0;
    answer = [&asked](AvU16 code) -> AvUPtr {
        if (code != AvNotifyAskAction) return 0;
        return ++asked == 1 ? 1 : 0;  // repair, then leave it
    };
    const auto before = SectorsWithData("hd0.img");
    EXPECT_EQ(_DllAvScanBoot(h, 'C') & 0x0330, 0x0110);
    EXPECT_EQ(asked, 2);
    ExpectChanged("hd0.img", before, {{0, firstInfection}});
    EXPECT_EQ(Results(), (std::vector<AvUPtr>{0x10}));
    EXPECT_EQ(Total(kRepaired), 0u);
    EXPECT_EQ(Total(kRepairFailed), 1u);
    EXPECT_EQ(Total(kDeleteFailed), 0u);
}

// A host that stops the scan when a rescan finds the virus again: nothing
// more is written, and the object is reported once, as still infected.
TEST_F(BootDisks, AStopDuringTheRescansLeavesAFailedRepair) {
    const SectorFixture dos = LoadSectorFixture("dos16.sectors");
    const Bytes& mbr = dos.At(0);
    const Bytes firstInfection = Infected(mbr, kMbrMarkerAt, 0, 0, kSector8 + 2);
    StartDisks("dos16.sectors",
               {{0, Infected(mbr, kMbrMarkerAt, 0, 0, kSector8 + 1)}, {kSector8, firstInfection}, {kSector8 + 1, mbr}},
               "", {{11, 255}, {10, 20}});
    int asked = 0;
    answer = [&asked](AvU16 code) -> AvUPtr {
        if (code != AvNotifyAskAction) return 0;
        return ++asked == 1 ? 1 : 0x8000;  // repair, then stop
    };
    const auto before = SectorsWithData("hd0.img");
    EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0x8111);
    EXPECT_EQ(asked, 2);
    const std::map<uint32_t, Bytes> changed = Changed("hd0.img", before);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.at(0), firstInfection);
    EXPECT_EQ(Results(), (std::vector<AvUPtr>{0x10}));
    EXPECT_EQ(Total(kRepaired), 0u);
    EXPECT_EQ(Total(kRepairFailed), 1u);
}

}  // namespace
}  // namespace av::test
