// The document scan: walks an OLE2 document's macro containers, matches
// every macro's text, runs the macro heuristics, reports "This document
// contains macros!" when asked to, hands embedded objects to the file scan
// through temporary files, and removes macros with the document repair
// commands of the detection's record.
//
// Results are left in the context: the detection (current record,
// AvVirusFlags) and the AvObjectStatus bits. The document is rewritten in
// place, and a repair that does not end repaired is undone byte for byte.
// A macro list the document points to that cannot be read, a document not
// read whole, or a compound file of another sector size is a scan error
// (0x4010), never a clean document; the host's stop answer to any poll ends
// the scan with 0x8000 (before a verdict, the object is left unreported).
#pragma once

#include "context.h"

namespace av {

// Scans (and, when the action asks for it, repairs) the current file as a
// document. True when a detection was found, an embedded object was
// extracted for the file scan, the host stopped the scan, or the document
// could not be scanned (whole).
bool ScanDocument(AvBuffer* ctx);

// The container walk: the detected virus name, or null. With an embedded
// object extracted it returns null and sets the handoff's extracted flag.
const char* ScanDocumentMacros(AvBuffer* ctx);

// Removes the named macro from the active container: 0 (not found counts
// as 0 without a removal), -1 on failure; a protected document sets the
// full error code (4, 1) and gives -1.
int RemoveNamedMacro(AvBuffer* ctx, const char* name);
// Removes the module of the hit macro ('E', 'M', 'V': the name cut after
// its first '.' and followed by '*'; 'C', 'W': the name); 0 or -1.
int RemoveCurrentModule(AvBuffer* ctx);

// An embedded object container met by the walk of the document at the
// current nesting level (embedded.cpp): `objectOrdinal` counts the
// document's objects. The object after the one handed over last is copied
// into a temporary file for the file scan (true: the walk ends here, the
// level's extracted flag set); the one handed over last has its repaired
// copy written back (false, and the walk goes on); earlier ones are passed
// over (false).
bool HandleEmbeddedObject(AvBuffer* ctx, AvU16* objectOrdinal);

// Extracts the active container's embedded object into `path`
// (writeBack false), or writes the file at `path` back over the object
// (writeBack true; its size must equal the object's). 0 or -1.
int TransferEmbeddedObject(AvBuffer* ctx, const char* path, bool writeBack);
// The display name of the active container's embedded object.
void EmbeddedObjectName(AvBuffer* ctx, char* out, size_t size);

}  // namespace av
