// The virus-name list: browsing the names of every virus the loaded
// signature data knows, in name order, and the information about the record
// the list stands on.
//
// The list is the name list the load builds (ctx->sig.nameList: u32 record
// offsets of the records with their own names that are not hidden, sorted by
// sigfmt::CompareNames). When it is empty the list runs over every record of
// the records block, taken in block order by their length words; the number
// of entries is then the number of record-index entries.
//
// Every call that loads an entry leaves its header and name in the main
// record slot (ctx->sig.main), makes that slot current and moves the list
// position (ctx->nameListState). Returned names point into
// ctx->nameListState.name, or into a record slot for the information call,
// and stay valid until the next list, information or scan call on the
// handle. Without loaded data every call gives null. Nothing here allocates,
// and every offset and length read from the records is checked against the
// record and the records block.
#pragma once

#include "context.h"

namespace av {

// Number of list entries (0 without loaded data).
AvU32 ListEntryCount(const AvBuffer* ctx);

// Loads the header and name of entry n into the main slot and returns the
// name; *offset receives the record's offset. Null when n is outside the
// list, the record cannot be read, has no name tag or its tags end before
// the name (the main slot then holds no name). The list position moves to
// n once the entry's offset is known.
const char* LoadListRecord(AvBuffer* ctx, AvU32 n, AvU32* offset);

// The 1-based record number whose record-index entry equals `offset` (the
// first such entry), or sigfmt::kNoRecord.
AvU32 FindRecordNumber(const AvBuffer* ctx, AvU32 offset);

// _DllAvFindFirstVirusName: positions the list on the first entry at or
// after `name` (an exact match is reported in *exact) and keeps the kind
// mask for the steps. *count is the load's counter for the masks 1, 2, 4
// and 8, else the number of entries; *index the position of the entry
// returned. Null for a null argument, an empty list or an unreadable entry.
const char* FindFirstVirusName(AvBuffer* ctx, const char* name, AvU16* exact, AvU16* index, AvU16* count,
                               AvU16 kindMask);
// _DllAvFindNextVirusName / _DllAvFindPrevVirusName: the next (previous)
// entry that is not hidden and, unless the kind mask is 0xFFFF, shares a
// category bit with the mask; entries that cannot be read are stepped
// over. Going back, entry 0 is taken without testing it. Null at the end
// (start); the position then stays at the last entry loaded.
const char* FindNextVirusName(AvBuffer* ctx);
const char* FindPrevVirusName(AvBuffer* ctx);
// _DllAvGetLocVirusName: the entry at a position, limited to the last one.
const char* GetLocVirusName(AvBuffer* ctx, AvU16 position);

// Decodes the record the engine stands on into the current slot and returns
// that slot: the record a list call loaded, or the one a scan or an earlier
// information call decoded; with no current record the list is first
// positioned on its first entry. Null when there is no record to describe
// or it does not decode. Sets ctx->sig.currentRecord.
VirusRecordSlot* DecodeRecordForInfo(AvBuffer* ctx);

// _DllAvGetSomeVirusNameInfo: the current record's name; *size gets its
// virus size and the summary bits are OR-ed into *summaryBits. Null for a
// null argument or when DecodeRecordForInfo fails.
const char* GetSomeVirusNameInfo(AvBuffer* ctx, AvU16* size, AvU16* summaryBits);

// The summary bits of a record header (bytes 2-4).
AvU16 SummaryBits(const AvU8* header);

}  // namespace av
