#include "detection.h"

#include <cstring>

#include "bytes.h"
#include "monitor_driver_blocks.h"
#include "text_format.h"

namespace mon {

namespace {

constexpr size_t kStatusOffset = 0;
constexpr size_t kNameOffset = 1;
// Texts are read in pieces that never cross a page boundary, so a text
// that ends just before unreadable memory is still read.
constexpr uint64_t kPageSize = 4096;

uint64_t ReadAddress(const uint8_t* p, unsigned pointerSize) {
    if (pointerSize == 8) return uint64_t(av::ReadU32LE(p)) | (uint64_t(av::ReadU32LE(p + 4)) << 32);
    return av::ReadU32LE(p);
}

enum class TextRead { kOk, kTooLong, kUnreadable };

// Reads the text at `address` into `out` (`size` bytes). A text that does not
// end within size - 1 characters is cut (kTooLong, `out` holds its start).
TextRead ReadText(DetectionMemory& memory, uint64_t address, char* out, size_t size) {
    size_t have = 0;
    while (have + 1 < size) {
        const uint64_t at = address + have;
        size_t piece = size_t(kPageSize - at % kPageSize);
        if (piece > size - 1 - have) piece = size - 1 - have;
        if (!memory.Read(at, out + have, piece)) {
            out[have] = '\0';
            return TextRead::kUnreadable;
        }
        if (std::memchr(out + have, 0, piece)) return TextRead::kOk;
        have += piece;
    }
    out[size - 1] = '\0';
    return TextRead::kTooLong;
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Everything but the status byte; false drops the event.
bool FillRecord(DetectionMemory& memory, uint64_t nameAt, uint64_t objectAt, uint16_t type, uint8_t flags,
                DetectionRecord& record) {
    record = DetectionRecord();
    if (type != av::kDetectionBoot && type != av::kDetectionFile && type != av::kDetectionUnscannable) return false;
    if (nameAt == 0) {
        CopyText(record.name, sizeof record.name, kNoVirusName);
    } else if (ReadText(memory, nameAt, record.name, sizeof record.name) == TextRead::kUnreadable) {
        return false;  // a name cut to 29 characters is kept
    }
    if (objectAt == 0) return false;
    char object[kRecordObjectSize + 1];
    // One byte more than a path may have, to tell a 255-character path from
    // a longer one: a cut path would name another file.
    if (ReadText(memory, objectAt, object, sizeof object) != TextRead::kOk) return false;
    if (type == av::kDetectionBoot) {
        if (!IsDriveLetter(object[0])) return false;
        record.object[0] = object[0];
        record.kind = kKindBoot;
    } else {
        const size_t n = std::strlen(object);
        if (n == 0 || n >= kRecordObjectSize) return false;
        std::memcpy(record.object, object, n + 1);
        record.kind = type == av::kDetectionUnscannable ? kKindUnscannable : kKindFile;
    }
    if (flags & av::kDetectionCurable) record.kind |= kKindCurable;
    return true;
}

}  // namespace

size_t DetectionBlockSize(unsigned pointerSize) {
    return 1 + 2 * size_t(pointerSize) + 2 + 1;
}

BlockCopy CopyDetectionBlock(DetectionMemory& memory, uint64_t address, unsigned pointerSize, DetectionRecord& record) {
    uint8_t flags = 0;
    const BlockCopy copy = ReadDetectionBlock(memory, address, pointerSize, record, &flags);
    if (copy == BlockCopy::kCopied) MarkDetectionBlock(memory, address, av::kDetectionTaken);
    return copy;
}

void MarkDetectionBlock(DetectionMemory& memory, uint64_t address, uint8_t status) {
    memory.WriteByte(address + kStatusOffset, status);
}

BlockCopy ReadDetectionBlock(DetectionMemory& memory, uint64_t address, unsigned pointerSize, DetectionRecord& record,
                             uint8_t* flagsOut) {
    record = DetectionRecord();
    *flagsOut = 0;
    if (pointerSize != 4 && pointerSize != 8) return BlockCopy::kNotABlock;
    uint8_t block[1 + 2 * 8 + 2 + 1];
    const size_t size = DetectionBlockSize(pointerSize);
    if (address == 0 || !memory.Read(address, block, size)) return BlockCopy::kNotABlock;
    if (block[kStatusOffset] != av::kDetectionPending) return BlockCopy::kNotABlock;

    const uint64_t nameAt = ReadAddress(block + kNameOffset, pointerSize);
    const uint64_t objectAt = ReadAddress(block + kNameOffset + pointerSize, pointerSize);
    const uint16_t type = av::ReadU16LE(block + kNameOffset + 2 * pointerSize);
    const uint8_t flags = block[kNameOffset + 2 * pointerSize + 2];
    const bool ok = FillRecord(memory, nameAt, objectAt, type, flags, record);
    if (!ok) {
        memory.WriteByte(address + kStatusOffset, av::kDetectionTaken);
        record = DetectionRecord();
        return BlockCopy::kDropped;
    }
    *flagsOut = flags;
    return BlockCopy::kCopied;
}

}  // namespace mon
