// Macro containers and the per-kind macro operations.
//
// A macro container is a directory entry that holds macros or an embedded
// object (MacroContainerKind):
//   'W' "WordDocument" with format 0xA5DC (Word 6/95), 'C' the variant
//   formats 0xA699, 0xA697, 0x8099; 'V' the Excel 5/95 project storage
//   "_VBA_PROJECT"; 'M' the Word 97 storage "Macros"; 'E' the Excel 97
//   storage "_VBA_PROJECT_CUR"; 'O' an Outlook attachment "AttachContents";
//   'B' an OLE 1.0 object "Ole10Native"; no kind with secondary 'V'/'E' a
//   bare workbook stream "Book"/"WorkBook" (matched whole).
//
// The operations below dispatch by the active container's kind to the Word
// (word6.h), Excel 5/95 (excel5.h) and VBA (vba.h) layers. Results: 0 / -1
// unless said; -2 protected, -3 not found, -4 stopped by the host, -5 a
// macro list the document's format points to cannot be read. Every
// layer positions each read explicitly and checks every count, size and
// offset it reads from the document before use.
#pragma once

#include "document_state.h"

namespace av {

// Kind letters.
enum : char {
    kKindWord = 'W',
    kKindWordVariant = 'C',
    kKindExcel5 = 'V',
    kKindWord97 = 'M',
    kKindExcel97 = 'E',
    kKindOutlook = 'O',
    kKindOle1 = 'B',
};

// Results of the macro layers.
enum : int {
    kMacroOk = 0,
    kMacroError = -1,
    kMacroProtected = -2,
    kMacroNotFound = -3,
    kMacroStopped = -4,
    // The document holds a macro list (a VBA or Excel 5 project storage, or
    // a Word macro table its file information block points to) that cannot
    // be read: its macros are not scanned, which the scan reports as an
    // error, never as a clean document.
    kMacroUnreadable = -5,
    kMacroNoList = 10,  // no macro list / nothing to do
};

// The kind letter of a directory entry (0 none); *secondary receives the
// secondary kind of a workbook stream. The 'W'/'C' test reads the stream's
// first two bytes.
char ClassifyMacroContainer(DocumentState* d, const DirectoryNode* node, char* secondary);

// The next container after the active one (the first when none is active);
// true with the container active, false at the end of the directory.
bool NextMacroContainer(DocumentState* d);

// Dispatch by kind. OpenMacroList: 0, -1 no macro list, -2 protected, -5
// unreadable, 10 an empty list.
int OpenMacroList(DocumentState* d);
MacroInfo* NextMacro(DocumentState* d);
int DeleteMacro(DocumentState* d, const char* name);
int DeleteAllMacros(DocumentState* d);
int CleanTemplateAfterRemoval(DocumentState* d);
int FinishMacroRemoval(DocumentState* d);
int RunMacroHeuristics(DocumentState* d);

// The current macro's name for reports and removal ('O': "OutLook
// Attachment"; 'V': the module's display name followed by ".*"); empty when
// it cannot be read.
void GetCurrentMacroName(DocumentState* d, char* out, size_t size);
// Restarts the macro walk of the active container.
void ResetMacroIteration(DocumentState* d);
// Clears the container state, walks to container `ordinal` (1-based) and
// opens its macro list when it has a kind; 0 or -1.
int ReopenMacroContainer(DocumentState* d, AvU16 ordinal);

// Matches the current macro's text: Word kinds read (at most the work
// buffer) and decode it, other kinds match their stream from the offset
// (64 KB at most). Texts of 15 bytes or less are not matched.
const char* ScanMacroText(DocumentState* d);
// Matches the active container's main stream once.
const char* ScanContainerStream(DocumentState* d);

// The Excel 4 macro-sheet cleaner (run by a per-virus routine during a
// document repair): 1 cleaned or nothing to clean, 0 on failure.
int CleanMacroSheetVirus(DocumentState* d);

// The host's poll (PollHost, code 20) with `value`: true when the host asks
// to stop, which marks the object's status stopped (0x8000). Once stopped,
// no further poll is sent and every later call gives true. All polls of
// the document layers go through it, so that any stop answer ends the
// document's scan.
bool HostAsksStop(DocumentState* d, AvUPtr value);
// True once the host has stopped the object's scan.
bool HostStopped(const DocumentState* d);

// Text helpers shared by the macro layers.
bool DocEqualNoCase(const char* a, const char* b);
bool DocStartsNoCase(const char* s, const char* prefix);

}  // namespace av
