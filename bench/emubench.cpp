// The 16-bit interpreter on programs as a scan meets them, beside unicorn and
// a bare C loop doing the same work.
//
//   emubench table [REPS] [FIXTURE...]
//       every program at every run length: ours, unicorn (when
//       libunicorn.so.2 loads) and the bare C loop; medians of REPS runs
//   emubench ours PROGRAM LENGTH [REPS [PASS]]
//       only our interpreter (for callgrind: instructions per run); PASS 1
//       (the default) runs the first scan pass, with the prefetch queue,
//       PASS 2 the second, without it
//
// Programs: "dec" (MOV CX,n; DEC CX; JNZ back; INT 20h), "xor" (an XOR
// decoder that rewrites 1,000 bytes of its own image per pass, then jumps
// into them), "xor8" (a decoder of 8-bit steps: XOR [BX],AL; INC BL;
// ADD AL,3; DEC CX; JNZ back, over a 256-byte block of its image), three
// classic decryptors over a block of their image, in passes of up to 1,000
// bytes: "lods" (LODSB; XOR AL,imm; STOSB; LOOP), "rol" (MOV AL,[BX];
// ROL AL,1; SUB AL,CL; MOV [BX],AL; INC BL; LOOP) and "not" (NOT BYTE [BX];
// INC BL; LOOP), "xorax" (XOR [BX],AX; ADD AX,imm; INC BL; INC BL; LOOP),
// "rol1", "not1" and "xorax1" (the same as one LOOP over the whole length,
// CX above 2,000 from about 6,000 instructions on), and fixture files given by path (run until they end or call INT 19h/20h or
// INT 21h AH=4Ch). LENGTH is the number of instructions the synthetic
// programs execute.
//
// Ours: every run is a new COM-like object in the same handle, set up the
// way the file scan hands a small file to the emulator (head in the work
// buffer, EmulateDosObject: page table, registers, DOS areas, interrupt
// table, first pass with the prefetch queue). The synthetic programs get the
// 300-round budget of a per-virus routine's longer run so that 100,000
// instructions fit; fixtures get the file scan's budget (30, cut to 10 for
// programs, extended while a decoder works). No signatures are loaded: the
// rescans run but find nothing.
//
// Unicorn: one engine for the whole table (memory mapped once); every run
// writes the program image afresh, drops the translated code of the
// program's segment (unicorn keeps stale blocks after a memory write), sets
// the registers of a COM start and runs from 1000:0100 until the end
// address, so no per-instruction hook slows it; for fixtures an interrupt
// hook ends the run at the same interrupts.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context.h"
#include "later_seams.h"
#include "scaneng.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- Programs ----------------------------------------------------------------------

struct Program {
    std::string name;
    std::vector<uint8_t> image;  // loaded at 1000:0100
    uint32_t endOffset;          // the offset (in segment 0x1000) where the run ends; 0 for fixtures
    uint32_t length;             // instructions of the synthetic programs (0 for fixtures)
    bool fixture;
    uint32_t bytes = 0, passes = 0;  // the XOR decoder's work
};

void Put16(std::vector<uint8_t>& v, uint16_t w) {
    v.push_back(uint8_t(w));
    v.push_back(uint8_t(w >> 8));
}

// MOV CX,n; back: DEC CX; JNZ back; INT 20h: 1 + 2n instructions before the INT.
Program DecLoop(uint32_t length) {
    const uint32_t n = length > 3 ? (length - 1) / 2 : 1;
    Program p{"dec", {}, 0, 1 + 2 * n, false};
    p.image.push_back(0xB9);
    Put16(p.image, uint16_t(n));
    p.image.insert(p.image.end(), {0x49, 0x75, 0xFD});
    p.endOffset = 0x100 + uint32_t(p.image.size());
    p.image.insert(p.image.end(), {0xCD, 0x20});
    return p;
}

