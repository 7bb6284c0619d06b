// The 32-bit entry emulator on PE programs our own builder makes: set-up and
// section map, address translation and the stack window, the run's exits,
// a decryptor found through its written pages, and the file scan's use.
#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "emu32.h"
#include "emu32_test_util.h"
#include "later_seams.h"
#include "object.h"
#include "outcome.h"
#include "pe_builder.h"
#include "port.h"
#include "records.h"
#include "scantest_util.h"

namespace av::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Code(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Padded(Bytes b, size_t n, uint8_t fill = 0) {
    b.resize(n, fill);
    return b;
}

constexpr uint32_t kFirst = 0x1000, kSecond = 0x2000, kLast = 0x3000;

// Three sections; the entry code goes into the one named by `entryRva`.
Bytes ThreeSections(uint32_t entryRva, const Bytes& code) {
    std::vector<PeSectionPlan> s = {{kFirst, 0x1000, Padded({}, 0x200, 0xCC)},
                                    {kSecond, 0x800, Padded({}, 0x200, 0xCC)},
                                    {kLast, 0x2000, Padded({}, 0x200, 0xCC)}};
    PeSectionPlan& target = entryRva >= kLast ? s[2] : entryRva >= kSecond ? s[1] : s[0];
    Bytes raw = code;
    if (raw.size() < 0x1000) raw.resize(0x1000, 0xCC);
    target.raw = raw;
    return BuildPe(entryRva, s);
}

class Emu32 : public ScanFixture {
protected:
    void TearDown() override {
        Close();
        ScanFixture::TearDown();
    }
    void Close() {
        if (h->obj.file != AV_NO_FILE) PortCloseFile(h->obj.file);
        h->obj.file = AV_NO_FILE;
    }
    // Lays the object out as the file scan does before it hands over: the
    // file open, the 768 new-header bytes in the work buffer.
    bool LoadPe(const Bytes& pe) {
        Close();
        Write("P.EXE", std::string(pe.begin(), pe.end()));
        ResetObjectState(h);
        h->obj.file = PortOpenFileRead("C:\\P.EXE");
        h->obj.objectSize = AvU32(pe.size());
        h->obj.newHeaderOffset = AvU16(kPeHeaderAt);
        h->sig.object.objectClass = kClassExe;
        h->sig.object.categoryMask = 7;
        h->virusFlags = 0;
        std::memset(NewHeaderBytes(h), 0, kNewHeaderBytes);
        const size_t n = std::min<size_t>(kNewHeaderBytes, pe.size() - kPeHeaderAt);
        std::memcpy(NewHeaderBytes(h), pe.data() + kPeHeaderAt, n);
        return SetupPeEmulation(h);
    }
    AvU16 Run(const Bytes& pe) {
        EXPECT_TRUE(LoadPe(pe));
        const AvU16 size = h->workDataSize;
        const AvU16 exit = RunPeEmulator(h, &out);
        EXPECT_EQ(h->workDataSize, size);
        return exit;
    }
    PeRegisters out{};
};

TEST_F(Emu32, SetupReadsTheHeaderAndRefusesLargeOptionalHeaders) {
    const Bytes pe = ThreeSections(kLast + 0x10, {});
    ASSERT_TRUE(LoadPe(pe));
    const PeEmulatorState& s = h->emu32.pe;
    EXPECT_EQ(s.imageBase, kPeImageBase);
    EXPECT_EQ(s.regs.eip, kPeImageBase + kLast + 0x10);
    EXPECT_EQ(s.regs.general[kAX], s.regs.eip);
    EXPECT_EQ(s.regs.general[kSP], 0xFFFEFFE8u);
    EXPECT_EQ(s.regs.general[kBP], 0xFFFEFFE8u);
    EXPECT_EQ(s.regs.general[kCX], 0u);
    EXPECT_EQ(s.regs.segment[kCS], 0x137);
    EXPECT_EQ(s.regs.segment[kDS], 0x13F);
    EXPECT_EQ(s.regs.flags, 0x0A80);
    EXPECT_EQ(s.imageEnd, kPeImageBase + kLast + 0x2000);
    ASSERT_EQ(s.mapCount, 4);
    EXPECT_EQ(s.map[0].virtualAddress, kPeImageBase);
    EXPECT_EQ(s.map[0].size, 0x400u);  // the first section's raw data
    EXPECT_EQ(s.map[2].virtualAddress, kPeImageBase + kSecond);
    EXPECT_EQ(s.map[2].fileOffset, 0x600u);
    EXPECT_EQ(s.map[2].size, 0x800u);
    EXPECT_EQ(h->emu.pageCount, 0);

    std::vector<PeSectionPlan> one = {{kFirst, 0x1000, Bytes(0x200, 0x90)}};
    EXPECT_TRUE(LoadPe(BuildPe(kFirst, one, 768)));
    EXPECT_FALSE(LoadPe(BuildPe(kFirst, one, 769)));
    // More than 20 sections: the first 20 are mapped.
    std::vector<PeSectionPlan> many;
    for (uint32_t i = 0; i < 22; ++i) many.push_back({0x1000 * (i + 1), 0x1000, Bytes(16, 0x90)});
    ASSERT_TRUE(LoadPe(BuildPe(0x1000, many)));
    EXPECT_EQ(h->emu32.pe.mapCount, 21);
    EXPECT_EQ(h->emu32.pe.imageEnd, kPeImageBase + 0x15000);
}

TEST_F(Emu32, VirtualAddressesTranslateThroughTheMap) {
    ASSERT_TRUE(LoadPe(ThreeSections(kLast, {})));
    struct Case {
        uint32_t address, offset;
    };
    const Case cases[] = {
        {0x1234, 0x1234},                                   // below the image
        {kPeImageBase + 0x80, 0x80},                        // the header
        {kPeImageBase + kFirst + 0x10, 0x400 + 0x10},
        {kPeImageBase + kSecond + 0x800, 0x600 + 0x800},   // the end included
        {kPeImageBase + kSecond + 0x801, kPeImageBase + kSecond + 0x801},  // the gap
        {kPeImageBase + kLast + 0x1FFF, 0x800 + 0x1FFF},
        {kPeImageBase + 0x9000, kPeImageBase + 0x9000},
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualToFileOffset(h, c.address), c.offset) << std::hex << c.address;
}

TEST_F(Emu32, MappingLoadsSectionsAndKeepsTheStackWindow) {
    Bytes code = Padded({0x11, 0x22}, 0x1000, 0xCC);
    code[0x7FF] = 0x77;
    ASSERT_TRUE(LoadPe(ThreeSections(kSecond, code)));
    AvU16 page = 0;
    // The second section ends at 0x800: its last byte and the end itself
    // map into it; the gap behind it fails.
    const AvU8* p = MapPeAddress(h, kPeImageBase + kSecond, kAccessRead, &page);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0x11);
    EXPECT_GE(page, 1);
    EXPECT_LE(page, 28);
    p = MapPeAddress(h, kPeImageBase + kSecond + 0x7FF, kAccessRead, &page);
    EXPECT_EQ(p[0], 0x77);
    p = MapPeAddress(h, kPeImageBase + kSecond + 0x800, kAccessRead, &page);
    EXPECT_NE(page, kPageUnmapped);
    MapPeAddress(h, kPeImageBase + kSecond + 0xA00, kAccessRead, &page);
    EXPECT_EQ(page, kPageUnmapped);
    EXPECT_EQ(MapPeAddress(h, kPeImageBase + kSecond + 0xA00, kAccessFetch, &page), nullptr);
    // Below the image base and past its end.
    p = MapPeAddress(h, kPeImageBase - 1, kAccessRead, &page);
    EXPECT_EQ(page, kPageUnmapped);
    EXPECT_EQ(ReadU32LE(p), 0u);
    MapPeAddress(h, kPeImageBase + kLast + 0x2000, kAccessWrite, &page);
    EXPECT_EQ(page, kPageUnmapped);
    // The stack window: 0xFFFEFC01-0xFFFEFFFB, a fixed area.
    for (uint32_t a : {0xFFFEFC01u, 0xFFFEFFE8u, 0xFFFEFFFBu}) {
        AvU8* w = MapPeAddress(h, a, kAccessWrite, &page);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(page, kPageFixed);
        EXPECT_EQ(w, h->workData + 0x3A00 + (a - 0xFFFEFC00));
    }
    for (uint32_t a : {0xFFFEFC00u, 0xFFFEFFFCu}) {
        MapPeAddress(h, a, kAccessRead, &page);
        EXPECT_EQ(page, kPageUnmapped);
    }
}

