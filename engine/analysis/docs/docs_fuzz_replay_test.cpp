// Replays the kept inputs of the document layer's fuzzers (seeds made by
// our document writer and every input that once failed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "docs_fuzz_bodies.h"

namespace {

// Returns how many files were replayed; the tests require more than 0, so an empty corpus folder
// fails instead of passing unnoticed.
int ReplayAll(const char* corpus, void (*once)(const uint8_t*, size_t)) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    EXPECT_NE(src, nullptr);
    // EXPECT_NE records the failure but does not leave the function, and a path cannot be built
    // from null.
    if (!src) return 0;
    const std::filesystem::path dir = std::filesystem::path(src) / "engine/analysis/docs/fuzz" / corpus;
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Names the input in failures gtest reports while once runs; an abort inside the body ends
        // the process without printing it.
        SCOPED_TRACE(e.path().string());
        once(bytes.data(), bytes.size());
        ++n;
    }
    return n;
}

TEST(DocsFuzzCorpus, Ole2Replays) { EXPECT_GT(ReplayAll("ole2", av::FuzzOle2Once), 0); }
TEST(DocsFuzzCorpus, DocumentScanReplays) { EXPECT_GT(ReplayAll("docscan", av::FuzzDocumentScanOnce), 0); }
TEST(DocsFuzzCorpus, VbaDecompressReplays) { EXPECT_GT(ReplayAll("vbadecompress", av::FuzzVbaDecompressOnce), 0); }

}  // namespace
