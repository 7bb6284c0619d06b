// The monitor driver's control codes and records (device "\\.\TARVIN32").
//
// Every request is a DeviceIoControl with one of the plain codes below and
// returns a 32-bit status in a 4-byte output buffer, 1 meaning success.
//
// Records passed by value are encoded field by field, little-endian:
//   DriverVersionBlock (14 bytes, code 8; given as the input buffer and
//   filled by the driver):
//     0 format (above 1: a driver of another version)   1 reserved
//     2 engine version word   4 data version word
//     6 engine year (u16)     8 engine month   9 engine day
//     10 data year (u16)      12 data month    13 data day
//   DriverOptionBlock (12 bytes, codes 6 and 7): three u32 words.
//   Registration (code 1): the window handle, then the message (u32).
//     The window handle is pointer-sized: 8 bytes in all on 32-bit Windows
//     (the original layout), 12 bytes on 64-bit Windows.
//
// DetectionBlock is not encoded: the driver owns it in the monitor's memory
// and posts its address as the lParam of DriverDetectionMessage (0x404). Its
// layout is packed; the two text addresses are pointer-sized:
//   32-bit: 0 status, 1 virus name (4), 5 object (4), 9 type (2), 11 flags;
//           12 bytes, as the original driver lays it out.
//   64-bit: 0 status, 1 virus name (8), 9 object (8), 17 type (2), 19 flags;
//           20 bytes.
//   status: 1 while pending; the monitor writes 3 once it has copied the
//   event (also when it drops it), or 4 when the same event is being
//   handled right now (a prompt or result box for it is open): the event
//   was not taken, and the driver delivers it again later. type: 2 boot
//   sector (object: a text whose first character is the drive letter), 3
//   file (object: the full path), 5 a written file that could not be
//   scanned (object: its full path in UTF-8; no virus name); other values
//   are dropped. flags bit 0: the virus can be cured; bit 1: the event is
//   delivered again after the monitor answered 4.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

constexpr const char* kMonitorDeviceName = "\\\\.\\TARVIN32";

enum : uint32_t {
    kCodeDriverRegister = 1,
    kCodeDriverRelease = 2,
    kCodeDriverResume = 3,
    kCodeDriverPause = 4,
    kCodeDriverSetOptions = 6,
    kCodeDriverOptions7 = 7,  // takes a 12-byte block like code 6; nothing sends it
    kCodeDriverGetVersions = 8,
};

constexpr uint32_t kDriverStatusOk = 1;
constexpr uint32_t kDriverDetectionMessage = 0x404;
constexpr uint8_t kDetectionPending = 1;
constexpr uint8_t kDetectionTaken = 3;
constexpr uint8_t kDetectionBusy = 4;
enum : uint16_t { kDetectionBoot = 2, kDetectionFile = 3, kDetectionUnscannable = 5 };
constexpr uint8_t kDetectionCurable = 0x01;
constexpr uint8_t kDetectionAgain = 0x02;

struct DriverVersionBlock {
    uint8_t format = 0;
    uint8_t reserved = 0;
    uint16_t engineVersion = 0;
    uint16_t dataVersion = 0;
    uint16_t engineYear = 0;
    uint8_t engineMonth = 0;
    uint8_t engineDay = 0;
    uint16_t dataYear = 0;
    uint8_t dataMonth = 0;
    uint8_t dataDay = 0;
};
constexpr size_t kDriverVersionBlockSize = 14;

struct DriverOptionBlock {
    uint32_t words[3] = {0, 0, 0};
};
constexpr size_t kDriverOptionBlockSize = 12;

constexpr size_t kDriverRegisterBlockSize = sizeof(void*) + 4;

#pragma pack(push, 1)
struct DetectionBlock {
    uint8_t status;
    const char* virusName;  // null when there is none
    const char* object;
    uint16_t type;
    uint8_t flags;
};
#pragma pack(pop)
static_assert(sizeof(DetectionBlock) == 4 + 2 * sizeof(void*), "DetectionBlock is packed");

void EncodeDriverVersionBlock(const DriverVersionBlock& b, uint8_t* out);
// False when fewer than 14 bytes are given.
bool DecodeDriverVersionBlock(const uint8_t* in, size_t size, DriverVersionBlock& b);

void EncodeDriverOptionBlock(const DriverOptionBlock& b, uint8_t* out);
bool DecodeDriverOptionBlock(const uint8_t* in, size_t size, DriverOptionBlock& b);

// Registration block of kDriverRegisterBlockSize bytes.
void EncodeDriverRegisterBlock(uintptr_t window, uint32_t message, uint8_t* out);
// Takes the 8-byte (32-bit window) or 12-byte (64-bit window) form; a 64-bit
// window that does not fit this build's pointers is refused.
bool DecodeDriverRegisterBlock(const uint8_t* in, size_t size, uintptr_t* window, uint32_t* message);

}  // namespace av