struct RunCase {
    const char* what;
    uint32_t entry;
    Bytes code;
    AvU16 exit;
};

TEST_F(Emu32, RunsEndForTheirReasons) {
    const uint32_t iat = kPeImageBase + kLast + 0x800;
    Bytes importCall = Padded(Code({{0xFF, 0x15}, Le32(iat)}), 0x800, 0xCC);
    importCall = Code({importCall, Le32(0x77E01234)});
    const RunCase cases[] = {
        {"entry in the first section", kFirst, Bytes(100, 0x90), 4},
        {"entry in the middle section", kSecond, Bytes(100, 0x90), 4},
        {"an imported function called", kLast, importCall, 0x17},
        {"pushes leave the stack window", kLast, {0x50, 0xEB, 0xFD}, 0x0A},
        {"zero code", kLast + 0x10, Padded({}, 0x40, 0), 0},
        {"INT 21h", kLast, {0xCD, 0x21}, 1},
        {"a far return", kLast, {0xCB}, 1},
        {"ENTER", kLast, {0xC8, 0x10, 0, 0}, 1},
        {"a coprocessor escape", kLast, {0xD9, 0xC0}, 1},
        {"a relative call with a 16-bit operand", kLast, {0x66, 0xE8, 0, 0}, 1},
        {"POP r/m with reg 1", kLast, {0x8F, 0xC8}, 1},
        {"IRET pops nothing", kLast, {0xCF, 0xCC}, 1},
        {"a return to nowhere", kLast, {0xB8, 0, 0, 0, 0x10, 0x50, 0xC3}, 0x17},
        {"straight code without activity", kLast, Padded({}, 2100, 0x90), 0x20},
        {"division by zero", kLast, {0x31, 0xC9, 0xF7, 0xF1}, 1},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(ThreeSections(c.entry, c.code)), c.exit);
    }
    // IRET had no effect: the run went on to the INT 3 after it.
    EXPECT_TRUE(LoadPe(ThreeSections(kLast, {0xCF, 0xCC})));
    RunPeEmulator(h, &out);
    EXPECT_EQ(out.eip, kPeImageBase + kLast + 1);
    EXPECT_EQ(out.general[kSP], 0xFFFEFFE8u);
}

