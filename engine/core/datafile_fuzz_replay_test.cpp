// Replays the kept corpus of the data-file fuzzer (inputs that once failed
// and the seeds) so every test run covers them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "datafile_fuzz_body.h"

TEST(DataFileFuzzCorpus, Replays) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::filesystem::path dir = std::filesystem::path(src) / "engine/core/fuzz/datafile";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        av::FuzzDataFileOnce(bytes.data(), bytes.size());
        ++n;
    }
    EXPECT_GT(n, 0);
}
