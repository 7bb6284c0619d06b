// Excel 5/95 projects ('V'): the "dir" stream of the project storage
// "_VBA_PROJECT", its module streams, the workbook stream "Book" (BIFF
// records) and the Excel 4 macro-sheet cleaner.
//
// Every position derived from the "dir" stream or a module stream is
// checked against its stream before it is read; a position that does not
// fit ends the operation (-1, or no macro).
#pragma once

#include "document_state.h"

namespace av {

// OpenMacroList for 'V': 0 or -1.
int OpenExcelProject(DocumentState* d);
// NextMacro: the module's text area as the current macro.
MacroInfo* NextExcelModule(DocumentState* d);
// DeleteMacro by procedure name, or by module display name: 0, -1, -2, -3.
int DeleteExcelProcedure(DocumentState* d, const char* name);
int DeleteExcelModule(DocumentState* d, const char* name);
// FinishMacroRemoval: disables the workbook's project record once no
// module sheet is left. 0, or -2 protected.
int DisableProjectRecord(DocumentState* d);
// The display name of identifier index i (256 bytes at most); 0 or -1.
int ReadModuleDisplayName(DocumentState* d, AvU16 index, char* out, size_t size);

// BIFF record numbers.
enum : AvU16 {
    kBiffEof = 0x000A,
    kBiffFilePass = 0x002F,
    kBiffExternSheet = 0x0017,
    kBiffWindow1 = 0x003D,
    kBiffBoundSheet = 0x0085,
    kBiffObProj = 0x00D3,
    kBiffWindow2 = 0x023E,
    kBiffBof = 0x0809,
    kBiffUnknown = 0x00CD,
};

// Renames and hides the module sheet named `display` in a workbook stream:
// its name becomes 'V's ending in the next sheet letter. `excel97` selects
// the BIFF8 BOUNDSHEET layout. 0, 10 (Excel 97: an EXTERNSHEET was met),
// -1 (a write failed, or the sheet cannot be read) or -2 protected; a sheet
// that is not there is no failure.
int HideModuleSheet(DocumentState* d, DirectoryNode* book, const char* display, bool excel97);

}  // namespace av
