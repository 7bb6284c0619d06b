// A ZMODEM sender. FETCHUPD never sends; this is the other end for the
// stand-in modem of the tests and for checking the receiver against a
// second, independently driven implementation (it is itself checked
// against lrzsz's rz).
//
// The session: "rz\r" and ZRQINIT until a ZRINIT comes; for each file a
// ZFILE (binary header, CRC-32 when the receiver offers it) with the
// name, length and time, then the data from the position the receiver asks
// for, streamed in subpackets (ZCRCG, the last ZCRCE) while watching for a
// ZRPOS that sends it back to an earlier position; ZEOF until the receiver
// answers ZRINIT; at the end ZFIN, and "OO" after the receiver's ZFIN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_channel.h"

namespace commlib {

struct OutgoingFile {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t modifiedTime = 0;  // seconds since 1970
    // The length announced in the ZFILE frame; -1: the data's size. Another
    // value makes the sender misstate the file (for the receiver's tests).
    int64_t announcedLength = -1;
};

struct SendOptions {
    bool askResume = false;     // ZCRESUM: ask to continue partial files
    bool forceCrc16 = false;    // CRC-16 even when the receiver offers CRC-32
    bool escapeControl = false; // escape every control byte (also when not asked)
    size_t subpacketSize = 1024;
    int timeoutMs = 10000;      // wait for each answer
    int errorLimit = 10;
};

struct SendReport {
    std::vector<uint32_t> startOffsets;  // where each file's data began (skipped: none)
    int skipped = 0;
    int restarts = 0;                    // ZRPOS answers during data
};

enum SendResult : int {
    kSendOk = 0,
    kSendTimeout = -1,      // no answer within the limits
    kSendCancelled = -2,    // the receiver cancelled
    kSendLineLost = -3,
};

int SendFiles(ByteChannel& line, Clock& clock, const std::vector<OutgoingFile>& files, const SendOptions& options,
              SendReport* report = nullptr);

}  // namespace commlib
