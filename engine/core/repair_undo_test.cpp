// A repair is all or nothing: the undo record keeps what each write and cut
// of a repair overwrites, and a repair that fails puts the file back exactly
// as it was, through the same handle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "bytes.h"
#include "port.h"
#include "repair.h"
#include "scantest_util.h"
#include "undo.h"

namespace av::test {
namespace {

// Recipes that fail at a later command, after earlier ones changed the file.
const char* const kFailingRecipes = R"(
virus "Fail.CopyThenCut"
  categories com
  signature 5A 4F 52 56 2D 46 41 49 4C 2D 43 55 54 2F 41 21
  repair
    com copy hit+0x10 abs:0 3
    com cut hit+0 imm:60000 0
  end
end

virus "Fail.CutThenCopy"
  categories com
  signature 5A 4F 52 56 2D 46 41 49 4C 2D 43 50 59 2F 41 21
  repair
    com cut hit+0 end-1 0
    com copy start+0x10 abs:0 3
  end
end

virus "Fail.DecodeCopyUnknown"
  categories com
  signature 5A 4F 52 56 2D 46 41 49 4C 2D 55 4E 4B 2F 41 21
  repair
    com xor-byte start+0x10 imm:0x55 3
    com copy scratch:0 abs:0 3
    com type=7 abs:0 abs:0 0
  end
end

virus "Fail.Grow"
  categories com
  signature 5A 4F 52 56 2D 46 41 49 4C 2D 47 52 57 2F 41 21
  repair
    com copy abs:0 imm:319 16
    com cut abs:5 imm:9999 0
  end
end

virus "Fail.Large"
  categories com
  signature 5A 4F 52 56 2D 46 41 49 4C 2D 42 49 47 2F 41 21
  repair
    com cut abs:0 start+0x0F 0
    com copy abs:0 abs:7 40000
    com type=7 abs:0 abs:0 0
  end
end
)";

class RepairUndo : public ScanFixture {
protected:
    std::string Signatures() const override { return std::string(kScanTestSignatures) + kFailingRecipes; }

    // A COM program of 300 bytes infected by an appender with this marker:
    // 319 bytes.
    static std::string Infect(const std::string& marker) {
        const std::string program = "\xB4\x4C\xCD\x21" + std::string(296, '\x90');
        std::string s = program;
        s[0] = char(0xE9);
        s[1] = char((program.size() - 3) & 0xFF);
        s[2] = char((program.size() - 3) >> 8);
        return s + marker + program.substr(0, 3);
    }

    static std::string Pattern(size_t n) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + (i >> 9)) & 0xFF);
        return s;
    }

    AvU32 DateTime(const std::string& dos, AvU32 out[2]) {
        const AvFileHandle f = PortOpenFileRead(dos.c_str());
        const int r = PortGetFileDateTime(f, out);
        PortCloseFile(f);
        return AvU32(r);
    }

    // Scans C:\F.COM holding `bytes` for repair while the fault fails the
    // writes it names; the console output of the scan.
    std::string ScanWithWriteFault(const std::string& bytes, PortWriteFault fault, void* user, AvU16* status) {
        SetWords({{11, 1}, {16, 0}, {12, 0x8000}});
        Write("F.COM", bytes);
        PortSetWriteFault(fault, user);
        seen.clear();
        ::testing::internal::CaptureStdout();
        *status = Scan("C:\\F.COM");
        const std::string console = ::testing::internal::GetCapturedStdout();
        PortSetWriteFault(nullptr, nullptr);
        return console;
    }

    bool TempFilesLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().extension() == ".$$$") return true;
        return false;
    }
};

// One table of recipes that fail half-way: the file is byte for byte what
// it was before the repair, with its length, time and read-only attribute;
// the status still says the repair failed (0x0111 for a repairable COM
// virus), and the host is told so.
TEST_F(RepairUndo, AFailedRepairLeavesTheFileAsItWas) {
    const std::string big = Pattern(100) + "ZORV-FAIL-BIG/A!" + Pattern(200000);
    struct Row {
        const char* what;
        std::string bytes;
        bool readOnly;
    } rows[] = {
        {"a copy, then a cut past the end", Infect("ZORV-FAIL-CUT/A!"), false},
        {"a cut, then a copy from past the new end", Infect("ZORV-FAIL-CPY/A!"), false},
        {"a decode and a copy, then an unknown command", Infect("ZORV-FAIL-UNK/A!"), true},
        {"a copy that grows the file, then a failing cut", Infect("ZORV-FAIL-GRW/A!"), false},
        {"a cut of 200 KB moved down, a large copy, then an unknown command", big, false},
    };
    ASSERT_EQ(setenv("TEMP", "C:\\", 1), 0);
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 300);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetWords({{11, 1}, {16, 0}});
        Write("F.COM", row.bytes);
        std::filesystem::last_write_time(Host("F.COM"), when);
        if (row.readOnly) {
            ASSERT_EQ(PortSetReadOnly("C:\\F.COM", true), 0);
        }
        AvU32 before[2];
        ASSERT_EQ(DateTime("C:\\F.COM", before), 0u);
        const AvU32 memory = h->memOwn;
        seen.clear();
        EXPECT_EQ(Scan("C:\\F.COM"), 0x0111);
        EXPECT_TRUE(Read("F.COM") == row.bytes) << "the file is not as it was";
        AvU32 after[2];
        ASSERT_EQ(DateTime("C:\\F.COM", after), 0u);
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[1], before[1]);
        EXPECT_EQ(PortIsReadOnly("C:\\F.COM"), row.readOnly ? 1 : 0);
        PortSetReadOnly("C:\\F.COM", false);
        const std::vector<Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].value, 0x10u);
        EXPECT_EQ(h->memOwn, memory);   // the record's memory is given back
        EXPECT_FALSE(TempFilesLeft());  // and its temporary file removed
    }
    unsetenv("TEMP");
}

