// The emulated DOS machine's state in the engine context (ctx->emu).
//
// Everything the 16-bit emulator keeps between the scanner's set-up, the run
// and the verdicts lives here: the register block the scanner fills, the load
// description, the page table over the work buffer's 32 pages of 512 bytes,
// the run-control fields, the DOS data areas and the low memory (interrupt
// vectors and BIOS data), and small scratch areas behind fixed addresses.
// The record is plain data; nothing here owns memory. The interpreter's own
// state (its register copies, prefetch queue, write tracker, DOS call state)
// lives on the stack of one run and is not part of it.
//
// Every backing array that MapEmulatedAddress hands out a pointer into has at
// least kEmuReadSlack bytes after its last reachable byte, so a caller may read
// or write that many bytes from any returned pointer without leaving the
// array (instruction fetches read 16, a word access 2, the DOS emulation at
// most what BytesToPageEnd allows).
#pragma once

#include "scaneng.h"

namespace av {

constexpr int kEmuPageCount = 32;        // pages of the work buffer's data area
constexpr int kEmuMaxPages = 31;         // pages in the table at any time
constexpr AvU32 kEmuPageSize = 512;
constexpr AvU32 kEmuReadSlack = 48;      // readable bytes after any returned pointer
constexpr int kEmuMaxRelocations = 1024; // head relocations kept (4 KB head / 4)

// Page-table entry flags.
enum : AvU16 {
    kPageLoaded = 0x8001,
    kPageResident = 0x0002,  // stays in the table for the whole run (a boot run's sector and filler)
    kPageWritten = 0x0800,
    kPageDirtyMask = 0x0F00,
};

// Page numbers MapEmulatedAddress reports besides 1..32.
constexpr AvU16 kPageUnmapped = 0xFFFF;
constexpr AvU16 kPageFixed = 0x1000;

// Access modes of MapEmulatedAddress.
enum : AvU16 { kAccessFetch = 0, kAccessRead = 1, kAccessWrite = 3 };

// EmulationResult bits.
enum : AvU16 {
    kEmuTableFull = 0x0008,
    kEmuPagesWritten = 0x1000,
    kEmuFound = 0x2000,
    kEmuActivity = 0x4000,
};

// Register numbers in encoding order.
enum : int { kAX = 0, kCX, kDX, kBX, kSP, kBP, kSI, kDI };
enum : int { kES = 0, kCS, kSS, kDS };

// Flag bits of FLAGS.
enum : AvU16 {
    kFlagCF = 0x0001,
    kFlagPF = 0x0004,
    kFlagAF = 0x0010,
    kFlagZF = 0x0040,
    kFlagSF = 0x0080,
    kFlagTF = 0x0100,
    kFlagIF = 0x0200,
    kFlagDF = 0x0400,
    kFlagOF = 0x0800,
    kFlagAlwaysOne = 0x0002,  // bit 1 of FLAGS reads 1 whatever was loaded
};

// The register block the scanners fill before a run. The interpreter runs on
// private copies; it only stores its FLAGS here before every simulated DOS or
// disk call and fills the trap snapshot.
struct EmulatorRegisters {
    AvU16 general[8];      // AX CX DX BX SP BP SI DI
    AvU16 trapGeneral[8];  // TrapSnapshot: the general registers as set before the run
    AvU16 segment[4];      // ES CS SS DS
    AvU16 trapSegment[4];  // TrapSnapshot: the segments as set before the run
    AvU16 flags;
    AvU16 ip;
    AvU16 trapIp;          // TrapSnapshot: the interpreter's IP at the trap
};

struct EmulatorPage {
    AvI32 fileOffset;   // object offset of the page's first byte (multiple of 512)
    AvU16 flags;        // kPage* bits
    AvU16 validLength;  // 512
};

// EmulatedDosData: the fixed DOS areas (see dosdata.cpp for the layout).
constexpr AvU32 kMcbPspBytes = 272;      // linear 0xFFF0-0x100FF
constexpr AvU32 kFirstMcbBytes = 16;     // linear 0x0660-0x066F
constexpr AvU32 kDosListBytes = 0xC0;    // linear 0x0700-0x07BF (device headers, DPB, list of lists)
constexpr AvU32 kLowMemoryBytes = 1348;  // linear 0x0000-0x0543 (0-0x510 reachable)
constexpr AvU32 kEnvWindowBytes = 0x101; // linear 0x9000-0x9100
constexpr AvU32 kEnvImageBytes = 65;

struct EmulatedDosData {
    AvU8 mcbPsp[kMcbPspBytes + kEmuReadSlack];    // 'Z' block at 0xFFF, PSP at 0x1000
    AvU8 firstMcb[kFirstMcbBytes + kEmuReadSlack];
    AvU8 dosList[kDosListBytes + kEmuReadSlack];
};

struct EmulatorState {
    EmulatorRegisters regs;

    // Load description.
    AvI32 loadStart;   // lowest linear address of the program image
    AvI32 loadEnd;     // load start + size of the load module
    AvI32 imageBias;   // file offset = linear - 0x10000 + bias (not for boot runs)
    AvI32 exeHeaderSize;                    // the EXE header's size in bytes
    AvI32 relocations[kEmuMaxRelocations];  // absolute file offsets of the words to relocate
    AvU16 relocationCount;                  // entries in `relocations`
    AvU16 headerRelocationCount;            // entries the EXE header names
    AvU16 relocationTableOffset;            // the header's relocation-table offset

    EmulatorPage pages[kEmuPageCount + 1];  // slot 32: the boot scanner's end mark
    AvU16 pageCount;
    AvU32 pageVersion;  // grows whenever page loads or drops move, add or remove entries

    // Run control.
    AvU32 instructionCount;   // InstructionCount of the last run
    AvU32 emulatedClock;      // EmulatedClock
    bool firstPass;           // the object's first scan pass
    bool secondPassWanted;    // SecondPassWanted
    bool baitOpened;          // the program opened a BaitFile
    bool emulationDone;       // the scanners ran the emulator on the object
    bool singleStepSwitch;    // SingleStepSwitch: honour the trap flag
    bool fullCycle;           // every instruction through the interpreter's full cycle: the
                              // reference its short path is held to (tests and fuzzers)
    AvU16 noInterruptSimulation;
    AvU16 trapState;          // EmulationTrap: bit 0 armed, bit 15 reached
    AvU16 trapWord;           // the word EB FE replaced
    AvI32 trapPosition;       // object position of the patched word (EB FE at hit - 1): found
                              // through the page table when the trap is reached, wherever
                              // the page has moved in the meantime
    AvU8 loadCounter;         // page loads that read object bytes
    bool pageLoaded;          // a page was entered by a load
    AvI32 lastReadPosition;
    AvI32 endPosition;

    EmulatedDosData dos;
    AvU8 lowMemory[kLowMemoryBytes];           // EmulatedLowMemory
    AvU8 envWindow[kEnvWindowBytes + kEmuReadSlack];
    AvU8 stubScratch[16 + kEmuReadSlack];      // the stub strings, copied afresh at each access
    AvU8 unmappedScratch[512];                  // zeros for failed reads; writes vanish
};

}  // namespace av
