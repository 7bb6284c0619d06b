// Feeds the ZMODEM receiver whole sessions made from arbitrary bytes: the
// input is read as a list of steps (a header of any kind and type, a data
// subpacket with a good CRC, raw bytes), which are encoded as a sender
// would, so the fuzzer reaches the receiver's session logic behind the
// frame checks. Only bare 8.3 names may ever be opened, writes stay within
// a subpacket's size, and every file is closed before the receive ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "file_names.h"
#include "file_sink.h"
#include "zmodem_receiver.h"
#include "zmodem_wire.h"

namespace {

namespace zm = commlib::zm;

class Steps {
public:
    Steps(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::vector<uint8_t> Encode(const uint8_t* data, size_t size) {
    Steps steps(data, size);
    std::vector<uint8_t> out;
    zm::Escaper escaper(false);
    bool crc32 = false;
    while (steps.More()) {
        const uint8_t op = steps.Byte() % 6;
        if (op <= 2) {
            zm::Header h;
            h.type = uint8_t(steps.Byte() % (zm::kLastFrameType + 2));
            for (uint8_t& p : h.p) p = steps.Byte();
            if (op == 0) {
                zm::AppendHexHeader(out, h);
                crc32 = false;
            } else {
                crc32 = op == 2;
                zm::AppendBinaryHeader(out, h, crc32, escaper);
            }
        } else if (op == 3 || op == 4) {
            static constexpr uint8_t kEnds[] = {zm::kCrcE, zm::kCrcG, zm::kCrcQ, zm::kCrcW};
            const uint8_t end = kEnds[steps.Byte() % 4];
            size_t n = steps.Byte();
            if (op == 4) n *= 40;  // now and then a long one
            std::vector<uint8_t> body;
            for (size_t i = 0; i < n && steps.More(); ++i) body.push_back(steps.Byte());
            zm::AppendSubpacket(out, body.data(), body.size(), end, crc32, escaper);
        } else {
            const size_t n = steps.Byte() % 16;
            for (size_t i = 0; i < n && steps.More(); ++i) out.push_back(steps.Byte());
        }
    }
    return out;
}

class BytesLine : public commlib::ByteChannel {
public:
    explicit BytesLine(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int Read(uint8_t* buffer, int size, int) override {
        if (at_ >= bytes_.size()) return kLineLost;
        size_t n = size_t(size) < bytes_.size() - at_ ? size_t(size) : bytes_.size() - at_;
        if (n > 97) n = 97;
        for (size_t i = 0; i < n; ++i) buffer[i] = bytes_[at_ + i];
        at_ += n;
        return int(n);
    }
    bool Write(const uint8_t*, int) override { return true; }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

class StepClock : public commlib::Clock {
public:
    uint64_t NowMs() override { return now_ += 13; }

private:
    uint64_t now_ = 0;
};

class CheckingSink : public commlib::FileSink {
public:
    int Open(const commlib::IncomingFile& file, uint32_t* start) override {
        if (open_) std::abort();  // the receiver closes a file before it opens the next
        *start = 0;
        if (!commlib::IsBareDosName(file.name.c_str())) return kSkip;
        open_ = true;
        return kAccept;
    }
    bool Write(const uint8_t*, size_t size) override {
        if (!open_ || size > size_t(zm::kMaxSubpacket)) std::abort();
        return true;
    }
    void Close(bool) override { open_ = false; }
    bool IsOpen() const { return open_; }

private:
    bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesLine line(Encode(data, size));
    StepClock clock;
    CheckingSink sink;
    commlib::ReceiveOptions options;
    options.quietTimeoutMs = 300;
    commlib::ReceiveFiles(line, clock, sink, nullptr, options);
    if (sink.IsOpen()) std::abort();
    return 0;
}