// The host's own handle (EngineOptions 2) stays valid and sees the file as
// it was: the file is never replaced by another one.
TEST_F(RepairUndo, TheHostsHandleSeesTheFileAsItWas) {
    const std::string infected = Infect("ZORV-FAIL-CUT/A!");
    Write("OWN.COM", infected);
    SetWords({{11, 1}, {16, 0}, {12, 3}});
    const AvFileHandle own = PortOpenForRepair("C:\\OWN.COM");
    ASSERT_NE(own, AV_NO_FILE);
    EXPECT_EQ(_DllAvScanFile(h, "C:\\OWN.COM", own), 0x0111);
    EXPECT_EQ(PortGetFileSize(own), int64_t(infected.size()));
    std::string got(infected.size(), 0);
    ASSERT_EQ(PortSeekFile(own, 0, kSeekSet), 0);
    EXPECT_EQ(PortReadFile(own, got.data(), AvU32(got.size())), infected.size());
    EXPECT_TRUE(got == infected);
    PortCloseFile(own);
}

// Running out of rescans is not a failed command: the repair stays (the
// pass that confirms it finds the file clean).
TEST_F(RepairUndo, RunningOutOfRescansUndoesNothing) {
    const std::string program = "\xB4\x4C\xCD\x21" + std::string(200, '\x90');
    Write("APP.COM", AppendInfect(program));
    SetWords({{11, 1}, {10, 1}, {16, 0}});
    EXPECT_EQ(Scan("C:\\APP.COM"), 0x0101);
    EXPECT_TRUE(Read("APP.COM") == program);
}

// Test seam states: fail the writes of the rollback to the object, or
// every write while the rollback runs (the kept copy's too).
struct RollbackFault {
    AvBuffer* ctx;
    bool everyHandle;
    static bool Fails(AvFileHandle file, void* user) {
        const auto* f = static_cast<const RollbackFault*>(user);
        const UndoRecord& r = f->ctx->undo;
        return r.rollingBack && (f->everyHandle || file == r.file);
    }
};

// Mends a file from the kept copy of a failed write-back: every range back
// at its position, then the length. False when the copy is not whole.
bool MendFromKeptCopy(const std::string& kept, std::string* file) {
    auto u32 = [&](size_t at) { return ReadU32LE(reinterpret_cast<const AvU8*>(kept.data()) + at); };
    auto u64 = [&](size_t at) { return ReadU64LE(reinterpret_cast<const AvU8*>(kept.data()) + at); };
    if (kept.size() < kUndoKeptTrailerBytes) return false;
    const size_t trailer = kept.size() - kUndoKeptTrailerBytes;
    if (kept.compare(trailer, 8, kUndoKeptMark) != 0) return false;
    const uint64_t length = u64(trailer + 8), store = u64(trailer + 16);
    const AvU32 ranges = u32(trailer + 24);
    if (store + uint64_t(ranges) * kUndoKeptRangeBytes != trailer) return false;
    for (AvU32 i = 0; i < ranges; ++i) {
        const size_t e = size_t(store) + size_t(i) * kUndoKeptRangeBytes;
        const uint64_t at = u64(e), stored = u64(e + 12);
        const AvU32 n = u32(e + 8);
        if (stored + n > store) return false;
        if (file->size() < at + n) file->resize(size_t(at + n));
        file->replace(size_t(at), n, kept, size_t(stored), n);
    }
    file->resize(size_t(length));
    return true;
}

