// Totals and the integrity check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "context.h"
#include "port.h"
#include "scaneng.h"
#include "test_support.h"
#include "totals.h"

namespace fs = std::filesystem;

namespace {

// Owns one context for the length of a test; the destructor ends it even after an expectation has
// failed.
struct Engine {
    AvBuffer* h = nullptr;
    Engine() { EXPECT_EQ(_DllAvInitialize(&h), 0); }
    ~Engine() { _DllAvTerminate(h); }
};

TEST(Totals, EveryCodeOfTheTableHasItsOwnCounter) {
    Engine e;
    std::vector<AvU16> codes = {0, 16, 17, 18, 19, 20, 32, 33, 34, 35, 36, 48, 49, 50, 51, 52,
                                64, 80, 96, 112, 240, 768, 769, 770, 771, 784, 785, 786, 787};
    for (int i = 0; i < 8; ++i) codes.push_back(AvU16(256 + i)), codes.push_back(AvU16(512 + i));
    for (int i = 0; i < 6; ++i)
        for (AvU16 g : {272, 288, 528, 544}) codes.push_back(AvU16(g + i));
    // Each code gets a different amount, its position plus 1, so two codes sharing a slot would
    // read back a wrong sum.
    for (size_t i = 0; i < codes.size(); ++i) av::CountTotal(e.h, codes[i], AvU32(i + 1));
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(_DllAvGetTotals(e.h, codes[i]), i + 1) << codes[i];
    // Codes without a counter read 0 and are never written.
    for (AvU16 code : {21, 37, 53, 264, 278, 294, 520, 772, 1000, 65535}) {
        av::CountTotal(e.h, code, 5);
        EXPECT_EQ(_DllAvGetTotals(e.h, code), 0u) << code;
    }
    _DllAvResetTotals(e.h);
    for (AvU16 code : codes) EXPECT_EQ(_DllAvGetTotals(e.h, code), 0u) << code;
    EXPECT_EQ(_DllAvGetTotals(nullptr, 0), 60u);
}

TEST(Totals, DrivesByType) {
    Engine e;
    // 80 comes twice and must count twice; 128, 144 and 0 are no drive types to NewDrive and leave
    // the counters alone.
    for (AvU16 t : {64, 80, 80, 96, 112, 128, 144, 0}) _DllAvNewDrive(e.h, t);
    EXPECT_EQ(_DllAvGetTotals(e.h, 64), 1u);
    EXPECT_EQ(_DllAvGetTotals(e.h, 80), 2u);
    EXPECT_EQ(_DllAvGetTotals(e.h, 96), 1u);
    EXPECT_EQ(_DllAvGetTotals(e.h, 112), 1u);
    EXPECT_EQ(_DllAvGetTotals(e.h, 128), 0u);
    // A null context only has to be survived here; the result is not looked at.
    _DllAvNewDrive(nullptr, 64);
}

// An independent exclusive-or of a file's 32-bit words, zero-padded.
AvU32 ReferenceXor(const std::vector<AvU8>& bytes) {
    AvU32 x = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        AvU32 w = 0;
        // Builds the word lowest byte first and stops at the end of the data, so the missing high
        // bytes stay zero.
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k) w |= AvU32(bytes[i + k]) << (8 * k);
        x ^= w;
    }
    return x;
}

class Integrity : public ::testing::Test {
protected:
    void SetUp() override { dir = avtest::FreshTempDir("av_integrity"); }
    void TearDown() override { fs::remove_all(dir); }
    AvU32 Check(AvBuffer* h, const std::vector<AvU8>& bytes) {
        fs::path p = dir / "file.bin";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is opened for reading.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        AvFileHandle f = av::PortOpenFileRead(p.string().c_str());
        EXPECT_NE(f, AV_NO_FILE);
        AvU32 r = _DllAvCheckIntegrity(h, f);
        av::PortCloseFile(f);
        return r;
    }
    fs::path dir;
};

TEST_F(Integrity, ExclusiveOrOfTheWords) {
    Engine e;
    // The words are 0x04030201 and, after padding, 0x00000005; their exclusive-or is 0x04030204.
    EXPECT_EQ(Check(e.h, {1, 2, 3, 4, 5}), 0x04030204u);
    EXPECT_EQ(Check(e.h, {}), 0u);
    // Pieces of 16 KB with a short, odd last piece.
    std::vector<AvU8> big(3 * 0x4000 + 7);
    for (size_t i = 0; i < big.size(); ++i) big[i] = AvU8(i * 31 + (i >> 9));
    // The 49159 bytes leave 7 after three full pieces, which the check pads to 8.
    EXPECT_EQ(Check(e.h, big), ReferenceXor(big));
    EXPECT_EQ(_DllAvCheckIntegrity(nullptr, AV_NO_FILE), 60u);
}

#if !defined(_WIN32)
TEST_F(Integrity, HostStopsTheCheck) {
    Engine e;
    // The lambda below captures nothing, so the counter must be static to be reached from it;
    // clearing it lets the test run repeatedly in one process.
    static int calls;
    calls = 0;
    av::AvNativeWindow w{[](av::AvNativeWindow*, AvU32, AvUPtr code, AvUPtr) -> AvUPtr {
                             ++calls;
                             return code == AvNotifyIntegrityProgress ? 0x8000 : 0;
                         },
                         nullptr};
    _DllAvDllSetWindowHandle(e.h, reinterpret_cast<AvWindow>(&w), nullptr);
    EXPECT_EQ(Check(e.h, {1, 2, 3, 4, 5}), 0u);
    // The stop answers the first notification, sent with 0 bytes done before anything is read, so
    // no second call follows.
    EXPECT_EQ(calls, 1);
}
#endif

}  // namespace
