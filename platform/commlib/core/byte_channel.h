// The line the protocol engines talk over, and their clock.
//
// A serial port, a pipe to a peer program or a test's scripted line all
// look alike to the modem commands and the ZMODEM engines.
#pragma once

#include <cstdint>

namespace commlib {

class ByteChannel {
public:
    static constexpr int kLineLost = -1;

    virtual ~ByteChannel() = default;
    // Reads up to `size` bytes, waiting at most `timeoutMs` for the first
    // one: the count read (> 0), 0 when nothing came in time, kLineLost
    // when the line is gone for good.
    virtual int Read(uint8_t* buffer, int size, int timeoutMs) = 0;
    // Writes every byte; false when the line is gone.
    virtual bool Write(const uint8_t* data, int size) = 0;
};

// Milliseconds from any fixed start; never goes back.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowMs() = 0;
};

// The system's monotonic clock.
Clock& SystemClock();

}  // namespace commlib
