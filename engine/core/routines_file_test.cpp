// File routines on crafted synthetic programs: the bytes each decodes into
// the RepairScratch, the file each repairs byte for byte, and what a
// refused or failed repair leaves in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bytes.h"
#include "port.h"
#include "records.h"
#include "repair.h"
#include "routines.h"
#include "routines_internal.h"
#include "routines_test_util.h"
#include "seams.h"
#include "test_support.h"

namespace av {
namespace {

using test::Bytes;

// Builds its contents from a formula, so a test can call it again with the same arguments instead
// of keeping a copy. The i >> 8 term makes neighbouring 256-byte stretches differ: with seed 1,
// b[0] is 31 and b[256] is 32, so bytes taken from the wrong stretch show up in a comparison.
Bytes Pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = AvU8(i * 7 + size_t(seed) * 31 + (i >> 8));
    return b;
}
// Overwrites in place and never grows the vector, so the caller must make sure that at +
// bytes.size() fits inside b.
void Put(Bytes& b, size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), b.begin() + at); }

// The members depend on their order: rc builds its path from dir, and ctx is taken from rc, so dir
// must stay first and ctx last. Every test gets a new object and with it a new directory and
// context.
class FileRoutines : public ::testing::Test {
protected:
    std::filesystem::path dir = avtest::FreshTempDir("av_routines_file");
    test::RoutineContext rc{(dir / "PROGRAM.COM").string()};
    AvBuffer* ctx = rc.ctx;

