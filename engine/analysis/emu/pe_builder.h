// Test tool: small PE32 programs built from sections given as bytes, for
// the 32-bit emulator's tests and fuzzer. The DOS head points at the PE
// header at 0x80; the headers take 0x400 bytes and the sections' raw data
// follow in order, each at a multiple of 0x200.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace av::test {

struct PeSectionPlan {
    uint32_t rva;
    uint32_t virtualSize;
    std::vector<uint8_t> raw;
    uint32_t characteristics = 0xE0000020;  // code, readable, writable, executable
};

constexpr uint32_t kPeHeaderAt = 0x80;
constexpr uint32_t kPeImageBase = 0x00400000;

inline void PePut16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void PePut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    PePut16(b, at, v & 0xFFFF);
    PePut16(b, at + 2, v >> 16);
}

// The program; `optionalSize` may exceed the usual 224 bytes (the rest of
// the optional header is zero and the section table moves behind it).
inline std::vector<uint8_t> BuildPe(uint32_t entryRva, const std::vector<PeSectionPlan>& sections,
                                    uint16_t optionalSize = 224) {
    const uint32_t table = kPeHeaderAt + 24 + optionalSize;
    uint32_t headers = table + 40 * uint32_t(sections.size());
    headers = headers < 0x400 ? 0x400 : (headers + 0x1FF) & ~0x1FFu;
    std::vector<uint8_t> b(headers, 0);
    b[0] = 'M';
    b[1] = 'Z';
    PePut16(b, 0x18, 0x40);
    PePut32(b, 0x3C, kPeHeaderAt);
    const uint32_t h = kPeHeaderAt;
    std::memcpy(b.data() + h, "PE\0\0", 4);
    PePut16(b, h + 4, 0x14C);
    PePut16(b, h + 6, uint32_t(sections.size()));
    PePut16(b, h + 20, optionalSize);
    PePut16(b, h + 22, 0x0102);  // executable, 32-bit
    PePut16(b, h + 24, 0x10B);
    PePut32(b, h + 24 + 16, entryRva);
    PePut32(b, h + 24 + 28, kPeImageBase);
    PePut32(b, h + 24 + 32, 0x1000);
    PePut32(b, h + 24 + 36, 0x200);
    PePut32(b, h + 24 + 60, headers);
    PePut16(b, h + 24 + 68, 2);
    PePut32(b, h + 24 + 92, 16);
    uint32_t imageEnd = 0x1000;
    for (size_t i = 0; i < sections.size(); ++i) {
        const PeSectionPlan& s = sections[i];
        const uint32_t at = table + 40 * uint32_t(i);
        const uint32_t raw = uint32_t(b.size());
        const uint32_t rawSize = (uint32_t(s.raw.size()) + 0x1FF) & ~0x1FFu;
        b[at] = '.';
        b[at + 1] = char('a' + i);
        PePut32(b, at + 8, s.virtualSize);
        PePut32(b, at + 12, s.rva);
        PePut32(b, at + 16, rawSize);
        PePut32(b, at + 20, raw);
        PePut32(b, at + 36, s.characteristics);
        b.insert(b.end(), s.raw.begin(), s.raw.end());
        b.resize(raw + rawSize, 0);
        imageEnd = s.rva + s.virtualSize;
    }
    PePut32(b, h + 24 + 56, (imageEnd + 0xFFF) & ~0xFFFu);
    return b;
}

}  // namespace av::test
