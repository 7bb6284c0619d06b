// Replays the kept inputs of the 32-bit emulator's fuzzer (seeds our builders made and every
// input that once failed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "emu32_fuzz_body.h"

TEST(Emu32FuzzCorpus, Replays) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::filesystem::path dir = std::filesystem::path(src) / "engine/analysis/emu/fuzz-emu32";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        av::FuzzEmu32Once(bytes.data(), bytes.size());
        ++n;
    }
    EXPECT_GT(n, 0);
}
