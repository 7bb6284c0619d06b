// Internal to the 32-bit entry emulator: the state of one run and the
// helpers its instruction cycle and execution share. Nothing here survives
// a call of RunPeEmulator.
#pragma once

#include "context.h"
#include "opcodes.h"

namespace av {

constexpr int kCode32Bytes = 18;  // code bytes decoded per instruction

struct Cpu32 {
    AvBuffer* ctx;
    AvU32 r[8];  // EAX ECX EDX EBX ESP EBP ESI EDI
    AvU16 s[4];  // ES CS SS DS
    AvU16 flags;
    AvU32 eip;   // past the current instruction while it executes

    AvU32 executed;
    int allowance;
    int exit;  // -1 while running

    // Prefixes for the next instruction.
    bool operand16;
    int rep;  // 0 none, 1 REP/REPE, 2 REPNE

    AvU8 code[kCode32Bytes + 8];
};

constexpr int kRunning = -1;

inline void Stop32(Cpu32& c, int code) {
    if (c.exit == kRunning) c.exit = code;
}
inline bool Flag32(const Cpu32& c, AvU16 f) { return (c.flags & f) != 0; }
inline void SetFlag32(Cpu32& c, AvU16 f, bool on) { c.flags = on ? AvU16(c.flags | f) : AvU16(c.flags & ~f); }

// Memory through MapPeAddress: an access that cannot be placed ends the run
// (0, or 0x2000 when the load found a signature); accesses across a page
// end translate byte by byte. Writes mark their pages written.
AvU32 Read32(Cpu32& c, AvU32 address, int size, AvU16 mode);
void Write32(Cpu32& c, AvU32 address, int size, AvU32 value, AvU16 mode);
// Stack: a failed push ends the run with 0x0A, a failed return pop with 9.
bool Push32(Cpu32& c, AvU32 value, int size);
bool PopReturn32(Cpu32& c, AvU32* value, int size);
AvU32 PopData32(Cpu32& c, int size);

// Executes the instruction in c.code whose opcode entry is `e` (after
// `opcodeBytes` opcode bytes); sets c.eip past it (or to a jump target)
// and c.exit to end the run.
void Execute32(Cpu32& c, const OpcodeEntry& e, int opcodeBytes);

// The length of the instruction at `code` (18 bytes, no prefixes) in the
// 32-bit machine, with a 16-bit operand size when `operand16`.
int InstructionLength32(const AvU8* code, bool operand16);

}  // namespace av
