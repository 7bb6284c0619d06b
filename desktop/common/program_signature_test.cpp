/*
 * Exercises the trailer and key parsers on bytes built in memory, so no signed file or real
 * signature is needed. Each test starts from input that must parse and then feeds variants that
 * must be refused. The second one also requires that the key set by the build parses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bytes.h"
#include "program_signature.h"

namespace av {
namespace {

// The defaults match the accepted format. The signature keeps the 0x5A filler, which is enough
// because parsing copies those bytes without verifying them.
std::vector<uint8_t> Trailer(uint32_t length, uint16_t algorithm = 1, uint16_t sigLen = 64,
                             const char* magic = "ZORVSIG1") {
    std::vector<uint8_t> t(kSignatureTrailerSize, 0x5A);
    std::memcpy(t.data(), magic, 8);
    WriteU32LE(t.data() + 8, length);
    WriteU16LE(t.data() + 12, algorithm);
    WriteU16LE(t.data() + 14, sigLen);
    return t;
}

TEST(ProgramSignature, TrailerChecks) {
    SignatureTrailer out;
    std::vector<uint8_t> good = Trailer(1000);
    EXPECT_TRUE(ParseSignatureTrailer(good.data(), good.size(), 1080, out));
    EXPECT_EQ(out.signedLength, 1000u);
    EXPECT_EQ(out.signature[0], 0x5A);

    struct Case { const char* what; std::vector<uint8_t> trailer; uint64_t fileSize; } bad[] = {
        {"length not the file before", Trailer(999), 1080},
        {"length past the file", Trailer(2000), 1080},
        {"file shorter than a trailer", Trailer(0), 79},
        {"other algorithm", Trailer(1000, 2), 1080},
        {"other signature size", Trailer(1000, 1, 72), 1080},
        {"other magic", Trailer(1000, 1, 64, "ZORVSIG2"), 1080},
        {"length of a file over 4 GB", Trailer(0), 0x100000000ull + 80},
    };
    for (const Case& c : bad)
        EXPECT_FALSE(ParseSignatureTrailer(c.trailer.data(), c.trailer.size(), c.fileSize, out)) << c.what;
    // One byte short of 80 is refused by the size check, before a field is read.
    EXPECT_FALSE(ParseSignatureTrailer(good.data(), good.size() - 1, 1080, out));
    // A file that is nothing but a trailer signs zero bytes: 80 - 80 = 0 matches the stored
    // length.
    EXPECT_TRUE(ParseSignatureTrailer(Trailer(0).data(), kSignatureTrailerSize, 80, out));
}

TEST(ProgramSignature, KeyHexAndTheBuiltInKey) {
    uint8_t key[kPublicKeySize];
    std::string hex(128, 'a');
    hex[0] = '0';
    hex[1] = 'F';
    EXPECT_TRUE(ParsePublicKeyHex(hex.c_str(), key));
    EXPECT_EQ(key[0], 0x0F);
    EXPECT_EQ(key[63], 0xAA);
    EXPECT_FALSE(ParsePublicKeyHex(hex.substr(1).c_str(), key));
    EXPECT_FALSE(ParsePublicKeyHex((hex + "0").c_str(), key));
    // The length is still 128, so this reaches the digit check: index 5 is the low digit of key
    // byte 2.
    hex[5] = 'g';
    EXPECT_FALSE(ParsePublicKeyHex(hex.c_str(), key));
    EXPECT_FALSE(ParsePublicKeyHex(nullptr, key));
    ASSERT_NE(TrustedProgramKey(), nullptr);
}

}  // namespace
}  // namespace av
