// Word 6/95 macros ('W') and the variant format ('C'): the macro command
// table in the "WordDocument" stream, its macros, their removal and the
// rewrite of an emptied table.
//
// Every position comes from the table's records and is checked against the
// stream before it is read; counts outside their ranges (1..200 macros)
// make the table unusable. Nothing changes a stream's length: a removed
// macro keeps its text length, with an empty Sub MAIN and comment lines.
#pragma once

#include "document_state.h"

namespace av {

// OpenMacroList for 'W' (variant false) and 'C' (variant true): 0, -1 not
// a Word document or no table (offset 0), -2 protected, -5 a table the file
// information block points to that cannot be read, 10 an empty table.
int OpenWordMacroTable(DocumentState* d, bool variant);
// NextMacro for both.
MacroInfo* NextWordMacro(DocumentState* d);
// DeleteMacro: 0, -1, -3 not found.
int DeleteWordMacro(DocumentState* d, const char* name);
int DeleteVariantMacro(DocumentState* d, const char* name);
// CleanTemplateAfterRemoval: 0.
int ClearCustomizations(DocumentState* d);
// FinishMacroRemoval: 0, or -1 when the table cannot be emptied (or the
// document stays a template).
int EmptyWordMacroTable(DocumentState* d);
// XORs a Word macro text with its key byte (0: plain).
void DecodeMacroText(AvU8* text, AvU32 length, AvU8 key);

// Writes an empty Sub MAIN over a tokenised macro text of `length` bytes at
// `offset` of the stream, filling with comment lines; texts below 13 bytes
// are left. 0 or -1.
int OverwriteMacroBody(DocumentState* d, DirectoryNode* stream, AvU32 offset, AvU32 length);

// True when the document's path ends in ".DOT" (a template keeps its flag).
bool PathIsTemplate(const DocumentState* d);

}  // namespace av
