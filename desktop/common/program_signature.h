// The publisher check of downloaded programs and libraries.
//
// A signed file carries an 80-byte trailer at its end (the file stays a
// valid program; loaders ignore bytes after the image):
//   0   8   magic "ZORVSIG1"
//   8   4   length of the signed bytes, i.e. the file before the trailer (LE)
//   12  2   algorithm: 1 = ECDSA on P-256 over SHA-256
//   14  2   signature length: 64
//   16  64  signature r || s, each 32 bytes big-endian
// tools/signprog makes the trailer. The trusted public key (X || Y, 64
// bytes) is fixed when the suite is built (CMake cache variable
// AV_PROGRAM_SIGNING_KEY); it is never read from AV.INI or from any file
// beside the downloads.
//
// The data file "VIRSIG._DW" is not a program and is not checked here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_system.h"

namespace av {

constexpr size_t kSignatureTrailerSize = 80;
constexpr size_t kSignatureSize = 64;
constexpr size_t kPublicKeySize = 64;
constexpr uint16_t kSignatureAlgorithmP256 = 1;
constexpr uint64_t kMaxSignedFileSize = 512ull << 20;  // larger files are refused

struct SignatureTrailer {
    uint64_t signedLength = 0;
    uint8_t signature[kSignatureSize] = {};
};

// Parses the last kSignatureTrailerSize bytes of a file of `fileSize` bytes.
// False when the magic, the algorithm, the signature length or the signed
// length (which must be fileSize - 80) is wrong, or the file is too short.
bool ParseSignatureTrailer(const uint8_t* trailer, size_t trailerSize, uint64_t fileSize,
                           SignatureTrailer& out);

// Parses 128 hex digits into the 64 key bytes; false for anything else.
bool ParsePublicKeyHex(const char* hex, uint8_t out[kPublicKeySize]);

// The key built into this program (from AV_PROGRAM_SIGNING_KEY).
const uint8_t* TrustedProgramKey();

#if defined(_WIN32)
// 1 when the file's trailer holds a valid signature of the bytes before it
// by `publicKey`, else 0 (unsigned, tampered, signed by another key, too
// large, unreadable). Uses the system's CNG (bcrypt).
int VerifyProgramSignature(const char* path, const uint8_t publicKey[kPublicKeySize]);

// VerifyProgramSignature with the trusted key: 1 when a program or library
// that arrived with a download comes from the suite's publisher, else 0.
int VerifyDownloadedProgram(const char* path);

// The ProgramVerifier the cores take, over VerifyDownloadedProgram.
class DownloadedProgramVerifier : public ProgramVerifier {
public:
    bool Verify(const char* path) const override { return VerifyDownloadedProgram(path) == 1; }
};
#endif

}  // namespace av
