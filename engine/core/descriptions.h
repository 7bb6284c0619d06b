// Virus descriptions: the stored texts of the description file
// "VIRINFO.DAT" (format: descformat.h) and the entries that describe the
// virus the engine stands on (the record the virus-name list or a scan left
// current, see namelist.h).
//
// Buffers of the caller: `text` holds textLength bytes plus a terminating
// zero, `work` holds textLength bytes. Nothing is written beyond them. The
// description file is read through the port layer's seek and read; the
// engine neither opens nor closes it. Every field read from the file is
// checked before use: a damaged or truncated file gives "no description"
// (AV_ERR_NO_DESCRIPTION), never a read outside a buffer.
#pragma once

#include "context.h"

namespace av {

// Reads `n` bytes at `offset` of a description file into `out`; true only
// when all of them were read.
struct DescriptionFile {
    void* user;
    bool (*readAt)(void* user, AvU32 offset, void* out, AvU32 n);
};

// A DescriptionFile over a port-layer file handle.
DescriptionFile PortDescriptionFile(AvFileHandle* handle);

// Results of ReadDescription.
enum : int {
    kDescRead = 0,
    kDescMissing = 1,    // no such description, or it lies beyond the file's size
    kDescTooLong = 2,    // the unpacked text does not fit below textLength
    kDescReadError = 3,  // the entry or the packed text cannot be read
    kDescInvalid = 5,    // the packed text is invalid or ends without its end marker
};

// Description n into `text` (its first textLength bytes are zeroed first;
// on any result but kDescRead the text is left empty). `fileSize` is the
// file's size as the caller knows it. Descriptions 0 and above
// descfmt::kMaxDescriptions do not exist.
int ReadDescription(const DescriptionFile& file, AvU16 n, char* text, AvU8* work, AvU16 textLength,
                    AvU32 fileSize);

// Unpacks `count` packed bytes into `text`: 2 complete (the text is shorter
// than textLength), 1 the output reached textLength, 0 invalid, input
// exhausted, or no memory for the decoder.
int UnpackDescription(const AvU8* packed, char* text, AvU16 textLength, AvU32 count);

// The description version stored at offset 0 of the file; false when the
// two bytes cannot be read.
bool ReadDescriptionVersion(const DescriptionFile& file, AvU16* version);

// _DllAvGetVirusNameInfo: 0 the stored description is in `text`;
// AV_ERR_NO_DESCRIPTION the size, flags, information byte and version are
// filled but there is no stored text; AV_ERR_BAD_ARGUMENT for a null
// argument; AV_ERR_FAILED when there is no record to describe. The text is
// emptied first whenever the arguments are usable.
AvU16 GetVirusNameInfo(AvBuffer* ctx, AvFileHandle descriptionFile, AvU16* size, AvU16* infectionFlags,
                       AvU16* infoByte, char* text, void* workBuffer, AvU16 textLength, AvU32 descriptionSize,
                       AvU16* descriptionVersion);

// _DllAvMakeText: the stored description (0); or, without one, a composed
// English description (desccompose.h; 0 when complete, AV_ERR_FAILED when
// cut); otherwise the no-information text and AV_ERR_FAILED (nothing is
// written for a null text).
AvU16 MakeText(AvBuffer* ctx, AvFileHandle descriptionFile, AvU16* size, AvU16* infectionFlags, AvU16* infoByte,
               char* text, void* workBuffer, AvU16 textLength, AvU32 descriptionSize, AvU16* descriptionVersion);

}  // namespace av
