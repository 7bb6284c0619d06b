// BIFF records of a workbook stream: a u16 record number and a u16 body
// length, then the body.
#pragma once

#include "document_state.h"

namespace av {

struct BiffRecord {
    AvU32 at;       // stream position of the record header
    AvU16 number;
    AvU16 length;   // body length
    AvU32 body() const { return at + 4; }
    AvU32 next() const { return at + 4 + length; }
};

// Reads the record header at `at`; false at the end of the stream or when
// the body would run past it.
bool ReadBiffRecord(DocumentState* d, DirectoryNode* stream, AvU32 at, BiffRecord* r);
// Rewrites a record's number in place.
bool WriteBiffNumber(DocumentState* d, DirectoryNode* stream, const BiffRecord& r, AvU16 number);

}  // namespace av
