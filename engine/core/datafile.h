// The signature data file: load, unload, version query, the filtered load
// and the update package.
//
// A load either succeeds completely (ctx->sig.t.loaded, every table checked)
// or leaves the context without tables: a later load reads and checks the
// file again. The per-scan buffers (AllocScanBuffers) made by a load stay
// until the unload either way.
#pragma once

#include "context.h"

namespace av {

// Empties every signature table field of a new context.
void ResetSignatureData(AvBuffer* ctx);
// A duplicate shares its origin's loaded tables read-only; this drops every
// pointer into the origin's mutable record and matcher state and marks the
// tables as not owned, so the duplicate never frees them.
void DetachSignatureData(AvBuffer* dup);
// _DllAvLoadData: 0 loaded (also when already loaded), 10 no memory, 11 the
// file cannot be opened, 20 invalid data or refused by the host, 0x8000
// stopped by the host, -1 inconsistent data while dropping signatures.
AvU16 LoadSignatureData(AvBuffer* ctx);
// Frees the tables and the name list the context owns (not the per-scan
// buffers) and clears the record state; a duplicate only forgets the shared
// tables.
void UnloadSignatureData(AvBuffer* ctx);
// _DllAvGetDatVersion: 1 data version below the engine's, 2 above, 0 equal;
// 11 the file cannot be opened; 20 the file is shorter than its header.
AvU16 GetDataVersion(AvBuffer* ctx, AvU16* version, AvU16* secondWord);

// The update package appended to an older data file (run before every
// load): 0 nothing to do or unpacked, 11 the data file cannot be opened,
// 20 the package cannot be reached, -1 a failed entry (bad type, name or
// checksum, or a failed write or rename). Every entry is written to a new
// temporary file in the data directory and renamed over its target only
// when complete; the data file itself is replaced last, after the whole
// package checked out. A failing package leaves the old data file intact.
AvU16 ApplyUpdatePackage(AvBuffer* ctx);

// True when `name` may be written by a package: NUL-terminated within
// `size` bytes, not empty, no drive or directory part, no device name, no
// character Windows refuses in file names.
bool IsBarePackageName(const AvU8* name, size_t size);

}  // namespace av
