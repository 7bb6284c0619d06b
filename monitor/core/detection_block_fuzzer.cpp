// Fuzzes the copy of a detection block: the input is laid out as the
// memory the block and its texts live in, for both pointer sizes. A copy
// must end in one of its three results and leave a terminated record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detection.h"

namespace {

// The input as memory at address kBase; everything else cannot be read.
class InputMemory : public mon::DetectionMemory {
public:
    static constexpr uint64_t kBase = 0x1000;
    InputMemory(uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Read(uint64_t address, void* out, size_t size) override {
        if (address < kBase || address - kBase > size_ || size > size_ - (address - kBase)) return false;
        std::memcpy(out, data_ + (address - kBase), size);
        return true;
    }
    bool WriteByte(uint64_t address, uint8_t value) override {
        if (address < kBase || address - kBase >= size_) return false;
        data_[address - kBase] = value;
        return true;
    }

private:
    uint8_t* data_;
    size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) return 0;
    std::memcpy(copy, data, size);
    InputMemory memory(copy + 1, size - 1);
    const unsigned pointerSize = (data[0] & 1) ? 8 : 4;
    mon::DetectionRecord record;
    mon::BlockCopy r = mon::CopyDetectionBlock(memory, InputMemory::kBase, pointerSize, record);
    if (std::memchr(record.name, 0, sizeof record.name) == nullptr ||
        std::memchr(record.object, 0, sizeof record.object) == nullptr)
        std::abort();
    if (r == mon::BlockCopy::kCopied && record.kind == 0) std::abort();
    std::free(copy);
    return 0;
}
