// The 16-bit instruction interpreter of the emulated DOS machine.
//
// RunDosEmulator runs the program the scanner set up (ctx->emu.regs, the load
// description and the page table) in rounds of 2,048 instructions until it
// ends, stops making progress, leaves known memory, exhausts its budget
// (ctx->obj.emulationBudget) or a signature shows up in the memory it writes.
// Around the plain execution it models the prefetch queue in the first pass
// (ctx->emu.firstPass), finds decryption loops from the writes into the
// program image and extends the budget while they run, collapses delay
// loops, injects timer interrupts into waiting programs and ends compiled
// programs early.
//
// It writes EmulationResult bits (ctx->obj.emulationResult, cleared at the
// start), InstructionCount, EmulatedClock, SecondPassWanted, the bait-opened
// flag, the trap snapshot, HeuristicFlags and the emulated memory; it keeps
// its registers private. Returns the exit code (the caller ORs it into
// EmulationResult): 0 nothing more to do, 1 an instruction the machine does
// not execute, 2 the program ended or waits, 4 budget, 9 a return from
// unmapped memory, 0x0A a push to unmapped memory, 0x17 code not fetchable,
// 0x20 a round without activity, 0x800 the host stopped, 0x2000 a signature.
// Every run ends: the instruction count is bounded by the budget, at most
// three timer injections and the 2,000,000-instruction cap on extensions.
#pragma once

#include "context.h"

namespace av {

// `finalState`, when given, receives the interpreter's registers as the run
// left them (for tests and diagnostics; the context's registers stay as the
// caller set them).
AvU16 RunDosEmulator(AvBuffer* ctx, EmulatorRegisters* finalState = nullptr);

}  // namespace av
