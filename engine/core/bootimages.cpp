#include "bootimages.h"

#include <cstring>

#include "bytes.h"
#include "sectorio.h"

namespace av {

namespace {

// Boot-sector code, written at the jump target. It finds its message
// through the return address of a call, so it runs wherever the image puts
// it and whether the BIOS enters at 0000:7C00 or 07C0:0000.
constexpr AvU8 kBootCode[] = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax,ax
    0x8E, 0xD0,        // mov ss,ax
    0xBC, 0x00, 0x7C,  // mov sp,7C00h
    0xFB,              // sti
    0x0E,              // push cs
    0x1F,              // pop ds
    0xFC,              // cld
    0xE8, 0x00, 0x00,  // call next
    0x5E,              // next: pop si
    0x83, 0xC6, 0x18,  // add si,message-next
    0xAC,              // print: lodsb
    0x08, 0xC0,        // or al,al
    0x74, 0x09,        // jz wait
    0xB4, 0x0E,        // mov ah,0Eh     (teletype output)
    0xBB, 0x07, 0x00,  // mov bx,0007h
    0xCD, 0x10,        // int 10h
    0xEB, 0xF2,        // jmp print
    0x30, 0xE4,        // wait: xor ah,ah
    0xCD, 0x16,        // int 16h        (read a key)
    0xCD, 0x19,        // int 19h        (boot again)
};
constexpr char kBootMessage[] = "Non-system disk or disk error\r\nReplace and press any key when ready\r\n";
constexpr AvU32 kBootCodeBytes = sizeof kBootCode + sizeof kBootMessage;

// Master-boot code, at 0000:7C00 on entry with the boot drive in DL: moves
// itself to 0000:0600, finds the first entry of the partition table marked
// 80h, reads that partition's first sector to 0000:7C00 (five tries), checks
// its signature and jumps to it with SI pointing at the entry.
constexpr AvU8 kMbrCode[] = {
    0xFA,                          // 600 cli
    0x31, 0xC0,                    // 601 xor ax,ax
    0x8E, 0xD0,                    // 603 mov ss,ax
    0xBC, 0x00, 0x7C,              // 605 mov sp,7C00h
    0x8E, 0xD8,                    // 608 mov ds,ax
    0x8E, 0xC0,                    // 60A mov es,ax
    0xFB,                          // 60C sti
    0xFC,                          // 60D cld
    0xBE, 0x00, 0x7C,              // 60E mov si,7C00h
    0xBF, 0x00, 0x06,              // 611 mov di,0600h
    0xB9, 0x00, 0x01,              // 614 mov cx,0100h
    0xF3, 0xA5,                    // 617 rep movsw
    0xEA, 0x1E, 0x06, 0x00, 0x00,  // 619 jmp 0000:061E
    0xBE, 0xBE, 0x07,              // 61E mov si,07BEh   (the partition table)
    0xB9, 0x04, 0x00,              // 621 mov cx,4
    0x80, 0x3C, 0x80,              // 624 find: cmp byte [si],80h
    0x74, 0x0A,                    // 627 je found
    0x83, 0xC6, 0x10,              // 629 add si,16
    0xE2, 0xF6,                    // 62C loop find
    0xBE, 0x77, 0x06,              // 62E mov si,badTable
    0xEB, 0x33,                    // 631 jmp fail
    0x89, 0xF5,                    // 633 found: mov bp,si
    0xBF, 0x05, 0x00,              // 635 mov di,5
    0xBB, 0x00, 0x7C,              // 638 read: mov bx,7C00h
    0xB8, 0x01, 0x02,              // 63B mov ax,0201h
    0x8A, 0x76, 0x01,              // 63E mov dh,[bp+1]
    0x8B, 0x4E, 0x02,              // 641 mov cx,[bp+2]
    0xCD, 0x13,                    // 644 int 13h
    0x73, 0x0C,                    // 646 jnc loaded
    0x31, 0xC0,                    // 648 xor ax,ax
    0xCD, 0x13,                    // 64A int 13h        (reset the drive)
    0x4F,                          // 64C dec di
    0x75, 0xE9,                    // 64D jnz read
    0xBE, 0x8B, 0x06,              // 64F mov si,loadError
    0xEB, 0x12,                    // 652 jmp fail
    0x81, 0x3E, 0xFE, 0x7D, 0x55, 0xAA,  // 654 loaded: cmp word [7DFEh],0AA55h
    0x75, 0x07,                    // 65A jne noSystem
    0x89, 0xEE,                    // 65C mov si,bp
    0xEA, 0x00, 0x7C, 0x00, 0x00,  // 65E jmp 0000:7C00
    0xBE, 0x96, 0x06,              // 663 noSystem: mov si,noSystemText
    0xAC,                          // 666 fail: lodsb
    0x08, 0xC0,                    // 667 or al,al
    0x74, 0x09,                    // 669 jz halt
    0xB4, 0x0E,                    // 66B mov ah,0Eh
    0xBB, 0x07, 0x00,              // 66D mov bx,0007h
    0xCD, 0x10,                    // 670 int 10h
    0xEB, 0xF2,                    // 672 jmp fail
    0xF4,                          // 674 halt: hlt
    0xEB, 0xFD,                    // 675 jmp halt
};
// The three texts at 677, 68B and 696, each zero-terminated.
constexpr char kMbrTexts[] = "Bad partition table\0Load error\0No system";
static_assert(sizeof kMbrCode == 0x77, "the texts must start at 0677h");
static_assert(sizeof kMbrCode + sizeof kMbrTexts <= kMbrImageSize, "the master-boot image is 168 bytes");

struct ImageLayout {
    const char* name;  // the system name that identifies the image
    AvU32 nameLength;
    AvU32 nameOffset;  // where the sector holds it
    AvU32 length;      // bytes of the image: the jump and the code
    AvU32 codeStart;   // the jump's target
};

constexpr ImageLayout kImages[kBootImageCount] = {
    {"MSDOS   SYS", 11, 0x1F1, 448, 0x3E},             // MS-DOS, first variant
    {"WINBOOT SYS", 11, 0x1F1, 446, 0x40},             // Windows 95
    {"NTLDR      ", 11, 0x1DC, 427, 0x3E},             // Windows NT
    {"IBMDOS  COM", 11, 0x1E6, 437, 0x3E},             // PC DOS
    {"MSDOS   SYS", 11, 0x1E1, 440, 0x36},             // MS-DOS, second variant
    {"IO      SYSMSDOS   SYS", 22, 0x1D8, 434, 0x3E},  // MS-DOS, third variant
};

// Each image's code ends with its system name, and our boot code fits in
// front of it.
constexpr bool ImagesFit() {
    for (const ImageLayout& i : kImages) {
        if (i.codeStart + i.length - 2 != i.nameOffset + i.nameLength) return false;
        if (i.codeStart + kBootCodeBytes > i.nameOffset) return false;
        if (i.nameOffset + i.nameLength > kBootSignatureOffset) return false;
    }
    return true;
}
static_assert(ImagesFit(), "boot image layouts");

}  // namespace

