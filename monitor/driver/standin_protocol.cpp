#include "standin_protocol.h"

#include <cstring>

#include "bytes.h"

namespace av {

void EncodeRequestHeader(uint32_t code, uint32_t inSize, uint32_t outSize, uint8_t* out) {
    WriteU32LE(out, code);
    WriteU32LE(out + 4, inSize);
    WriteU32LE(out + 8, outSize);
}

// The outputs are filled in even when the result is false. Each size is checked by itself: 4096
// passes, 4097 does not, so a caller that honours the result can size its buffers from them.
bool DecodeRequestHeader(const uint8_t* in, uint32_t* code, uint32_t* inSize, uint32_t* outSize) {
    *code = ReadU32LE(in);
    *inSize = ReadU32LE(in + 4);
    *outSize = ReadU32LE(in + 8);
    return *inSize <= kStandinMaxPayload && *outSize <= kStandinMaxPayload;
}

void EncodeReplyHeader(const StandinReply& r, uint8_t* out) {
    WriteU32LE(out, r.handled ? 1 : 0);
    WriteU32LE(out + 4, uint32_t(r.output.size()));
    WriteU32LE(out + 8, uint32_t(r.inputBack.size()));
}

bool DecodeReplyHeader(const uint8_t* in, bool* handled, uint32_t* outSize, uint32_t* backSize) {
    *handled = ReadU32LE(in) != 0;
    *outSize = ReadU32LE(in + 4);
    *backSize = ReadU32LE(in + 8);
    return *outSize <= kStandinMaxPayload && *backSize <= kStandinMaxPayload;
}

std::vector<uint8_t> EncodeStandinStatus(const StandinStatus& s) {
    std::vector<uint8_t> out(kStandinStatusSize);
    uint8_t* p = out.data();
    WriteU32LE(p, s.registered);
    WriteU64LE(p + 4, s.window);
    const uint32_t words[] = {s.message, s.paused, s.registrations, s.releases,
                              s.pauses, s.resumes, s.optionsSet, s.detectionsPosted};
    // These words fill bytes 12 to 43, which is why the option block starts at 44; their order
    // must match the decoder's list.
    for (size_t i = 0; i < 8; ++i) WriteU32LE(p + 12 + 4 * i, words[i]);
    EncodeDriverOptionBlock(s.options, p + 44);
    return out;
}

bool DecodeStandinStatus(const uint8_t* in, size_t size, StandinStatus& s) {
    if (size < kStandinStatusSize) return false;
    s.registered = ReadU32LE(in);
    s.window = uint64_t(ReadU32LE(in + 4)) | (uint64_t(ReadU32LE(in + 8)) << 32);
    uint32_t* words[] = {&s.message, &s.paused, &s.registrations, &s.releases,
                         &s.pauses, &s.resumes, &s.optionsSet, &s.detectionsPosted};
    for (size_t i = 0; i < 8; ++i) *words[i] = ReadU32LE(in + 12 + 4 * i);
    // The size check at the top keeps size - 44 from wrapping around.
    return DecodeDriverOptionBlock(in + 44, size - 44, s.options);
}

std::vector<uint8_t> EncodeInjectRequest(const InjectRequest& r) {
    std::vector<uint8_t> out(4 + 2 + 1 + 2 + r.name.size() + 2 + r.object.size());
    uint8_t* p = out.data();
    WriteU32LE(p, r.waitMs);
    WriteU16LE(p + 4, r.type);
    p[6] = r.flags;
    size_t nameLen = r.hasName ? r.name.size() : 0;
    WriteU16LE(p + 7, uint16_t(nameLen));
    std::memcpy(p + 9, r.name.data(), nameLen);
    WriteU16LE(p + 9 + nameLen, uint16_t(r.object.size()));
    std::memcpy(p + 11 + nameLen, r.object.data(), r.object.size());
    // Without a name, the room reserved for r.name is cut off again. A three-letter name and a
    // four-letter object give 11 + 3 + 4 = 18 bytes.
    out.resize(11 + nameLen + r.object.size());
    return out;
}

bool DecodeInjectRequest(const uint8_t* in, size_t size, InjectRequest& r) {
    ByteReader rd(in, size);
    // Parsed into a local, so r stays untouched on failure.
    InjectRequest v;
    uint16_t nameLen = 0, objectLen = 0;
    if (!rd.GetU32(v.waitMs) || !rd.GetU16(v.type) || !rd.GetU8(v.flags) || !rd.GetU16(nameLen))
        return false;
    v.name.resize(nameLen);
    if (!rd.GetBytes(&v.name[0], nameLen) || !rd.GetU16(objectLen)) return false;
    v.object.resize(objectLen);
    if (!rd.GetBytes(&v.object[0], objectLen)) return false;
    if (v.name.find('\0') != std::string::npos || v.object.find('\0') != std::string::npos) return false;
    // The flag itself is not sent: an empty name comes back as no name.
    v.hasName = nameLen > 0;
    r = v;
    return true;
}

}  // namespace av
