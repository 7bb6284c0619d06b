/*
 * Reads and renumbers BIFF record headers in place inside an OLE2 stream.
 */
#include "biff.h"

#include "bytes.h"
#include "ole2.h"

namespace av {

bool ReadBiffRecord(DocumentState* d, DirectoryNode* stream, AvU32 at, BiffRecord* r) {
    AvU8 h[4];
    // The subtraction comes after the check of at, so it cannot wrap as at + 4 could near
    // 0xFFFFFFFF.
    if (at > stream->size || stream->size - at < 4 || !ReadStreamAt(d, stream, at, h, 4)) return false;
    r->at = at;
    r->number = ReadU16LE(h);
    r->length = ReadU16LE(h + 2);
    return r->length <= stream->size - at - 4;
}

bool WriteBiffNumber(DocumentState* d, DirectoryNode* stream, const BiffRecord& r, AvU16 number) {
    AvU8 b[2];
    WriteU16LE(b, number);
    return WriteStreamAt(d, stream, r.at, b, 2);
}

}  // namespace av
