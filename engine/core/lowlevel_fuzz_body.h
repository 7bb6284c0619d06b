// One run of the low-level fuzzer: hostile boot sectors, MBRs and partition
// tables, El Torito volume descriptors and catalogs, memory, disk tracks
// and snapshot records and areas, behind an in-memory low-level driver.
// Shared by the libFuzzer target and the test that replays its kept corpus.
//
// Input: byte 0 the mode (mod 7: 0 diskette boot scan, 1 hard-disk boot
// scan, 2 CD boot scan, 3 memory scan, 4 sector scan, 5 snapshot files,
// 6 snapshot handles), byte 1 flags (bits 0-1 the action on infection:
// leave, repair, delete, back up and repair; bit 2 forced MBR rewrite;
// bit 3 no emulation; bit 4 no rescans; bits 5-7 memory options), bytes
// 2-4 the packed place of a _DllAvDeleteBoot call, then the payload:
//  - modes 0, 4: the diskette (1 cylinder, 2 heads, 18 sectors);
//  - mode 1: both hard disks (2 cylinders, 2 heads, 8 sectors; 72 heads of
//    one sector when bit 7 of byte 2 is set);
//  - mode 2: the CD from block 16 on;
//  - mode 3: memory from address 0 (at most 4 blocks);
//  - mode 5: six times a u16 length and a snapshot file (INFO.SIG,
//    CMOS.SIG, PARTSECT.SIG, BOOTSECT.SIG, BIOS.SIG, SHELL.SIG), then the
//    hard disk and 128 CMOS bytes;
//  - mode 6: a u16 length and the info file, then the data stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {
void FuzzLowLevelOnce(const uint8_t* data, size_t size);
}
