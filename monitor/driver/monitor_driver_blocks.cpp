/*
 * Turns the driver's records into little-endian bytes at fixed offsets and back, so struct padding
 * and byte order never reach the driver. The encoders trust the caller's buffer to hold the full
 * block. The decoders check the given size and return false when it does not fit.
 */
#include "monitor_driver_blocks.h"

#include "bytes.h"

namespace av {

void EncodeDriverVersionBlock(const DriverVersionBlock& b, uint8_t* out) {
    out[0] = b.format;
    out[1] = b.reserved;
    WriteU16LE(out + 2, b.engineVersion);
    WriteU16LE(out + 4, b.dataVersion);
    WriteU16LE(out + 6, b.engineYear);
    out[8] = b.engineMonth;
    out[9] = b.engineDay;
    WriteU16LE(out + 10, b.dataYear);
    out[12] = b.dataMonth;
    out[13] = b.dataDay;
}

// Fields are read into a temporary, so a short input leaves b unchanged. Bytes after the 14th are
// ignored.
bool DecodeDriverVersionBlock(const uint8_t* in, size_t size, DriverVersionBlock& b) {
    ByteReader r(in, size);
    DriverVersionBlock v;
    if (!r.GetU8(v.format) || !r.GetU8(v.reserved) || !r.GetU16(v.engineVersion) ||
        !r.GetU16(v.dataVersion) || !r.GetU16(v.engineYear) || !r.GetU8(v.engineMonth) ||
        !r.GetU8(v.engineDay) || !r.GetU16(v.dataYear) || !r.GetU8(v.dataMonth) || !r.GetU8(v.dataDay))
        return false;
    b = v;
    return true;
}

void EncodeDriverOptionBlock(const DriverOptionBlock& b, uint8_t* out) {
    for (int i = 0; i < 3; ++i) WriteU32LE(out + 4 * i, b.words[i]);
}

bool DecodeDriverOptionBlock(const uint8_t* in, size_t size, DriverOptionBlock& b) {
    if (size < kDriverOptionBlockSize) return false;
    for (int i = 0; i < 3; ++i) b.words[i] = ReadU32LE(in + 4 * i);
    return true;
}

void EncodeDriverRegisterBlock(uintptr_t window, uint32_t message, uint8_t* out) {
    // The window's width follows this build's pointers, which puts the message at offset 8 or 4.
    if (sizeof(void*) == 8) {
        WriteU64LE(out, uint64_t(window));
        WriteU32LE(out + 8, message);
    } else {
        WriteU32LE(out, uint32_t(window));
        WriteU32LE(out + 4, message);
    }
}

bool DecodeDriverRegisterBlock(const uint8_t* in, size_t size, uintptr_t* window, uint32_t* message) {
    if (size == 8) {
        *window = ReadU32LE(in);
        *message = ReadU32LE(in + 4);
        return true;
    }
    if (size == 12) {
        uint64_t w = uint64_t(ReadU32LE(in)) | (uint64_t(ReadU32LE(in + 4)) << 32);
        // Without this check a 32-bit build would cut window 0x100000005 down to 5, a different
        // window.
        if (sizeof(uintptr_t) < 8 && (w >> 32) != 0) return false;
        *window = uintptr_t(w);
        *message = ReadU32LE(in + 8);
        return true;
    }
    return false;
}

}  // namespace av
