// Replays the kept inputs of the unpackers' fuzzer (seeds our packers made and every
// input that once failed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "unpack_fuzz_body.h"

TEST(UnpackFuzzCorpus, Replays) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::filesystem::path dir = std::filesystem::path(src) / "engine/analysis/emu/fuzz-unpack";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        av::FuzzUnpackOnce(bytes.data(), bytes.size());
        ++n;
    }
    EXPECT_GT(n, 0);
}
