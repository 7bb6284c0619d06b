// One infection the monitor driver reported: the monitor's own copy of the
// driver's DetectionBlock (monitor/driver/monitor_driver_blocks.h).
//
// The block lies in memory that the driver writes in the monitor's process,
// and its address arrives as the lParam of a window message, which any
// program on the desktop can post. So the block is never used in place: it
// is copied through a DetectionMemory, which fails on memory that cannot be
// read, and every field and text is checked before the record is made.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mon {

// The kind bits of a record.
enum : uint8_t {
    kKindBoot = 0x01,
    kKindFile = 0x02,
    kKindCurable = 0x04,
    // A written file the driver could not scan (its name has no form the
    // engine can open); the object is its path in UTF-8. Not a virus.
    kKindUnscannable = 0x08,
};

inline constexpr size_t kRecordNameSize = 30;     // the virus name, cut to 29 characters
inline constexpr size_t kRecordObjectSize = 256;  // a path of at most 255 characters
inline constexpr const char* kNoVirusName = "<Virus error name>";

struct DetectionRecord {
    char name[kRecordNameSize] = {};
    // A file event's full path, or a boot event's drive letter as a
    // one-character text.
    char object[kRecordObjectSize] = {};
    uint8_t kind = 0;

    bool IsBoot() const { return (kind & kKindBoot) != 0; }
    bool IsCurable() const { return (kind & kKindCurable) != 0; }
    bool IsUnscannable() const { return (kind & kKindUnscannable) != 0; }
    char Drive() const { return object[0]; }
};

// Access to the memory the block and its texts live in.
class DetectionMemory {
public:
    virtual ~DetectionMemory() = default;
    // Copies `size` bytes from `address`; false when any of them cannot be
    // read.
    virtual bool Read(uint64_t address, void* out, size_t size) = 0;
    // Writes one byte; false when it cannot be written.
    virtual bool WriteByte(uint64_t address, uint8_t value) = 0;
};

enum class BlockCopy {
    // No event: the address cannot be read, or the status byte is not
    // "pending" (1). Nothing was written.
    kNotABlock,
    // An event the monitor does not handle (a type other than boot sector
    // or file, a text that cannot be read, a boot object that is not a
    // drive letter, a path that is empty or longer than 255 characters): the
    // status byte was set to "taken" (3) and the record is not valid.
    kDropped,
    // The record holds the event; the status byte was set to "taken".
    kCopied,
};

// The block's size for a pointer size of 4 (32-bit monitor) or 8 bytes.
size_t DetectionBlockSize(unsigned pointerSize);

// Copies the block at `address` (laid out for `pointerSize`: status u8,
// name and object addresses, type u16, flags u8, packed, little-endian)
// into `record`: the name (cut to 29 characters; kNoVirusName when the
// address is 0), for a boot event (type 2) the drive letter and kind 1, for
// a file event (type 3) the path and kind 2, flag bit 0 adds kind 4; for a
// file that could not be scanned (type 5) its UTF-8 path and kind 8.
BlockCopy CopyDetectionBlock(DetectionMemory& memory, uint64_t address, unsigned pointerSize, DetectionRecord& record);

// The same without the status byte of a copied event, which the caller
// writes with MarkDetectionBlock once it knows whether it takes the event
// (kDetectionTaken) or is busy with the same one (kDetectionBusy: the
// driver delivers it again later). A dropped event is marked taken here.
// `flags` gets the block's flags (bit 1: delivered again).
BlockCopy ReadDetectionBlock(DetectionMemory& memory, uint64_t address, unsigned pointerSize, DetectionRecord& record,
                             uint8_t* flags);
void MarkDetectionBlock(DetectionMemory& memory, uint64_t address, uint8_t status);

}  // namespace mon
