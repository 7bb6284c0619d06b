// Files of 2 GB and more, made sparse in the scratch tree (no disk cost):
// positions past 2 GiB, the whole-file pass ending at the object's size,
// the host's polls during long reads and its Stop, the bytes total. Reads
// are counted, never timed.
#include <gtest/gtest.h>

#include <fstream>

#include "bytes.h"
#include "filescan.h"
#include "port.h"
#include "scantest_util.h"
#include "totals.h"

namespace av::test {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

class LargeFile : public ScanFixture {
protected:
    // A sparse file of `size` bytes with `parts` written at their offsets.
    void Sparse(const std::string& rel, uint64_t size, std::initializer_list<std::pair<uint64_t, std::string>> parts) {
        const std::filesystem::path p = Host(rel);
        std::filesystem::create_directories(p.parent_path());
        { std::ofstream create(p, std::ios::binary); }
        std::filesystem::resize_file(p, size);
        std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& part : parts) {
            f.seekp(std::streamoff(part.first));
            f.write(part.second.data(), std::streamsize(part.second.size()));
        }
    }

    // The head of a PE program whose last section is writable, executable
    // and shared (0xE0000000), its raw data at `rawAt`: even the quick scan
    // matches the file from there to its end.
    static std::string PeHead(uint32_t rawAt) {
        std::string h(1024, '\0');
        auto* b = reinterpret_cast<uint8_t*>(h.data());
        b[0] = 'M';
        b[1] = 'Z';
        WriteU32LE(b + 0x3C, 0x80);
        uint8_t* pe = b + 0x80;
        pe[0] = 'P';
        pe[1] = 'E';
        WriteU16LE(pe + 4, 0x14C);
        WriteU16LE(pe + 6, 1);      // one section
        WriteU16LE(pe + 20, 0xE0);  // optional header size
        WriteU16LE(pe + 22, 0x0102);
        WriteU16LE(pe + 24, 0x10B);
        uint8_t* section = pe + 24 + 0xE0;
        std::memcpy(section, ".last", 5);
        WriteU32LE(section + 8, 0x1000);
        WriteU32LE(section + 12, 0x1000);
        WriteU32LE(section + 16, 0x1000);
        WriteU32LE(section + 20, rawAt);
        WriteU32LE(section + 36, 0xE0000000u);
        return h;
    }

    // Answers code 20 with `pollAnswer`, noting how many reads the object
    // reader had made at the first poll.
    void AnswerPolls(AvUPtr pollAnswer) {
        answer = [this, pollAnswer](AvU16 code) -> AvUPtr {
            if (code == AvNotifyIdle) {
                ++polls;
                if (polls == 1) readsAtFirstPoll = h->obj.readCount;
                return pollAnswer;
            }
            return 0;
        };
    }

    int polls = 0;
    AvU32 readsAtFirstPoll = 0;
};

// A stop answered to the first poll of the whole-file pass ends the object's
// scan before the next window is read; the object is neither reported nor
// counted, and a walk stops there.
TEST_F(LargeFile, StopDuringTheWholeFilePassEndsTheScanAndTheWalk) {
    Sparse("BIG\\A.EXE", 4 * kGiB, {{0, PeHead(0x1000)}});
    Sparse("BIG\\B.EXE", 4096, {{0, PeHead(0x800)}});
    AnswerPolls(AV_STATUS_STOPPED);
    EXPECT_EQ(Scan("C:\\BIG\\A.EXE"), AV_STATUS_STOPPED);
    EXPECT_EQ(polls, 1);
    EXPECT_GT(readsAtFirstPoll, 0u);
    EXPECT_EQ(h->obj.readCount, readsAtFirstPoll);
    // The poll came after a few MB, not after the 4 GB.
    EXPECT_LE(h->obj.readPosition, int64_t(0x1000 + 2 * kPollBytes));
    EXPECT_TRUE(Codes(AvNotifyObjectResult).empty());
    EXPECT_EQ(Total(kTotFiles), 0u);

    seen.clear();
    polls = 0;
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\BIG\\"), AV_STATUS_STOPPED);
    EXPECT_EQ(polls, 1);
    ASSERT_EQ(Codes(AvNotifyScanFile).size(), 1u);  // B.EXE is never announced
    EXPECT_EQ(Codes(AvNotifyScanFile)[0].object, "C:\\BIG\\A.EXE");
}

