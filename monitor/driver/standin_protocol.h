// The wire protocol of the monitor-driver stand-in (monitor/guarddrv), a
// program that serves the driver's control codes over a named pipe when the
// device is absent, so that several processes can share one "driver".
//
// One request per exchange on a byte-mode pipe, little-endian:
//   request: u32 code, u32 input size, u32 output size, then the input bytes
//   reply:   u32 handled (DeviceIoControl's result), u32 output bytes,
//            u32 input bytes written back, then the output bytes, then the
//            bytes written back into the caller's input buffer (code 8
//            fills its input block)
// A request whose sizes are above kStandinMaxPayload gets no reply: the
// server closes the connection.
//
// Codes beyond the driver's, for tests:
//   kStandinInject: deliver a detection to the registered window. Input:
//     u32 wait (ms), u16 type, u8 flags, u16 name length, name, u16 object
//     length, object (a name length of 0 means no name). Output: u32
//     0 not delivered (nobody registered, or paused), 1 delivered and taken
//     (the monitor set the status to 3), 2 delivered, not taken in time,
//     3 delivered, and the monitor is busy with the same event (status 4).
//   kStandinQuery: output the StandinStatus below.
//   kStandinStop: the stand-in ends after replying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor_driver_blocks.h"

namespace av {

// The driver's pipe: this name, a hyphen and the user's session id (one
// driver per session).
constexpr const char* kStandinPipeName = "\\\\.\\pipe\\TARVIN32";
// An environment variable naming another pipe (tests run stand-ins side by
// side).
constexpr const char* kStandinPipeVariable = "AV_MONITOR_STANDIN_PIPE";
constexpr uint32_t kStandinMaxPayload = 4096;
constexpr size_t kStandinHeaderSize = 12;

enum : uint32_t {
    kStandinInject = 0x100,
    kStandinQuery = 0x101,
    kStandinStop = 0x1FF,
};

enum : uint32_t { kInjectNotDelivered = 0, kInjectTaken = 1, kInjectNotTaken = 2, kInjectBusy = 3 };

struct StandinRequest {
    uint32_t code = 0;
    uint32_t outSize = 0;
    uint32_t clientProcess = 0;  // the sender's process id (0: unknown)
    std::vector<uint8_t> input;
};

struct StandinReply {
    bool handled = false;
    std::vector<uint8_t> output;
    std::vector<uint8_t> inputBack;
};

struct StandinStatus {
    uint32_t registered = 0;
    uint64_t window = 0;
    uint32_t message = 0;
    uint32_t paused = 0;  // the pause count: detections flow only at 0
    uint32_t registrations = 0;
    uint32_t releases = 0;
    uint32_t pauses = 0;
    uint32_t resumes = 0;
    uint32_t optionsSet = 0;
    DriverOptionBlock options;
    uint32_t detectionsPosted = 0;
};
constexpr size_t kStandinStatusSize = 4 + 8 + 4 * 8 + kDriverOptionBlockSize;

struct InjectRequest {
    uint32_t waitMs = 0;
    uint16_t type = 0;
    uint8_t flags = 0;
    bool hasName = false;
    std::string name;
    std::string object;
};

// Request header: false for sizes above the limit.
void EncodeRequestHeader(uint32_t code, uint32_t inSize, uint32_t outSize, uint8_t* out);
bool DecodeRequestHeader(const uint8_t* in, uint32_t* code, uint32_t* inSize, uint32_t* outSize);
void EncodeReplyHeader(const StandinReply& r, uint8_t* out);
bool DecodeReplyHeader(const uint8_t* in, bool* handled, uint32_t* outSize, uint32_t* backSize);

std::vector<uint8_t> EncodeStandinStatus(const StandinStatus& s);
bool DecodeStandinStatus(const uint8_t* in, size_t size, StandinStatus& s);

std::vector<uint8_t> EncodeInjectRequest(const InjectRequest& r);
// False when the lengths do not fit the input or a text holds a zero byte.
bool DecodeInjectRequest(const uint8_t* in, size_t size, InjectRequest& r);

}  // namespace av
