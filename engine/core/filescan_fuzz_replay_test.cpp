// Replays the kept inputs of the file-scan fuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "filescan_fuzz_body.h"

TEST(FileScanFuzzCorpus, Replays) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::filesystem::path dir = std::filesystem::path(src) / "engine/core/fuzz/filescan";
    int n = 0;
    // A missing directory throws here, which fails the test.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        // An empty input file passes size 0, which returns before the data pointer is read.
        av::FuzzFileScanOnce(bytes.data(), bytes.size());
        ++n;
    }
    // Without this check an empty directory would pass with nothing replayed.
    EXPECT_GT(n, 0);
}
