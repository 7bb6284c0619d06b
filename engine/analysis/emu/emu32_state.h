// State in the engine context (ctx->emu32) of the 32-bit entry emulator of
// PE programs and of the unpackers of compressed DOS programs.
//
// The 32-bit emulator shares the 16-bit machine's page table, run-control
// fields and work buffer (ctx->emu, ctx->workData); here are only its own
// register block and the image bounds its set-up computes. The unpackers
// keep their 1 KB input buffer and the first format's 64-byte code table
// here; their output goes to the work buffer's data area. The record is
// plain data and owns no memory.
#pragma once

#include "scaneng.h"

namespace av {

constexpr AvU32 kUnpackInputSize = 1024;    // the unpackers' input buffer
constexpr AvU32 kUnpackInputSlack = 16;     // readable zero bytes behind it
constexpr AvU32 kUnpackCodeTableSize = 64;  // the first format's code table

constexpr int kPeMaxSections = 20;  // sections taken into the map

// An entry of the section map: where a range of virtual addresses comes
// from in the object.
struct PeSectionEntry {
    AvU32 virtualAddress;
    AvU32 fileOffset;
    AvU32 size;
};

// The register block SetupPeEmulation fills; the run works on private copies.
struct PeRegisters {
    AvU32 general[8];   // EAX ECX EDX EBX ESP EBP ESI EDI
    AvU16 segment[4];   // ES CS SS DS: loaded, never used for addressing
    AvU16 flags;
    AvU32 eip;
};

struct PeEmulatorState {
    PeRegisters regs;
    AvU32 imageBase;    // the optional header's image base
    AvU32 imageEnd;     // image base + last section's address + its virtual size
    // PeSectionMap: entry 0 the header, then one entry per section in table
    // order. Kept here rather than in the work buffer, where the matcher's
    // clearing behind the last page would reach it.
    PeSectionEntry map[kPeMaxSections + 1];
    AvU16 mapCount;
};

struct UnpackBuffers {
    AvU8 input[kUnpackInputSize + kUnpackInputSlack];
    AvU8 codeTable[kUnpackCodeTableSize];
};

struct Emu32State {
    PeEmulatorState pe;
    UnpackBuffers unpack;
};

}  // namespace av
