// File access of the document layer through the DocumentPageCache.
//
// Every read and write of the OLE2 reader and of the macro layers goes
// through these three functions. Writes keep what they overwrite in the
// context's undo record when one is kept for the document's handle, so a
// repair that fails can be undone. The cache holds 512-byte pages at file
// offsets that are multiples of 512, replaced least recently used; writes
// go straight to the file and then update the cached pages they overlap,
// with the bytes the file took only. Reads and writes never touch bytes at
// or beyond the document's size (a write there is cut short and reported as
// such), so nothing here can grow a file.
#pragma once

#include "document_state.h"

namespace av {

// Allocates the page area (112 pages, or fewer when memory is short; none
// means every access goes straight to the file) and empties the cache.
void InitDocumentPageCache(AvBuffer* ctx);
void FreeDocumentPageCache(AvBuffer* ctx);
// Forgets where the file pointer is (after the file was reopened).
void ForgetDocumentFilePosition(AvBuffer* ctx);
// Forgets the cached pages and the file pointer (after the file changed
// behind the cache, as when a failed repair was undone).
void ForgetDocumentPages(AvBuffer* ctx);

// Mode 0 from the start, 1 from the current position, 2 back from the end
// of the document. The new position, or -1.
int64_t DocumentFileSeek(DocumentState* d, int64_t offset, int mode);
// The bytes moved; 0 on failure.
AvU32 DocumentFileRead(DocumentState* d, void* buffer, AvU32 length);
AvU32 DocumentFileWrite(DocumentState* d, const void* buffer, AvU32 length);

// Seek and transfer in one; true when all n bytes moved.
bool DocumentReadAt(DocumentState* d, int64_t offset, void* buffer, AvU32 n);
bool DocumentWriteAt(DocumentState* d, int64_t offset, const void* buffer, AvU32 n);

}  // namespace av
