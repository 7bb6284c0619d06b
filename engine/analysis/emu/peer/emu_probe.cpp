// Runs instruction cases on the 16-bit interpreter for the peer comparison
// (unicorn_peer.py). Each input line: the registers AX CX DX BX SP BP SI DI,
// ES CS SS DS, FLAGS and IP in hexadecimal, then the program image (hex
// bytes, loaded as a COM program at 1000:0100). Each output line: the exit
// code, the registers, segments, FLAGS and IP after the run, then the bytes
// of 1000:0200-02FF and 1000:03E0-041F. With --first-pass the program runs
// as in an object's first scan pass (through the prefetch queue and the
// interpreter's short path), else as in the second.
// With --lengths each input line is instruction bytes in hexadecimal (at
// least 16) and each output line the length the decoding tables give them.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dosint.h"
#include "emu_test_util.h"
#include "opcodes.h"
#include "scaneng.h"

namespace {

std::vector<AvU8> Hex(const std::string& s) {
    std::vector<AvU8> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(AvU8(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string line;
    if (argc > 1 && std::strcmp(argv[1], "--lengths") == 0) {
        while (std::getline(std::cin, line)) {
            std::vector<AvU8> code = Hex(line);
            code.resize(16);
            std::printf("%d\n", av::InstructionLength16(code.data()));
        }
        return 0;
    }
    const bool firstPass = argc > 1 && std::strcmp(argv[1], "--first-pass") == 0;
    AvBuffer* h = nullptr;
    if (_DllAvInitialize(&h) != 0) return 1;
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
    _DllAvSetFlags(h, words, 17);
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        unsigned v[14];
        for (unsigned& x : v) in >> std::hex >> x;
        std::string image;
        in >> image;
        const std::vector<AvU8> bytes = Hex(image);
        av::test::LoadProgramImage(h, bytes.data(), AvU32(bytes.size()));
        av::EmulatorRegisters& r = h->emu.regs;
        for (int i = 0; i < 8; ++i) r.general[i] = AvU16(v[i]);
        for (int i = 0; i < 4; ++i) r.segment[i] = AvU16(v[8 + i]);
        r.flags = AvU16(v[12]);
        r.ip = AvU16(v[13]);
        h->emu.firstPass = firstPass;
        av::EmulatorRegisters out{};
        const AvU16 exit = av::RunDosEmulator(h, &out);
        std::printf("%04x", exit);
        for (AvU16 x : out.general) std::printf(" %04x", x);
        for (AvU16 x : out.segment) std::printf(" %04x", x);
        std::printf(" %04x %04x ", out.flags, out.ip);
        AvU8 data[0x100], stack[0x40];
        av::ReadEmulatedBytes(h, 0x10200, data, sizeof data);
        av::ReadEmulatedBytes(h, 0x103E0, stack, sizeof stack);
        for (AvU8 b : data) std::printf("%02x", b);
        std::printf(" ");
        for (AvU8 b : stack) std::printf("%02x", b);
        std::printf("\n");
    }
    _DllAvTerminate(h);
    return 0;
}