// A failed repair whose write-back fails too (a full disk, a device gone,
// here the port's test seam): the file cannot be put back, but every kept
// byte stays in the undo record's temporary file, which mends it; the
// status is a failed repair, the full error names the failed write-back,
// and the console names the file and the kept copy. When even that copy
// cannot be written the console says so and no partial copy is left.
TEST_F(RepairUndo, AFailedWriteBackKeepsTheBytesToMendTheFile) {
    ASSERT_EQ(setenv("TEMP", "C:\\", 1), 0);
    const std::string big = Pattern(100) + "ZORV-FAIL-BIG/A!" + Pattern(200000);
    struct Row {
        const char* what;
        std::string bytes;
        bool keptCopyFails;
    } rows[] = {
        {"a copy, then a failing cut", Infect("ZORV-FAIL-CUT/A!"), false},
        {"200 KB kept, most of it in the temporary file", big, false},
        {"the kept copy cannot be written either", Infect("ZORV-FAIL-CUT/A!"), true},
        {"200 KB, and the kept copy cannot be written", big, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RollbackFault fault{h, row.keptCopyFails};
        AvU16 status = 0;
        const std::string console = ScanWithWriteFault(row.bytes, &RollbackFault::Fails, &fault, &status);
        EXPECT_EQ(status, 0x0111);
        AvU16 device = 0, second = 0;
        AvU8 step = 0;
        EXPECT_EQ(_DllAvGetFullErrorCode(h, &device, &second, &step), kRepairStepRollback);
        EXPECT_EQ(step, kRepairStepRollback);
        const std::vector<Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].value, 0x10u);
        std::string damaged = Read("F.COM");
        EXPECT_FALSE(damaged == row.bytes) << "the seam failed no write-back";
        EXPECT_NE(console.find("C:\\F.COM could not be put back as it was"), std::string::npos) << console;
        std::vector<std::filesystem::path> kept;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().extension() == ".$$$") kept.push_back(e.path());
        if (row.keptCopyFails) {
            EXPECT_NE(console.find("could not be kept"), std::string::npos) << console;
            EXPECT_TRUE(kept.empty()) << "a partial copy is left";
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        const std::string name = kept[0].filename().string();
        EXPECT_NE(console.find(name), std::string::npos) << console;
        std::ifstream in(kept[0], std::ios::binary);
        const std::string copy((std::istreambuf_iterator<char>(in)), {});
        ASSERT_TRUE(MendFromKeptCopy(copy, &damaged));
        EXPECT_TRUE(damaged == row.bytes) << "the kept copy does not mend the file";
        std::filesystem::remove(kept[0]);
    }
    unsetenv("TEMP");
}

// A repair whose writes all fail, rollback and all (a read-only medium, a
// device that refuses every write): the file never changed, so it is left
// as it was, an ordinary failed repair, with no kept copy and no word of a
// file that could not be put back.
TEST_F(RepairUndo, ARepairThatChangedNothingLeavesNothingToMend) {
    ASSERT_EQ(setenv("TEMP", "C:\\", 1), 0);
    struct EveryWrite {
        AvBuffer* ctx;
        static bool Fails(AvFileHandle file, void* user) {
            const auto* f = static_cast<const EveryWrite*>(user);
            return f->ctx->undo.file != AV_NO_FILE && file == f->ctx->undo.file;
        }
    };
    const std::string infected = Infect("ZORV-FAIL-CUT/A!");
    EveryWrite fault{h};
    AvU16 status = 0;
    const std::string console = ScanWithWriteFault(infected, &EveryWrite::Fails, &fault, &status);
    EXPECT_EQ(status, 0x0111);
    EXPECT_TRUE(Read("F.COM") == infected);
    AvU16 device = 0, second = 0;
    AvU8 step = 0;
    _DllAvGetFullErrorCode(h, &device, &second, &step);
    EXPECT_NE(step, kRepairStepRollback);
    EXPECT_EQ(console.find("could not be put back"), std::string::npos) << console;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_NE(e.path().extension(), ".$$$") << "a kept copy is left: " << e.path();
    unsetenv("TEMP");
}