// MOV DX,passes; outer: MOV SI,body; MOV CX,bytes; l: XOR BYTE [SI],5Ah;
// INC SI; LOOP l; DEC DX; JNZ outer; JMP body; body: INT 20h (encrypted
// when the pass count is odd), NOPs.
Program XorDecoder(uint32_t length) {
    constexpr uint8_t kKey = 0x5A;
    uint32_t bytes = 1000, passes = 1;
    if (length < 3 * bytes + 8) bytes = length > 24 ? (length - 8) / 3 : 5;
    else passes = (length - 2) / (3 * bytes + 4);
    const uint32_t executed = 1 + passes * (3 * bytes + 4) + 1;
    Program p{"xor", {}, 0, executed, false, bytes, passes};
    const uint16_t bodyAt = 0x100 + 20;
    p.image.push_back(0xBA);
    Put16(p.image, uint16_t(passes));
    p.image.push_back(0xBE);
    Put16(p.image, bodyAt);
    p.image.push_back(0xB9);
    Put16(p.image, uint16_t(bytes));
    p.image.insert(p.image.end(), {0x80, 0x34, kKey, 0x46, 0xE2, 0xFA, 0x4A, 0x75, 0xF1, 0xEB, 0x00});
    p.endOffset = bodyAt;
    const uint8_t key = passes % 2 ? kKey : 0;
    p.image.push_back(uint8_t(0xCD ^ key));
    p.image.push_back(uint8_t(0x20 ^ key));
    for (uint32_t i = 2; i < bytes; ++i) p.image.push_back(uint8_t(0x90 ^ key));
    return p;
}

// MOV BX,block; MOV AL,key; MOV CX,n; back: XOR [BX],AL; INC BL; ADD AL,3;
// DEC CX; JNZ back; INT 20h; then the 256-byte block at 1000:0200, which BL
// walks round and round: 4 + 5n instructions before the INT.
Program ByteDecoder(uint32_t length) {
    const uint32_t n = length > 9 ? (length - 4) / 5 : 1;
    Program p{"xor8", {}, 0, 4 + 5 * n, false};
    p.image.push_back(0xBB);
    Put16(p.image, 0x0200);
    p.image.insert(p.image.end(), {0xB0, 0x5A, 0xB9});
    Put16(p.image, uint16_t(n));
    p.image.insert(p.image.end(), {0x30, 0x07, 0xFE, 0xC3, 0x04, 0x03, 0x49, 0x75, 0xF7});
    p.endOffset = 0x100 + uint32_t(p.image.size());
    p.image.insert(p.image.end(), {0xCD, 0x20});
    p.image.resize(0x200);  // up to the block
    for (uint32_t i = 0; i < 256; ++i) p.image.push_back(uint8_t(i * 7));
    return p;
}

// The classic decryptors: an inner loop of `perByte` instructions (LOOP
// included) over `bytes` bytes of a block at 1000:0200, run `passes`
// times: MOV DX,passes; outer: the setup of `setup` instructions ending in
// MOV CX,bytes; inner; DEC DX; JNZ outer; INT 20h. The block is the image's
// own (the writes go into the program image, as a decryptor's do).
Program PassLoop(const char* name, uint32_t length, const std::vector<uint8_t>& setup, uint32_t setupCount,
                 const std::vector<uint8_t>& inner, uint32_t perByte, uint32_t most = 1000) {
    uint32_t bytes = most, passes = 1;
    const uint32_t fixed = 1 + setupCount + 2;
    if (length < fixed + perByte * bytes) bytes = length > fixed + 3 * perByte ? (length - fixed) / perByte : 3;
    else passes = (length - 1) / (setupCount + perByte * bytes + 2);
    Program p{name, {}, 0, 1 + passes * (setupCount + perByte * bytes + 2), false, bytes, passes};
    p.image.push_back(0xBA);
    Put16(p.image, uint16_t(passes));
    const size_t outer = p.image.size();
    p.image.insert(p.image.end(), setup.begin(), setup.end());
    p.image.push_back(0xB9);
    Put16(p.image, uint16_t(bytes));
    p.image.insert(p.image.end(), inner.begin(), inner.end());
    // The inner loop's LOOP back to its first instruction.
    p.image.insert(p.image.end(), {0xE2, uint8_t(-int(inner.size() + 2))});
    p.image.insert(p.image.end(), {0x4A, 0x75, uint8_t(-int(p.image.size() + 3 - outer))});
    p.endOffset = 0x100 + uint32_t(p.image.size());
    p.image.insert(p.image.end(), {0xCD, 0x20});
    p.image.resize(0x100);  // the block at 1000:0200
    for (uint32_t i = 0; i < 1024; ++i) p.image.push_back(uint8_t(i * 13 + 1));
    return p;
}

