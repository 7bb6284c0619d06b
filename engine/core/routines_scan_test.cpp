// Per-virus routines in whole file scans: records that name a routine
// compiled with our own test signatures, scanned and repaired through the
// exported entry.
#include <gtest/gtest.h>

#include "scantest_util.h"

namespace av::test {
namespace {

// Markers of 16 bytes each.
const std::string kBehindMarker = "ZORV-RTN-BEHIND/";
const std::string kKeyMarker = "ZORV-RTN-KEY04/!";
const std::string kCompanionMarker = "ZORV-RTN-COMPAN!";
const std::string kPartMarkers[3] = {"ZORV-RTN-PART-1/", "ZORV-RTN-PART-2/", "ZORV-RTN-PART-3/"};

const char* kRoutineSignatures = R"(
version 2216
min-engine 2216
date 2024-01-01

# Confirmed only when cli / xor ax,ax lies 63 bytes before the marker.
virus "Test.Routine.Behind"
  categories com
  signature 5A 4F 52 56 2D 52 54 4E 2D 42 45 48 49 4E 44 2F
  routine 48
end

# The virus keeps the program's first 24 bytes 1,186 bytes into its body,
# XORed with its key walked backwards: the routine decodes them, the
# commands copy them back and cut the body.
virus "Test.Routine.Key"
  categories com
  signature 5A 4F 52 56 2D 52 54 4E 2D 4B 45 59 30 34 2F 21
  repair
    com routine 4
    com copy scratch:0 abs:0 24
    com cut hit+0 end-1 0
  end
end

# A companion virus: slot 29 deletes a file of exactly 59,392 bytes and
# puts back the program it hid; any other file it leaves as it is.
virus "Test.Routine.Companion"
  categories com
  signature 5A 4F 52 56 2D 52 54 4E 2D 43 4F 4D 50 41 4E 21
  repair
    com routine 29
  end
end

# A virus of three parts: each part's record carries the name of the whole.
virus "Test.Routine.Parts"
  categories com
  signature 5A 4F 52 56 2D 52 54 4E 2D 50 41 52 54 53 2F 21
end

record part1
  categories com
  signature 5A 4F 52 56 2D 52 54 4E 2D 50 41 52 54 2D 31 2F
  name-of "Test.Routine.Parts"
  routine 195
end

record part2
  categories com
  signature 5A 4F 52 56 2D 52 54 4E 2D 50 41 52 54 2D 32 2F
  name-of "Test.Routine.Parts"
  routine 196
end

record part3
  categories com
  signature 5A 4F 52 56 2D 52 54 4E 2D 50 41 52 54 2D 33 2F
  name-of "Test.Routine.Parts"
  routine 197
end
)";

class RoutineScan : public ScanFixture {
protected:
    std::string Signatures() const override { return kRoutineSignatures; }

