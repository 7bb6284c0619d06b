// Hand-over points from the scans to the engine parts that run code, unpack
// programs, read documents and rewrite boot sectors. Each is declared with
// the contract of the real function; later_standin.cpp holds stand-ins
// that report "nothing run, nothing found" until the real ones are built,
// and the scans go on exactly as they do for that result.
#pragma once

#include "context.h"

namespace av {

// ---- 16-bit emulation of DOS programs and device drivers -------------------
// (engine/analysis/emu: handover.cpp, machine.cpp, verdicts.cpp)

// Sets up the emulated DOS machine for the object's head and runs it. The
// class chooses the start: an EXE at its header's entry with the relocations
// the head holds, a device driver at its strategy routine or, with
// `interruptEntry`, at its interrupt routine, a COM-like program at 0x100
// with the stack at 0xFFFE. `headBytes` bytes of the head are in the work
// buffer (one page per whole 512 bytes; a last partial page too for objects
// of at most 4 KB); `firstPass` is true in the object's first scan pass (the
// prefetch queue is modelled then). Clears the HeuristicFlags and lays out
// the DOS data first; with scanning-mode bit 0x80 nothing runs. Returns the
// EmulationResult (also in ctx->obj.emulationResult): the exit code of the
// run, 0x1000 when a page was written, 0x2000 when a signature matched in
// emulated memory (the detection is current). Adds the run's instructions to
// ctx->obj.instructionsEmulated and asks for a second pass
// (ctx->obj.extraPasses = 1) when the first pass of a program saw it modify
// code already in its prefetch queue.
AvU16 EmulateDosObject(AvBuffer* ctx, AvU32 headBytes, bool interruptEntry, bool firstPass);
// Matches every run of consecutive pages the emulated program wrote; the
// first detection's name (current in the context) or null.
const char* RescanWrittenPages(AvBuffer* ctx);
// The verdict step after a DOS-program or device-driver run that found
// nothing: heuristic flags from the machine state, then the verdict flags 35
// (resident), 36 (direct infector) or 37 (multipartite), possibly after
// re-running a hooked INT 21h handler with a bait program.
void RunDosHeuristics(AvBuffer* ctx);
// Clears the special routines' emulation requests and SecondPassWanted; the
// file scan calls it when an object starts.
void ResetEmulationRequests(AvBuffer* ctx);

// ---- 32-bit entry emulation -----------------------------------------------
// (engine/analysis/emu: pe_map.cpp, run32.cpp, exec32.cpp; emu32.h)

// Sets up the 32-bit emulator from the PE header; false when it refuses the
// header. Then runs it: the EmulationResult (0x2000 a hit), and a rescan of
// its pages (name or null).
bool SetupPeEmulation(AvBuffer* ctx);
AvU16 RunPeEmulation(AvBuffer* ctx);
const char* RescanPePages(AvBuffer* ctx);

// ---- Documents --------------------------------------------------------------

// Scans an OLE2 document (the object's head matched as OLE2) with the
// document scan (engine/analysis/docs/docscan.h): it handles and repairs
// a detection itself. Returns 1 when the document scan extracted an
// embedded object or found an infection (it has reported), else 0; the
// object reader's cached file position is unknown afterwards.
int ScanDocumentObject(AvBuffer* ctx);
// Begins the embedded objects of a file, before its first pass: no object
// handed over yet, no report held.
void BeginEmbeddedObjects(AvBuffer* ctx);
// Begins a file's scan: no embedded object of it has counted in the totals
// yet (its rescans' reports of an object take back what an earlier report
// of that object counted).
void ForgetCountedObjects(AvBuffer* ctx);
// True when the last document scan extracted an embedded object for the
// next pass of ScanEmbeddedObjects; fills its temporary path and inner
// name, and the object's own scan (until EmbeddedObjectScanned) runs one
// nesting level down with a hand-over of its own. False ends the
// document's objects: its level is emptied (a temporary file still held is
// removed).
bool NextEmbeddedObject(AvBuffer* ctx, char* tempPath, size_t tempPathSize, char* innerName,
                        size_t innerNameSize);
// The most an embedded object's shown path holds: "<outer path>\<inner
// name>", the outer path shortened to kShownOuterPath characters as the
// reports shorten paths, the inner name (at most kInnerNameSize - 1
// characters) whole.
inline constexpr size_t kShownOuterPath = 511;
inline constexpr size_t kInnerNameSize = 260;
inline constexpr size_t kShownObjectPathSize = kShownOuterPath + 1 + kInnerNameSize;

// In place of ReportObjectClosing for an embedded object whose scan has
// ended: its report is sent once it is true of the file, in the order the
// objects' scans ended. A repair is reported when the repaired copy has
// gone back into every document that holds it, up to the file; until then
// the report is held (see EndEmbeddedObjects). The object's status is left
// as it was, with 0x8000 added when the host answered stop to a question of
// a report sent meanwhile.
void HoldEmbeddedObjectReport(AvBuffer* ctx);
// Ends the embedded object's scan and gives the document scanner its
// status. True when the copy changed (it was repaired, or an object inside
// it was repaired and written back into it): it is written back on the
// next pass of the document that holds it, which the file scan must then
// have open for writing. A status with the stop bit removes the temporary
// file at once (no further pass comes).
bool EmbeddedObjectScanned(AvBuffer* ctx, AvU16 status);
// Ends the embedded objects of a file, after its last pass and before its
// own report: every copy not written back is dropped, and the held reports
// go out, a repair whose copy did not reach the file as a failed repair
// (0x10). The context's object, status and detection are left as they
// were. Returns what the objects leave in the file's status: 0x10 when an
// object's repair failed or a repaired object's copy could not go back,
// 0x8000 when the host answered stop to a question of those reports.
AvU16 EndEmbeddedObjects(AvBuffer* ctx);
// After the file's scan: when an embedded object's repair failed and the
// file has no virus name of its own, the file's detection is that
// object's virus.
void NameFailedEmbeddedObject(AvBuffer* ctx);

// ---- Unpackers --------------------------------------------------------------
// (engine/analysis/emu: unpack1.cpp, unpack2.cpp, unpack3.cpp; unpack.h)

// Unpacker 1, 2 or 3 (request bits 1, 2, 4): a detection name or null.
const char* UnpackAndScan(AvBuffer* ctx, int which);

// ---- Boot sectors (bootscan.cpp, bootdelete.cpp) -------------------------------

// Scans the first 512 bytes of a file as a boot sector (class 40); a
// detection name or null.
const char* ScanFileFirstSector(AvBuffer* ctx);
// Rewrites the current boot object with a clean boot image; 0 when done.
int RewriteBootObjectClean(AvBuffer* ctx);

// ---- Boot code emulation ------------------------------------------------------

// Runs boot code in the 16-bit emulator, after a plain match of the boot
// object found nothing. The boot scan has laid out the work buffer's data
// area: 1,024 filler bytes 0x63, then the `sectorBytes` bytes of the object
// (512, or 2,048 for a CD image); the EmulationBudget is set (10 rounds),
// the EmulationResult, the RepairScratch and the HeuristicFlags are cleared.
// The emulator maps the data area as pages from object offset -1,024 (load
// start 0x7800, 0000:7C00 the object's first byte), sets CS = DS = ES = SS =
// 0, IP = SP = 0x7C00 and every other register 0, lays out the emulated
// DOS areas and interrupt table afresh, runs, and checks the emulated system
// state afterwards (heuristic flags 8, 14, 22, ...). The filler and object
// pages stay in place for the whole run, so the object's bytes at data
// offset 1,024 are left as the program left them. The EmulationResult bits of the run
// (0x2000: a signature matched in emulated memory and that detection is
// current); 0 when nothing ran.
AvU16 EmulateBootCode(AvBuffer* ctx, AvU32 sectorBytes);

}  // namespace av
