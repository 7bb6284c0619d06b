// Our own harmless DOS programs (assembled with nasm from testprogs/) on the
// emulated machine, through the file scan: a decryptor whose body only the
// emulator reveals, the generic verdicts of resident, direct-action and
// multipartite patterns, a self-decoding boot sector, the prefetch and
// relocation rules on real files.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "dosint.h"
#include "emu_test_util_gtest.h"
#include "heuristics.h"
#include "later_seams.h"
#include "machine.h"
#include "object.h"
#include "port.h"
#include "scantest_util.h"
#include "verdicts.h"

namespace av::test {
namespace {

std::string Program(const std::string& name) {
    const char* dir = std::getenv("AV_BINARY_DIR");
    std::ifstream f(std::string(dir ? dir : ".") + "/emu_programs/" + name + ".bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class Programs : public ScanFixture {
protected:
    // Scans a program with heuristics on (or off) and no action; the status.
    AvU16 ScanProgram(const std::string& name, const std::string& bytes, bool heuristics = true,
                      AvU16 scanning = 0) {
        Write(name, bytes);
        SetWords({{3, AvU16((heuristics ? 2 : 0) | scanning)}, {11, 0}});
        return Scan("C:\\" + name);
    }
    std::string Name() {
        const char* n = _DllAvGetVirusName(h);
        return n ? n : "";
    }
    // Emulates a file as the file scan's first pass would; the result word.
    AvU16 Emulate(const std::string& name, const std::string& bytes, AvU16 cls) {
        Write(name, bytes);
        ObjectState& o = h->obj;
        o.file = PortOpenFileRead(("C:\\" + name).c_str());
        EXPECT_NE(o.file, AV_NO_FILE);
        o.objectSize = AvU32(bytes.size());
        o.cachedPosition = -1;
        o.instructionsEmulated = 0;
        o.emulationBudget = 30;
        o.entryPointPosition = cls == kClassExe ? AvI32(ReadU16LE(reinterpret_cast<const AvU8*>(bytes.data()) + 8)) * 16 : 0;
        h->sig.object.objectClass = cls;
        const AvU32 head = bytes.size() <= 4096 ? AvU32(bytes.size()) : 1024;
        std::memset(h->workData, 0, kWorkDataSize);
        std::memcpy(h->workData, bytes.data(), head);
        const AvU16 result = EmulateDosObject(h, head, false, true);
        PortCloseFile(o.file);
        o.file = AV_NO_FILE;
        return result;
    }
};

TEST_F(Programs, TheEmulatorRevealsAnEncryptedBody) {
    const std::string xd = Program("xordecoder");
    ASSERT_GT(xd.size(), 3000u);
    ASSERT_EQ(xd.find(kAnyMarker), std::string::npos) << "the marker is encrypted in the file";
    EXPECT_EQ(ScanProgram("XD.COM", xd, true, 0x80), 0) << "without the emulator";
    EXPECT_NE(ScanProgram("XD.COM", xd), 0);
    EXPECT_EQ(Name(), "Test.Any");
    EXPECT_TRUE(h->virusFlags & 0x0008) << "found in pages the program wrote";
    EXPECT_NE(ScanProgram("XD.COM", xd, false), 0) << "heuristics off: the rescan at a round end finds it";
}

TEST_F(Programs, CodeRevealedByOneBlockMoveIsFound) {
    // The program decodes the marker in place, moves it with one REP MOVSB
    // to object offset 1,032 (the copy starts at 1,012 and so runs from one
    // page into the next) and wipes the original; the pages the move wrote
    // are rescanned after the run. A MOVSB/LOOP copy is found the same way.
    // (A first one-byte REP MOVSB uses up the rescan before a move.)
    const Code decode = {
        0xB9, 0x01, 0x00,  // mov cx, 1
        0xBE, 0x00, 0x01,  // mov si, 0100h
        0xBF, 0xF0, 0x01,  // mov di, 01F0h
        0xF3, 0xA4,        // rep movsb
        0xBE, 0x80, 0x01,  // mov si, 0180h (the marker)
        0xB9, 0x10, 0x00,  // mov cx, 16
        0x80, 0x34, 0xA5,  // again: xor byte [si], 0A5h
        0x46,              // inc si
        0xE2, 0xFA,        // loop again
        0xBE, 0x6C, 0x01,  // mov si, 016Ch
        0xBF, 0xF4, 0x04,  // mov di, 04F4h
        0xB9, 0x40, 0x00,  // mov cx, 64
    };
    const Code wipe = {
        0xBF, 0x80, 0x01,  // mov di, 0180h
        0xB9, 0x10, 0x00,  // mov cx, 16
        0x30, 0xC0,        // xor al, al
        0xF3, 0xAA,        // rep stosb
        0xCD, 0x20,        // int 20h
    };
    struct Case {
        const char* what;
        Code move;
    };
    const Case cases[] = {{"rep movsb", {0xF3, 0xA4}}, {"movsb and loop", {0xA4, 0xE2, 0xFD}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Code image = Cat({decode, k.move, wipe});
        image.resize(0x80, 0x90);
        for (char ch : kAnyMarker) image.push_back(AvU8(ch ^ 0xA5));
        image.resize(0xC0, 0x90);
        EXPECT_NE(ScanProgram("H.COM", std::string(image.begin(), image.end())), 0);
        EXPECT_EQ(Name(), "Test.Any");
        EXPECT_TRUE(h->virusFlags & 0x0008) << "found in pages the program wrote";
    }
}

TEST_F(Programs, ABootRunKeepsItsSectorWhileItTouchesManyPages) {
    // The sector decodes its marker, then stores one byte into each of 40
    // blocks of 2 KB above it, so the page table fills and its clean pages
    // are dropped; the decoded sector is still what the boot scan matches.
    Code boot = {0xEB, 0x3C, 0x90};
    boot.resize(0x3E, 0);
    const Code code = {
        0x31, 0xC0,                          // xor ax, ax
        0x8E, 0xD8,                          // mov ds, ax
        0xBE, 0x63, 0x7C,                    // mov si, marker
        0xB9, 0x10, 0x00,                    // mov cx, 16
        0x80, 0x34, 0xA5,                    // decode: xor byte [si], 0A5h
        0x46,                                // inc si
        0xE2, 0xFA,                          // loop decode
        0xB8, 0x00, 0x08,                    // mov ax, 0800h
        0xB9, 0x28, 0x00,                    // mov cx, 40
        0x8E, 0xC0,                          // touch: mov es, ax
        0x26, 0xC6, 0x06, 0x00, 0x00, 0x01,  // mov byte [es:0], 1
        0x05, 0x80, 0x00,                    // add ax, 80h
        0xE2, 0xF3,                          // loop touch
        0xCD, 0x19,                          // int 19h
    };
    boot = Cat({boot, code});
    ASSERT_EQ(boot.size(), 0x63u);
    for (char ch : kBootMarker) boot.push_back(AvU8(ch ^ 0xA5));
    boot.resize(510, 0);
    boot.push_back(0x55);
    boot.push_back(0xAA);
    Write("BOOT.BIN", std::string(boot.begin(), boot.end()));
    SetWords({{0, 2}, {11, 0}});
    EXPECT_NE(Scan("C:\\BOOT.BIN"), 0);
    EXPECT_EQ(Name(), "Test.Boot");
}

TEST_F(Programs, BootRunsStartFromTheSameDosAreas) {
    // A harmless sector (INT 19h) run on a new handle, and after a file run
    // that changed the DOS check words: neither sets flag 34.
    AvBuffer* bare = nullptr;
    ASSERT_EQ(_DllAvInitialize(&bare), 0);
    auto bootRun = [&] {
        bare->sig.object.objectClass = 33;
        std::memset(bare->workData, 0x63, 1024);
        std::memset(bare->workData + 1024, 0, 512);
        bare->workData[1024] = 0xCD;
        bare->workData[1025] = 0x19;
        std::memset(bare->obj.heuristicFlags, 0, sizeof bare->obj.heuristicFlags);
        bare->obj.emulationBudget = 10;
        bare->obj.emulationResult = 0;
        EXPECT_EQ(EmulateBootCode(bare, 512) & 0x0FFF, 2);
    };
    bootRun();
    EXPECT_EQ(TestHeuristicFlag(bare, 34), 0) << "new handle";
    const AvU8 program[] = {0x31, 0xC0,                          // xor ax, ax
                            0x8E, 0xD8,                          // mov ds, ax
                            0xC7, 0x06, 0x30, 0x07, 0x34, 0x12,  // mov word [0730h], 1234h
                            0xCD, 0x20};
    LoadProgramImage(bare, program, sizeof program);
    EXPECT_EQ(RunDosEmulator(bare), 2);
    CheckEmulatedSystemState(bare);
    EXPECT_EQ(TestHeuristicFlag(bare, 34), 1) << "the file run changed the check word";
    bootRun();
    EXPECT_EQ(TestHeuristicFlag(bare, 34), 0) << "after that file run";
    _DllAvTerminate(bare);
}

TEST_F(Programs, ADecoderLoopExtendsTheBudget) {
    // Without signature data the decoder runs to its end: 3,000 slow
    // iterations need more than the 10 rounds a COM program starts with.
    AvBuffer* bare = nullptr;
    ASSERT_EQ(_DllAvInitialize(&bare), 0);
    const std::string xd = Program("xordecoder");
    LoadProgramImage(bare, reinterpret_cast<const AvU8*>(xd.data()), AvU32(xd.size()));
    EmulatorRegisters out{};
    EXPECT_EQ(RunDosEmulator(bare, &out), 2);
    EXPECT_GT(bare->emu.instructionCount, 10u * 2048);
    EXPECT_EQ(bare->obj.emulationBudget, 50) << "extended";
    EXPECT_EQ(out.general[kAX], 0x4C00);
    std::vector<AvU8> body(16);
    ReadEmulatedBytes(bare, 0x10100 + 0x1D, body.data(), 16);
    EXPECT_EQ(std::string(body.begin(), body.end()), kAnyMarker);
    _DllAvTerminate(bare);
}

TEST_F(Programs, GenericVerdicts) {
    struct Case {
        const char* program;
        const char* verdict;  // "" for none
        std::vector<int> flags;
    };
    const Case cases[] = {
        {"resident", "Generic Resident", {8, 15, 18, 35}},
        {"direct", "Generic DirectInfector", {0, 2, 3, 36}},
        {"multipartite", "Generic MultiPartite", {11, 12, 37}},
        {"baitexec", "Generic Resident", {0, 35}},  // found by the EXE re-run
        {"baitcom", "Generic Resident", {0, 35}},   // found by the COM re-run
        {"baitignore", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string bytes = Program(c.program);
        ASSERT_FALSE(bytes.empty());
        const AvU16 status = ScanProgram("P.COM", bytes);
        EXPECT_EQ(Name(), c.verdict);
        EXPECT_EQ(status != 0, *c.verdict != 0);
        for (int f : c.flags) EXPECT_EQ(TestHeuristicFlag(h, f), 1) << "flag " << f;
        if (std::string(c.program) == "baitignore") {
            EXPECT_EQ(TestHeuristicFlag(h, 8), 0) << "the re-runs replace the run's flags";
        }
        // Heuristics off: no verdict.
        EXPECT_EQ(ScanProgram("P.COM", bytes, false), 0);
    }
}

TEST_F(Programs, ASelfDecodingBootSectorIsFoundAfterItsRun) {
    // A thorough scan also looks at a file's first 512 bytes as a boot
    // sector: the emulator runs it from 0000:7C00 and the decoded sector
    // holds the boot virus's marker.
    const std::string boot = Program("bootxor");
    ASSERT_EQ(boot.size(), 512u);
    ASSERT_EQ(boot.find(kBootMarker), std::string::npos);
    Write("BOOT.BIN", boot);
    SetWords({{0, 2}, {11, 0}});
    EXPECT_NE(Scan("C:\\BOOT.BIN"), 0);
    EXPECT_EQ(Name(), "Test.Boot");
    SetWords({{0, 2}, {3, 2 | 0x80}, {11, 0}});
    EXPECT_EQ(Scan("C:\\BOOT.BIN"), 0) << "without the emulator";
}

TEST_F(Programs, ADeviceDriverRunsAgainFromItsInterruptRoutine) {
    // The strategy routine only returns; the interrupt routine decodes the
    // marker at offset 40h.
    std::string sys(0x40, '\0');
    const AvU8 header[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x12, 0x00, 0x14, 0x00, 'Z', 'D', 'E', 'V', ' ', ' ', ' ', ' ',
                           0xCB,              // strategy: retf
                           0x90,
                           0xBE, 0x40, 0x00,  // interrupt: mov si, 40h
                           0xB9, 0x10, 0x00,  // mov cx, 16
                           0x80, 0x34, 0xA5,  // again: xor byte [si], 0A5h
                           0x46,              // inc si
                           0xE2, 0xFA,        // loop again
                           0xCB};             // retf
    std::memcpy(sys.data(), header, sizeof header);
    for (char ch : kAnyMarker) sys.push_back(char(ch ^ 0xA5));
    EXPECT_NE(ScanProgram("D.SYS", sys), 0);
    EXPECT_EQ(Name(), "Test.Any");
    EXPECT_TRUE(h->obj.scanFlags & kScanSecondEmulation);
    // Without heuristics a first run that wrote nothing ends the emulation.
    EXPECT_EQ(ScanProgram("D.SYS", sys, false), 0);
}

TEST_F(Programs, ABootSectorThatHooksTheDiskAndTakesMemoryIsGenericBoot) {
    const AvU8 code[] = {0x31, 0xC0,                          // xor ax, ax
                         0x8E, 0xD8,                          // mov ds, ax
                         0xFF, 0x0E, 0x13, 0x04,              // dec word [0413h]
                         0xC7, 0x06, 0x4C, 0x00, 0x80, 0x7C,  // mov word [004Ch], 7C80h
                         0xA3, 0x4E, 0x00,                    // mov [004Eh], ax
                         0xCD, 0x19};                         // int 19h
    SetWords({{11, 0}});
    h->sig.object.objectClass = 33;
    std::memset(h->workData, 0x63, 1024);
    std::memset(h->workData + 1024, 0, 512);
    std::memcpy(h->workData + 1024, code, sizeof code);
    std::memset(h->obj.heuristicFlags, 0, sizeof h->obj.heuristicFlags);
    h->obj.emulationBudget = 10;
    h->obj.emulationResult = 0;
    EXPECT_EQ(EmulateBootCode(h, 512) & 0x0FFF, 2);
    EXPECT_EQ(TestHeuristicFlag(h, 22), 1);
    EXPECT_EQ(TestHeuristicFlag(h, 14), 1);
    EXPECT_EQ(TestHeuristicFlag(h, 8), 0);
    const char* name = NameGenericDetection(h);
    EXPECT_STREQ(name ? name : "", "Generic Boot");
}

TEST_F(Programs, CodeWithoutActivityEndsAfterARound) {
    // 'x' is JS +78h, not taken: 8,192 instructions walk through 16 KB of the
    // file without a jump back, a return or a DOS call.
    const AvU16 result = Emulate("X.COM", std::string(20000, 'x'), kClassComLike);
    EXPECT_EQ(result & 0x0FFF, 0x20);
    EXPECT_EQ(h->emu.instructionCount, 8192u);
    EXPECT_GT(h->emu.loadCounter, 0);
}

TEST_F(Programs, FirstPassAsksForASecondWhenCodeChangesInTheQueue) {
    // mov byte [0105h], 40h (inc ax); dec ax; int 20h
    std::string com = {'\xC6', '\x06', '\x05', '\x01', '\x40', '\x48', '\xCD', '\x20'};
    ResetEmulationRequests(h);
    h->obj.extraPasses = 0;
    Emulate("SMC.COM", com, kClassComLike);
    EXPECT_TRUE(h->emu.secondPassWanted);
    EXPECT_EQ(h->obj.extraPasses, 1);
}

TEST_F(Programs, ExeRelocationsBeyondTheHead) {
    // Header of 2,048 bytes with 310 relocations: 249 fit into the 1 KB head.
    std::vector<AvU8> exe(2048 + 0x1100, 0);
    auto put16 = [&](size_t at, AvU16 v) { WriteU16LE(exe.data() + at, v); };
    exe[0] = 'M';
    exe[1] = 'Z';
    put16(2, AvU16(exe.size() % 512));
    put16(4, AvU16((exe.size() + 511) / 512));
    put16(6, 310);
    put16(8, 2048 / 16);
    put16(0x0E, 0x0100);  // SS
    put16(0x10, 0x0100);  // SP
    put16(0x14, 0);       // IP
    put16(0x16, 0);       // CS
    put16(0x18, 0x1C);
    for (int i = 0; i < 310; ++i) put16(0x1C + 4 * i, 0x10F0);
    put16(0x1C + 4 * 0, 0x1002);    // in the head: a word of a page loaded later
    put16(0x1C + 4 * 300, 0x0001);  // beyond the head: the entry's word
    put16(0x1C + 4 * 301, 0x1009);  // beyond the head: a word of a later page
    const AvU8 entry[] = {0xB8, 0x00, 0x00,   // mov ax, seg (relocated)
                          0xA3, 0x40, 0x00,   // mov [0040h], ax
                          0xE9, 0xF7, 0x0F};  // jmp 1000h
    const AvU8 later[] = {0x90, 0xB8, 0x05, 0x00,  // mov ax, 5 (relocated from the head)
                          0xA3, 0x42, 0x00,        // mov [0042h], ax
                          0xB8, 0x07, 0x00,        // mov ax, 7 (its relocation is beyond the head)
                          0xA3, 0x44, 0x00,        // mov [0044h], ax
                          0xCD, 0x20};
    std::memcpy(exe.data() + 2048, entry, sizeof entry);
    std::memcpy(exe.data() + 2048 + 0x1000, later, sizeof later);
    const AvU16 result = Emulate("R.EXE", std::string(exe.begin(), exe.end()), kClassExe);
    EXPECT_EQ(result & 0x0FFF, 2);
    EXPECT_TRUE(h->obj.scanFlags & kScanRelocationsCut);
    const AvU8* psp = h->emu.dos.mcbPsp + 16;
    EXPECT_EQ(ReadU16LE(psp + 0x40), 0x1010);
    EXPECT_EQ(ReadU16LE(psp + 0x42), 0x1015);
    EXPECT_EQ(ReadU16LE(psp + 0x44), 0x0007);
}

// ---- Every object from the same machine ---------------------------------------

const std::string kTrapMarker = "ZORV-TRAP-TEST/!";

class ScanOrder : public Programs {
protected:
    std::string Signatures() const override {
        return std::string(kScanTestSignatures) + R"(
virus "Test.Trap"
  categories com
  signature 5A 4F 52 56 2D 54 52 41 50 2D 54 45 53 54 2F 21
  routine 52
end
)";
    }

    // A new handle with the test's data, as the fixture's own.
    void Renew() {
        _DllAvTerminate(h);
        h = nullptr;
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        _DllAvDllSetWindowHandle(h, reinterpret_cast<AvWindow>(&window), "C:\\");
        h->todayOverride = AvU16(2024 * 16 + 1);
        SetWords({{3, 2}, {11, 0}});
        ASSERT_EQ(_DllAvLoadData(h), 0);
    }

    struct Verdict {
        AvU16 status;
        std::string name;
        AvU16 flags;
        bool operator==(const Verdict& o) const { return status == o.status && name == o.name && flags == o.flags; }
    };
    Verdict ScanFor(const std::string& name) {
        const AvU16 status = Scan("C:\\" + name);
        return {status, status ? Name() : "", _DllAvGetVirusFlags(h)};
    }
};

// Writes 5Ah behind the environment image (0900:0041), then ends.
std::string EnvironmentWriter() {
    const Code code = {
        0xB8, 0x00, 0x09,              // mov ax, 0900h
        0x8E, 0xD8,                    // mov ds, ax
        0xC6, 0x06, 0x41, 0x00, 0x5A,  // mov byte [0041h], 5Ah
        0xCD, 0x20,                    // int 20h
    };
    return std::string(code.begin(), code.end());
}

// XORs its body with the byte at 0900:0041: the body is the marker XOR 5Ah,
// so the marker appears only on a machine where that byte is 5Ah.
std::string EnvironmentDecoder() {
    Code code = {
        0xB8, 0x00, 0x09,  // mov ax, 0900h
        0x8E, 0xD8,        // mov ds, ax
        0xA0, 0x41, 0x00,  // mov al, [0041h]
        0x0E,              // push cs
        0x1F,              // pop ds
        0xBE, 0x20, 0x01,  // mov si, 0120h (the body)
        0xB9, 0x10, 0x00,  // mov cx, 16
        0x30, 0x04,        // again: xor [si], al
        0x46,              // inc si
        0xE2, 0xFB,        // loop again
        0xCD, 0x20,        // int 20h
    };
    code.resize(0x20, 0x90);
    for (char ch : kAnyMarker) code.push_back(AvU8(ch ^ 0x5A));
    code.resize(0x40, 0x90);
    return std::string(code.begin(), code.end());
}

// A 24 KB program whose head holds the trap's marker at 0x210: it reads one
// byte from each of 40 pages further on (clean loads that fill the page
// table), then jumps to the byte before the marker. Run as code, the marker
// and the bytes after it end the program.
std::string TrapUnderPressure() {
    Code code = {
        0xBB, 0x90, 0x10,              // mov bx, 1090h (file offset 0x800)
        0xBA, 0x28, 0x00,              // mov dx, 40
        0x8E, 0xC3,                    // again: mov es, bx
        0x26, 0xA0, 0x00, 0x00,        // mov al, [es:0000h]
        0x83, 0xC3, 0x20,              // add bx, 20h (the next 512 bytes)
        0x4A,                          // dec dx
        0x75, 0xF4,                    // jnz again
        0xE9, 0xFA, 0x01,              // jmp 020Fh (file offset)
    };
    code.resize(0x210, 0x90);
    code.insert(code.end(), kTrapMarker.begin(), kTrapMarker.end());
    code.insert(code.end(), {0xC0, 0xCD, 0x20});  // (and ax, ax) int 20h
    code.resize(24 * 1024, 0x90);
    return std::string(code.begin(), code.end());
}

TEST_F(ScanOrder, TheTrapIsReachedWhileTheProgramFillsThePageTable) {
    Write("TRAP.COM", TrapUnderPressure());
    SetWords({{3, 2}, {11, 0}});
    EXPECT_NE(Scan("C:\\TRAP.COM"), 0);
    EXPECT_EQ(Name(), "Test.Trap");
    EXPECT_GT(h->emu.loadCounter, 20) << "the program loads many pages";
    EXPECT_EQ(h->emu.trapState, 0x8001) << "the trap is reached";
    EXPECT_EQ(h->emu.regs.trapIp, 0x30F);
    EXPECT_EQ(h->emu.regs.trapGeneral[kSP], 0xFFFE);
}

// Every file scanned alone on a new handle, and after each other file on
// one handle, gets the same verdict: nothing a program did reaches the next
// object's machine.
TEST_F(ScanOrder, EachFileGetsTheSameVerdictWhateverWasScannedBefore) {
    const std::pair<const char*, std::string> files[] = {
        {"ENVW.COM", EnvironmentWriter()},
        {"XORENV.COM", EnvironmentDecoder()},
        {"TRAP.COM", TrapUnderPressure()},
        {"PLAIN.COM", "\xB4\x4C\xCD\x21" + kAnyMarker},
        {"DECODE.COM", Program("xordecoder")},
        {"CLEAN.COM", "\xB4\x4C\xCD\x21" + std::string(300, '\x90')},
    };
    for (const auto& f : files) Write(f.first, f.second);
    std::vector<Verdict> alone;
    for (const auto& f : files) {
        Renew();
        alone.push_back(ScanFor(f.first));
    }
    EXPECT_EQ(alone[1].status, 0) << "the decoder alone finds no marker";
    EXPECT_EQ(alone[2].name, "Test.Trap");
    EXPECT_EQ(alone[3].name, "Test.Any");
    EXPECT_EQ(alone[4].name, "Test.Any");
    EXPECT_EQ(alone[5].status, 0);
    for (size_t i = 0; i < std::size(files); ++i) {
        for (size_t j = 0; j < std::size(files); ++j) {
            if (i == j) continue;
            Renew();
            ScanFor(files[j].first);
            const Verdict after = ScanFor(files[i].first);
            EXPECT_TRUE(after == alone[i]) << files[i].first << " after " << files[j].first << ": status "
                                           << after.status << " " << after.name << ", alone " << alone[i].status
                                           << " " << alone[i].name;
        }
    }
}

}  // namespace
}  // namespace av::test