int IdentifyBootSystem(const AvU8* sector, AvU32 driveIndex, SectorPlace place) {
    if (driveIndex > 1 && IsFirstSector(place)) return kMbrImageId;
    for (int id = 1; id <= kBootImageCount; ++id) {
        const ImageLayout& i = kImages[id - 1];
        if (std::memcmp(sector + i.nameOffset, i.name, i.nameLength) == 0) return id;
    }
    return driveIndex <= 1 ? 1 : 0;
}

bool WriteBootImage(AvU8* sector, int id) {
    if (id < 1 || id > kBootImageCount) return false;
    const ImageLayout& i = kImages[id - 1];
    sector[0] = 0xEB;  // jmp short
    sector[1] = AvU8(i.codeStart - 2);
    AvU8* code = sector + i.codeStart;
    std::memset(code, 0, i.length - 2);
    std::memcpy(code, kBootCode, sizeof kBootCode);
    std::memcpy(code + sizeof kBootCode, kBootMessage, sizeof kBootMessage);
    std::memcpy(sector + i.nameOffset, i.name, i.nameLength);
    WriteU16LE(sector + kBootSignatureOffset, kBootSignature);
    return true;
}

void WriteMbrImage(AvU8* sector) {
    std::memset(sector, 0, kDiskSignatureOffset);
    std::memcpy(sector, kMbrCode, sizeof kMbrCode);
    std::memcpy(sector + sizeof kMbrCode, kMbrTexts, sizeof kMbrTexts);
}

int ActivePartitionCount(const AvU8* mbr) {
    int active = 0;
    for (int i = 0; i < kPartitionEntries; ++i) {
        const AvU8 indicator = mbr[kPartitionTableOffset + i * kPartitionEntrySize];
        if (indicator == 0x80) ++active;
        else if (indicator != 0) return -1;
    }
    return active;
}

bool IsPlausibleMbr(const AvU8* sector) { return HasBootSignature(sector) && HasPlausibleTable(sector); }

bool HasPlausibleTable(const AvU8* sector) {
    constexpr AvU32 kTypeAt = 4;
    const int active = ActivePartitionCount(sector);
    if (active != 0 && active != 1) return false;
    for (int i = 0; i < kPartitionEntries; ++i)
        if (sector[kPartitionTableOffset + i * kPartitionEntrySize + kTypeAt] != 0) return true;
    return false;
}

bool HasVolumeBpb(const AvU8* sector) {
    if (std::memcmp(sector + 3, "NTFS    ", 8) == 0 || std::memcmp(sector + 3, "EXFAT   ", 8) == 0) return true;
    const AvU16 bytesPerSector = ReadU16LE(sector + 0x0B);
    const AvU8 perCluster = sector[0x0D];
    const AvU16 reserved = ReadU16LE(sector + 0x0E);
    const AvU8 fats = sector[0x10];
    const bool sectorSize = bytesPerSector >= 512 && bytesPerSector <= 4096 && (bytesPerSector & (bytesPerSector - 1)) == 0;
    const bool clusterSize = perCluster != 0 && (perCluster & (perCluster - 1)) == 0;
    return sectorSize && clusterSize && reserved != 0 && (fats == 1 || fats == 2);
}

bool BootImageLayout(int id, AvU32* codeStart, AvU32* length) {
    if (id < 1 || id > kBootImageCount) return false;
    *codeStart = kImages[id - 1].codeStart;
    *length = kImages[id - 1].length;
    return true;
}

}  // namespace av
