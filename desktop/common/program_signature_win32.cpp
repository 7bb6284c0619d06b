/*
 * Checks that a file ends in a valid ECDSA P-256 signature of everything before its trailer.
 * VerifyProgramSignature opens the file once, parses the trailer from its end, rewinds to hash the
 * signed bytes, and then tests the digest against the caller's key. A step that fails returns 0,
 * and CngCheck releases whatever was opened by then. VerifyDownloadedProgram runs the same check
 * with the built-in key.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "program_signature.h"

namespace av {

namespace {

constexpr DWORD kHashSize = 32;  // SHA-256
constexpr DWORD kReadChunk = 64 * 1024;

// Owns the CNG handles of one check and releases them in one place.
struct CngCheck {
    // Null, or INVALID_HANDLE_VALUE for the file, marks a handle not opened yet, which the
    // destructor skips.
    BCRYPT_ALG_HANDLE hashAlg = nullptr;
    BCRYPT_ALG_HANDLE signAlg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    ~CngCheck() {
        // The key and the hash are destroyed before the providers they were created from are
        // closed.
        if (key) BCryptDestroyKey(key);
        if (hash) BCryptDestroyHash(hash);
        if (signAlg) BCryptCloseAlgorithmProvider(signAlg, 0);
        if (hashAlg) BCryptCloseAlgorithmProvider(hashAlg, 0);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
};

// ReadFile also succeeds with fewer bytes at the end of a file, so the count is compared too.
bool ReadExactly(HANDLE file, void* buffer, DWORD n) {
    DWORD got = 0;
    return ReadFile(file, buffer, n, &got, nullptr) && got == n;
}

bool ImportKey(CngCheck& c, const uint8_t* publicKey) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&c.signAlg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
        return false;
    // CNG takes the header followed directly by X and Y. cbKey is the size of one coordinate, 64 /
    // 2 = 32, not of the whole key.
    uint8_t blob[sizeof(BCRYPT_ECCKEY_BLOB) + kPublicKeySize];
    BCRYPT_ECCKEY_BLOB header;
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header.cbKey = kPublicKeySize / 2;
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, publicKey, kPublicKeySize);
    return BCRYPT_SUCCESS(BCryptImportKeyPair(c.signAlg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &c.key, blob,
                                              sizeof blob, 0));
}

}  // namespace

int VerifyProgramSignature(const char* path, const uint8_t publicKey[kPublicKeySize]) {
    if (!path || !publicKey) return 0;
    CngCheck c;
    // No sharing for writes while the file is read and checked.
    c.file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (c.file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size;
    // The lower bound keeps fileSize - 80 below from wrapping round.
    if (!GetFileSizeEx(c.file, &size) || size.QuadPart < LONGLONG(kSignatureTrailerSize) ||
        uint64_t(size.QuadPart) > kMaxSignedFileSize)
        return 0;
    uint64_t fileSize = uint64_t(size.QuadPart);

    uint8_t trailerBytes[kSignatureTrailerSize];
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(fileSize - kSignatureTrailerSize);
    SignatureTrailer trailer;
    if (!SetFilePointerEx(c.file, at, nullptr, FILE_BEGIN) ||
        !ReadExactly(c.file, trailerBytes, sizeof trailerBytes) ||
        !ParseSignatureTrailer(trailerBytes, sizeof trailerBytes, fileSize, trailer))
        return 0;

    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&c.hashAlg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(c.hashAlg, &c.hash, nullptr, 0, nullptr, 0, 0)))
        return 0;
    // Reading the trailer left the file position at the end, so hashing needs this seek back to
    // the start.
    at.QuadPart = 0;
    if (!SetFilePointerEx(c.file, at, nullptr, FILE_BEGIN)) return 0;
    std::vector<uint8_t> chunk(kReadChunk);
    // The parser has matched signedLength to fileSize - 80, so the loop ends just before the
    // trailer. For 150000 signed bytes the reads are 65536, 65536 and 18928.
    uint64_t left = trailer.signedLength;
    while (left > 0) {
        DWORD n = left < kReadChunk ? DWORD(left) : kReadChunk;
        if (!ReadExactly(c.file, chunk.data(), n) ||
            !BCRYPT_SUCCESS(BCryptHashData(c.hash, chunk.data(), n, 0)))
            return 0;
        left -= n;
    }
    uint8_t digest[kHashSize];
    if (!BCRYPT_SUCCESS(BCryptFinishHash(c.hash, digest, sizeof digest, 0))) return 0;

    if (!ImportKey(c, publicKey)) return 0;
    NTSTATUS st = BCryptVerifySignature(c.key, nullptr, digest, sizeof digest, trailer.signature,
                                        sizeof trailer.signature, 0);
    return BCRYPT_SUCCESS(st) ? 1 : 0;
}

int VerifyDownloadedProgram(const char* path) {
    const uint8_t* key = TrustedProgramKey();
    return key ? VerifyProgramSignature(path, key) : 0;
}

}  // namespace av