// MOV SI,0200; MOV DI,SI; MOV CX,n; l: LODSB; XOR AL,5Ah; STOSB; LOOP l.
Program LodsLoop(uint32_t length) {
    return PassLoop("lods", length, {0xBE, 0x00, 0x02, 0x89, 0xF7}, 3, {0xAC, 0x34, 0x5A, 0xAA}, 4);
}
// MOV BX,0200; MOV CX,n; l: MOV AL,[BX]; ROL AL,1; SUB AL,CL; MOV [BX],AL;
// INC BL; LOOP l (BL walks 256 bytes round and round).
Program RolLoop(uint32_t length) {
    return PassLoop("rol", length, {0xBB, 0x00, 0x02}, 2, {0x8A, 0x07, 0xD0, 0xC0, 0x2A, 0xC1, 0x88, 0x07, 0xFE, 0xC3},
                    6);
}
// MOV BX,0200; MOV CX,n; l: NOT BYTE [BX]; INC BL; LOOP l.
Program NotLoop(uint32_t length) {
    return PassLoop("not", length, {0xBB, 0x00, 0x02}, 2, {0xF6, 0x17, 0xFE, 0xC3}, 3);
}

// MOV BX,0200; MOV AX,1234h; MOV CX,n; l: XOR [BX],AX; ADD AX,1357h;
// INC BL; INC BL; LOOP l (a word at a time, BL round the block).
Program XorAxLoop(uint32_t length, const char* name = "xorax", uint32_t most = 1000) {
    return PassLoop(name, length, {0xBB, 0x00, 0x02, 0xB8, 0x34, 0x12}, 3,
                    {0x31, 0x07, 0x05, 0x57, 0x13, 0xFE, 0xC3, 0xFE, 0xC3}, 5, most);
}

// The loops whose pointer is BL as one LOOP over the whole length (CX above
// 2,000 from about 6,000 instructions on), where the rule for big loops
// applies: they keep writing their image, so the rule never cuts them.
Program RolOnce(uint32_t length) {
    return PassLoop("rol1", length, {0xBB, 0x00, 0x02}, 2, {0x8A, 0x07, 0xD0, 0xC0, 0x2A, 0xC1, 0x88, 0x07, 0xFE, 0xC3},
                    6, 65535);
}
Program NotOnce(uint32_t length) {
    return PassLoop("not1", length, {0xBB, 0x00, 0x02}, 2, {0xF6, 0x17, 0xFE, 0xC3}, 3, 65535);
}

const char* const kSynthetic[] = {"dec", "xor", "xor8", "lods", "rol", "not", "xorax", "rol1", "not1", "xorax1"};

Program Synthetic(const std::string& kind, uint32_t length) {
    if (kind == "dec") return DecLoop(length);
    if (kind == "xor") return XorDecoder(length);
    if (kind == "lods") return LodsLoop(length);
    if (kind == "rol") return RolLoop(length);
    if (kind == "not") return NotLoop(length);
    if (kind == "xorax") return XorAxLoop(length);
    if (kind == "rol1") return RolOnce(length);
    if (kind == "not1") return NotOnce(length);
    if (kind == "xorax1") return XorAxLoop(length, "xorax1", 65535);
    return ByteDecoder(length);
}

