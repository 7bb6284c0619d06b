// Office 97 VBA projects: Word 97 ('M', storage "Macros") and Excel 97
// ('E', storage "_VBA_PROJECT_CUR"), each with a storage "VBA" holding the
// project stream "_VBA_PROJECT", one stream per module and the "__SRP_"
// cache streams, and beside it the project text "PROJECT".
//
// The project stream is walked at the level of its module list and
// identifier table; module streams at the level of their code area, line
// table and text. Every position is checked against its stream (a seek
// that lands exactly at a stream's end fails the walk that made it).
#pragma once

#include "document_state.h"
#include "ole2.h"

namespace av {

// Opens "VBA" and "_VBA_PROJECT" in the container storage and walks the
// project stream. 0 or -1.
int OpenVbaProject(DocumentState* d);
// OpenMacroList for 'M' and 'E': 0, or -5 when the project cannot be read.
// The modules are listed whatever the Word 97 command table or the workbook
// stream holds; a command table that is declared but cannot be read marks
// the table broken (every removal then fails).
int OpenWord97MacroList(DocumentState* d);
int OpenExcel97MacroList(DocumentState* d);
// NextMacro for 'M' and 'E': the modules the project stream lists, then
// those of the "dir" stream (by each of its stream names, 8-bit and
// Unicode, where they differ) whose stream was not reached yet or whose
// source at that offset was not matched yet; each stream's compiled text,
// and each (stream, offset) source, is matched once per walk. A listed
// stream that is missing makes the scan incomplete, unless the repair
// under way removed it.
MacroInfo* NextVbaModule(DocumentState* d);
// Matches the current module's decompressed source (from the "dir"
// stream's offset); the detected name or null. A source that does not
// decompress is not matched and is no error.
const char* ScanVbaModuleSource(DocumentState* d);
// Frees what the project's open read of the "dir" stream.
void ReleaseVbaDirectory(DocumentState* d);
// Identifier i of the project (indexes below 512 read "<KeyWord>"); 0 or -1.
int ReadVbaIdentifier(DocumentState* d, AvU16 index, char* out, size_t size);
// The name of the procedure whose code starts at code-area offset r of the
// current module; 0 or -1.
int ReadVbaProcedureName(DocumentState* d, AvU32 r, char* out, size_t size);
// DeleteMacro: removes the module named by the part before the first '.';
// 0, -1, -2 protected, -3 not found.
int DeleteVbaModule(DocumentState* d, const char* name);
// CleanTemplateAfterRemoval for 'M': 0, -1, 10 nothing to do.
int ClearToolbarCustomizations(DocumentState* d);
// FinishMacroRemoval for 'M' and 'E': 0 or -1.
int EmptyWord97MacroTable(DocumentState* d);
int DisableWorkbookVbaProject(DocumentState* d);

// The compiled empty module written over a removed module: 669 bytes of a
// format-1 module stream named Module1, followed by the two bytes FF 40 of
// an empty command table.
constexpr AvU32 kCleanModuleSize = 669;
const AvU8* CleanModuleImage();

// Derives the layout of a module stream (format, code area, line table,
// text); false when a position does not fit the stream. Sets the project's
// stop mark when a format-1 scan meets a zero word.
bool DeriveModuleLayout(DocumentState* d, DirectoryNode* module, MacroRecord* r);

// Visits every module record of the project stream in order, then every
// module of the "dir" stream: visit(d, stream name, display name (empty
// when it cannot be read), display index (kDirModuleIndex for the "dir"
// stream's), user). A non-zero result of visit ends the walk and is
// returned; 0 after the last, -1 when a record or a name cannot be read.
constexpr AvU16 kDirModuleIndex = 0xFFFF;
using VbaModuleVisitor = int (*)(DocumentState* d, const EntryName& stream, const char* display, AvU16 index,
                                 void* user);
int WalkVbaModules(DocumentState* d, VbaModuleVisitor visit, void* user);

// The Word 97 command table of a 'M' container (word97.cpp): its records'
// positions, the protected flag, or the broken mark.
void ReadWord97CommandTable(DocumentState* d);
int RemoveWord97TableEntries(DocumentState* d, const char* display);

}  // namespace av
