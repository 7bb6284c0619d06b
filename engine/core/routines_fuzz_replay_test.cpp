// Replays the kept corpus of the routine fuzzer (the seeds and the inputs
// that once failed) so every test run covers them, each input once as kept
// and once under every routine number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "routines_fuzz_body.h"

TEST(RoutineFuzzCorpus, Replays) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::filesystem::path dir = std::filesystem::path(src) / "engine/core/fuzz/routines";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        av::FuzzRoutineOnce(bytes.data(), bytes.size());
        if (bytes.size() >= 2)
            for (unsigned r = 0; r <= 201; ++r) {
                bytes[0] = uint8_t(r);
                bytes[1] = uint8_t(r >> 8);
                av::FuzzRoutineOnce(bytes.data(), bytes.size());
            }
        ++n;
    }
    EXPECT_GT(n, 0);
}
