// Runs instruction cases on the 32-bit entry emulator for the peer
// comparison (unicorn_peer32.py). Each input line: EAX ECX EDX EBX ESP EBP
// ESI EDI, FLAGS and EIP in hexadecimal, then the section's first bytes
// (hex, from 0x401000). Each output line: the exit code,
// the registers, FLAGS and EIP after the run, then the bytes of
// 0x401800-0x4018FF and of the stack at 0xFFFEFF80-0xFFFEFFFB.
// With --lengths each input line is instruction bytes in hexadecimal (at
// least 18) and each output line the length the 32-bit decoding gives them.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu32.h"
#include "emu32_test_util.h"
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
            code.resize(av::kCode32Bytes + 8);
            std::printf("%d\n", av::InstructionLength32(code.data(), false));
        }
        return 0;
    }
    AvBuffer* h = nullptr;
    if (_DllAvInitialize(&h) != 0) return 1;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        unsigned long v[10];
        for (unsigned long& x : v) in >> std::hex >> x;
        std::string image;
        in >> image;
        const std::vector<AvU8> bytes = Hex(image);
        av::test::LoadPeImage(h, bytes.data(), AvU32(bytes.size()));
        av::PeRegisters& r = h->emu32.pe.regs;
        for (int i = 0; i < 8; ++i) r.general[i] = AvU32(v[i]);
        r.flags = AvU16(v[8]);
        r.eip = AvU32(v[9]);
        // Unicorn starts with null selectors; ours are loaded but unused.
        for (AvU16& seg : r.segment) seg = 0;
        av::PeRegisters out{};
        const AvU16 exit = av::RunPeEmulator(h, &out);
        std::printf("%04x", exit);
        for (AvU32 x : out.general) std::printf(" %08x", x);
        std::printf(" %04x %08x ", out.flags, out.eip);
        AvU8 data[0x100], stack[0x7C];
        av::test::ReadPeBytes(h, 0x401800, data, sizeof data);
        av::test::ReadPeBytes(h, 0xFFFEFF80, stack, sizeof stack);
        for (AvU8 b : data) std::printf("%02x", b);
        std::printf(" ");
        for (AvU8 b : stack) std::printf("%02x", b);
        std::printf("\n");
    }
    _DllAvTerminate(h);
    return 0;
}
