/*
 * Decodes the two inputs of the publisher check without opening a file or doing any cryptography:
 * the trailer of a signed file and the hex public key built into the program. Both parsers fill a
 * local copy first and write the caller's output only on success, so a false result leaves it
 * unchanged. TrustedProgramKey runs the hex parser once and hands out the same static array
 * afterwards.
 */
#include "program_signature.h"

#include <cstring>

#include "bytes.h"

#ifndef AV_PROGRAM_SIGNING_KEY_HEX
#error "AV_PROGRAM_SIGNING_KEY_HEX must be set by the build (CMake AV_PROGRAM_SIGNING_KEY)"
#endif

namespace av {

namespace {

constexpr uint8_t kMagic[8] = {'Z', 'O', 'R', 'V', 'S', 'I', 'G', '1'};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseSignatureTrailer(const uint8_t* trailer, size_t trailerSize, uint64_t fileSize,
                           SignatureTrailer& out) {
    if (trailerSize != kSignatureTrailerSize || fileSize < kSignatureTrailerSize) return false;
    ByteReader in(trailer, trailerSize);
    uint8_t magic[sizeof kMagic];
    uint32_t length = 0;
    uint16_t algorithm = 0, signatureLength = 0;
    SignatureTrailer t;
    if (!in.GetBytes(magic, sizeof magic) || !in.GetU32(length) || !in.GetU16(algorithm) ||
        !in.GetU16(signatureLength) || !in.GetBytes(t.signature, sizeof t.signature))
        return false;
    // The stored 32-bit length is compared in 64 bits: a file of 4 GB + 80 bytes storing 0 fails,
    // while a 1080-byte file must store 1000.
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0 || algorithm != kSignatureAlgorithmP256 ||
        signatureLength != kSignatureSize || uint64_t(length) != fileSize - kSignatureTrailerSize)
        return false;
    t.signedLength = length;
    out = t;
    return true;
}

bool ParsePublicKeyHex(const char* hex, uint8_t out[kPublicKeySize]) {
    if (!hex || std::strlen(hex) != 2 * kPublicKeySize) return false;
    uint8_t key[kPublicKeySize];
    for (size_t i = 0; i < kPublicKeySize; ++i) {
        int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        key[i] = uint8_t(hi * 16 + lo);
    }
    std::memcpy(out, key, sizeof key);
    return true;
}

const uint8_t* TrustedProgramKey() {
    static uint8_t key[kPublicKeySize];
    // Parsing happens in this initialiser, so key is filled on the first call only.
    static const bool parsed = ParsePublicKeyHex(AV_PROGRAM_SIGNING_KEY_HEX, key);
    // The build checks the value; a key that does not parse trusts nothing.
    return parsed ? key : nullptr;
}

}  // namespace av
