/*
 * Implements the in-memory test channels. Each End of a MemoryLine takes bytes from one Pipe and
 * appends to the other, with the pipe's mutex and condition variable between the threads;
 * FaultyChannel edits what an inner channel delivers, in the caller's own buffer.
 */
#include "memory_line.h"

#include <chrono>

namespace commlib_test {

// The pipes are crossed: a_ reads ba_ and writes ab_, b_ the reverse.
MemoryLine::MemoryLine() : a_(new End(ba_, ab_)), b_(new End(ab_, ba_)) {}

void MemoryLine::Close() {
    for (Pipe* p : {&ab_, &ba_}) {
        std::lock_guard<std::mutex> lock(p->mutex);
        p->closed = true;
        p->ready.notify_all();
    }
}

int MemoryLine::End::Read(uint8_t* buffer, int size, int timeoutMs) {
    std::unique_lock<std::mutex> lock(in_.mutex);
    in_.ready.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                       [&] { return !in_.bytes.empty() || in_.closed; });
    if (in_.bytes.empty()) return in_.closed ? kLineLost : 0;
    int n = 0;
    while (n < size && !in_.bytes.empty()) {
        buffer[n++] = in_.bytes.front();
        in_.bytes.pop_front();
    }
    return n;
}

bool MemoryLine::End::Write(const uint8_t* data, int size) {
    std::lock_guard<std::mutex> lock(out_.mutex);
    if (out_.closed) return false;
    out_.bytes.insert(out_.bytes.end(), data, data + size);
    out_.ready.notify_all();
    return true;
}

int FaultyChannel::Read(uint8_t* buffer, int size, int timeoutMs) {
    for (;;) {
        int n = inner_.Read(buffer, size, timeoutMs);
        if (n <= 0) return n;
        int kept = 0;
        // The offset moves on for dropped bytes too, so flip and drop name places in the inner
        // stream.
        for (int i = 0; i < n; ++i, ++offset_) {
            if (drop.count(offset_) || offset_ >= silentFrom) continue;
            uint8_t b = buffer[i];
            if (flip.count(offset_) || offset_ >= garbleFrom) b ^= 0x5A;
            buffer[kept++] = b;
        }
        if (kept > 0) return kept;
        // All bytes of this piece were dropped: read again, since 0 would tell the caller of a
        // time-out.
        if (offset_ >= silentFrom) return 0;
    }
}

}  // namespace commlib_test
