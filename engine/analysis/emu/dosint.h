// DOS and BIOS services of the emulated machine: the fake world that answers
// an emulated program's INT 21h and INT 13h requests and draws a virus out.
//
// DOS reports version 6.22, one hard disk with an active FAT partition, free
// memory at segment 0x9000 and a few bait programs ("COMMAND.COM",
// "SAXPLE.COM", "SHARE.EXE", "SAXPLE.EXE", "SMARTDRV.EXE") that find-first,
// open, read, seek and write can work on. Nothing reaches a real disk, file,
// screen or keyboard; every step a virus typically takes is noted as a
// heuristic flag. Program memory is reached only through MapEmulatedAddress.
#pragma once

#include "context.h"

namespace av {

// The per-run state of the DOS emulation.
struct DosEmulationState {
    AvU16 baitHandle;     // 0xFFFF none; 0x37 an EXE bait, 0x42 a COM bait
    AvU16 baitPosition;
    AvU8 baitKind;        // 0 COM, 1 EXE, 0xFF none
    AvU8 findNextCount;
    AvU8 changeDirCount;  // starts at 0xFF: the first change of directory succeeds
    AvU16 dtaSegment;
    AvU16 dtaOffset;
    bool topBlockAllocated;
};

enum : AvU8 { kBaitCom = 0, kBaitExe = 1, kBaitNone = 0xFF };

// Bait handle 0xFFFF, find-next 0, change-directory 0xFF, DTA 1000:0080.
void ResetDosEmulationState(DosEmulationState* dos);

// Exit code of a DOS or BIOS request that ends the run (the program ended or
// waits for the outside world); 0xFFFF lets the run go on.
constexpr AvU16 kDosContinue = 0xFFFF;
constexpr AvU16 kDosEndRun = 2;

// INT 21h with the interpreter's registers (AX CX DX BX SP BP SI DI) and
// segments (ES CS SS DS). FLAGS travel through ctx->emu.regs.flags: the caller
// stores its FLAGS there before and reloads them after; only CF changes.
AvU16 EmulateDosCall(AvBuffer* ctx, AvU16* regs, AvU16* segs, DosEmulationState* dos);
// INT 13h, likewise.
AvU16 EmulateDiskCall(AvBuffer* ctx, AvU16* regs, AvU16* segs);

// Upper-cases a-z in the first 30 characters of a name (up to its zero).
void UppercaseName(char* name);
// The part after the last backslash of a path shorter than 30 characters
// (the whole path when there is none); a longer path itself.
const char* FileNamePart(const char* path);
// The character after the first dot within the first 30 characters, or the
// terminating zero (or 30th character) when there is none.
const char* FileExtension(const char* name);

// Copies n bytes of emulated memory from a linear address (reads, mode 1;
// unmapped bytes read as zero). Used for names, code peeks and the tests.
void ReadEmulatedBytes(AvBuffer* ctx, AvU32 linear, AvU8* out, AvU32 n);
// Writes n bytes into emulated memory (mode 3), marking the pages written;
// bytes that fall on unmapped memory vanish.
void WriteEmulatedBytes(AvBuffer* ctx, AvU32 linear, const AvU8* in, AvU32 n);

}  // namespace av