    void SetUp() override { ASSERT_NE(ctx, nullptr); }
    // The file is closed before its directory is removed, because an open file can block the
    // removal on Windows. The error_code overload keeps a failed removal from throwing out of the
    // teardown.
    void TearDown() override {
        rc.CloseFile();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // Calls a routine by its slot number, without a repair section around it. A result of 1 lets
    // the section's commands go on; 0 stops them.
    AvU16 Run(AvU16 n) { return RunSpecialRoutine(ctx, n); }
    // Copies the first n scratch bytes out, so that a later run cannot change what is compared; n
    // must stay within the scratch.
    Bytes Scratch(size_t n) const { return Bytes(ctx->repairScratch, ctx->repairScratch + n); }
};

// ---- Routines that prepare the scratch -------------------------------------------------

struct ScratchCase {
    const char* name;
    // The slot picks the routine, while the class can pick a branch inside it: slots 17 and 157
    // appear twice, once as COM and once as EXE.
    AvU16 slot;
    AvU16 cls;
    // File position of the hit. Encoders place their bytes relative to it, some before it, so it
    // must be large enough: slot 17 reaches back 2,421 bytes.
    AvI32 vs;
    // Writes the encoded bytes into the file; returns what the scratch must hold.
    std::function<Bytes(Bytes& file, AvI32 vs)> encode;
};

// Shared plain text for most encoders. They take a prefix of it, and the chained words use all 32
// bytes. Read as little-endian words it begins 0x10E9, 0x9020.
const Bytes kPlain = {0xE9, 0x10, 0x20, 0x90, 0xB4, 0x4C, 0xCD, 0x21, 0x11, 0x22, 0x33, 0x44,
                      0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F,
                      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// Each encoder applies the inverse of what its routine does, so the expected scratch is known
// without calling any decoding code. The sizes and positions are chosen to lie inside the
// 8,000-byte file that the tests pass in.
std::vector<ScratchCase> ScratchCases() {
    return {
        {"key walked backwards", 4, kClassComLike, 100, [](Bytes& f, AvI32 vs) {
             // The nine key bytes are used from last to first and then again from the last: byte 0
             // takes 0x3C, byte 8 takes 0x5A, byte 9 takes 0x3C again. With the hit at 100 the
             // first stored byte is 0xE9 ^ 0x3C = 0xD5, at 1286.
             const AvU8 key[9] = {0x5A, 0x4F, 0x52, 0x56, 0x2D, 0x30, 0x34, 0xA5, 0x3C};
             for (int i = 0; i < 24; ++i) f[size_t(vs) + 1186 + i] = kPlain[size_t(i)] ^ key[8 - i % 9];
             return Bytes(kPlain.begin(), kPlain.begin() + 24);
         }},
        {"rotations, COM", 17, kClassComLike, 3000, [](Bytes& f, AvI32 vs) {
             // The two words are stored in the opposite order to the scratch. At 579 lies b
             // rotated right by one, 0x4808; at 581 lies a ^ 0x1010 = 0x30F9 rotated left by one,
             // 0x61F2. Decoding rotates the other way first and applies the XOR afterwards.
             const AvU16 a = 0x20E9, b = 0x9010;  // the scratch words
             WriteU16LE(&f[size_t(vs) - 2421], rt::Ror16(b, 1));
             WriteU16LE(&f[size_t(vs) - 2419], AvU16(rt::Rol16(AvU16(a ^ 0x1010), 1)));
             Bytes out(4);
             WriteU16LE(&out[0], a);
             WriteU16LE(&out[2], b);
             return out;
         }},
        {"rotations, EXE", 17, kClassExe, 3000, [](Bytes& f, AvI32 vs) {
             // The EXE form uses the same two positions but rotates by three and keeps the scratch
             // order. 0x0123 is stored as 0x0918; 0xFFF0 ^ 0x0123 = 0xFED3 is stored as 0x7FDA.
             // The second word can be recovered only once the first is decoded, since the first is
             // its XOR key.
             const AvU16 ip = 0x0123, cs = 0xFFF0;
             WriteU16LE(&f[size_t(vs) - 2421], rt::Rol16(ip, 3));
             WriteU16LE(&f[size_t(vs) - 2419], rt::Ror16(AvU16(cs ^ ip), 3));
             Bytes out(4);
             WriteU16LE(&out[0], ip);
             WriteU16LE(&out[2], cs);
             return out;
         }},
        {"growing key", 25, kClassComLike, 200, [](Bytes& f, AvI32 vs) {
             // The key's seed lies 75 bytes before the hit. Adding 112 to 0x20 gives 0x90 for the
             // first byte, and each later byte adds 8, which ends at 0xE0 for the eleventh.
             f[size_t(vs) - 75] = 0x20;
             AvU8 key = 0x20 + 112;
             for (int i = 0; i < 11; ++i, key = AvU8(key + 8)) f[size_t(vs) + 257 + i] = kPlain[size_t(i)] ^ key;
             return Bytes(kPlain.begin(), kPlain.begin() + 11);
         }},
        {"key word", 41, kClassComLike, 10, [](Bytes& f, AvI32 vs) {
             // The seed and the step sit side by side, 112 bytes after the start of the stored
             // bytes. The first byte is XORed with 0x33, the next with 0x38, then 0x3D, and the
             // 24th with 0xA6.
             f[size_t(vs) + 3095] = 0x33;
             f[size_t(vs) + 3096] = 0x05;
             AvU8 low = 0x33;
             for (int i = 0; i < 24; ++i, low = AvU8(low + 5)) f[size_t(vs) + 2983 + i] = kPlain[size_t(i)] ^ low;
             return Bytes(kPlain.begin(), kPlain.begin() + 24);
         }},
        {"rotated words", 58, kClassComLike, 400, [](Bytes& f, AvI32 vs) {
             // Sixty words, each with its own rotation: the count falls from 60 for the first to 1
             // for the last. In a 16-bit word a turn by 60 equals a turn by 12, so the decoder has
             // to cope with counts above 15. The words end at 380, just short of the hit at 400.
             Bytes plain = Pattern(120, 5);
             for (int k = 0; k < 60; ++k)
                 WriteU16LE(&f[size_t(vs) - 140 + 2 * k], rt::Rol16(ReadU16LE(&plain[2 * size_t(k)]), unsigned(60 - k)));
             return plain;
         }},
        {"two keys", 59, kClassComLike, 50, [](Bytes& f, AvI32 vs) {
             // Both keys take part twice. The running key starts at (0xC3 ^ 0x17) + 36 = 0xF8 and
             // rises by one per byte, and each byte is also XORed with the first key. So 0xE9
             // becomes 0xE9 ^ 0x17 ^ 0xF8 = 0x06.
             const AvU8 first = 0x17, second = 0xC3;
             f[size_t(vs) + 18] = first;
             f[size_t(vs) + 97] = second;
             AvU8 key = AvU8((second ^ first) + 36);
             for (int i = 0; i < 8; ++i, ++key) f[size_t(vs) + 271 + i] = kPlain[size_t(i)] ^ first ^ key;
             return Bytes(kPlain.begin(), kPlain.begin() + 8);
         }},
        {"key after the hit", 153, kClassComLike, 100, [](Bytes& f, AvI32 vs) {
             // The start value makes the key wrap within four bytes: 0xFE, 0xFF, 0x00, 0x01. A
             // decoder that kept the key wider than a byte would still have to cut it down before
             // the XOR.
             f[size_t(vs) + 229] = 0xFE;
             AvU8 key = 0xFE;
             for (int i = 0; i < 4; ++i, ++key) f[size_t(vs) + 1407 + i] = kPlain[size_t(i)] ^ key;
             return Bytes(kPlain.begin(), kPlain.begin() + 4);
         }},
        {"countdown, COM", 157, kClassComLike, 100, [](Bytes& f, AvI32 vs) {
             // The key is the number of bytes still to go: 5, 4, 3, 2, 1. The first stored byte is
             // therefore 0xE9 ^ 5 = 0xEC.
             for (int i = 0; i < 5; ++i) f[size_t(vs) + 1315 + i] = kPlain[size_t(i)] ^ AvU8(5 - i);
             return Bytes(kPlain.begin(), kPlain.begin() + 5);
         }},
        {"countdown, EXE", 157, kClassExe, 100, [](Bytes& f, AvI32 vs) {
             // An EXE has ten stored bytes at the same place, and because the key counts down from
             // the length, it starts at 10. Reading an EXE with the COM length would get even the
             // first byte wrong.
             for (int i = 0; i < 10; ++i) f[size_t(vs) + 1315 + i] = kPlain[size_t(i)] ^ AvU8(10 - i);
             return Bytes(kPlain.begin(), kPlain.begin() + 10);
         }},
        {"chained words", 159, kClassComLike, 100, [](Bytes& f, AvI32 vs) {
             // The first word is stored plain, and each later one is XORed with the stored word
             // before it, not with the plain one: 0x9020 ^ 0x10E9 = 0x80C9 is the second. A
             // decoder working in place must therefore save each stored word before it overwrites
             // it.
             const size_t at = size_t(vs) + 1267;
             WriteU16LE(&f[at], ReadU16LE(&kPlain[0]));
             for (size_t i = 2; i < 32; i += 2) WriteU16LE(&f[at + i], AvU16(ReadU16LE(&kPlain[i]) ^ ReadU16LE(&f[at + i - 2])));
             return kPlain;
         }},
        {"two pieces", 180, kClassComLike, 100, [](Bytes& f, AvI32 vs) {
             // The eight bytes are split into halves at 421 and 1493, both under one key byte that
             // lies 20 bytes before the hit.
             const AvU8 key = 0x6B;
             f[size_t(vs) - 20] = key;
             Bytes stored(kPlain.begin(), kPlain.begin() + 8);
             // The last word is stored as its difference from the word at offset 2: 0x21CD -
             // 0x9020 wraps to 0x91AD. Undoing it needs both halves joined and the XOR removed
             // first, because the two words lie in different halves.
             WriteU16LE(&stored[6], AvU16(ReadU16LE(&kPlain[6]) - ReadU16LE(&kPlain[2])));
             for (int i = 0; i < 4; ++i) {
                 f[size_t(vs) + 321 + i] = stored[size_t(i)] ^ key;
                 f[size_t(vs) + 1393 + i] = stored[size_t(i) + 4] ^ key;
             }
             return Bytes(kPlain.begin(), kPlain.begin() + 8);
         }},
    };
}

// One loop covers each preparing routine. Besides the decoded bytes it checks that the file on
// disk is unchanged, which would catch a routine that writes too early.
TEST_F(FileRoutines, ScratchRoutinesDecodeTheStoredBytes) {
    for (const ScratchCase& c : ScratchCases()) {
        SCOPED_TRACE(c.name);
        Bytes file = Pattern(8000, 1);
        // The encoder changes file in place, so it has to run before the bytes are handed to
        // rc.File.
        const Bytes expected = c.encode(file, c.vs);
        ASSERT_TRUE(rc.File(file, c.cls, c.vs));
        EXPECT_EQ(Run(c.slot), 1);
        EXPECT_EQ(Scratch(expected.size()), expected);
        EXPECT_EQ(rc.FileBytes(), file);  // the commands write, not the routine
    }
}

// The same encodings, with the file cut to 200 bytes. The lowest stored bytes of any case start at
// 260, for slot 58, so no routine can read what it needs. For some cases even the hit lies past
// the end.
TEST_F(FileRoutines, ScratchRoutinesFailOnAShortFile) {
    for (const ScratchCase& c : ScratchCases()) {
        SCOPED_TRACE(c.name);
        Bytes file = Pattern(8000, 2);
        c.encode(file, c.vs);
        file.resize(200);  // the stored bytes are beyond the end now
        ASSERT_TRUE(rc.File(file, c.cls, c.vs));
        // A marker value that the routine must leave alone: a failed read returns 0 but does not
        // set an outcome of its own.
        ctx->obj.routineOutcome = 4;
        EXPECT_EQ(Run(c.slot), 0);
        EXPECT_EQ(ctx->obj.routineOutcome, 4);
        EXPECT_EQ(rc.FileBytes(), file);
    }
}

// Slot 25 recognises this file by itself and refuses it with outcome 3, which also reaches the low
// three bits of the status. Those bits are zero in the preset 0x0100, so the 3 can only come from
// the run. A plain read failure, by contrast, leaves the outcome as it was.
TEST_F(FileRoutines, TheVirusFileItselfIsNotRepaired) {
    ASSERT_TRUE(rc.File(Pattern(3275, 3), kClassComLike, 100));
    ctx->objectStatus = 0x0100;
    EXPECT_EQ(Run(25), 0);
    EXPECT_EQ(ctx->obj.routineOutcome, 3);
    EXPECT_EQ(ctx->objectStatus & 7, 3);
}

TEST_F(FileRoutines, DecryptorSearchFollowsTheJumpsToTheStoredBytes) {
    const Bytes decryptor = {
        0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED, 0x03, 0x01, 0x8D, 0xB6, 0x4D, 0x00, 0xB9, 0x40, 0x00, 0xB0,
        0x5A, 0x30, 0x04, 0x46, 0xE2, 0xFB, 0x2E, 0x8B, 0x86, 0x10, 0x00, 0xFA, 0x33, 0xDB, 0xFB, 0x90,
        'Z',  'O',  'R',  'V',  '-',  'T',  'E',  'S',  'T',  '-',  'D',  'E',  'C',  'R',  'Y',  'P',
        'T',  'O',  'R',  '-',  '1',  '4',  0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
        0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3};
    Bytes file = Pattern(6000, 4);
    // The search start and the decryptor are 700 bytes apart, so the routine has to look for the
    // decryptor and cannot expect it at the jump target itself.
    const size_t target = 1000, at = target + 700;
    // The decryptor is 77 bytes long and fills 1700 to 1776, so the code placed at + 77 follows it
    // without a gap. Its short jump ends at 1789 and skips three bytes, which puts the stored
    // bytes at 1792.
    Put(file, at, decryptor);
    // xor ax,ax / mov ds,ax / cmp byte [0x46C],7 / nop / jmp short +3 / (3 skipped) / stored bytes
    Put(file, at + 77, {0x33, 0xC0, 0x8E, 0xD8, 0x80, 0x3E, 0x6C, 0x04, 0x07, 0x90, 0xEB, 0x03, 1, 2, 3, 0xB4, 0x4C, 0xCD});
    ASSERT_TRUE(rc.File(file, kClassComLike, AvI32(at)));
    // Set by hand because no earlier step has followed the file's opening jump here.
    ctx->obj.jumpTargetPosition = AvI32(target);
    EXPECT_EQ(Run(14), 1);
    EXPECT_EQ(Scratch(3), (Bytes{0xB4, 0x4C, 0xCD}));
    // Beyond the 3,000 searched bytes it is not found.
    ctx->obj.jumpTargetPosition = AvI32(at - 3001);
    EXPECT_EQ(Run(14), 0);
    ctx->obj.jumpTargetPosition = -1;
    EXPECT_EQ(Run(14), 0);
}

// The routine leaves two things in the scratch: a computed file position in the first four bytes,
// and behind it part of a block that it decodes relative to that position.
TEST_F(FileRoutines, TrapPositionAndDecodedBody) {
    Bytes file = Pattern(6000, 5);
    const AvI32 vs = 300;
    WriteU16LE(&file[size_t(vs) + 24], 0x0010);  // segment word
    WriteU16LE(&file[size_t(vs) + 29], 0x0040);  // offset word
    WriteU16LE(&file[size_t(vs) + 38], 0xA55A);  // key
    ASSERT_TRUE(rc.File(file, kClassComLike, vs));
    ctx->emu.regs.trapIp = 0x0020;
    ctx->emu.regs.trapGeneral[4] = 0xFFF3;  // SP: decoded bytes from offset 4
    // With these inputs the sum is 256 + 300 - 32 + 64 - 256 = 332. The segment word counts in
    // units of 16 bytes, and the 256 taken off at the end is the load offset of a COM program.
    const int64_t p = 16 * 0x10 + vs - 0x20 + 0x40 - 256;
    // No plain text is planted here. The pattern bytes at 332 + 2294 = 2626 are taken as the
    // encoded block, and the expected text is made by XORing its 48 words with the key. The three
    // words written above lie well before it.
    Bytes decoded(file.begin() + p + 2294, file.begin() + p + 2294 + 96);
    for (size_t i = 0; i < 96; i += 2) WriteU16LE(&decoded[i], AvU16(ReadU16LE(&decoded[i]) ^ 0xA55A));
    EXPECT_EQ(Run(39), 1);
    EXPECT_EQ(ReadU32LE(ctx->repairScratch), AvU32(p));
    // Four bytes of position, then decoded bytes 4 to 49, make up the 50 compared. The decoded
    // part starts at offset 4 because of the stack pointer value set above.
    EXPECT_EQ(Scratch(50), [&] {
        Bytes b(4);
        WriteU32LE(b.data(), AvU32(p));
        b.insert(b.end(), decoded.begin() + 4, decoded.begin() + 50);
        return b;
    }());
}

// The hand-over through the repair driver: the routine decodes the head
// into the scratch, the section's commands copy it back and cut the virus.
TEST_F(FileRoutines, RepairSectionWithARoutineGivesBackTheCleanFile) {
    // The clean length equals vs, so the added body begins exactly at the hit, and cutting from
    // the hit to the end must give back the original length.
    const Bytes clean = Pattern(3000, 30);
    const AvI32 vs = 3000;
    Bytes infected = clean;
    // The displacement counts from the end of the three-byte jump: 3000 - 3 = 2997 = 0x0BB5,
    // stored as 0xB5, 0x0B.
    Put(infected, 0, {0xE9, AvU8(vs - 3), AvU8((vs - 3) >> 8)});
    Bytes body = Pattern(1300, 31);
    const AvU8 key[9] = {0x5A, 0x4F, 0x52, 0x56, 0x2D, 0x30, 0x34, 0xA5, 0x3C};
    // The body is not yet attached, so the index is relative to the hit; once it is appended these
    // bytes lie at 4186. They hold the clean head, taken before the jump covered it.
    for (int i = 0; i < 24; ++i) body[1186 + size_t(i)] = clean[size_t(i)] ^ key[8 - i % 9];
    infected.insert(infected.end(), body.begin(), body.end());
    // count, routine entry (COM, slot 4), copy scratch:0 -> 0 (24 bytes),
    // cut from the hit to the end.
    const Bytes repair = {3,    0x41, 4,    0,                                     // routine 4
                          1,    0,    8,    0, 0, 2, 0, 0, 24, 0,                  // copy scratch+0 to 0, 24
                          1,    1,    12,   0, 0, 3, 0, 1, 0,  0};                 // cut hit+0 .. end-1
    ASSERT_TRUE(rc.File(infected, kClassComLike, vs));
    VirusRecordSlot* slot = &ctx->sig.main;
    // Clearing comes first, because it would wipe the fields set below. The repair pointer then
    // refers to the slot's own buffer, so that buffer has to keep its contents until the commands
    // have run.
    ClearSlot(slot);
    std::memcpy(slot->buffer, repair.data(), repair.size());
    slot->repair = slot->buffer;
    slot->repairLength = AvU16(repair.size());
    ctx->sig.current = slot;
    ctx->objectStatus = 0x0100;
    const AvU8* first = nullptr;
    // The selection must come before the commands: it supplies both their count and the address of
    // the first one, and notes the chosen routine in the slot.
    const AvI16 count = SelectRepairSection(ctx, &first);
    EXPECT_EQ(slot->repairRoutine, 4);
    RunRepairCommands(ctx, count, first);
    // The status still has its starting value, so neither the routine nor the commands have
    // recorded a failure in it.
    EXPECT_EQ(ctx->objectStatus, 0x0100);
    EXPECT_EQ(rc.FileBytes(), clean);
}

// ---- Routines that repair directly ---------------------------------------------------

TEST_F(FileRoutines, DecryptTail) {
    // The file is longer than the encoded tail, so the comparison also proves that the 3,150 bytes
    // in front of it stay untouched.
    const Bytes clean = Pattern(9000, 6);
    Bytes infected = clean;
    AvU16 key = 87;
    // The key is added to each word and rises by one: the word at 3150 gets 87, the one at 3152
    // gets 88, and the last of the 2,925 words gets 3011.
    for (size_t i = 9000 - 5850; i < 9000; i += 2, ++key) WriteU16LE(&infected[i], AvU16(ReadU16LE(&clean[i]) + key));
    ASSERT_TRUE(rc.File(infected, kClassComLike, 0));
    EXPECT_EQ(Run(20), 1);
    EXPECT_EQ(rc.FileBytes(), clean);
    // One byte less than the tail needs. The routine must refuse this before writing anything.
    ASSERT_TRUE(rc.File(Pattern(5849, 6), kClassComLike, 0));
    EXPECT_EQ(Run(20), 0);
    EXPECT_EQ(rc.FileBytes(), Pattern(5849, 6));
}

TEST_F(FileRoutines, RebuildJump) {
    Bytes file = Pattern(1000, 7);
    // The word four bytes before the end is the base of the displacement. The routine adds the
    // file size and takes off 5: 256 + 1000 - 5 = 1251 = 0x04E3. Only bytes 1 and 2 of the file
    // may change.
    WriteU16LE(&file[1000 - 4], 0x0100);
    ASSERT_TRUE(rc.File(file, kClassComLike, 0));
    EXPECT_EQ(Run(28), 1);
    Bytes expected = file;
    WriteU16LE(&expected[1], AvU16(0x0100 + 1000 - 5));
    EXPECT_EQ(rc.FileBytes(), expected);
}

TEST_F(FileRoutines, CompanionIsDeletedAndTheProgramMovedBack) {
    // The name carries an X before the extension, which is how the routine finds the program that
    // belongs to PROGRAM.COM.
    const std::string hidden = (dir / "PROGRAMX.COM").string();
    const Bytes program = Pattern(700, 8);
    // The stream is a temporary that is destroyed at the end of this statement, so the program is
    // flushed and closed before the routine looks for it.
    std::ofstream(hidden, std::ios::binary).write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    ASSERT_TRUE(rc.File(Pattern(59391, 8), kClassComLike, 0));
    EXPECT_EQ(Run(29), 1);  // one byte short: not the virus, nothing changed
    EXPECT_EQ(ctx->obj.routineFlags, 0);
    EXPECT_TRUE(std::filesystem::exists(hidden));
    ASSERT_TRUE(rc.File(Pattern(59392, 8), kClassComLike, 0));
    // Success is reported as 0 together with flag 0x10: the object has been dealt with, and no
    // command may run on the program that now has its name.
    EXPECT_EQ(Run(29), 0);
    EXPECT_EQ(ctx->obj.routineFlags & 0x10, 0x10);
    EXPECT_FALSE(std::filesystem::exists(hidden));
    EXPECT_EQ(rc.FileBytes(), program);
}

TEST_F(FileRoutines, CountedPrefix) {
    // The file is 465,021 bytes long: a prefix of 460,000, then 5,000 bytes to keep, then a tail
    // of 21 whose last six hold the prefix length in decimal digits.
    const AvU32 a = 460000;
    Bytes file = Pattern(a + 5000 + 21, 9);
    const std::string digits = std::to_string(a);
    std::copy(digits.begin(), digits.end(), file.end() - 6);
    const Bytes expected(file.begin() + a, file.end() - 21);
    ASSERT_TRUE(rc.File(file, kClassComLike, 0));
    EXPECT_EQ(Run(30), 1);
    EXPECT_EQ(rc.FileBytes(), expected);
    // The size kept in the context must follow both cuts, since later steps compute positions from
    // it.
    EXPECT_EQ(ctx->obj.objectSize, expected.size());
}

// The cases are built to fail on one condition each. With 453,300 and 453250, for example, the
// count is in range and 29 bytes would be left, so only the size limit can refuse it. In the last
// case 469,990 is not below 470,000 - 21 = 469,979.
TEST_F(FileRoutines, CountedPrefixRefusals) {
    struct Case {
        AvU32 size;
        const char* digits;
    } cases[] = {
        {453300, "453250"},   // the size must exceed 453,300
        {470000, "453199"},   // the count must exceed 453,199
        {600000, "500001"},   // and stay below 500,001
        {470000, "46a000"},   // six decimal digits
        {470000, "469990"},   // nothing would be left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        Bytes file = Pattern(c.size, 10);
        std::copy(c.digits, c.digits + 6, file.end() - 6);
        ASSERT_TRUE(rc.File(file, kClassComLike, 0));
        EXPECT_EQ(Run(30), 0);
        EXPECT_EQ(rc.FileBytes().size(), file.size());
    }
}

TEST_F(FileRoutines, ScriptBlockAroundTheHit) {
    const std::string before = "' clean start\nDim keep\n";
    const std::string block = "Sub Infect()\n  CreateObject(\"x\")\nEnd Sub\n";
    const std::string after = "MsgBox keep\n";
    const std::string text = before + block + after;
    // The hit lies inside the second line of the block, so the routine has to search backwards for
    // the opening Sub and forwards for End Sub. The line feed after End Sub goes with the block,
    // because more text follows.
    const AvI32 hit = AvI32(before.size() + 16);
    ASSERT_TRUE(rc.File(Bytes(text.begin(), text.end()), kClassFile, hit));
    EXPECT_EQ(Run(35), 1);
    const std::string left = before + after;
    EXPECT_EQ(rc.FileBytes(), Bytes(left.begin(), left.end()));
}

// The hit at 20 is inside the script tag. The cut starts at 7, at the html line before it, and
// runs through the closing html line but stops short of the file's last byte. Seven bytes of the
// head line and that final line feed remain.
TEST_F(FileRoutines, ScriptHtmlBlockToTheEndKeepsTheLastByte) {
    const std::string text = "<head>\n<html>\n<script>bad()</script>\n<html>\n";
    ASSERT_TRUE(rc.File(Bytes(text.begin(), text.end()), kClassFile, 20));
    EXPECT_EQ(Run(35), 1);
    EXPECT_EQ(rc.FileBytes(), (Bytes{'<', 'h', 'e', 'a', 'd', '>', '\n', '\n'}));
}

TEST_F(FileRoutines, ScriptBlockThatEndsTheFile) {
    // A block that closes on the file's last line: with a final line feed
    // that line feed stays; without one the cut runs to the end of the file
    // (no stray byte of "End Sub" is left). A block that is the whole file
    // is not cut, with or without the line feed: the file would be emptied.
    struct Case {
        const char* what;
        std::string text;
        AvU16 result;
        std::string left;
    };
    const std::string keep = "MsgBox 1\n";
    const std::string block = "Sub Infect()\n  CreateObject(\"x\")\nEnd Sub";
    // The carriage return case shows that only the very last byte is spared: the carriage return
    // before it is cut along with the block.
    const Case cases[] = {
        {"no final line feed", keep + block, 1, keep},
        {"a final line feed", keep + block + "\n", 1, keep + "\n"},
        {"carriage return and line feed", keep + block + "\r\n", 1, keep + "\n"},
        {"the whole file without a line feed", block, 0, block},
        {"the whole file with a line feed", block + "\n", 0, block + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Looked up by content because the block starts at 9 in some cases and at 0 in others,
        // which puts the hit at 24 or 15.
        const AvI32 hit = AvI32(c.text.find("CreateObject"));
        ASSERT_TRUE(rc.File(Bytes(c.text.begin(), c.text.end()), kClassFile, hit));
        EXPECT_EQ(Run(35), c.result);
        EXPECT_EQ(rc.FileBytes(), Bytes(c.left.begin(), c.left.end()));
    }
}

TEST_F(FileRoutines, ScriptHitOutsideEveryBlockCutsNothing) {
    const std::string text = "MsgBox 1\nSub A()\nEnd Sub\nMsgBox 2\n";
    const Bytes bytes(text.begin(), text.end());
    // Position 28 is in the second MsgBox line, three bytes past the line feed that ends the
    // block. A complete block earlier in the file must not be taken for the one around the hit.
    ASSERT_TRUE(rc.File(bytes, kClassFile, 28));
    EXPECT_EQ(Run(35), 0);
    EXPECT_EQ(rc.FileBytes(), bytes);
}

TEST_F(FileRoutines, StoredBytesAtTheJumpTarget) {
    Bytes file = Pattern(3000, 11);
    Put(file, 0, {0xE9, 0x00, 0x02});  // jump to 0x203
    const AvI32 vs = 1500;
    // The word at 1554 leads to the stored bytes at 400 + 1500 - 280 = 1620.
    WriteU16LE(&file[size_t(vs) + 54], 400);  // stored bytes at 400 + 1500 - 280
    Put(file, 1620, {0xAA, 0xBB, 0xCC, 0xDD});
    ASSERT_TRUE(rc.File(file, kClassComLike, vs));
    EXPECT_EQ(Run(126), 1);
    // The target is 3 + 0x0200 = 0x203. The routine also leaves it in the context, and the bytes
    // go there; the jump at the start of the file stays as it is.
    EXPECT_EQ(ctx->obj.jumpTargetPosition, 0x203);
    Bytes expected = file;
    Put(expected, 0x203, {0xAA, 0xBB, 0xCC, 0xDD});
    EXPECT_EQ(rc.FileBytes(), expected);
}

TEST_F(FileRoutines, First2000FromTheLast2000) {
    const Bytes clean = Pattern(5000, 12);
    Bytes infected = clean;
    // The last 2,000 bytes serve as the key and remain unchanged, since the ranges 0 to 1999 and
    // 3000 to 4999 do not overlap. For byte 0: 0x74 + (0x87 ^ 0x38) = 0x133, stored as 0x33;
    // subtracting 0xBF gives 0x74 again.
    for (size_t i = 0; i < 2000; ++i) infected[i] = AvU8(clean[i] + (clean[3000 + i] ^ 0x38));
    ASSERT_TRUE(rc.File(infected, kClassComLike, 0));
    EXPECT_EQ(Run(139), 1);
    EXPECT_EQ(rc.FileBytes(), clean);
}

// The byte 26 past the hit tells two layouts apart, and they differ only in where the table of
// blocks lies.
TEST_F(FileRoutines, TenBlocks) {
    for (AvU8 kind : {AvU8(0xD3), AvU8(0xD9)}) {
        SCOPED_TRACE(int(kind));
        const Bytes clean = Pattern(4000, 13);
        Bytes infected = clean;
        const AvI32 vs = 3000;
        infected[size_t(vs) + 26] = kind;
        // For a hit at 3000 the table starts at 2861 or 2855. Its ten 12-byte records take 120
        // bytes, so it ends before the hit in both layouts.
        const size_t table = size_t(vs) - (kind == 0xD3 ? 139 : 145);
        for (int b = 0; b < 10; ++b) {
            const AvU16 position = AvU16(256 + 100 * b);  // COM: loaded at 0x100
            // Block 3 gets position 556, which is file offset 300 once the 256 of the load address
            // is taken off. The original ten bytes go into the record, and the place they came
            // from is filled with 0xCC.
            WriteU16LE(&infected[table + 12 * size_t(b)], position);
            std::copy(clean.begin() + 100 * b, clean.begin() + 100 * b + 10, infected.begin() + table + 12 * size_t(b) + 2);
            std::fill(infected.begin() + 100 * b, infected.begin() + 100 * b + 10, 0xCC);
        }
        ASSERT_TRUE(rc.File(infected, kClassComLike, vs));
        EXPECT_EQ(Run(183), 1);
        Bytes expected = clean;
        std::copy(infected.begin() + 1000, infected.end(), expected.begin() + 1000);  // the virus stays
        EXPECT_EQ(rc.FileBytes(), expected);
    }
}

TEST_F(FileRoutines, ClusterVirusesFailAndLeaveTheRet) {
    Bytes file = Pattern(500, 14);
    // Slots 10 and 16 fail and yet change the file: its first byte becomes a return instruction.
    // The file is therefore laid down anew for each slot. Slot 18 also fails, but it leaves the
    // file alone.
    for (AvU16 n : {10, 16}) {
        ASSERT_TRUE(rc.File(file, kClassComLike, 0));
        EXPECT_EQ(Run(n), 0);
        Bytes expected = file;
        expected[0] = 0xC3;
        EXPECT_EQ(rc.FileBytes(), expected);
    }
    ASSERT_TRUE(rc.File(file, kClassComLike, 0));
    EXPECT_EQ(Run(18), 0);
    EXPECT_EQ(rc.FileBytes(), file);
}

TEST_F(FileRoutines, DriverFilesAreDeletedWhereverTheyAre) {
    ASSERT_TRUE(rc.File(Pattern(100, 15), kClassComLike, 0));
    // The routine works on fixed paths and not on the object, and accepts whether or not those
    // files exist.
    EXPECT_EQ(Run(9), 1);
}

TEST_F(FileRoutines, FileRoutinesRefuseBootObjects) {
    rc.Boot(test::Sector(512, 0), 0, SectorPlace{0, 0, 1}, 33, 0);
    // Slot 9 is not in this list because it accepts without looking at the object. The slot number
    // is printed with a failure, since the loop gives no other clue.
    for (AvU16 n : {4, 14, 17, 20, 25, 28, 29, 30, 35, 39, 126, 139, 159, 183, 15, 26, 34, 188, 189, 194})
        EXPECT_EQ(Run(n), 0) << n;
}

// ---- Windows executables ------------------------------------------------------------------

// A portable executable: MZ header with the new header at 0x80, three
// sections of 0x200 raw bytes from 0x400, file alignment 0x200.
struct Pe {
    Bytes file;
    static constexpr size_t kAt = 0x80;
    // The section table follows the four-byte signature, the 20-byte file header and an optional
    // header of 224 bytes: 0x80 + 24 + 224 = 0x178. It must agree with the 224 written into the
    // file header, from which a reader works out the same place.
    static constexpr size_t kTable = kAt + 24 + 224;
    static constexpr AvU32 kImageBase = 0x400000;

    explicit Pe(int sections = 3) {
        file = Pattern(0x400 + 0x200 * size_t(sections), 20);
        // Header fields that are not set below read as zero, while the section data keeps its
        // pattern, so bytes moved or lost there are noticed.
        std::fill(file.begin(), file.begin() + 0x400, 0);
        file[0] = 'M';
        file[1] = 'Z';
        WriteU32LE(&file[0x3C], kAt);
        Put(file, kAt, {'P', 'E', 0, 0});
        WriteU16LE(&file[kAt + 6], AvU16(sections));
        WriteU16LE(&file[kAt + 20], 224);
        WriteU16LE(&file[kAt + 24], 0x10B);        // PE32
        WriteU32LE(&file[kAt + 24 + 16], 0x1000);  // entry
        WriteU32LE(&file[kAt + 24 + 28], kImageBase);
        for (int s = 0; s < sections; ++s) {
            // Section s has its 40-byte header here, its raw data at 0x400 + 0x200 * s and its
            // address at 0x1000 * (s + 1). The last of three thus lies at 0x800 in the file and
            // 0x3000 in memory.
            AvU8* h = &file[kTable + 40 * size_t(s)];
            std::memcpy(h, ".sec", 4);
            h[4] = AvU8('0' + s);
            WriteU32LE(h + 8, 0x200);
            WriteU32LE(h + 12, 0x1000 * AvU32(s + 1));
            WriteU32LE(h + 16, 0x200);
            WriteU32LE(h + 20, 0x400 + 0x200 * AvU32(s));
            WriteU32LE(h + 36, 0xE0000020);
        }
    }
    // Offset 40 from the signature is the same field as 24 + 16 in the constructor.
    AvU32 Entry() const { return ReadU32LE(&file[kAt + 40]); }
};

TEST_F(FileRoutines, PeLastSectionRemoved) {
    Pe pe;
    ASSERT_TRUE(rc.File(pe.file, kClassExe, 0x800));
    EXPECT_EQ(Run(34), 1);
    // The file ends where the last section's raw data began, and the section count drops to 2. The
    // removed section's header stays in the table, beyond the count.
    Bytes expected(pe.file.begin(), pe.file.begin() + 0x800);
    WriteU16LE(&expected[Pe::kAt + 6], 2);
    EXPECT_EQ(rc.FileBytes(), expected);
}

TEST_F(FileRoutines, PeEntryByTheHitByte) {
    struct Case {
        AvU8 kind;
        // Each accepted hit byte has its own distance back to the saved entry: from 0x900 these
        // lead to 0x8CC, 0x8AC and 0x859.
        int at;
    } cases[] = {{0, -52}, {' ', -84}, {'+', -167}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        Pe pe;
        const AvI32 vs = 0x900;
        pe.file[size_t(vs)] = c.kind;
        WriteU32LE(&pe.file[size_t(vs + c.at)], 0x1234);
        ASSERT_TRUE(rc.File(pe.file, kClassExe, vs));
        // Filled with a value other than zero, so that the zeros expected below must come from the
        // routine.
        std::memset(ctx->repairScratch, 0x77, 16);
        EXPECT_EQ(Run(188), 1);
        Bytes expected = pe.file;
        WriteU32LE(&expected[Pe::kAt + 40], 0x1234);
        // The flags of the last section lose the execute bit: 0xE0000020 becomes 0xC0000020. The
        // section itself stays in the file.
        WriteU32LE(&expected[Pe::kTable + 80 + 36], 0xC0000020);
        EXPECT_EQ(rc.FileBytes(), expected);
        EXPECT_EQ(Scratch(16), Bytes(16, 0));
    }
    Pe pe;
    // A hit byte that matches none of the layouts gives no place for the entry, so nothing may be
    // written.
    pe.file[0x900] = 'x';
    ASSERT_TRUE(rc.File(pe.file, kClassExe, 0x900));
    EXPECT_EQ(Run(188), 0);
    EXPECT_EQ(rc.FileBytes(), pe.file);
}

TEST_F(FileRoutines, PeEntryFromTheLastSectionThenRemoved) {
    Pe big(3);  // its last section is 0x400 raw bytes, the entry at 516 of them
    // The section has to grow, because the four bytes at offset 516 lie past the 512 that the
    // default section holds. The saved entry is at 0xA04, within the part to be removed, so it
    // must be read before the cut.
    big.file.resize(0x800 + 0x400);
    WriteU32LE(&big.file[Pe::kTable + 80 + 16], 0x400);
    WriteU32LE(&big.file[0x800 + 516], 0x2345);
    ASSERT_TRUE(rc.File(big.file, kClassExe, 0x800));
    EXPECT_EQ(Run(194), 1);
    Bytes expected(big.file.begin(), big.file.begin() + 0x800);
    WriteU16LE(&expected[Pe::kAt + 6], 2);
    WriteU32LE(&expected[Pe::kAt + 40], 0x2345);
    EXPECT_EQ(rc.FileBytes(), expected);
}

TEST_F(FileRoutines, PeBlocksZeroedAndEntryRestored) {
    Pe pe;
    const AvI32 vs = 0x800;
    // The entry is saved as a full address. Taking off the image base turns 0x401010 into 0x1010,
    // the form the header needs.
    WriteU32LE(&pe.file[size_t(vs) + 8], Pe::kImageBase + 0x1010);
    WriteU16LE(&pe.file[size_t(vs) + 16], 2);
    // {RVA, length}: 0x1020 in section 0, 0x2000 in section 1.
    WriteU32LE(&pe.file[size_t(vs) + 18], 0x1020);
    WriteU16LE(&pe.file[size_t(vs) + 22], 16);
    WriteU32LE(&pe.file[size_t(vs) + 24], 0x2000);
    WriteU16LE(&pe.file[size_t(vs) + 28], 8);
    ASSERT_TRUE(rc.File(pe.file, kClassExe, vs));
    EXPECT_EQ(Run(26), 1);
    Bytes expected = pe.file;
    // Each address is mapped through its own section: 0x1020 is 0x20 into section 0 and lands at
    // 0x420, while 0x2000 starts section 1 at 0x600. The body at 0x800 is left in place.
    std::fill(expected.begin() + 0x420, expected.begin() + 0x430, 0);
    std::fill(expected.begin() + 0x600, expected.begin() + 0x608, 0);
    WriteU32LE(&expected[Pe::kAt + 40], 0x1010);
    EXPECT_EQ(rc.FileBytes(), expected);
}

TEST_F(FileRoutines, PeHostileHeadersFailAndChangeNothing) {
    // Each entry spoils one field of an otherwise good file. Values near the top of 32 bits matter
    // because a sum could wrap: 0xFFFFFFF0 + 24 is 8 in 32 bits, which would look like a position
    // inside the file.
    std::vector<std::function<void(Pe&)>> spoil = {
        [](Pe& p) { p.file[Pe::kAt] = 'N'; },                                      // not PE
        [](Pe& p) { WriteU16LE(&p.file[Pe::kAt + 6], 1); },                          // the only section
        [](Pe& p) { WriteU32LE(&p.file[Pe::kTable + 80 + 20], 0x10); },              // cut into the headers
        [](Pe& p) { WriteU32LE(&p.file[Pe::kTable + 80 + 20], 0x7FFFFFFF); },        // past the end
        [](Pe& p) { WriteU16LE(&p.file[Pe::kAt + 20], 0xFFFF); },                    // section table past the end
        [](Pe& p) { WriteU32LE(&p.file[0x3C], 0xFFFFFFF0); },                        // new header nowhere
        [](Pe& p) { WriteU16LE(&p.file[Pe::kAt + 24], 0x20B); },                     // PE32+ (64-bit base)
        [](Pe& p) { WriteU16LE(&p.file[Pe::kAt + 24], 0); },                         // no optional header magic
    };
    for (size_t i = 0; i < spoil.size(); ++i) {
        SCOPED_TRACE(i);
        Pe pe;
        spoil[i](pe);
        ASSERT_TRUE(rc.File(pe.file, kClassExe, 0x800));
        EXPECT_EQ(Run(34), 0);
        EXPECT_EQ(rc.FileBytes(), pe.file);
    }
    Pe pe;
    ASSERT_TRUE(rc.File(pe.file, kClassComLike, 0x800));  // not class 18
    EXPECT_EQ(Run(34), 0);
}

TEST_F(FileRoutines, PeRoutinesRefusePe32Plus) {
    // The magic of a PE32+ header (its image base is 8 bytes at offset 24 of
    // the optional header, where PE32 keeps the base of data and its own
    // base); the rest of the file is the PE32 the routines repair.
    for (AvU16 slot : {26, 34, 188, 194}) {
        SCOPED_TRACE(slot);
        Pe pe;
        WriteU16LE(&pe.file[Pe::kAt + 24], 0x20B);
        // The fields that slots 26 and 188 read are filled in around one hit, so neither can be
        // refused for lack of a saved entry or a block list.
        const AvI32 vs = 0x800;
        pe.file[size_t(vs)] = 0;
        WriteU32LE(&pe.file[size_t(vs) - 52], 0x1234);
        WriteU32LE(&pe.file[size_t(vs) + 8], Pe::kImageBase + 0x1010);
        WriteU16LE(&pe.file[size_t(vs) + 16], 1);
        WriteU32LE(&pe.file[size_t(vs) + 18], 0x1020);
        WriteU16LE(&pe.file[size_t(vs) + 22], 16);
        ASSERT_TRUE(rc.File(pe.file, kClassExe, vs));
        EXPECT_EQ(Run(slot), 0);
        EXPECT_EQ(rc.FileBytes(), pe.file);
    }
}

// A new executable: the NE header at 0x80, two program segments and the
// virus's segment at 0x600 (alignment 512) with two relocation records.
struct Ne {
    Bytes file;
    static constexpr size_t kAt = 0x80;

    Ne() {
        file = Pattern(0x800, 21);
        std::fill(file.begin(), file.begin() + 0x200, 0);
        file[0] = 'M';
        file[1] = 'Z';
        WriteU32LE(&file[0x3C], kAt);
        Put(file, kAt, {'N', 'E'});
        WriteU16LE(&file[kAt + 0x14], 0x0050);  // the virus's IP
        WriteU16LE(&file[kAt + 0x16], 3);       // and its segment
        WriteU16LE(&file[kAt + 0x1C], 3);
        WriteU16LE(&file[kAt + 0x22], 0x40);
        // Segment positions are stored in units of 1 << 9 = 512 bytes, so the value 3 in the last
        // segment's entry means file position 0x600.
        WriteU16LE(&file[kAt + 0x32], 9);
        // Each row holds position, length, flags and memory size. Only the third has flag 0x0100
        // set, which says that relocation records follow its data.
        const AvU16 segments[3][4] = {{1, 0x200, 0, 0x200}, {2, 0x200, 0, 0x200}, {3, 0x100, 0x0100, 0x100}};
        for (int s = 0; s < 3; ++s)
            for (int w = 0; w < 4; ++w) WriteU16LE(&file[kAt + 0x40 + 8 * size_t(s) + 2 * size_t(w)], segments[s][w]);
        // The records come straight after the segment's 0x100 bytes: a count word at 0x700, then
        // eight bytes each from 0x702.
        const size_t rel = 0x600 + 0x100;
        WriteU16LE(&file[rel], 2);
        // An imported reference first (flags 1), then the internal one that
        // saves the entry: segment 1, offset 0x0010.
        Put(file, rel + 2, {3, 1, 0x20, 0, 5, 0, 6, 0});
        Put(file, rel + 10, {3, 0, 0x24, 0, 1, 0, 0x10, 0});
    }
};

TEST_F(FileRoutines, NeSegmentRemovedWithTheSavedEntry) {
    Ne ne;
    ASSERT_TRUE(rc.File(ne.file, kClassExe, 0x600));
    // The first record is an import and must be passed over; the entry comes from the second. The
    // segment is cut only after that, because the records lie in the part that goes.
    EXPECT_EQ(Run(15), 1);
    Bytes expected(ne.file.begin(), ne.file.begin() + 0x600);
    WriteU16LE(&expected[Ne::kAt + 0x14], 0x0010);
    WriteU16LE(&expected[Ne::kAt + 0x16], 1);
    WriteU16LE(&expected[Ne::kAt + 0x1C], 2);
    EXPECT_EQ(rc.FileBytes(), expected);
}

TEST_F(FileRoutines, NeFirstRelocationDisposesOfTheObject) {
    Ne ne;
    // The first record names segment 5 of 3: refused, nothing written.
    ASSERT_TRUE(rc.File(ne.file, kClassExe, 0x600));
    EXPECT_EQ(Run(189), 0);
    EXPECT_EQ(ctx->obj.routineFlags, 0);
    EXPECT_EQ(rc.FileBytes(), ne.file);
    // Replaces the first record with an internal one that names segment 2, which exists, so the
    // routine no longer refuses.
    Put(ne.file, 0x702, {3, 0, 0x20, 0, 2, 0, 0x30, 0});
    ASSERT_TRUE(rc.File(ne.file, kClassExe, 0x600));
    // As with the companion, 0 together with flag 0x10 means the object was dealt with. The file
    // is cut at 0x600, where the segment began.
    EXPECT_EQ(Run(189), 0);
    EXPECT_EQ(ctx->obj.routineFlags, 0x10);
    EXPECT_EQ(rc.FileBytes().size(), 0x600u);
    // A file that is not a new executable goes on to the commands.
    Bytes mz = Pattern(0x300, 22);
    mz[0] = 'M';
    mz[1] = 'Z';
    // The header offset points into pattern bytes, and the one at 0x80 is 0x2A, so no new header
    // signature is found there.
    WriteU32LE(&mz[0x3C], 0x80);
    ASSERT_TRUE(rc.File(mz, kClassExe, 0x100));
    EXPECT_EQ(Run(189), 1);
}

}  // namespace
}  // namespace av
