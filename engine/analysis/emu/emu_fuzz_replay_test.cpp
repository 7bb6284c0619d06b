// Replays the kept inputs of the emulator fuzzer (seeds and every input that
// once failed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "emu_fuzz_body.h"

TEST(EmuFuzzCorpus, Replays) {
    const char* src = std::getenv("AV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::filesystem::path dir = std::filesystem::path(src) / "engine/analysis/emu/fuzz";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        av::FuzzEmulatorOnce(bytes.data(), bytes.size());
        ++n;
    }
    EXPECT_GT(n, 0);
}

// A program that writes behind the environment image (0900:0041 on) and a
// program run after it on the same handle: the second starts from the
// machine a new handle lays out.
TEST(EmuFuzzCorpus, ARunStartsFromTheSameMachineWhateverRanBefore) {
    const std::vector<uint8_t> writer = {
        0x00, 0x00, 0x10, 0xFE, 0xFF, 0x00, 0x10, 0x00, 0x10, 0x02, 0x02,  // COM, SS:SP, DS, ES, FLAGS
        0xB8, 0x00, 0x09,              // mov ax, 0900h
        0x8E, 0xD8,                    // mov ds, ax
        0xC6, 0x06, 0x41, 0x00, 0x5A,  // mov byte [0041h], 5Ah
        0xC6, 0x06, 0xFF, 0x00, 0xA5,  // mov byte [00FFh], 0A5h
        0xCD, 0x20,                    // int 20h
    };
    const std::vector<uint8_t> any = {0x00, 0x00, 0x10, 0xFE, 0xFF, 0x00, 0x10, 0x00, 0x10, 0x02, 0x02,
                                      0xCD, 0x20};  // int 20h
    EXPECT_TRUE(av::RunEmulatorInput(writer.data(), writer.size()));
    EXPECT_TRUE(av::RunEmulatorInput(any.data(), any.size())) << "the written bytes reached the next run";
}

