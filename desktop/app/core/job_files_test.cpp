// The files of an unattended run: ticking paths in a scan-target tree, and
// the options of a scan that asks nothing, read back through the options
// file's own reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "job_files.h"
#include "tree_fakes.h"

namespace av {
namespace {

struct Tree {
    desk::test::FakeDisk disk;
    desk::ScanTargetTree* tree = nullptr;
    Tree() {
        disk.AddDrive('C', 80);
        disk.AddDrive('T', 80);
        disk.Add("T:\\A\\V.COM");
        disk.Add("T:\\A\\SUB\\W.EXE");
        disk.Add("T:\\A\\SUB\\X.EXE");
        disk.Add("T:\\B\\F.COM");
        disk.Add("T:\\B\\G.COM");
        disk.Add("T:\\C\\H.COM");
        EXPECT_EQ(desk::ZorvFileInitialize(&tree, 256, 256, 0, 0, 0, &disk), desk::kTreeOk);
    }
    ~Tree() { desk::ZorvFileTerminate(tree); }
    // The walker's targets, in order. (A directory whose entries are all
    // ticked is ticked as a whole, so every directory here holds one entry
    // the cases leave alone.)
    std::vector<std::string> Targets() {
        disk.calls.clear();
        EXPECT_EQ(tree->StartWalk(), desk::kTreeOk);
        while (tree->NextScanTarget() == desk::kTreeOk) {}
        std::vector<std::string> targets;
        for (const std::string& call : disk.calls) {
            if (call.rfind("target ", 0) == 0) targets.push_back(call.substr(7, call.find(' ', 7) - 7));
        }
        return targets;
    }
};

TEST(JobFiles, TickPathsGivesTheTargetsAsked) {
    struct Case {
        std::vector<std::string> paths;
        bool ok;
        std::vector<std::string> targets;
    } cases[] = {
        {{"T:"}, true, {"T:\\"}},
        {{"t:\\a", "T:\\B"}, true, {"T:\\A\\", "T:\\B\\"}},
        {{"T:\\A\\SUB\\W.EXE", "T:\\B\\F.COM"}, true, {"T:\\A\\SUB\\W.EXE", "T:\\B\\F.COM"}},
        {{"T:\\A\\", "T:\\A"}, true, {"T:\\A\\"}},     // a trailing backslash; twice is once
        {{"T:\\MISSING"}, false, {}},                   // no such entry
        {{"Q:"}, false, {}},                            // no such drive
        {{"T:\\B\\F.COM\\X"}, false, {"T:\\B\\F.COM"}},  // below a file: the file was ticked on the way
        {{"TX"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        Tree t;
        EXPECT_EQ(TickPaths(*t.tree, c.paths), c.ok);
        if (c.ok) {
            EXPECT_EQ(t.Targets(), c.targets);
        }
    }
}

TEST(JobFiles, UnattendedOptionsAskNothingAndReportToTheirFile) {
    OptionsRecord o;
    ASSERT_TRUE(MakeUnattendedOptions(o, "Z:\\RUN\\REPORT", "SAMPLES.REP"));
    const std::string path = testing::TempDir() + "job_files_test.opt";
    ASSERT_TRUE(WriteOptionsFileTo(o, path.c_str()));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t bytes[kOptionsFileSize + 1];
    const size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    std::remove(path.c_str());
    ASSERT_EQ(n, kOptionsFileSize);
    OptionsRecord read;
    ASSERT_EQ(DecodeOptionsFile(bytes, n, read), OptionsFileStatus::kOk);
    EXPECT_EQ(read.virusAction, kVirusRemove);
    EXPECT_EQ(read.cannotHandleAction, kCannotIgnore);
    EXPECT_EQ(read.samples, kSamplesOff);
    EXPECT_EQ(read.objectsToScan, kObjectsFiles);
    EXPECT_EQ(read.memoryToScan, 0);
    EXPECT_EQ(read.alarm, 0);
    EXPECT_EQ(read.other & kOtherWarnOldData, 0);
    EXPECT_EQ(read.scanAlsoFor & kAlsoReviewers, kAlsoReviewers);
    EXPECT_EQ(read.reportTo & kReportToFile, kReportToFile);
    EXPECT_EQ(read.existingReport, kReportOverwrite);
    EXPECT_STREQ(read.reportDirectory, "Z:\\RUN\\REPORT");
    EXPECT_STREQ(read.reportFileName, "SAMPLES.REP");
    // The engine's words: repair, then leave what cannot be handled.
    uint16_t words[kOptionWordCount] = {};
    OptionsToAvFlags(read, words);
    EXPECT_EQ(words[11], 1);
    EXPECT_EQ(words[16], 0);
    EXPECT_EQ(words[9], 0);

    // Report only: the same, but every infected object is left as found.
    ASSERT_TRUE(MakeUnattendedOptions(o, "Z:\\RUN\\REPORT", "SAMPLES.REP", true));
    EXPECT_EQ(o.virusAction, kVirusReport);
    EXPECT_EQ(o.cannotHandleAction, kCannotIgnore);
    EXPECT_EQ(o.whatToReport, read.whatToReport);
    OptionsToAvFlags(o, words);
    EXPECT_EQ(words[11], 0);
    EXPECT_EQ(words[16], 0);

    EXPECT_FALSE(MakeUnattendedOptions(o, "Z:\\RUN", "..\\X.REP"));
    EXPECT_FALSE(MakeUnattendedOptions(o, "Z:\\RUN", ""));
    EXPECT_FALSE(MakeUnattendedOptions(o, std::string(600, 'd').c_str(), "R.REP"));
}

}  // namespace
}  // namespace av