// A failed repair followed by the deletion the options ask for (word 16 =
// 2, or 255 answered 2) on a volume that refuses writes: from the repair's
// first write, or only from its write-back on (the file was changed and
// its kept copy written). The zero overwrite before the delete fails too,
// but the file is gone: it is reported and counted deleted, and the copy
// kept to mend it goes with it.
TEST_F(RepairUndo, AFileThatIsGoneIsReportedDeletedAndLeavesNoKeptCopy) {
    ASSERT_EQ(setenv("TEMP", "C:\\", 1), 0);
    struct Refusing {
        AvBuffer* ctx;
        bool fromFirstWrite;
        bool rolledBack = false;
        static bool Fails(AvFileHandle file, void* user) {
            auto* f = static_cast<Refusing*>(user);
            const UndoRecord& r = f->ctx->undo;
            if (f->fromFirstWrite) return r.file == AV_NO_FILE || file == r.file;
            if (r.rollingBack) {
                f->rolledBack = true;
                return file == r.file;
            }
            return f->rolledBack;  // every write after the write-back
        }
    };
    const std::string infected = Infect("ZORV-FAIL-CUT/A!");
    for (const bool fromFirstWrite : {true, false}) {
        for (const AvU16 afterFailure : {AvU16(AV_ACTION_DELETE), AvU16(AV_ACTION_ASK)}) {
            SCOPED_TRACE(std::string(fromFirstWrite ? "every write fails" : "the write-back and after fail") +
                         (afterFailure == AV_ACTION_ASK ? ", asked" : ", delete chosen"));
            SetWords({{11, 1}, {16, afterFailure}, {12, 0x8000}});
            answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyHandlingError ? AV_ACTION_DELETE : 0; };
            Write("F.COM", infected);
            _DllAvResetTotals(h);
            seen.clear();
            Refusing fault{h, fromFirstWrite};
            PortSetWriteFault(&Refusing::Fails, &fault);
            ::testing::internal::CaptureStdout();
            const AvU16 status = Scan("C:\\F.COM");
            const std::string console = ::testing::internal::GetCapturedStdout();
            PortSetWriteFault(nullptr, nullptr);
            EXPECT_EQ(fault.rolledBack, !fromFirstWrite);
            EXPECT_EQ(console.find("could not be put back") != std::string::npos, !fromFirstWrite) << console;
            EXPECT_FALSE(Exists("F.COM"));
            EXPECT_EQ(status, 0x0211) << std::hex << status;
            std::vector<AvUPtr> values;
            for (const Seen& r : Codes(AvNotifyObjectResult)) values.push_back(r.value);
            EXPECT_EQ(values, (std::vector<AvUPtr>{0x10, 0x200}));
            EXPECT_EQ(Total(AvU16(256 + 2)), 1u);  // deleted
            EXPECT_EQ(Total(AvU16(256 + 3)), 0u);  // delete failed
            EXPECT_EQ(Total(17), 1u);
            EXPECT_TRUE(Codes(AvNotifyFileError).empty());
            EXPECT_FALSE(TempFilesLeft()) << "the kept copy outlives the file";
        }
    }
    answer = nullptr;
    unsetenv("TEMP");
}

// The record itself, over random writes, cuts and growth on a file larger
// than its memory area: a rollback always gives back the exact bytes and
// length, a commit keeps the changes.
TEST_F(RepairUndo, TheRecordPutsBackAnyMixOfWritesAndCuts) {
    ASSERT_EQ(setenv("TEMP", "C:\\", 1), 0);
    const std::string original = Pattern(150000);
    std::mt19937 random(20240101);
    auto pick = [&](size_t n) { return size_t(random() % (n ? n : 1)); };
    const AvU32 memory = h->memOwn;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        Write("R.BIN", original);
        const AvFileHandle f = PortOpenForRepair("C:\\R.BIN");
        ASSERT_NE(f, AV_NO_FILE);
        ASSERT_TRUE(UndoBegin(h, f));
        EXPECT_FALSE(UndoBegin(h, f));  // one record at a time
        const int ops = 1 + int(pick(8));
        for (int op = 0; op < ops; ++op) {
            const int64_t size = PortGetFileSize(f);
            if (random() % 3) {
                const std::string bytes(1 + pick(40000), char('a' + op));
                const int64_t at = int64_t(pick(size_t(size) + 200));
                EXPECT_EQ(UndoableWrite(h, f, at, bytes.data(), AvU32(bytes.size())), bytes.size());
            } else {
                EXPECT_EQ(UndoableTruncate(h, f, int64_t(1 + pick(size_t(size) + 5000))), 0);
            }
        }
        if (trial % 10 == 9) {
            UndoCommit(h);
            PortCloseFile(f);
        } else {
            EXPECT_TRUE(UndoRollback(h));
            PortCloseFile(f);
            EXPECT_TRUE(Read("R.BIN") == original) << "rollback after " << ops << " changes";
        }
        EXPECT_FALSE(UndoActive(h, f));
        EXPECT_EQ(h->memOwn, memory);
        EXPECT_FALSE(TempFilesLeft());
    }
    // Writes to another handle are not the record's business.
    Write("R.BIN", original);
    Write("O.BIN", "other");
    const AvFileHandle f = PortOpenForRepair("C:\\R.BIN");
    const AvFileHandle other = PortOpenForRepair("C:\\O.BIN");
    ASSERT_TRUE(UndoBegin(h, f));
    EXPECT_EQ(UndoableWrite(h, other, 0, "OTHER", 5), 5u);
    EXPECT_TRUE(UndoRollback(h));
    PortCloseFile(f);
    PortCloseFile(other);
    EXPECT_EQ(Read("O.BIN"), "OTHER");
    unsetenv("TEMP");
}

}  // namespace
}  // namespace av::test