TEST_F(Emu32, LongLoopsRunTheirBudgetInTheLastSectionOnly) {
    // A loop with a backward jump is active every round: in the last
    // section it runs the 500 rounds; elsewhere it ends at the 50th
    // instruction.
    const Bytes spin = {0x41, 0xEB, 0xFD};  // inc ecx; jmp back
    EXPECT_EQ(Run(ThreeSections(kLast, spin)), 4);
    EXPECT_EQ(h->emu.instructionCount, 500u * 2048u);
    EXPECT_EQ(Run(ThreeSections(kSecond, spin)), 4);
    EXPECT_EQ(h->emu.instructionCount, 50u);
}

TEST_F(Emu32, TheHostStopsALongRunAtARoundEnd) {
    answer = [](AvU16 code) { return code == AvNotifyIdle ? AvUPtr(0x8000) : AvUPtr(0); };
    EXPECT_EQ(Run(ThreeSections(kLast, {0x41, 0xEB, 0xFD})), 0x800);
    EXPECT_EQ(h->emu.instructionCount, 2048u);
    answer = nullptr;
}

TEST_F(Emu32, ADecryptorIsFoundInTheWrittenPageAtTheRoundEnd) {
    const uint32_t data = kPeImageBase + kLast + 0x100;
    const Bytes decryptor = Code({{0xBE}, Le32(data),                    // mov esi, data
                                  {0xB9}, Le32(uint32_t(kAnyMarker.size())),  // mov ecx, n
                                  {0x80, 0x36, 0x55},                    // xor byte [esi], 55h
                                  {0x46},                                // inc esi
                                  {0xE2, 0xFA},                          // loop
                                  {0xEB, 0xFE}});                        // jmp $
    Bytes code = Padded(decryptor, 0x100, 0xCC);
    for (char ch : kAnyMarker) code.push_back(uint8_t(ch ^ 0x55));
    const Bytes pe = ThreeSections(kLast, code);
    EXPECT_EQ(Run(pe), 0x2000);
    EXPECT_STREQ(CurrentVirusName(h), "Test.Any");
    EXPECT_TRUE(h->virusFlags & kFlagEmulated);
    EXPECT_EQ(h->emu.instructionCount, 2048u);  // found at the end of the first round

    // The file scan hands the program over and reports the detection.
    Write("DEC.EXE", std::string(pe.begin(), pe.end()));
    seen.clear();
    Scan("C:\\DEC.EXE");
    const std::vector<Seen> found = Codes(AvNotifyVirusFound);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].virus, "Test.Any");
    // Unencrypted in a section it is found by the page loads themselves.
    Bytes plain = Padded({0xEB, 0xFE}, 0x100, 0xCC);
    plain.insert(plain.end(), kAnyMarker.begin(), kAnyMarker.end());
    EXPECT_EQ(Run(ThreeSections(kLast, plain)), 0x2000);
    EXPECT_TRUE(h->obj.emulationResult & kEmuFound);
}

