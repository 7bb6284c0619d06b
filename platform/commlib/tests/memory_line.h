// Test lines for the protocol engines.
//
// MemoryLine: two ends joined in memory (what one end writes the other
// reads), safe across threads; closing either end makes both see the line
// lost once the other end's data is read.
//
// FaultyChannel: wraps the receiving side of a channel and damages what it
// reads: bytes at chosen stream offsets are flipped or dropped, so the
// protocol's checks and recoveries run against a real sender.
//
// ScriptClock: a clock that moves only when told (single-threaded tests).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "byte_channel.h"

namespace commlib_test {

class MemoryLine {
public:
    MemoryLine();
    commlib::ByteChannel& EndA() { return *a_; }
    commlib::ByteChannel& EndB() { return *b_; }
    void Close();

private:
    struct Pipe {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<uint8_t> bytes;
        bool closed = false;
    };
    class End : public commlib::ByteChannel {
    public:
        End(Pipe& in, Pipe& out) : in_(in), out_(out) {}
        int Read(uint8_t* buffer, int size, int timeoutMs) override;
        bool Write(const uint8_t* data, int size) override;

    private:
        Pipe& in_;
        Pipe& out_;
    };
    Pipe ab_, ba_;
    std::unique_ptr<End> a_, b_;
};

class FaultyChannel : public commlib::ByteChannel {
public:
    explicit FaultyChannel(commlib::ByteChannel& inner) : inner_(inner) {}
    // Offsets (counted over every byte read) to flip (XOR 0x5A) or drop.
    std::set<uint64_t> flip;
    std::set<uint64_t> drop;
    // From this offset on every byte is flipped (a line gone bad).
    uint64_t garbleFrom = UINT64_MAX;
    // From this offset on nothing more arrives (a sender gone silent).
    uint64_t silentFrom = UINT64_MAX;

    int Read(uint8_t* buffer, int size, int timeoutMs) override;
    bool Write(const uint8_t* data, int size) override { return inner_.Write(data, size); }
    uint64_t BytesRead() const { return offset_; }

private:
    commlib::ByteChannel& inner_;
    uint64_t offset_ = 0;
};

class ScriptClock : public commlib::Clock {
public:
    uint64_t NowMs() override { return now; }
    uint64_t now = 1000000;
};

}  // namespace commlib_test
