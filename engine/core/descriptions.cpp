// Reading stored descriptions and the two description entries.
#include "descriptions.h"

#include <cstring>

#include "bytes.h"
#include "desccompose.h"
#include "descformat.h"
#include "descunpack.h"
#include "namelist.h"
#include "port.h"
#include "sigformat.h"

namespace av {

namespace {

using namespace descfmt;

bool ReadPortFile(void* user, AvU32 offset, void* out, AvU32 n) {
    const AvFileHandle h = *static_cast<AvFileHandle*>(user);
    // The seek must land exactly on offset, and a short read counts as a failure, so true means
    // that n bytes arrived.
    if (PortSeekFile(h, offset, kSeekSet) != int64_t(offset)) return false;
    return PortReadFile(h, out, n) == n;
}

}  // namespace

// Keeps the address of the caller's handle, not a copy, so the handle must outlive the result.
DescriptionFile PortDescriptionFile(AvFileHandle* handle) { return DescriptionFile{handle, ReadPortFile}; }

int UnpackDescription(const AvU8* packed, char* text, AvU16 textLength, AvU32 count) {
    if (count == 0) return kUnpackInvalid;
    auto* d = static_cast<DescriptionDecoder*>(PortAllocMemory(sizeof(DescriptionDecoder)));
    // Running out of memory is reported in the same way as an invalid text.
    if (!d) return kUnpackInvalid;
    const int r = RunDescriptionDecoder(d, packed, count, reinterpret_cast<AvU8*>(text), textLength);
    PortFreeMemory(d);
    return r;
}

bool ReadDescriptionVersion(const DescriptionFile& file, AvU16* version) {
    AvU8 v[kVersionSize];
    if (!file.readAt(file.user, 0, v, sizeof v)) return false;
    *version = AvU16(ReadU16LE(v) ^ kVersionMask);
    return true;
}

int ReadDescription(const DescriptionFile& file, AvU16 n, char* text, AvU8* work, AvU16 textLength,
                    AvU32 fileSize) {
    std::memset(text, 0, textLength);
    // Numbers beyond the index would alias other entries.
    if (n == 0 || n > kMaxDescriptions) return kDescMissing;
    AvU8 entry[kEntrySize];
    if (!file.readAt(file.user, EntryPosition(n), entry, sizeof entry)) return kDescReadError;
    const AvU32 stored = AvU32(entry[0]) | (AvU32(entry[1]) << 8) | (AvU32(entry[2]) << 16);
    // Tested before the mask is removed, because 0 marks a missing entry in its stored form. A
    // real offset equal to EntryOffsetMask(n) therefore cannot be expressed.
    if (stored == 0) return kDescMissing;
    // For n = 1 the mask is 0 and the offset is stored plainly; for n = 2 it is 0x6B4E1D.
    const AvU32 offset = stored ^ EntryOffsetMask(n);
    const AvU32 packedLength = ReadU16LE(entry + 3);
    // Checking offset first keeps fileSize - offset from wrapping. A text that ends exactly at the
    // end of the file is accepted.
    if (offset > fileSize || packedLength > fileSize - offset) return kDescMissing;
    // Caps the read at textLength, so work must hold at least that many bytes.
    const AvU32 take = packedLength < textLength ? packedLength : textLength;
    if (take && !file.readAt(file.user, offset, work, take)) return kDescReadError;
    const int r = UnpackDescription(work, text, textLength, take);
    if (r == kUnpackComplete) return kDescRead;
    // Wipes what the decoder may have written before it failed.
    std::memset(text, 0, textLength);
    return r == kUnpackOutputFull ? kDescTooLong : kDescInvalid;
}

AvU16 GetVirusNameInfo(AvBuffer* ctx, AvFileHandle descriptionFile, AvU16* size, AvU16* infectionFlags,
                       AvU16* infoByte, char* text, void* workBuffer, AvU16 textLength, AvU32 descriptionSize,
                       AvU16* descriptionVersion) {
    if (!ctx || !size || !infectionFlags || !infoByte || !text || !workBuffer || !descriptionVersion)
        return AV_ERR_BAD_ARGUMENT;
    text[0] = 0;
    const VirusRecordSlot* slot = DecodeRecordForInfo(ctx);
    if (!slot) return AV_ERR_FAILED;
    *infoByte = slot->header[sigfmt::kHdrInfo];
    *infectionFlags = ReadU16LE(slot->header + sigfmt::kHdrInfection);
    *size = slot->virusSize;
    *descriptionVersion = 0;
    // The record's fields are stored by now, and MakeText depends on that when it composes a text
    // after AV_ERR_NO_DESCRIPTION.
    if (descriptionFile == AV_NO_FILE) return AV_ERR_NO_DESCRIPTION;
    const DescriptionFile file = PortDescriptionFile(&descriptionFile);
    if (!ReadDescriptionVersion(file, descriptionVersion)) return AV_ERR_NO_DESCRIPTION;
    // The first two bytes of the record's data are the description number.
    if (!slot->data || slot->dataLength < 2) return AV_ERR_NO_DESCRIPTION;
    const AvU16 n = ReadU16LE(slot->data);
    const int r = ReadDescription(file, n, text, static_cast<AvU8*>(workBuffer), textLength, descriptionSize);
    return r == kDescRead ? AvU16(0) : AvU16(AV_ERR_NO_DESCRIPTION);
}

AvU16 MakeText(AvBuffer* ctx, AvFileHandle descriptionFile, AvU16* size, AvU16* infectionFlags, AvU16* infoByte,
               char* text, void* workBuffer, AvU16 textLength, AvU32 descriptionSize, AvU16* descriptionVersion) {
    const AvU16 r = GetVirusNameInfo(ctx, descriptionFile, size, infectionFlags, infoByte, text, workBuffer,
                                     textLength, descriptionSize, descriptionVersion);
    // A stored description that unpacks to an empty text goes on to the fallback below; it is not
    // composed, since r is 0.
    if (r == 0 && text[0]) return 0;
    // r is tested first because a bad-argument return can come with a null infectionFlags.
    if (r == AV_ERR_NO_DESCRIPTION && *infectionFlags != 0) {
        const VirusRecordSlot* slot = ctx->sig.current;
        return ComposeDescription(slot ? slot->name : nullptr, *infectionFlags, AvU8(*infoByte), *size, text,
                                  textLength);
    }
    // text can be null here after a bad-argument return. Otherwise the caller gets the fallback
    // text together with AV_ERR_FAILED.
    if (!text) return AV_ERR_FAILED;
    WriteNoInformationText(text, textLength);
    return AV_ERR_FAILED;
}

}  // namespace av