TEST_F(Emu32, WritesBeyondThePageTableEndTheRun) {
    // 30 pages written one after another: the table holds 28.
    const Bytes writer = Code({{0xBF}, Le32(kPeImageBase + kLast + 0x1000),  // mov edi, ...
                               {0xB9}, Le32(30),                             // mov ecx, 30
                               {0xC6, 0x07, 0x01},                           // mov byte [edi], 1
                               {0x81, 0xC7}, Le32(0x200),                    // add edi, 200h
                               {0xE2, 0xF5},                                 // loop
                               {0xCC}});
    std::vector<PeSectionPlan> s = {{kFirst, 0x1000, Bytes(0x200, 0xCC)}, {kLast, 0x10000, writer}};
    EXPECT_EQ(Run(BuildPe(kLast, s)), 0);
    EXPECT_TRUE(h->obj.emulationResult & kEmuTableFull);
    EXPECT_LE(h->emu.pageCount, 28);
}

TEST_F(Emu32, InstructionsOnALoadedImage) {
    // Memory operands across a page end, and REP MOVS capped at 1,024
    // units with the registers as after the whole count.
    const Bytes code = Code({{0xBE}, Le32(kTestSection + 0x1FE),   // mov esi, page end - 2
                             {0xC7, 0x06}, Le32(0x11223344),       // mov dword [esi], ...
                             {0x8B, 0x1E},                         // mov ebx, [esi]
                             {0xBE}, Le32(kTestSection + 0x400),
                             {0xBF}, Le32(kTestSection + 0x800),
                             {0xB9}, Le32(3000),
                             {0xF3, 0xA4},                         // rep movsb
                             {0xCC}});
    Bytes image = Padded(code, 0xC00, 0);
    for (int i = 0; i < 0x400; ++i) image[0x400 + i] = uint8_t(i * 7);
    LoadPeImage(h, image.data(), AvU32(image.size()));
    EXPECT_EQ(RunPeEmulator(h, &out), 1);
    EXPECT_EQ(out.general[kBX], 0x11223344u);
    EXPECT_EQ(out.general[kCX], 0u);
    EXPECT_EQ(out.general[kSI], kTestSection + 0x400 + 3000);
    EXPECT_EQ(out.general[kDI], kTestSection + 0x800 + 3000);
    AvU8 moved[0x400];
    ReadPeBytes(h, kTestSection + 0x800, moved, sizeof moved);
    for (int i = 0; i < 0x400; ++i) ASSERT_EQ(moved[i], uint8_t(i * 7)) << i;
    AvU8 beyond = 0xEE;
    ReadPeBytes(h, kTestSection + 0xC00, &beyond, 1);
    EXPECT_EQ(beyond, 0) << "only 1,024 units are moved";
    // Every page a store touched is marked written: both pages of the
    // dword across the page end, both pages of the move.
    for (AvU32 page : {0x000u, 0x200u, 0x800u, 0xA00u}) {
        SCOPED_TRACE(page);
        bool marked = false;
        for (int i = 0; i < h->emu.pageCount; ++i)
            if (AvU32(h->emu.pages[i].fileOffset) == kTestSection + page)
                marked = (h->emu.pages[i].flags & kPageWritten) != 0;
        EXPECT_TRUE(marked);
    }
}

}  // namespace
}  // namespace av::test
