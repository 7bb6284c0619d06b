// Little-endian field access for the engine's byte formats. Records on disk
// and in driver blocks are read and written field by field through these,
// never by casting a struct over the bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace av {

inline uint16_t ReadU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// One load each (the matcher's inner loop reads through these).
inline uint32_t ReadU32LE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
inline uint64_t ReadU64LE(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
inline uint16_t ReadU16BE(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline void WriteU16LE(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteU32LE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void WriteU64LE(uint8_t* p, uint64_t v) {
    WriteU32LE(p, uint32_t(v));
    WriteU32LE(p + 4, uint32_t(v >> 32));
}

// A reader over a byte range that fails instead of running past its end.
// Every Get returns false once the range is exhausted and leaves the output
// untouched; ok() stays false after the first failure.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool GetU8(uint8_t& v) {
        if (!Need(1)) return false;
        v = data_[pos_++];
        return true;
    }
    bool GetU16(uint16_t& v) {
        if (!Need(2)) return false;
        v = ReadU16LE(data_ + pos_);
        pos_ += 2;
        return true;
    }
    bool GetU32(uint32_t& v) {
        if (!Need(4)) return false;
        v = ReadU32LE(data_ + pos_);
        pos_ += 4;
        return true;
    }
    bool GetBytes(void* out, size_t n) {
        if (!Need(n)) return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool Skip(size_t n) {
        if (!Need(n)) return false;
        pos_ += n;
        return true;
    }
    bool Seek(size_t pos) {
        if (pos > size_) {
            ok_ = false;
            return false;
        }
        pos_ = pos;
        return true;
    }
    size_t pos() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    bool ok() const { return ok_; }

private:
    bool Need(size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Copies a NUL-terminated text into a fixed field of `size` bytes, always
// terminated; returns false when the text had to be cut.
inline bool CopyText(char* dst, size_t size, const char* src) {
    if (size == 0) return false;
    if (!src) {
        dst[0] = 0;
        return true;
    }
    size_t n = 0;
    while (n + 1 < size && src[n]) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    return src[n] == 0;
}

}  // namespace av