// Without a stop, polls come at a bounded rate, positions past 2 GiB and
// 4 GiB are read and reported with 64 bits, and the pass ends at the
// object's real end, past 4 GiB too.
TEST_F(LargeFile, WholeFilePassPastTwoAndFourGiB) {
    struct Case {
        const char* name;
        uint64_t size;
        uint32_t rawAt;    // where the pass begins
        uint64_t virusAt;  // a marker, or 0
        bool found;
    };
    const Case cases[] = {
        // Across 2 GiB: the reader's positions stay exact.
        {"CROSS2.EXE", 2 * kGiB + 0x10000, 0x7FFF8000u, 2 * kGiB + 0x4000, true},
        // Just below and past 4 GiB in a file of 4 GiB + 64 KB: both found,
        // the pass reads to the file's end.
        {"NEAR4.EXE", 4 * kGiB + 0x10000, 0xFFF00000u, 4 * kGiB - 0x200, true},
        {"PAST4.EXE", 4 * kGiB + 0x10000, 0xFFF00000u, 4 * kGiB + 0x100, true},
        {"END4.EXE", 4 * kGiB + 0x10000, 0xFFF00000u, 4 * kGiB + 0x10000 - 16, true},
        {"CLEAN4.EXE", 4 * kGiB + 0x10000, 0xFFF00000u, 0, false},
        // A pass of about 9 MB: polled twice.
        {"LONG.EXE", 3 * kGiB, uint32_t(3 * kGiB - 9 * (1u << 20)), 0, false},
    };
    SetWords({{11, 0}});  // quick scan; leave infected objects
    AnswerPolls(0);
    for (const Case& c : cases) {
        seen.clear();
        polls = 0;
        if (c.virusAt)
            Sparse(c.name, c.size, {{0, PeHead(c.rawAt)}, {c.virusAt, kAnyMarker}});
        else
            Sparse(c.name, c.size, {{0, PeHead(c.rawAt)}});
        const AvU16 status = Scan(std::string("C:\\") + c.name);
        EXPECT_EQ(status, c.found ? 2 : 0) << c.name;
        if (c.found) {
            EXPECT_EQ(h->sig.object.hitOffset, int64_t(c.virusAt)) << c.name;
            ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u) << c.name;
        } else {
            EXPECT_TRUE(Codes(AvNotifyVirusFound).empty()) << c.name;
            const uint64_t passed = c.size - c.rawAt;
            EXPECT_EQ(polls, int(passed / kPollBytes)) << c.name;
            // The pass alone: it reads up to the object's size and no further.
            const std::string path = std::string("C:\\") + c.name;
            ResetObjectState(h);
            h->obj.file = PortOpenFileRead(path.c_str());
            ASSERT_NE(h->obj.file, AV_NO_FILE);
            SetObjectSize(h->obj, PortGetFileSize(h->obj.file));
            EXPECT_EQ(h->obj.objectSize, std::min<uint64_t>(c.size, 0xFFFFFFFFu)) << c.name;  // the 32-bit field
            EXPECT_EQ(ScanWholeFile(h, c.rawAt), nullptr) << c.name;
            EXPECT_EQ(h->obj.readPosition, int64_t(c.size)) << c.name;
            EXPECT_EQ(h->obj.bytesRead, passed) << c.name;
            PortCloseFile(h->obj.file);
            h->obj.file = AV_NO_FILE;
        }
        std::filesystem::remove(Host(c.name));
    }
}

