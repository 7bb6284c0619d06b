// Virus records: decoding a record of the loaded data into a slot, the
// record readers other parts use, the pending detection and the name of the
// current detection.
//
// Record numbers are 1-based positions in the record index; 0 and
// sigfmt::kNoRecord name no record. Every reader checks the number against
// the index, the offset and the length word against the record area, and
// every field against the record's length: a record that breaks a rule (an
// unknown tag, a field longer than the record, an unterminated name, a
// reference outside the index or a chain of references that loops) fails
// to decode. Nothing here allocates.
#pragma once

#include "context.h"

namespace av {

// The record area offset of record n; false for a number outside the index
// or an index entry of -1 (a dropped signature).
bool RecordOffset(const AvBuffer* ctx, AvU32 n, AvU32* offset);

// Empties a slot: no fields, no record.
void ClearSlot(VirusRecordSlot* slot);

// Decodes record n into the slot (its buffer receives the record, the name
// is unmasked in place; a name or repair data by reference is fetched into
// the slot's refName / refRepair). On success the slot becomes the current
// record (ctx->sig.current, ctx->sig.currentRecord) and 1 is returned; on
// failure 0 and the slot is left empty (the current record is unchanged).
int DecodeVirusRecord(AvBuffer* ctx, AvU32 n, VirusRecordSlot* slot);

// The name of record n, unmasked, into out (kMaxNameLength bytes); follows
// names by reference. Its length with the NUL, or 0 when the record has no
// usable name.
int ReadRecordName(const AvBuffer* ctx, AvU32 n, char* out);

// The repair data of record n into out (kMaxRepairLength bytes); follows
// repair data by reference. 1 with *length set (0 when the record has none),
// or 0 when the record cannot be read.
int ReadRecordRepair(const AvBuffer* ctx, AvU32 n, AvU8* out, AvU16* length);

// The further bytes of record n into the 201-byte buffer: byte 0 the
// record's header byte 5, byte 1 the count, then the bytes (the record's
// first field when it is tag 1). The count is 0 when the record has no
// further bytes or more than kMaxFurtherBytes. 1, or 0 when the record
// cannot be read.
int ReadFurtherBytes(const AvBuffer* ctx, AvU32 n, AvU8* out);

// The pending detection: only the latest is held. Remember takes the current
// record, the buffer offset, position and scan pointers and AvVirusFlags.
void RememberPendingDetection(AvBuffer* ctx);
void ClearPendingDetection(AvBuffer* ctx);
// Makes the pending detection the current one again (a variant with its base
// record in the main slot) and restores the fields saved with it; its name,
// or null when nothing is pending or the record no longer decodes.
const char* ResolvePendingDetection(AvBuffer* ctx);

// The current detection's name (_DllAvGetVirusName): the current record's
// name; without one, record ctx->sig.handledRecord decoded again. Null when
// there is none or it is empty.
const char* CurrentVirusName(AvBuffer* ctx);

// Clears both slots, the current record and the pending detection.
void ResetRecordState(AvBuffer* ctx);

}  // namespace av
