// A gtest fixture for the emulator's unit tests: an engine context with a
// program image laid out as a COM program, run to its exit code, with a few
// hand assemblers for the instructions the tests write.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "dosint.h"
#include "emu_test_util.h"
#include "heuristics.h"
#include "scaneng.h"

namespace av::test {

using Code = std::vector<AvU8>;

inline Code Cat(std::initializer_list<Code> parts) {
    Code out;
    for (const Code& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// MOV r16, imm16 (r in encoding order: AX CX DX BX SP BP SI DI).
inline Code Mov(int r, AvU16 v) { return {AvU8(0xB8 + r), AvU8(v), AvU8(v >> 8)}; }
inline Code Int(AvU8 n) { return {0xCD, n}; }
inline const Code kEnd = {0xCD, 0x20};  // int 20h

class EmuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        Heuristics(true);
    }
    void TearDown() override { _DllAvTerminate(h); }

    void Heuristics(bool on) {
        AvU16 w[17] = {0, 0, 0, AvU16(on ? 2 : 0), 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
        ASSERT_EQ(_DllAvSetFlags(h, w, 17), 0);
    }

    // Lays out the program at 1000:0100 (data may follow in `image` at the
    // offsets the test chose) without running it.
    void Load(const Code& image, AvU32 size = 0) {
        Code padded = image;
        if (size > padded.size()) padded.resize(size);
        LoadProgramImage(h, padded.data(), AvU32(padded.size()));
    }
    // Runs what Load laid out; the exit code. `out` holds the registers.
    AvU16 Run(bool firstPass = true) {
        h->emu.firstPass = firstPass;
        return RunDosEmulator(h, &out);
    }
    AvU16 LoadAndRun(const Code& image, AvU32 size = 0) {
        Load(image, size);
        return Run();
    }
    bool Flag(int n) const { return TestHeuristicFlag(h, n) == 1; }
    std::vector<AvU8> Bytes(AvU32 linear, AvU32 n) {
        std::vector<AvU8> b(n);
        ReadEmulatedBytes(h, linear, b.data(), n);
        return b;
    }
    AvU16 Word(AvU32 linear) {
        const std::vector<AvU8> b = Bytes(linear, 2);
        return AvU16(b[0] | (b[1] << 8));
    }

    AvBuffer* h = nullptr;
    EmulatorRegisters out{};
};

}  // namespace av::test