bool LoadFixture(const char* path, Program* p) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    p->image.assign(std::istreambuf_iterator<char>(f), {});
    if (p->image.empty() || p->image.size() > 4096) return false;
    const char* slash = std::strrchr(path, '/');
    p->name = slash ? slash + 1 : path;
    p->endOffset = 0;
    p->length = 0;
    p->fixture = true;
    return true;
}

// ---- Our interpreter ---------------------------------------------------------------

struct Ours {
    AvBuffer* ctx = nullptr;
    Ours() { _DllAvInitialize(&ctx); }
    ~Ours() { _DllAvTerminate(ctx); }

    // One run as the file scan hands a small COM-like file to the emulator.
    uint32_t Run(const Program& p, bool firstPass = true) {
        av::ObjectState& o = ctx->obj;
        o.file = AV_NO_FILE;
        o.objectSize = AvU32(p.image.size());
        o.cachedPosition = -1;
        o.emulationBudget = p.fixture ? 30 : 300;
        ctx->sig.object.objectClass = av::kClassComLike;
        std::memcpy(ctx->workData, p.image.data(), p.image.size());
        av::EmulateDosObject(ctx, AvU32(p.image.size()), false, firstPass);
        return ctx->emu.instructionCount;
    }
};

// ---- Unicorn, bound at run time ----------------------------------------------------

// The few entry points and constants of unicorn 2's C interface that the
// bench uses.
struct Unicorn {
    using Open = int (*)(int, int, void**);
    using MemMap = int (*)(void*, uint64_t, size_t, uint32_t);
    using MemWrite = int (*)(void*, uint64_t, const void*, size_t);
    using RegWrite = int (*)(void*, int, const void*);
    using RegRead = int (*)(void*, int, void*);
    using Start = int (*)(void*, uint64_t, uint64_t, uint64_t, size_t);
    using Stop = int (*)(void*);
    using Ctl = int (*)(void*, int, ...);
    using HookAdd = int (*)(void*, size_t*, int, void*, void*, uint64_t, uint64_t, ...);

    static constexpr int kArchX86 = 4, kMode16 = 2, kProtAll = 7, kHookIntr = 1;
    static constexpr int kAX = 3, kBP = 6, kBX = 8, kCS = 11, kCX = 12, kDI = 14, kDS = 17, kDX = 18, kEFLAGS = 25,
                         kES = 28, kSI = 45, kSP = 47, kSS = 49;
    // UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2): drops the translated blocks
    // of an address range. (UC_CTL_TB_FLUSH drops all of them but costs
    // 50-150 ms per call in unicorn 2.0.1, which no scan could afford.)
    static constexpr int kRemoveTranslations = 9 | (2 << 26) | (1 << 30);

    void* lib = nullptr;
    void* uc = nullptr;
    MemWrite memWrite = nullptr;
    RegWrite regWrite = nullptr;
    RegRead regRead = nullptr;
    Start start = nullptr;
    Stop stop = nullptr;
    Ctl ctl = nullptr;
    size_t hook = 0;

    static void OnInterrupt(void* uc, uint32_t number, void* self) {
        auto* u = static_cast<Unicorn*>(self);
        uint16_t ax = 0;
        u->regRead(uc, kAX, &ax);
        if (number == 0x19 || number == 0x20 || (number == 0x21 && (ax >> 8) == 0x4C)) u->stop(uc);
    }

