// What the boot, memory and sector scans keep in the context: the place of
// the sector being scanned, the place a detection was acted on, the drive of
// the last boot scan, and which object bytes the window in the work buffer
// holds during a memory or sector scan.
//
// Included by context.h only; the record is one member of the AvBuffer
// (ctx->boot) and holds plain values, so a duplicate context may start as a
// byte copy of its origin.
#pragma once

#include "scaneng.h"

namespace av {

// A sector's place in the packing of the BIOS disk service: `head`, `cylinder`
// (the low 8 cylinder bits), `sector` (bits 0-5 the sector number from 1,
// bits 6-7 cylinder bits 8-9). Each field holds one byte's value. On a drive
// of at most 64 heads, head bits 6-7 carry cylinder bits 10-11; on a drive
// of more heads the head byte is the whole head.
//
// A partition that starts beyond cylinder 1023 has only a placeholder in its
// entry's packed start: such a place is `byLinear`, addressed by the linear
// sector number of its entry (the packed fields keep the entry's bytes, for
// the reports).
struct SectorPlace {
    AvU16 head;
    AvU16 cylinder;
    AvU16 sector;
    bool byLinear = false;
    AvU32 linear = 0;
};

// A sector's place as plain numbers (sector counted from 1).
struct SectorChs {
    AvU16 head;
    AvU16 cylinder;
    AvU16 sector;
};

// Where the bytes in the work buffer's data area come from while a memory
// or sector scan matches them. The window starts at the data area; its
// first `carried` bytes are the last bytes of the previous piece, carried
// to the front, and the current piece follows them.
struct ScanWindow {
    // Memory scans: the area and the block whose bytes follow the carried
    // ones (the block number as the driver counts it).
    AvU16 area;
    AvU32 block;
    bool blockPresent;   // false in the final pass over the carried bytes only
    bool hasPrevious;    // the carried bytes belong to block - 1
    AvU16 carried;       // 0 for the first block of an area, 256 after

    // Sector scans: the track piece that follows the carried bytes, and the
    // track piece the carried bytes end.
    SectorChs piece;     // its first sector
    AvU16 pieceSectors;  // 0 in the final pass
    SectorChs previous;  // the last sector of the previous piece
};

// The fields of a boot sector's BIOS parameter block that place it on its
// disk.
struct BpbPlace {
    AvU16 bytesPerSector;   // 0x0B
    AvU16 sectorsPerTrack;  // 0x18
    AvU16 heads;            // 0x1A
    AvU32 hiddenSectors;    // 0x1C
};

struct BootState {
    SectorPlace location;  // SectorLocation: the sector being scanned
    SectorPlace saved;     // SavedLocation: taken when a detection is repaired
    AvU8 savedDrive;       // the physical drive of SavedLocation
    AvU16 savedClass;      // the object class of SavedLocation
    // SavedLocation was taken in the last boot scan (cleared when one
    // starts): _DllAvDeleteBoot addresses savedDrive then.
    bool savedInThisScan;
    AvU8 physicalDrive;    // PhysicalDrive: the drive of the last boot scan
    bool scanned;          // a boot scan set physicalDrive
    AvU8 scannedIndex;     // the drive index (letter - 'A') of that scan
    // The repair of the current object: where a repair routine found the
    // saved original (the boot commands read it back from there), and
    // whether the read-back original was written over the object.
    SectorPlace readBack;
    bool readBackChosen;
    bool readBackWritten;
    // Nothing more may be written over the current object: a repair routine
    // stopped or failed half-way (the object still tells how to finish it),
    // or the host declined to repair it again. No clean image, no delete
    // after a failed repair.
    bool leaveAsIs;
    // What a sector written over the object must agree with: the object's
    // own BIOS parameter block as found, and the partition table of the
    // disk's MBR as read before its partitions were scanned (a partition's
    // boot sector never looks like it). `objectVolume`: the first sector of
    // a hard disk is a volume's boot sector (a disk formatted without a
    // partition table), judged by its parameter block, not as an MBR.
    BpbPlace objectBpb;
    bool objectVolume;
    AvU8 diskTable[64];
    bool diskTableKnown;
    // Bytes 0x1B8-0x1FF of that MBR as read (disk signature, table, last
    // word): a read-back original keeps them when its own table is older.
    AvU8 diskTail[72];
    // A detection of this boot scan has set the virus location: the clean
    // objects scanned after it leave the location alone.
    bool located;
    ScanWindow window;
};

}  // namespace av
