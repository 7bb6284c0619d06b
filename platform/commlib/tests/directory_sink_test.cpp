/*
 * Checks how DirectorySink treats names, sizes and resumed files by running it on a real temporary
 * directory. Each test builds a sink on the fixture's "down" directory, offers files through
 * Offer, writes bytes and closes, then looks at the disk and at the list of completed files. The
 * sink's directory sits one level below the fixture's root, so a file that escaped upwards would
 * show up there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file_sink.h"
#include "transfer_monitor.h"

namespace {

namespace fs = std::filesystem;

class DirectorySinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name keeps the tests' directories apart, and clearing the path first removes
        // what an interrupted run may have left.
        root_ = fs::temp_directory_path() /
                ("commlib_sink_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "down");
        dir_ = (root_ / "down").string() + "/";
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::string ReadAll(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int Offer(commlib::DirectorySink& sink, const char* name, uint32_t length, bool resume = false) {
        commlib::IncomingFile f;
        f.name = name;
        f.lengthKnown = true;
        f.length = length;
        f.resumeAsked = resume;
        // 99 is a start no test expects, so a sink that accepts without setting the start fails
        // the checks for 0 or 3.
        uint32_t start = 99;
        const int r = sink.Open(f, &start);
        lastStart_ = start;
        return r;
    }

    fs::path root_;
    std::string dir_;
    uint32_t lastStart_ = 0;
};

TEST_F(DirectorySinkTest, WritesBareNamesInItsDirectoryOnly) {
    commlib::DirectorySink sink(dir_, 1000, false);
    // Covers parent and absolute paths, a drive prefix, a backslash and DOS device names;
    // "AUX.DW_" shows that an extension does not make a device name acceptable.
    const char* hostile[] = {"../ESCAPE.TXT", "..", "/tmp/ABS.TXT", "C:ABS.TXT", "SUB\\X.TXT", "NUL", "AUX.DW_"};
    for (const char* name : hostile) EXPECT_EQ(Offer(sink, name, 10), commlib::FileSink::kSkip) << name;
    EXPECT_FALSE(fs::exists(root_ / "ESCAPE.TXT"));

    ASSERT_EQ(Offer(sink, "GOOD.DW_", 5), commlib::FileSink::kAccept);
    EXPECT_EQ(lastStart_, 0u);
    EXPECT_TRUE(sink.Write(reinterpret_cast<const uint8_t*>("hello"), 5));
    sink.Close(true);
    EXPECT_EQ(ReadAll(root_ / "down" / "GOOD.DW_"), "hello");
    ASSERT_EQ(sink.CompletedFiles().size(), 1u);
    EXPECT_EQ(sink.CompletedFiles()[0], "GOOD.DW_");
    // Only the file itself was ever made.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

// A file sent again and cut short is no longer a whole file.
TEST_F(DirectorySinkTest, FileOpenedAgainLeavesTheWholeList) {
    commlib::DirectorySink sink(dir_, 1000, false);
    ASSERT_EQ(Offer(sink, "VIRSIG.DW_", 3), commlib::FileSink::kAccept);
    EXPECT_TRUE(sink.Write(reinterpret_cast<const uint8_t*>("abc"), 3));
    sink.Close(true);
    ASSERT_EQ(sink.CompletedFiles().size(), 1u);
    // The lower-case spelling must count as the same file, or the earlier "VIRSIG.DW_" entry would
    // stay in the list after this cut-off attempt.
    ASSERT_EQ(Offer(sink, "virsig.dw_", 3), commlib::FileSink::kAccept);
    EXPECT_TRUE(sink.Write(reinterpret_cast<const uint8_t*>("a"), 1));
    sink.Close(false);
    EXPECT_TRUE(sink.CompletedFiles().empty());
}

TEST_F(DirectorySinkTest, NameMapDecidesButCannotEscape) {
    // Every name but "data" is mapped to a path in the parent directory, so the skip below proves
    // that the mapped name is checked too, not just the name from the wire.
    commlib::DirectorySink sink(dir_, 1000, false, [](const std::string& wire, std::string& stored) {
        stored = wire == "data" ? "VIRSIG.DW_" : "../" + wire;  // a faulty map
        return true;
    });
    EXPECT_EQ(Offer(sink, "data", 3), commlib::FileSink::kAccept);
    sink.Close(true);
    EXPECT_EQ(Offer(sink, "OTHER.TXT", 3), commlib::FileSink::kSkip);
    EXPECT_FALSE(fs::exists(root_ / "OTHER.TXT"));
}

TEST_F(DirectorySinkTest, SizeLimitAndIncompleteFiles) {
    commlib::DirectorySink sink(dir_, 8, false);
    EXPECT_EQ(Offer(sink, "BIG.DAT", 9), commlib::FileSink::kSkip);
    // The limit is enforced while writing as well: eight bytes fit exactly although only four were
    // announced, and the ninth is refused.
    ASSERT_EQ(Offer(sink, "GROWS.DAT", 4), commlib::FileSink::kAccept);  // announced small, sends more
    EXPECT_TRUE(sink.Write(reinterpret_cast<const uint8_t*>("12345678"), 8));
    EXPECT_FALSE(sink.Write(reinterpret_cast<const uint8_t*>("9"), 1));
    sink.Close(false);
    EXPECT_TRUE(sink.CompletedFiles().empty());
}

TEST_F(DirectorySinkTest, ResumeOnlyWhenAllowedAndShorter) {
    std::ofstream(root_ / "down" / "PART.DAT", std::ios::binary) << "abc";
    {
        commlib::DirectorySink sink(dir_, 100, true);
        ASSERT_EQ(Offer(sink, "PART.DAT", 6, true), commlib::FileSink::kAccept);
        // Three bytes are already on disk, so the offer of six resumes at 3 and "def" is added
        // after "abc".
        EXPECT_EQ(lastStart_, 3u);
        EXPECT_TRUE(sink.Write(reinterpret_cast<const uint8_t*>("def"), 3));
        sink.Close(true);
        EXPECT_EQ(ReadAll(root_ / "down" / "PART.DAT"), "abcdef");
    }
    {
        commlib::DirectorySink sink(dir_, 100, false);
        // The file now holds six bytes and nine are offered, so length alone would permit
        // resuming; only the sink's false flag makes it start at 0. The old content is gone even
        // though nothing was written.
        ASSERT_EQ(Offer(sink, "PART.DAT", 9, true), commlib::FileSink::kAccept);
        EXPECT_EQ(lastStart_, 0u);
        sink.Close(false);
        EXPECT_EQ(ReadAll(root_ / "down" / "PART.DAT"), "");
    }
}

}  // namespace
