// Feeds arbitrary bytes to the ZMODEM receiver as if a sender had sent them.
// The receiver must end (the input runs out: the line is lost) without
// reading or writing out of bounds, and must never write a file whose name
// is not a bare 8.3 name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "file_names.h"
#include "file_sink.h"
#include "zmodem_receiver.h"

namespace {

class BytesLine : public commlib::ByteChannel {
public:
    BytesLine(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int Read(uint8_t* buffer, int size, int) override {
        if (at_ >= size_) return kLineLost;
        // Small, uneven pieces so every parser state meets a read boundary.
        size_t n = 1 + (data_[at_] % 7);
        if (n > size_t(size)) n = size_t(size);
        if (n > size_ - at_) n = size_ - at_;
        for (size_t i = 0; i < n; ++i) buffer[i] = data_[at_ + i];
        at_ += n;
        return int(n);
    }
    bool Write(const uint8_t*, int) override { return true; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class StepClock : public commlib::Clock {
public:
    uint64_t NowMs() override { return now_ += 37; }

private:
    uint64_t now_ = 0;
};

class CheckingSink : public commlib::FileSink {
public:
    int Open(const commlib::IncomingFile& file, uint32_t* start) override {
        *start = 0;
        if (!commlib::IsBareDosName(file.name.c_str())) return kSkip;
        open_ = true;
        return kAccept;
    }
    bool Write(const uint8_t*, size_t size) override {
        if (!open_ || size > 8192) std::abort();
        return true;
    }
    void Close(bool) override { open_ = false; }

private:
    bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesLine line(data, size);
    StepClock clock;
    CheckingSink sink;
    commlib::ReceiveOptions options;
    options.quietTimeoutMs = 500;
    commlib::ReceiveFiles(line, clock, sink, nullptr, options);
    return 0;
}