// Generated programs made of the instructions the interpreter's short path
// takes (and of ones it hands on), each run both ways: through the short
// path and through the full cycle only. The two must leave the same machine.
// Among them: the ALU forms on AL/AX with an immediate, on registers and on
// memory in both directions, INC/DEC of a byte or word ModRM operand (CF
// kept), ADC/SBB after STC/CLC on values at the carry, auxiliary-carry and
// overflow edges, and decoder loops that rewrite bytes of their own image
// (the code included) through [BX] while BL walks round.
TEST(EmuShortPath, AgreesWithTheFullCycle) {
    std::mt19937 rng(1998);
    auto any = [&](int n) { return int(rng() % unsigned(n)); };
    auto byte = [&] { return uint8_t(rng()); };
    const uint8_t memoryModrm[] = {0x04, 0x05, 0x07, 0x00, 0x01, 0x44, 0x47, 0x46, 0x84, 0x06};
    const uint8_t edges[] = {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0xFE, 0xFF};
    int disagreements = 0;
    for (int program = 0; program < 600; ++program) {
        std::vector<uint8_t> input = {uint8_t(4 | (any(2) ? 8 : 0) | (any(4) == 0 ? 0x40 : 0)),
                                      0x00, 0x10, 0xFE, 0xFF, 0x00, 0x10, 0x00, 0x10, uint8_t(byte() & 0xD5), 0x02};
        std::vector<uint8_t> code;
        while (code.size() < 200) {
            const int kind = any(30);
            const uint8_t m = any(3) == 0 ? uint8_t(0xC0 | any(8)) : memoryModrm[any(sizeof memoryModrm)];
            auto modrm = [&](uint8_t reg) {
                code.push_back(uint8_t((m & 0xC7) | (reg << 3)));
                if ((m & 0xC0) == 0x40) code.push_back(uint8_t(any(64)));
                if ((m & 0xC0) == 0x80 || (m & 0xC7) == 0x06) {
                    code.push_back(uint8_t(any(256)));
                    code.push_back(0x01);
                }
            };
            switch (kind) {
            case 0: code.push_back(uint8_t(0x40 + any(16))); break;
            case 1: code.insert(code.end(), {uint8_t(0x70 + any(16)), uint8_t(any(24) - 12)}); break;
            case 2: code.insert(code.end(), {0xEB, uint8_t(any(12))}); break;
            case 3: code.insert(code.end(), {0xB9, uint8_t(any(40)), 0x00, 0x46, 0x4F, uint8_t(0xE0 + any(3)), 0xFC}); break;
            case 4: code.insert(code.end(), {uint8_t(0xB0 + any(16)), byte(), byte()}); break;
            case 5:
                code.push_back(uint8_t(0x80 + any(4)));
                modrm(uint8_t(any(8)));
                code.insert(code.end(), {byte(), byte()});
                break;
            case 6:
                code.push_back(uint8_t(any(8) * 8 + any(4)));
                modrm(uint8_t(any(8)));
                break;
            case 7:
                code.push_back(uint8_t(0x88 + any(4)));
                modrm(uint8_t(any(8)));
                break;
            case 8:
                code.push_back(uint8_t(0xC6 + any(2)));
                modrm(0);
                code.insert(code.end(), {byte(), byte()});
                break;
            case 9: code.push_back(uint8_t(0x50 + any(16))); break;
            case 10: code.push_back(uint8_t(0x90 + any(8))); break;
            case 11: code.insert(code.end(), {uint8_t(0xF2 + any(2)), uint8_t(0xA4 + any(12))}); break;
            case 12: code.insert(code.end(), {uint8_t(0x26 + 8 * any(4)), 0x88, 0x04}); break;
            case 13: code.insert(code.end(), {0x0F, byte(), 0xC0}); break;
            case 14: code.insert(code.end(), {0xB4, uint8_t(any(0x70)), 0xCD, 0x21}); break;
            case 15: code.insert(code.end(), {0xE8, uint8_t(any(8)), 0x00}); break;
            case 16: code.insert(code.end(), {0xC3}); break;
            case 17: code.insert(code.end(), {0x84, 0xC0, 0x74, 0x02, 0xEB, 0xF6}); break;
            case 18:  // ALU on AL or AX with an immediate
                code.insert(code.end(), {uint8_t(any(8) * 8 + 4 + any(2)), byte(), byte()});
                break;
            case 19:  // INC, DEC of a byte or word operand; now and then another reg field
                code.push_back(uint8_t(0xFE + any(2)));
                modrm(uint8_t(any(16) == 0 ? any(8) : any(2)));
                break;
            case 20:  // ALU between two registers, either order
                code.insert(code.end(), {uint8_t(any(8) * 8 + any(4)), uint8_t(0xC0 | any(64))});
                break;
            case 21:  // ALU on a register with an immediate
                code.insert(code.end(), {uint8_t(0x80 + any(4)), uint8_t(0xC0 | any(64)), byte(), byte()});
                break;
            case 22:  // ADC or SBB of AL or AX after STC or CLC, at the edges
                code.insert(code.end(), {uint8_t(0xF8 + any(2)), 0xB8, edges[any(8)], edges[any(8)],
                                         uint8_t(0x10 + 8 * any(2) + 4 + any(2)), edges[any(8)], edges[any(8)]});
                break;
            case 23: {  // INC or DEC of a byte register at the edges after STC or CLC (CF kept)
                const int r = any(8);
                code.insert(code.end(), {uint8_t(0xF8 + any(2)), uint8_t(0xB0 + r), edges[any(8)], 0xFE,
                                         uint8_t(0xC0 | (any(2) << 3) | r)});
                break;
            }
            case 24: {  // a decoder loop over the program's first 256 bytes
                code.insert(code.end(), {0xBB, byte(), 0x01, 0xB0, byte(), 0xB9, uint8_t(1 + any(60)), 0x00});
                const size_t loop = code.size();
                switch (any(4)) {
                case 0: code.insert(code.end(), {uint8_t(any(8) * 8), 0x07}); break;       // op [BX],AL
                case 1: code.insert(code.end(), {uint8_t(any(8) * 8 + 2), 0x07}); break;   // op AL,[BX]
                case 2: code.insert(code.end(), {0xFE, uint8_t(any(2) << 3 | 7)}); break;  // INC/DEC [BX]
                default: code.insert(code.end(), {0x80, uint8_t(any(8) << 3 | 7), byte()}); break;
                }
                switch (any(3)) {
                case 0: code.insert(code.end(), {0xFE, 0xC3}); break;  // INC BL
                case 1: code.insert(code.end(), {0xFE, 0xCB}); break;  // DEC BL
                default: code.push_back(0x43); break;                  // INC BX
                }
                code.insert(code.end(), {uint8_t(any(8) * 8 + 4), byte(), 0x49, 0x75});
                code.push_back(uint8_t(-int(code.size() + 1 - loop)));
                break;
            }
            case 25: code.push_back(uint8_t(any(3) == 0 ? 0xF5 : 0xF8 + any(2))); break;  // CMC, CLC, STC
            default: code.push_back(byte()); break;
            }
            // PUSHF and PUSH SI keep a record of flags and registers on the
            // stack, which the comparison sees.
            if (any(2)) code.push_back(0x9C);
            if (any(4) == 0) code.push_back(0x56);
        }
        input.insert(input.end(), code.begin(), code.end());
        if (!av::RunEmulatorInput(input.data(), input.size())) {
            ++disagreements;
            ADD_FAILURE() << "program " << program << " runs differently through the short path";
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// The classic decryptors and their instructions, each program run both ways
// as above: LODS/STOS of bytes and words (either direction, now and then
// with a prefix the short path hands on) between an ALU step on AL or AX
// and LOOP; MOV AL,[BX] / a shift or rotate by 1 or CL / SUB AL,CL /
// MOV [BX],AL / INC BL / LOOP; NOT or NEG of a byte or word at [BX];
// shifts, rotates and the F6/F7 group (every reg field) on registers and on
// memory, some of it across a page end or outside the image. The loops
// rewrite the program's own bytes, the loop itself and the code right
// behind it among them. Then single loops over CX above 2,000.
TEST(EmuShortPath, DecryptorsAgreeWithTheFullCycle) {
    std::mt19937 rng(2102);
    auto any = [&](int n) { return int(rng() % unsigned(n)); };
    auto byte = [&] { return uint8_t(rng()); };
    // [BX+SI], [BX+DI], [BX], [SI], [DI], [BX+d8], [BP+d8], [d16], [SI+d16], [BX+d16]
    const uint8_t memoryModrm[] = {0x00, 0x01, 0x07, 0x04, 0x05, 0x47, 0x46, 0x06, 0x84, 0x87};
    int disagreements = 0;
    for (int program = 0; program < 400; ++program) {
        std::vector<uint8_t> input = {uint8_t(4 | (any(2) ? 8 : 0)), 0x00, 0x10, 0xFE, 0xFF, 0x00, 0x10, 0x00, 0x10,
                                      uint8_t(byte() & 0xD5), 0x02};
        std::vector<uint8_t> code;
        // Where the loops work: the program's own first bytes (0100-01FF),
        // or just before a page end.
        auto target = [&]() -> uint16_t { return any(4) == 0 ? uint16_t(0x2F0 + any(32)) : uint16_t(0x100 + any(256)); };
        while (code.size() < 220) {
            const uint8_t m = any(3) == 0 ? uint8_t(0xC0 | any(8)) : memoryModrm[any(sizeof memoryModrm)];
            auto modrm = [&](uint8_t reg) {
                code.push_back(uint8_t((m & 0xC7) | (reg << 3)));
                if ((m & 0xC0) == 0x40) code.push_back(byte());
                if ((m & 0xC0) == 0x80 || (m & 0xC7) == 0x06) {
                    code.push_back(byte());
                    code.push_back(uint8_t(any(4) ? 0x01 : 0x02 + any(0xFD)));
                }
            };
            auto loopBack = [&](size_t start) {
                code.push_back(0xE2);
                code.push_back(uint8_t(-int(code.size() + 1 - start)));
            };
            const uint16_t at = target();
            switch (any(10)) {
            case 0:
            case 1: {  // LODS; ALU on AL or AX; STOS; LOOP
                const uint16_t to = any(2) ? at : target();
                const bool word = any(3) == 0;
                code.insert(code.end(), {0xBE, uint8_t(at), uint8_t(at >> 8), 0xBF, uint8_t(to), uint8_t(to >> 8), 0xB9,
                                         uint8_t(1 + any(80)), 0x00, uint8_t(any(4) == 0 ? 0xFD : 0xFC)});
                const size_t loop = code.size();
                if (any(12) == 0) code.push_back(uint8_t(0x26 + 8 * any(4)));  // a segment prefix
                code.push_back(word ? 0xAD : 0xAC);
                code.insert(code.end(), {uint8_t(any(8) * 8 + 4 + (word ? 1 : 0)), byte()});
                if (word) code.push_back(byte());
                if (any(12) == 0) code.push_back(uint8_t(0xF2 + any(2)));  // a repeat prefix
                code.push_back(word ? 0xAB : 0xAA);
                loopBack(loop);
                break;
            }
            case 2: {  // MOV AL,[BX]; shift or rotate; SUB AL,CL; MOV [BX],AL; INC BL; LOOP
                code.insert(code.end(), {0xBB, uint8_t(at), uint8_t(at >> 8), 0xB9, uint8_t(1 + any(80)), 0x00});
                const size_t loop = code.size();
                code.insert(code.end(), {0x8A, 0x07, uint8_t(0xD0 + 2 * any(2)), uint8_t(0xC0 | any(8) << 3), 0x2A,
                                         0xC1, 0x88, 0x07, 0xFE, 0xC3});
                loopBack(loop);
                break;
            }
            case 3: {  // NOT or NEG of a byte or word at [BX]; INC BL; LOOP
                code.insert(code.end(), {0xBB, uint8_t(at), uint8_t(at >> 8), 0xB9, uint8_t(1 + any(80)), 0x00});
                const size_t loop = code.size();
                code.insert(code.end(), {uint8_t(0xF6 + any(2)), uint8_t(0x17 + 8 * any(2)), 0xFE, 0xC3});
                loopBack(loop);
                break;
            }
            case 4:  // a shift or rotate by 1 or CL
                code.push_back(uint8_t(0xD0 + any(4)));
                modrm(uint8_t(any(8)));
                break;
            case 5: {  // group F6/F7, every reg field (TEST with its immediate)
                const int wide = any(2), reg = any(8);
                code.push_back(uint8_t(0xF6 + wide));
                modrm(uint8_t(reg));
                if (reg <= 1) code.insert(code.end(), {byte(), byte()});  // (one byte too many for F6)
                break;
            }
            case 6:  // MOV between a ModRM operand and a register
                code.push_back(uint8_t(0x88 + any(4)));
                modrm(uint8_t(any(8)));
                break;
            case 7:  // a single string instruction, pointers set first
                code.insert(code.end(), {0xBE, uint8_t(at), uint8_t(at >> 8), 0xBF, byte(), uint8_t(any(4)),
                                         uint8_t(0xAA + any(4))});
                break;
            case 8: code.insert(code.end(), {0xB1, uint8_t(any(20))}); break;  // MOV CL,n
            default: code.push_back(byte()); break;
            }
            if (any(2)) code.push_back(0x9C);  // PUSHF: the flags go on record
        }
        input.insert(input.end(), code.begin(), code.end());
        if (!av::RunEmulatorInput(input.data(), input.size())) {
            ++disagreements;
            ADD_FAILURE() << "program " << program << " runs differently through the short path";
        }
    }
    EXPECT_EQ(disagreements, 0);

    // LODSB / XOR AL,5Ah / STOSB / LOOP decrypting the 20 bytes right behind
    // the loop, which the prefetch queue already holds, then running them.
    std::vector<uint8_t> selfModifying = {0x04, 0x00, 0x10, 0xFE, 0xFF, 0x00, 0x10, 0x00, 0x10, 0x02, 0x02,
                                          0xBE, 0x0E, 0x01,  // mov si, 010Eh
                                          0x89, 0xF7,        // mov di, si
                                          0xB9, 0x14, 0x00,  // mov cx, 20
                                          0xAC,              // l: lodsb
                                          0x34, 0x5A,        // xor al, 5Ah
                                          0xAA,              // stosb
                                          0xE2, 0xFA};       // loop l
    const uint8_t body[] = {0xB8, 0x34, 0x12, 0x40, 0x40, 0x43, 0xCD, 0x20};  // mov ax,1234h; inc ax; inc ax; inc bx; int 20h
    for (int i = 0; i < 20; ++i) selfModifying.push_back(uint8_t((i < 8 ? body[i] : 0x90) ^ 0x5A));
    EXPECT_TRUE(av::RunEmulatorInput(selfModifying.data(), selfModifying.size()));

    // Single loops over CX above 2,000, where the rule for big backward
    // loops counts: one the rule cuts (no write into the image), ones that
    // keep writing their image (so that they run on), LOOPE and LOOPNE,
    // LOOP onto itself and onto a one-byte instruction. Each is set up at
    // CX just above and well above 2,000, in the first pass and the second,
    // then ends with INT 20h; BX and AX come out as the loop left them.
    struct BigLoop {
        const char* what;
        std::vector<uint8_t> body;  // the loop's body, LOOP and its displacement included
    };
    const BigLoop loops[] = {
        {"ADD AX,1234h / LOOP: cut by the rule", {0x05, 0x34, 0x12, 0xE2, 0xFB}},
        {"ADD AX,BX / INC DX / LOOP: cut by the rule", {0x01, 0xD8, 0x42, 0xE2, 0xFB}},
        {"NOT BYTE [BX] / INC BL / LOOP", {0xF6, 0x17, 0xFE, 0xC3, 0xE2, 0xFA}},
        {"MOV AL,[BX] / ROL AL,1 / SUB AL,CL / MOV [BX],AL / INC BL / LOOP",
         {0x8A, 0x07, 0xD0, 0xC0, 0x2A, 0xC1, 0x88, 0x07, 0xFE, 0xC3, 0xE2, 0xF4}},
        {"XOR [BX],AX / ADD AX,imm / INC BL / INC BL / LOOP",
         {0x31, 0x07, 0x05, 0x57, 0x13, 0xFE, 0xC3, 0xFE, 0xC3, 0xE2, 0xF5}},
        {"LODSB / XOR AL,5Ah / STOSB / LOOP", {0xAC, 0x34, 0x5A, 0xAA, 0xE2, 0xFA}},
        {"CMP AL,AL / LOOPE", {0x38, 0xC0, 0xE1, 0xFC}},
        {"CMP AL,1 / LOOPNE", {0x3C, 0x01, 0xE0, 0xFC}},
        {"LOOP onto itself", {0xE2, 0xFE}},
        {"NOP / LOOP onto it", {0x90, 0xE2, 0xFD}},
        {"MOVSB / LOOP onto it", {0xA4, 0xE2, 0xFD}},
    };
    for (const BigLoop& l : loops) {
        for (uint16_t cx : {uint16_t(2001), uint16_t(2100), uint16_t(6666), uint16_t(33333), uint16_t(65535)}) {
            for (uint8_t pass : {uint8_t(0x04), uint8_t(0x00)}) {
                std::vector<uint8_t> program = {pass, 0x00, 0x10, 0xFE, 0xFF, 0x00, 0x10, 0x00, 0x10, 0x02, 0x02,
                                                0xBB, 0x00, 0x02,                       // mov bx, 0200h
                                                0xBE, 0x00, 0x02, 0xBF, 0x00, 0x02,     // mov si, 0200h; mov di, 0200h
                                                0xB9, uint8_t(cx), uint8_t(cx >> 8)};   // mov cx, n
                program.insert(program.end(), l.body.begin(), l.body.end());
                program.insert(program.end(), {0x93, 0xCD, 0x20});  // xchg bx, ax; int 20h
                EXPECT_TRUE(av::RunEmulatorInput(program.data(), program.size()))
                    << l.what << ", CX " << cx << (pass ? ", first pass" : ", second pass");
            }
        }
    }
}
