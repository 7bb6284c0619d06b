// Hand-over points from the scans to the engine parts that run code, unpack
// programs, read documents and rewrite boot sectors. Each is declared with
// the contract of the real function; later_standin.cpp holds stand-ins
// that report "nothing run, nothing found" until the real ones are built,
// and the scans go on exactly as they do for that result.
#pragma once

#include "context.h"

namespace av {

// ---- 16-bit emulation of DOS programs and device drivers -------------------

// Emulates the object's head as the class asks (EXE entry, device strategy
// routine or, with `secondPass`, its interrupt routine, COM at 0x100).
// `headBytes` bytes of the head are in the work buffer. The EmulationResult
// (bit 0x1000 a page was written, 0x2000 a signature matched in emulated
// memory, 0x8000/0x2000/0x1000 ask for the rescan); 0 when nothing ran.
AvU16 EmulateDosObject(AvBuffer* ctx, AvU32 headBytes, bool secondPass);
// Matches the pages the emulated program wrote; a detection name or null.
const char* RescanWrittenPages(AvBuffer* ctx);
// The heuristic flags of a DOS program run (sets HeuristicFlags).
void RunDosHeuristics(AvBuffer* ctx);

// ---- 32-bit entry emulation -----------------------------------------------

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
// True when the last document scan extracted an embedded object for the
// next pass of ScanEmbeddedObjects; fills its temporary path and inner
// name. False ends the file's objects: the hand-over is emptied (and a
// temporary file still held is removed), so the next file starts afresh.
bool NextEmbeddedObject(AvBuffer* ctx, char* tempPath, size_t tempPathSize, char* innerName,
                        size_t innerNameSize);
// Gives the document scanner the embedded object's scan status: a copy
// repaired to the same size is written back on the next pass (a changed
// size sets the document's status bit 0x10). A status with the stop bit
// removes the temporary file at once (no further pass comes).
void EmbeddedObjectScanned(AvBuffer* ctx, AvU16 status);

// ---- Unpackers --------------------------------------------------------------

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
// 0, IP = SP = 0x7C00 and every other register 0, resets the emulated
// interrupt table, runs, and checks the emulated system state afterwards
// (heuristic flags 8, 14, 22, ...). The object's bytes at data offset 1,024
// are left as the program left them. The EmulationResult bits of the run
// (0x2000: a signature matched in emulated memory and that detection is
// current); 0 when nothing ran.
AvU16 EmulateBootCode(AvBuffer* ctx, AvU32 sectorBytes);

}  // namespace av
