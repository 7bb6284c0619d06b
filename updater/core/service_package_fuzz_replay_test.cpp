// Replays the kept inputs of the service-package fuzzer (the seeds and the
// inputs that once failed) so every test run covers them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "service_package_fuzz_body.h"

TEST(ServicePackageFuzzCorpus, Replays) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::filesystem::path dir = std::filesystem::path(src) / "updater/core/fuzz/service_package";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        updater::FuzzServicePackageOnce(bytes.data(), bytes.size());
        ++n;
    }
    EXPECT_GT(n, 0);
}