    bool Load() {
        lib = dlopen("libunicorn.so.2", RTLD_NOW);
        if (!lib) return false;
        auto open = reinterpret_cast<Open>(dlsym(lib, "uc_open"));
        auto memMap = reinterpret_cast<MemMap>(dlsym(lib, "uc_mem_map"));
        auto hookAdd = reinterpret_cast<HookAdd>(dlsym(lib, "uc_hook_add"));
        memWrite = reinterpret_cast<MemWrite>(dlsym(lib, "uc_mem_write"));
        regWrite = reinterpret_cast<RegWrite>(dlsym(lib, "uc_reg_write"));
        regRead = reinterpret_cast<RegRead>(dlsym(lib, "uc_reg_read"));
        start = reinterpret_cast<Start>(dlsym(lib, "uc_emu_start"));
        stop = reinterpret_cast<Stop>(dlsym(lib, "uc_emu_stop"));
        ctl = reinterpret_cast<Ctl>(dlsym(lib, "uc_ctl"));
        if (!open || !memMap || !hookAdd || !memWrite || !regWrite || !regRead || !start || !stop || !ctl) return false;
        if (open(kArchX86, kMode16, &uc) != 0) return false;
        if (memMap(uc, 0, 0x110000, kProtAll) != 0) return false;
        return hookAdd(uc, &hook, kHookIntr, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0) == 0;
    }

    void Reg(int id, uint16_t v) { regWrite(uc, id, &v); }

    void Run(const Program& p) {
        memWrite(uc, 0x10100, p.image.data(), p.image.size());
        ctl(uc, kRemoveTranslations, uint64_t(0x10000), uint64_t(0x20000));
        for (int id : {kCS, kDS, kES, kSS}) Reg(id, 0x1000);
        for (int id : {kAX, kBX, kBP, kDI}) Reg(id, 0);
        Reg(kCX, 0x00FF);
        Reg(kDX, 0x1000);
        Reg(kSI, 0x0100);
        Reg(kSP, 0xFFFE);
        const uint32_t flags = 0x0202;
        regWrite(uc, kEFLAGS, &flags);
        const uint64_t until = p.endOffset ? 0x10000 + p.endOffset : 0x10FFFF;
        start(uc, 0x10100, until, 0, 0);
    }
};

// ---- The bare C loop ---------------------------------------------------------------

// The synthetic programs' work done natively: the DEC/JNZ count, the XOR
// passes over the same number of bytes, the 8-bit decoder's steps.
void Bare(const Program& p) {
    if (p.name == "dec") {
        uint32_t cx = (p.length - 1) / 2;
        do {
            asm volatile("" : "+r"(cx));
        } while (--cx);
        return;
    }
    if (p.name == "xor8") {
        static uint8_t block[256];
        uint32_t cx = (p.length - 4) / 5;
        uint8_t bl = 0, al = 0x5A;
        do {
            block[bl++] ^= al;
            al = uint8_t(al + 3);
            asm volatile("" ::"r"(block) : "memory");
        } while (--cx);
        return;
    }
    static uint8_t block[1024];
    if (p.name == "lods") {
        for (uint32_t k = 0; k < p.passes; ++k)
            for (uint32_t i = 0; i < p.bytes; ++i) {
                block[i] = uint8_t(block[i] ^ 0x5A);
                asm volatile("" ::"r"(block) : "memory");
            }
        return;
    }
    if (p.name == "xorax" || p.name == "xorax1") {
        for (uint32_t k = 0; k < p.passes; ++k) {
            uint8_t bl = 0;
            uint16_t ax = 0x1234;
            for (uint32_t cx = p.bytes; cx; --cx) {
                block[bl] ^= uint8_t(ax);
                block[uint8_t(bl + 1)] ^= uint8_t(ax >> 8);
                ax = uint16_t(ax + 0x1357);
                bl = uint8_t(bl + 2);
                asm volatile("" ::"r"(block) : "memory");
            }
        }
        return;
    }
    if (p.name == "rol" || p.name == "not" || p.name == "rol1" || p.name == "not1") {
        const bool isNot = p.name[0] == 'n';
        for (uint32_t k = 0; k < p.passes; ++k) {
            uint8_t bl = 0;
            for (uint32_t cx = p.bytes; cx; --cx) {
                const uint8_t al = block[bl];
                block[bl] = isNot ? uint8_t(~al) : uint8_t(uint8_t(al << 1 | al >> 7) - uint8_t(cx));
                ++bl;
                asm volatile("" ::"r"(block) : "memory");
            }
        }
        return;
    }
    static uint8_t buffer[1000];
    for (uint32_t k = 0; k < p.passes; ++k)
        for (uint32_t i = 0; i < p.bytes; ++i) {
            buffer[i] ^= 0x5A;
            asm volatile("" ::"r"(buffer) : "memory");
        }
}

