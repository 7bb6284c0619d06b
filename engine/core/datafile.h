// The signature data file: load, unload and version query.
#pragma once

#include "context.h"

namespace av {

// Empties every signature table field of a new context.
void ResetSignatureData(AvBuffer* ctx);
// A duplicate shares its origin's loaded tables read-only; this drops every
// pointer into the origin's mutable load and record state.
void DetachSignatureData(AvBuffer* dup);
AvU16 LoadSignatureData(AvBuffer* ctx);
// Frees the tables and the name list (not the per-scan buffers).
void UnloadSignatureData(AvBuffer* ctx);
AvU16 GetDataVersion(AvBuffer* ctx, AvU16* version, AvU16* secondWord);

}  // namespace av