    std::vector<std::string> Found() const {
        std::vector<std::string> names;
        for (const Seen& s : Codes(AvNotifyVirusFound)) names.push_back(s.virus);
        return names;
    }
};

const std::string kProgram = "\xB4\x4C\xCD\x21" + std::string(1500, '\x90');

TEST_F(RoutineScan, TheRoutineDecidesWhetherTheHitCounts) {
    std::string confirmed = kProgram + std::string(100, 'x') + kBehindMarker;
    confirmed.replace(kProgram.size() + 100 - 63, 3, "\xFA\x33\xC0");
    Write("YES.COM", confirmed);
    Write("NO.COM", kProgram + std::string(100, 'x') + kBehindMarker);
    Scan("C:\\YES.COM");
    EXPECT_EQ(Found(), std::vector<std::string>{"Test.Routine.Behind"});
    seen.clear();
    EXPECT_EQ(Scan("C:\\NO.COM"), 0);
    EXPECT_TRUE(Found().empty());
}

TEST_F(RoutineScan, ARejectedHitLeavesNoVirusFlags) {
    // A routine that rejects the hit, or parts that never complete: the
    // file is clean and its virus flags are those of a file without a
    // marker.
    Write("PLAIN.COM", kProgram);
    Write("NO.COM", kProgram + std::string(100, 'x') + kBehindMarker);
    Write("TWO.COM", kProgram + kPartMarkers[0] + std::string(40, 'p') + kPartMarkers[1]);
    for (const char* name : {"C:\\PLAIN.COM", "C:\\NO.COM", "C:\\TWO.COM"}) {
        EXPECT_EQ(Scan(name), 0) << name;
        EXPECT_EQ(_DllAvGetVirusFlags(h), 0) << name;
    }
}

TEST_F(RoutineScan, ARoutineThatChangesNothingIsOneFailedRepair) {
    // Slot 29 on a file one byte shorter than the virus returns 1 and
    // changes nothing: one report with 0x10, counted as a failed repair,
    // no rescan, the file as it was.
    SetWords({{11, 1}, {10, 20}, {16, 0}});
    std::string file = kProgram.substr(0, 100) + kCompanionMarker;  // in the head
    file.resize(59391, 'c');
    Write("COMP.COM", file);
    _DllAvResetTotals(h);
    EXPECT_EQ(Scan("C:\\COMP.COM"), 0x0111);
    EXPECT_TRUE(Read("COMP.COM") == file);
    EXPECT_EQ(Found(), std::vector<std::string>{"Test.Routine.Companion"});
    const std::vector<Seen> results = Codes(AvNotifyObjectResult);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value, 0x10u);
    EXPECT_EQ(results[0].virus, "Test.Routine.Companion");
    EXPECT_EQ(Total(17), 1u);        // infected files
    EXPECT_EQ(Total(256 + 6), 0u);   // repaired
    EXPECT_EQ(Total(256 + 1), 1u);   // left as it was
    EXPECT_EQ(Total(256 + 7), 1u);   // failed repairs
}

TEST_F(RoutineScan, ARepairRoutineAndItsCommandsGiveBackTheProgram) {
    SetWords({{11, 1}, {16, 0}});
    std::string program = kProgram;
    program.replace(4, 20, "ZORV-TEST-PROGRAM-24");
    std::string body = kKeyMarker + std::string(1300, 'v');
    const unsigned char key[9] = {0x5A, 0x4F, 0x52, 0x56, 0x2D, 0x30, 0x34, 0xA5, 0x3C};
    for (int i = 0; i < 24; ++i) body[size_t(1186 + i)] = char(AvU8(program[size_t(i)]) ^ key[8 - i % 9]);
    std::string infected = program + body;
    const size_t at = program.size();
    infected[0] = char(0xE9);
    infected[1] = char((at - 3) & 0xFF);
    infected[2] = char((at - 3) >> 8);
    Write("APP.COM", infected);
    EXPECT_EQ(Scan("C:\\APP.COM"), 0x101);
    EXPECT_EQ(Read("APP.COM"), program);
}

TEST_F(RoutineScan, ThreePartsMakeOneDetection) {
    const std::string filler(40, 'p');
    Write("ALL.COM", kProgram + kPartMarkers[0] + filler + kPartMarkers[2] + filler + kPartMarkers[1]);
    Write("TWO.COM", kProgram + kPartMarkers[0] + filler + kPartMarkers[1]);
    Scan("C:\\ALL.COM");
    EXPECT_EQ(Found(), std::vector<std::string>{"Test.Routine.Parts"});
    seen.clear();
    EXPECT_EQ(Scan("C:\\TWO.COM"), 0);
    EXPECT_TRUE(Found().empty());
    // Parts found in another file never complete this one.
    seen.clear();
    Write("THREE.COM", kProgram + kPartMarkers[2]);
    EXPECT_EQ(Scan("C:\\THREE.COM"), 0);
    EXPECT_TRUE(Found().empty());
}

}  // namespace
}  // namespace av::test