template <typename F>
double MedianMicros(int reps, F run) {
    std::vector<double> t;
    t.reserve(size_t(reps));
    run();  // warm
    for (int i = 0; i < reps; ++i) {
        const auto a = Clock::now();
        run();
        t.push_back(Micros(a, Clock::now()));
    }
    return Median(t);
}

int Table(int reps, int fixtureCount, char** fixtures) {
    Ours ours;
    Unicorn uni;
    const bool haveUnicorn = uni.Load();
    if (!haveUnicorn) std::printf("unicorn: libunicorn.so.2 not loaded, its column is empty\n");
    std::vector<Program> programs;
    for (const char* kind : kSynthetic)
        for (uint32_t length : {2000u, 5000u, 10000u, 20000u, 50000u, 100000u})
            programs.push_back(Synthetic(kind, length));
    for (int i = 0; i < fixtureCount; ++i) {
        Program p;
        if (LoadFixture(fixtures[i], &p)) programs.push_back(p);
        else std::fprintf(stderr, "emubench: cannot load %s (at most 4,096 bytes)\n", fixtures[i]);
    }
    std::printf("%-16s %9s %10s %10s %10s %9s %9s %8s\n", "program", "instr", "ours us", "unicorn us", "bare us",
                "ours M/s", "uc M/s", "uc/ours");
    for (const Program& p : programs) {
        uint32_t executed = 0;
        const double us = MedianMicros(reps, [&] { executed = ours.Run(p); });
        const double uc = haveUnicorn ? MedianMicros(reps, [&] { uni.Run(p); }) : 0;
        const double bare = p.fixture ? 0 : MedianMicros(reps, [&] { Bare(p); });
        char ucText[16] = "-", ratio[16] = "-", ucRate[16] = "-", bareText[16] = "-";
        if (haveUnicorn) {
            std::snprintf(ucText, sizeof ucText, "%.1f", uc);
            std::snprintf(ucRate, sizeof ucRate, "%.0f", executed / uc);
            std::snprintf(ratio, sizeof ratio, "%.2f", uc / us);
        }
        if (!p.fixture) std::snprintf(bareText, sizeof bareText, "%.2f", bare);
        std::printf("%-16s %9u %10.1f %10s %10s %9.0f %9s %8s\n", p.name.c_str(), executed, us, ucText, bareText,
                    executed / us, ucRate, ratio);
    }
    return 0;
}

int OursOnly(const char* kind, uint32_t length, int reps, int pass) {
    Program p;
    if (std::find_if(std::begin(kSynthetic), std::end(kSynthetic),
                     [kind](const char* k) { return std::strcmp(k, kind) == 0; }) != std::end(kSynthetic))
        p = Synthetic(kind, length);
    else if (!LoadFixture(kind, &p)) return 2;
    Ours ours;
    uint32_t executed = 0;
    for (int i = 0; i < reps; ++i) executed = ours.Run(p, pass != 2);
    std::printf("%s %u instructions x %d runs\n", p.name.c_str(), executed, reps);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "table") == 0) {
        const int reps = argc >= 3 ? std::atoi(argv[2]) : 21;
        return Table(reps > 0 ? reps : 21, argc > 3 ? argc - 3 : 0, argv + 3);
    }
    if (argc >= 4 && std::strcmp(argv[1], "ours") == 0)
        return OursOnly(argv[2], uint32_t(std::atoi(argv[3])), argc >= 5 ? std::atoi(argv[4]) : 10,
                        argc >= 6 ? std::atoi(argv[5]) : 1);
    std::fprintf(stderr, "usage: emubench table [REPS] [FIXTURE...] | emubench ours PROGRAM LENGTH [REPS [PASS]]\n");
    return 2;
}
