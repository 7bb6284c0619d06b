// Shared by the files of the per-virus routines: the bounded accessors
// every routine reads and writes through, and the routines of each family
// for the table in routines.cpp.
//
// Accessors return false (or null) instead of reading or writing outside
// their area: the work buffer around the hit, the sector in the work
// buffer, the object file within ObjectSize. Each transfer adds 1 to
// RepairStep; a failed file read sets RoutineOutcome 4.
#pragma once

#include <cstdint>

#include "context.h"

namespace av::rt {

using Routine = AvU16 (*)(AvBuffer*);

// Results.
constexpr AvU16 kReject = 0;
constexpr AvU16 kAccept = 1;
// RoutineOutcome values a routine sets.
constexpr AvU16 kOutcomeCommands = 0;  // boot: the boot commands run with what the routine left
constexpr AvU16 kOutcomeCleanImage = 3;
constexpr AvU16 kOutcomeFailed = 4;

// ---- Object kinds ------------------------------------------------------------

bool IsBootObject(const AvBuffer* ctx);      // classes 33-35 (diskette, MBR, partition)
// A diskette boot sector or an MBR (classes 33, 34): the first sector of its
// disk. The routines of viruses that live there find the saved original at
// a fixed place of the disk's first track or through the MBR's partition
// table, and refuse a partition boot sector, where that would put the bytes
// of another sector.
bool IsFirstSectorObject(const AvBuffer* ctx);
bool IsHardDisk(const AvBuffer* ctx);        // the current physical drive is a hard disk
bool IsFileObject(const AvBuffer* ctx);      // classes 16-31 with an open handle
bool IsExeFile(const AvBuffer* ctx);         // class 18 with an open handle
bool IsDocumentObject(const AvBuffer* ctx);  // class 25 with the document open

// ---- The work buffer around the hit --------------------------------------------

// The n bytes at `offset` from the hit (ctx->sig.object.scanPointer), or null
// when any of them lies outside the work buffer.
AvU8* HitBytes(AvBuffer* ctx, int64_t offset, AvU32 n);
bool HitByte(AvBuffer* ctx, int64_t offset, AvU8* out);
bool HitWord(AvBuffer* ctx, int64_t offset, AvU16* out);
bool HitDword(AvBuffer* ctx, int64_t offset, AvU32* out);
// The hit's offset from the start of the work buffer's data area (negative
// in the look-behind), or false when there is no hit in the work buffer.
bool HitDataOffset(const AvBuffer* ctx, int64_t* out);

// ---- Steps -----------------------------------------------------------------------

void NextStep(AvBuffer* ctx);

// ---- The object file ---------------------------------------------------------------

// n bytes at object position pos; false (RoutineOutcome 4) when the range
// is not inside the object or the read falls short.
bool ReadAt(AvBuffer* ctx, AvU8* buffer, int64_t pos, AvU32 n);
// n bytes written at pos, which must lie inside the object; marks the file
// as changed by a routine.
bool WriteAt(AvBuffer* ctx, const AvU8* buffer, int64_t pos, AvU32 n);
// Cuts the file to `length` bytes (0 < length < ObjectSize), keeping
// ObjectSize in step.
bool TruncateTo(AvBuffer* ctx, AvU32 length);

// ---- Sectors -----------------------------------------------------------------------------

constexpr AvU32 kSector = 512;
constexpr AvU32 kSignatureAt = 0x1FE;

// The sector being repaired: the first 512 bytes of the work buffer's data area.
AvU8* SectorData(AvBuffer* ctx);
AvU16 SectorWord(AvBuffer* ctx, AvU32 offset);  // offset < 511

// Reads the sector at a packed place (head, cylinder byte, sector byte) of
// the current physical drive; true when the driver read it.
bool ReadPlace(AvBuffer* ctx, AvU8 head, AvU8 cylinder, AvU8 sector, AvU8* out);
// Reads the sector at SectorLocation.
bool ReadLocation(AvBuffer* ctx, AvU8* out);
// Writes a sector at a packed place (the disk's first sector, which is the
// object) / at SectorLocation, when it has the object's shape
// (HasObjectShape: 0xAA55 and, on a hard disk, the shape of an MBR or of a
// boot sector that is no copy of the MBR; any other sector is never
// written); true when the driver wrote it.
bool WritePlace(AvBuffer* ctx, AvU8 head, AvU8 cylinder, AvU8 sector, const AvU8* data);
bool WriteBack(AvBuffer* ctx, const AvU8* data);
bool EndsInBootSignature(const AvU8* sector);

// BIOS parameter block fields of the sector in the work buffer.
inline constexpr AvU32 kBpbSectorsPerCluster = 0x0D;
inline constexpr AvU32 kBpbReserved = 0x0E;
inline constexpr AvU32 kBpbFats = 0x10;
inline constexpr AvU32 kBpbRootEntries = 0x11;
inline constexpr AvU32 kBpbTotalSectors = 0x13;
inline constexpr AvU32 kBpbMedia = 0x15;
inline constexpr AvU32 kBpbSectorsPerFat = 0x16;
inline constexpr AvU32 kBpbSectorsPerTrack = 0x18;
inline constexpr AvU32 kBpbHeads = 0x1A;
inline constexpr AvU32 kBpbHiddenSectors = 0x1C;

// 16-bit and 8-bit rotations.
inline AvU16 Ror16(AvU16 v, unsigned n) {
    n &= 15;
    return n ? AvU16((v >> n) | (v << (16 - n))) : v;
}
inline AvU16 Rol16(AvU16 v, unsigned n) {
    n &= 15;
    return n ? AvU16((v << n) | (v >> (16 - n))) : v;
}
inline AvU8 Ror8(AvU8 v, unsigned n) {
    n &= 7;
    return n ? AvU8((v >> n) | (v << (8 - n))) : v;
}
inline AvU8 Rol8(AvU8 v, unsigned n) {
    n &= 7;
    return n ? AvU8((v << n) | (v >> (8 - n))) : v;
}

// The mix of the slot-12 key search: k a 16-bit encrypted word, d the
// 32-bit trial key (its bytes d3 d2 d1 d0); the decrypted word.
AvU16 KeySearchMix(AvU16 k, AvU32 d);

// ---- The routines, by family (slot numbers in the names' comments) --------------

// Detection and control (routines_detect.cpp, routines_control.cpp).
AvU16 DetectLoopKey(AvBuffer* ctx);          // 3
AvU16 RequestExtraPass(AvBuffer* ctx);       // 8
AvU16 DetectEntryPatterns(AvBuffer* ctx);    // 11
AvU16 SearchDecryptorKey(AvBuffer* ctx);     // 12
AvU16 CleanMacroSheet(AvBuffer* ctx);        // 21
AvU16 DetectBootLoader(AvBuffer* ctx);       // 24
AvU16 RequestSingleStep(AvBuffer* ctx);      // 27
AvU16 DetectBehindHit(AvBuffer* ctx);        // 48
AvU16 RequestLongerRun(AvBuffer* ctx);       // 50
AvU16 RequestLongRun(AvBuffer* ctx);         // 51
AvU16 ArmEmulationTrap(AvBuffer* ctx);       // 52
AvU16 CountDocumentCalls(AvBuffer* ctx);     // 53
AvU16 NoteDocumentPlace(AvBuffer* ctx);      // 55
AvU16 RequireLongRunMark(AvBuffer* ctx);     // 60
AvU16 RequestUnpacker1(AvBuffer* ctx);       // 191
AvU16 RequestUnpacker2(AvBuffer* ctx);       // 192
AvU16 RequestUnpacker3(AvBuffer* ctx);       // 193
AvU16 CombinePart1(AvBuffer* ctx);           // 195
AvU16 CombinePart2(AvBuffer* ctx);           // 196
AvU16 CombinePart3(AvBuffer* ctx);           // 197
AvU16 AcceptInSecondPass(AvBuffer* ctx);     // 200

// Boot location routines (routines_bootloc.cpp).
AvU16 LocateByIndexedWord(AvBuffer* ctx);    // 22
AvU16 LocateByClusterWord(AvBuffer* ctx);    // 31
AvU16 LocateByMedia(AvBuffer* ctx);          // 32
AvU16 LocateByRotatedRoot(AvBuffer* ctx);    // 44
AvU16 LocateByFatSize(AvBuffer* ctx);        // 46
AvU16 LocateTwoWordsByFatSize(AvBuffer* ctx);  // 54
AvU16 LocateByteByFatSize(AvBuffer* ctx);    // 107
AvU16 LocateAfterRoot(AvBuffer* ctx);        // 116
AvU16 LocateByDiskType(AvBuffer* ctx);       // 121
AvU16 LocateBeforeData(AvBuffer* ctx);       // 127
AvU16 LocateByTotalSectors(AvBuffer* ctx);   // 133
AvU16 LocateFromPartitionWords(AvBuffer* ctx);  // 134
AvU16 LocateByFlagByte(AvBuffer* ctx);       // 181
AvU16 LocateByRotatedRootWord(AvBuffer* ctx);  // 184

// Boot repair routines (routines_boot.cpp, routines_boot2.cpp).
AvU16 RestoreFromSector6(AvBuffer* ctx);     // 5
AvU16 RestoreIndexXor(AvBuffer* ctx);        // 6
AvU16 RestoreDisketteParts(AvBuffer* ctx);   // 7
AvU16 DisableBeforeHit(AvBuffer* ctx);       // 13
AvU16 RestoreFortyBytes(AvBuffer* ctx);      // 19
AvU16 RestoreLinearMinus128(AvBuffer* ctx);  // 23
AvU16 RestoreSwappedNibbles(AvBuffer* ctx);  // 33
AvU16 RestoreIntoCopy(AvBuffer* ctx);        // 38
AvU16 RestoreKeyedNext1(AvBuffer* ctx);      // 42
AvU16 RestoreKeyedNext2(AvBuffer* ctx);      // 45
AvU16 RestoreChainedXor(AvBuffer* ctx);      // 67
AvU16 RestoreXor2E(AvBuffer* ctx);           // 84
AvU16 RestoreFromPartitionEnds(AvBuffer* ctx);  // 108
AvU16 RestoreInverted(AvBuffer* ctx);        // 118
AvU16 AskCleanImage(AvBuffer* ctx);          // 120, 125
AvU16 RestoreRotatingKey(AvBuffer* ctx);     // 129
AvU16 RestoreSeventySeven(AvBuffer* ctx);    // 182
AvU16 RestoreMbrFromCluster(AvBuffer* ctx);  // 198
AvU16 DecryptDiskWordKey(AvBuffer* ctx);     // 141
AvU16 DecryptDiskPlainKey(AvBuffer* ctx);    // 178

// File routines that prepare the RepairScratch (routines_file.cpp).
AvU16 ScratchKeyBackwards(AvBuffer* ctx);    // 4
AvU16 ScratchFromDecryptor(AvBuffer* ctx);   // 14
AvU16 ScratchRotated(AvBuffer* ctx);         // 17
AvU16 ScratchGrowingKey(AvBuffer* ctx);      // 25
AvU16 ScratchFromTrap(AvBuffer* ctx);        // 39
AvU16 ScratchKeyWord(AvBuffer* ctx);         // 41
AvU16 ScratchRotatedWords(AvBuffer* ctx);    // 58
AvU16 ScratchTwoKeys(AvBuffer* ctx);         // 59
AvU16 ScratchHitKey(AvBuffer* ctx);          // 153
AvU16 ScratchCountdown(AvBuffer* ctx);       // 157
AvU16 ScratchChainedWords(AvBuffer* ctx);    // 159
AvU16 ScratchTwoPieces(AvBuffer* ctx);       // 180

// File routines that repair directly (routines_filefix.cpp, routines_script.cpp).
AvU16 DeleteDriverFiles(AvBuffer* ctx);      // 9
AvU16 NeedsClusters(AvBuffer* ctx);          // 10, 16
AvU16 NeedsClustersOnly(AvBuffer* ctx);      // 18
AvU16 DecryptTail(AvBuffer* ctx);            // 20
AvU16 RebuildJump(AvBuffer* ctx);            // 28
AvU16 UndoCompanion(AvBuffer* ctx);          // 29
AvU16 CutCountedPrefix(AvBuffer* ctx);       // 30
AvU16 CutScriptBlock(AvBuffer* ctx);         // 35
AvU16 RestoreJumpTarget(AvBuffer* ctx);      // 126
AvU16 RestoreFirst2000(AvBuffer* ctx);       // 139
AvU16 RestoreTenBlocks(AvBuffer* ctx);       // 183

// Windows executables (routines_winexe.cpp).
AvU16 RemoveNeSegment(AvBuffer* ctx);        // 15
AvU16 RemoveNeSegmentFirst(AvBuffer* ctx);   // 189
AvU16 ZeroPeBlocks(AvBuffer* ctx);           // 26
AvU16 RemovePeSection(AvBuffer* ctx);        // 34
AvU16 RestorePeEntryByHit(AvBuffer* ctx);    // 188
AvU16 RestorePeEntryAndRemove(AvBuffer* ctx);  // 194

}  // namespace av::rt