// A thorough scan reads a PE program's last section once: the pass over
// the section comes first, and when no candidate matched there the
// whole-file pass stops where the section begins. What is found stays:
// a marker in the section, one that begins before it and ends inside, one
// before it; a trojan there (reported through the pending detection) has
// the whole file read again as before.
TEST_F(LargeFile, ThoroughScanReadsTheLastSectionOnce) {
    constexpr uint64_t kSize = 24u << 20;
    constexpr uint32_t kRawAt = 12u << 20;
    struct Case {
        const char* name;
        uint64_t markerAt;  // 0: none
        const std::string* marker;
        AvU16 status;
        uint64_t mostRead;
    };
    const Case cases[] = {
        {"CLEAN.EXE", 0, nullptr, 0, kSize + 0x10000},
        {"INSIDE.EXE", kSize - 0x10000, &kAnyMarker, 2, kSize},
        {"ACROSS.EXE", kRawAt - 8, &kAnyMarker, 2, kSize + 0x10000},
        {"BEFORE.EXE", kRawAt / 2, &kAnyMarker, 2, kSize + 0x10000},
        {"TROJAN.EXE", kSize - 0x10000, &kTrojanMarker, 3, 2 * kSize},
    };
    SetWords({{0, 2}, {2, 2}, {11, 0}});  // thorough, trojans wanted; leave infected objects
    for (const Case& c : cases) {
        seen.clear();
        if (c.marker) Sparse(c.name, kSize, {{0, PeHead(kRawAt)}, {c.markerAt, *c.marker}});
        else Sparse(c.name, kSize, {{0, PeHead(kRawAt)}});
        const AvU16 status = Scan(std::string("C:\\") + c.name);
        EXPECT_LE(h->obj.bytesRead, c.mostRead) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(status, 0) << c.name;
            EXPECT_TRUE(Codes(AvNotifyVirusFound).empty()) << c.name;
            // Every byte was read, the section's once.
            EXPECT_GE(h->obj.bytesRead, kSize) << c.name;
        } else {
            EXPECT_EQ(status, c.status) << c.name;
            EXPECT_EQ(h->sig.object.hitOffset, int64_t(c.markerAt)) << c.name;
            ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u) << c.name;
            EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, c.status == 3 ? "Test.Trojan" : "Test.Any") << c.name;
        }
        std::filesystem::remove(Host(c.name));
    }
}

// A thorough scan emulates the head of every program, whatever its size:
// the hand-over to the emulator computes the end of the load module in 64
// bits (UBSan reports the overflow otherwise). Each scan is stopped at the
// first poll of its whole-file pass.
TEST_F(LargeFile, ThoroughScanHandsLargeProgramsToTheEmulator) {
    std::string exe(1024, '\0');
    exe[0] = 'M';
    exe[1] = 'Z';
    exe[8] = 2;  // a header of 32 bytes
    const std::string device = std::string("\xFF\xFF\xFF\xFF\x00\x80\x12\x00\x20\x00", 10) + std::string(1014, '\x90');
    const std::string com = std::string(1024, '\x90');
    const uint64_t sizes[] = {0x7FFFFFF0u, 2 * kGiB + 1, 4 * kGiB + 16};
    SetWords({{0, 2}, {11, 0}});
    AnswerPolls(AV_STATUS_STOPPED);
    int n = 0;
    for (uint64_t size : sizes) {
        for (const std::string* head : std::initializer_list<const std::string*>{&exe, &device, &com}) {
            const std::string name = "P" + std::to_string(n++) + ".BIN";
            Sparse(name, size, {{0, *head}});
            EXPECT_EQ(Scan("C:\\" + name), AV_STATUS_STOPPED) << name;
            std::filesystem::remove(Host(name));
        }
    }
}

// The bytes total counts in 64 bits and reads as at most 0xFFFFFFFF.
TEST_F(LargeFile, BytesTotalSaturates) {
    Sparse("T1.COM", 3 * kGiB, {});
    EXPECT_EQ(Scan("C:\\T1.COM"), 0);
    EXPECT_EQ(Total(kTotBytes), AvU32(3 * kGiB));
    EXPECT_EQ(Scan("C:\\T1.COM"), 0);
    EXPECT_EQ(Total(kTotBytes), 0xFFFFFFFFu);
    EXPECT_EQ(Total(kTotFiles), 2u);
    _DllAvResetTotals(h);
    EXPECT_EQ(Total(kTotBytes), 0u);
    Sparse("T2.COM", 1000, {});
    EXPECT_EQ(Scan("C:\\T2.COM"), 0);
    EXPECT_EQ(Total(kTotBytes), 1000u);
}

}  // namespace
}  // namespace av::test
