// The emulated real-mode PC with DOS loaded: memory map, page table, DOS data
// and interrupt table, relocations and the rescan of written pages.
//
// Memory map (linear addresses). Below the load start, fixed areas are tried
// in this order: 0xFFF0-0x100FF the 'Z' memory control block and the PSP,
// 0x9000-0x9100 the environment window (its first 65 bytes are the
// environment image, copied afresh at every access; the rest is cleared when
// the DOS areas are laid out), 0x0000-0x0510 the
// interrupt vectors and BIOS data, the stubs at 0x0800 (IRET), 0x0900 (INT
// 21h; RETF 2), 0x0A00 (INT 13h; RETF 2) and 0x08F0 (the CALL 5 dispatcher),
// the first memory control block at 0x0660, the list of lists at 0x0775,
// device headers at 0x0700 and 0x0712, the drive parameter block at 0x0740
// and two check words at 0x0730. From the load start to 0xA0000 the program
// image is paged in from the object on demand; everything else is unmapped
// (reads give zeros, writes vanish).
#pragma once

#include "context.h"

namespace av {

// The segment of the interrupt stubs and the offset of the IRET stub, the
// handler every vector the machine does not serve itself starts at.
constexpr AvU16 kStubSegment = 0x0070;
constexpr AvU16 kDefaultHandler = 0x0100;

// The last linear address of the program area.
constexpr AvU32 kProgramAreaLast = 0xA0000;
// An access from this page offset on may run into the next page: the
// translation first makes sure the next file page is loaded.
constexpr AvI32 kPageTailStart = 482;

// Lays out EmulatedDosData: the 'Z' block (owner 0x1000, 0x8FF0 paragraphs),
// the PSP (INT 20h, top of memory 0xA000, environment 0x0900), the first
// memory control block, the list of lists, the NUL, CON and third device
// headers, the drive parameter block and the check words; and clears the
// whole environment window, so that every run starts from the same machine.
void InitEmulatedDosData(AvBuffer* ctx);

// Lays out EmulatedLowMemory: vectors 0x00-0x5F and 0x68-0x77 at the IRET
// stub 0070:0100, INT 21h at 0070:0200, INT 13h at 0070:0300, the others
// 0000:0000; JMP FAR 0070:01F0 at 0x00C0 (the CALL 5 entry); 640 KB of BIOS
// memory.
void InitEmulatedInterruptTable(AvBuffer* ctx);

// Translates a linear address for an access (kAccessFetch, kAccessRead,
// kAccessWrite). Returns a host pointer and sets *page: 1..32 the page-table
// entry (1-based) holding the byte, kPageFixed a fixed area, kPageUnmapped
// nothing there. A failed access gives null for a fetch and a pointer to
// zeroed scratch for reads and writes, always with kPageUnmapped; a full page
// table also sets EmulationResult 0x0008 and gives null; a signature found in
// a freshly loaded page sets EmulationResult 0x2000 and gives null. At least
// kEmuReadSlack bytes may be read or written from any non-null pointer; for
// program pages at least 30 bytes lie in the same or the next loaded page.
// Loads pages from the object (ReadObjectAt) and may move pages of the work
// buffer: earlier pointers are invalid after a call that loaded a page
// (*loaded, when given, tells so).
AvU8* MapEmulatedAddress(AvBuffer* ctx, AvU32 linear, AvU16 mode, AvU16* page, bool* loaded = nullptr);

// Bytes that may be accessed forward from `p` (returned for `page`) without
// translating again: 496 for unmapped, 2 for fixed areas, 0 for page numbers
// above 32; else to the page end rounded down to even, plus 512 when the next
// entry holds the following file page.
AvU16 BytesToPageEnd(const AvBuffer* ctx, AvU16 page, const AvU8* p);
// Bytes that may be accessed backward from `p`, `p` included: 0 for null, 1
// for page numbers of 32 and above, else the offset in the page + 1.
AvU16 BytesToPageStart(const AvBuffer* ctx, AvU16 page, const AvU8* p);

// The work-buffer storage of page-table entry `index` (0-based).
AvU8* PageData(AvBuffer* ctx, int index);
// Drops every clean page except the first and the resident ones, moving the
// later pages down; returns the insertion position `insertAt` adjusted for
// the pages dropped before it. Shared by the 16-bit and the 32-bit page
// loads. A page with any dirty bit is never dropped, nor, while the
// EmulationTrap is armed and not reached, a page holding either of its two
// bytes.
int DropCleanPages(AvBuffer* ctx, int insertAt);

// Sets the written flag of page-table entry `page` (1-based); numbers above
// 32 are ignored.
void MarkPageWritten(AvBuffer* ctx, AvU16 page);
// After `n` bytes were stored at `p`, a pointer MapEmulatedAddress (or
// MapPeAddress) returned for `page`: sets the written flag of every
// page-table entry whose storage the bytes touched (a store that runs past
// the page end into the following page marks both). Fixed areas and
// unmapped scratch are ignored.
void MarkBytesWritten(AvBuffer* ctx, AvU16 page, const AvU8* p, AvU32 n);

// Writes `word` back over the two bytes at object position `position`
// (the EmulationTrap's patch), through the page table: only into pages the
// table holds, wherever they lie in the work buffer now.
void RestoreObjectWord(AvBuffer* ctx, AvI32 position, AvU16 word);

// Adds the load segment 0x1010 to every relocated word whose file offset lies
// in the page at table index `index`.
void RelocateEmulatedPage(AvBuffer* ctx, int index);

// At the first instruction of an EXE run: when the header names more
// relocations than the head held, reads the rest from the object (512 bytes
// at a time) and relocates the words that lie 0 to 7 bytes after the entry
// position in the 8 bytes at `entry` (which must have 9 bytes behind it).
void ApplyEntryRelocations(AvBuffer* ctx, AvU8* entry);

// Matches every run of consecutive written pages; the first detection's name
// or null. The detection is current in the context.
const char* RescanWrittenPages(AvBuffer* ctx);

// True for boot objects (class 32-47): their addresses translate by
// linear - 0x7C00 and they never read the object.
bool EmulatingBootObject(const AvBuffer* ctx);

// Clears the special routines' emulation requests (trap, single step, no
// interrupt simulation) and SecondPassWanted: called when a file object starts.
void ResetEmulationRequests(AvBuffer* ctx);

}  // namespace av
