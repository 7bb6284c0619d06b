// The 32-bit entry emulator of PE programs.
//
// For an executable PE32 image the file scan runs the entry code in a flat
// 32-bit machine: the image is mapped page by page from its sections
// (through the page table of the DOS machine, ctx->emu.pages, keyed by
// virtual page address, at most 28 pages of the work buffer), the stack is
// a fixed window of 1,020 bytes at work-buffer data offset 0x3A00 backing
// the addresses 0xFFFEFC01-0xFFFEFFFB, and anything that needs an
// operating system (an interrupt, a port, a far transfer, a call leading
// outside the image) ends the run. The emulator sets no heuristic flags;
// it delivers memory: every page it loads is matched at once, and the
// pages it writes are matched at every round end and afterwards.
//
// Registers, image bounds and the section map live in ctx->emu32.pe; the
// run keeps its registers private. Nothing allocates.
#pragma once

#include "context.h"

namespace av {

// Sets up the machine from the PE header (the 768 new-header bytes the file
// scan keeps, from the "PE" signature on): registers, section map (at most
// 20 sections), image bounds; resets the page table. False when the
// optional header is larger than 768 bytes (nothing is emulated).
bool SetupPeEmulation(AvBuffer* ctx);

// Runs the entry code in rounds of 2,048 instructions (at most 500). Clears
// EmulationResult and sets InstructionCount. Returns the exit code: 0 zero
// code at EIP or an operand that could not be placed, 1 an instruction that
// needs the system, 4 budget or the code left the last section, 9 a return
// from unmapped stack, 0x0A a push to unmapped stack, 0x17 a fetch outside
// the image or a section, 0x20 a round without activity, 0x800 the host
// stopped, 0x2000 a signature found (AvVirusFlags 0x0008 when it was found
// in written pages). `finalState`, when given, receives the registers as
// the run left them.
AvU16 RunPeEmulator(AvBuffer* ctx, PeRegisters* finalState = nullptr);

// Translates a virtual address for an access (kAccessFetch, kAccessRead,
// kAccessWrite) and sets *page: 1..28 the page-table entry, kPageFixed the
// stack window, kPageUnmapped nothing there. A failed access gives null
// for a fetch and four zero bytes of scratch otherwise; a full page table
// (EmulationResult 0x0008) and a signature found in freshly loaded pages
// (0x2000) give null. At least 30 bytes may be read from a pointer into a
// page when the page offset is below 482 or the next page is held; loads
// may move pages, so earlier pointers are invalid after a call.
AvU8* MapPeAddress(AvBuffer* ctx, AvU32 address, AvU16 mode, AvU16* page);

// The object offset of a virtual address: through the first map entry that
// covers it (its end included); the address itself when none does.
AvU32 VirtualToFileOffset(const AvBuffer* ctx, AvU32 address);

}  // namespace av
