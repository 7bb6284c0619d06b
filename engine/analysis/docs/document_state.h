// The open OLE2 document of an engine context (created and freed with the
// context).
#pragma once

struct AvBuffer;

namespace av {

struct DocumentState;

// Null when memory is short.
DocumentState* CreateDocumentState(AvBuffer* ctx);
void FreeDocumentState(DocumentState* state);

}  // namespace av
