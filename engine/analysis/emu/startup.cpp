/*
 * Turns fifteen readable byte patterns into the matcher's stored form at compile time and hands
 * them out as one constant table. Compile encodes each string into kPatterns, Build wraps those
 * results in MagicEntry records, and StartupPatternTable returns the first record. Nothing is
 * built or changed at run time, so no initialisation call is needed.
 */
#include "startup.h"

namespace av {

namespace {

// A pattern written as hexadecimal bytes, "??" for any byte and "'text'" for
// characters; compiled into the pattern language (FF 00 any byte, FF FF a
// literal FF).
struct Pattern {
    // Capacity counts stored bytes, escapes included; a longer pattern fails to compile, since
    // constant evaluation rejects a write past the end.
    AvU8 bytes[48];
    AvU8 length;
};

// Accepts only 0-9 and upper-case A-F: 'C' gives 12, but 'c' would give 44 and silently corrupt
// the byte.
constexpr int Hex(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

constexpr Pattern Compile(const char* s) {
    Pattern p{};
    int n = 0;
    while (*s) {
        if (*s == ' ') {
            ++s;
        } else if (*s == '\'') {
            for (++s; *s && *s != '\''; ++s) p.bytes[n++] = AvU8(*s);
            // Skips the closing quote; at an unclosed text's terminator it stays put so the outer
            // loop can end.
            if (*s) ++s;
        } else if (s[0] == '?' && s[1] == '?') {
            p.bytes[n++] = 0xFF;
            p.bytes[n++] = 0x00;
            s += 2;
        } else {
            const AvU8 b = AvU8(Hex(s[0]) * 16 + Hex(s[1]));
            p.bytes[n++] = b;
            // A literal FF is doubled because a single one introduces a wildcard: "25 00 FF A3" is
            // stored as 25 00 FF FF A3.
            if (b == 0xFF) p.bytes[n++] = 0xFF;
            s += 2;
        }
    }
    p.length = AvU8(n);
    return p;
}

constexpr Pattern kPatterns[kStartupPatternCount] = {
    Compile("8C C8 8E D8 8C 1E 42 00 8C 06 3C 00 8C 06 46 00 8C 06 4A 00 8B DC 83 C3 0F D1 EB D1 EB D1"),
    Compile("B8 00 00 8E D0 B8 C8 00 8B E0 8C D8 8E C0 0E 1F A1 1E 08 25 00 FF A3 2E 02 E8 F6 03 BA C5"),
    Compile("B4 30 CD 21 3C 02 73 ?? 33 C0 06 50 CB BF ?? ?? 8B 36 ?? ?? 2B F7 81 FE ?? ?? 72 ?? BE"),
    Compile("B4 30 CD 21 3C 02 73 02 CD 20 BF ?? ?? 8B 36 ?? ?? 2B F7 81 FE ?? ?? 72 03 BE 00 10 FA 8E"),
    Compile("BA ?? ?? 2E 89 16 ?? ?? B4 30 CD 21 8B 2E ?? ?? 8B 1E ?? ?? 8E DA A3 ?? ?? 8C 06"),
    Compile("8C CA 2E 89 16 ?? ?? B4 30 CD 21 8B 2E ?? ?? 8B 1E ?? ?? 8E DA A3 ?? ?? 8C 06 ?? ?? 89 1E"),
    Compile("EB 0A 00 00 90 90 90 90 90 CA 04 00 B4 30 CD 21 86 E0 2E A3 ?? ?? 3D ?? ?? 73 1B B8"),
    Compile("87 C0 EB 0B A4 01 02 D8 01 ?? ?? 02 00 ?? ?? FC 8C DA 83 C2 10 52 16 07 0E 1F 01 16 09 00"),
    Compile("B4 30 CD 21 3C 02 73 ?? B8 ?? ?? 50 E8 ?? ?? 92 B4 09 CD 21 CD 20 BF ?? ?? 8B 36 02 00 2B"),
    Compile("EB 0B 9A ?? 00 ?? ?? 50 9A ?? ?? ?? ?? 8C D8 8E C0 B8 ?? ?? 8E D8 C7 06 ?? ?? 00 00 B8"),
    Compile("EB 0B 9A ?? 00 ?? ?? 50 9A ?? ?? ?? ?? 8C D8 8E C0 B8 ?? ?? 8E D8 C7 06 ?? ?? 00 00 B8"),
    Compile("E9 ?? ?? 'WATCOM C/C++16 Run-Time sys'"),
    Compile("E9 ?? ?? 'WATCOM C Run-Time system co'"),
    Compile("BF 00 00 8E D7 81 C4 0E 12 BE BD 01 2B F7 8B C6 B1 04 D3 E0 48 36 A3 E6 0C 36 89 26 DC 0C"),
    Compile("BF 00 00 8E C7 8E D7 ?? ?? ?? 36 8C 1E ?? ?? 16 07 BE 80 00 AC 98 50 8B 3E 2C 00 4F 8E C7"),
};

// The stored lengths the table documents (two bytes per wildcard).
static_assert(kPatterns[0].length == 30 && kPatterns[1].length == 31 && kPatterns[2].length == 37 &&
              kPatterns[3].length == 36 && kPatterns[4].length == 37 && kPatterns[5].length == 40 &&
              kPatterns[6].length == 32 && kPatterns[7].length == 34 && kPatterns[8].length == 37 &&
              kPatterns[9].length == 40 && kPatterns[10].length == 40 && kPatterns[11].length == 32 &&
              kPatterns[12].length == 32 && kPatterns[13].length == 30 && kPatterns[14].length == 35);

// Wraps the array because a function cannot return a bare one.
struct Table {
    MagicEntry e[kStartupPatternCount];
};

constexpr Table Build() {
    Table t{};
    // Each entry refers to bytes inside kPatterns, whose static storage lets kTable be a constant.
    for (int i = 0; i < kStartupPatternCount; ++i) t.e[i] = MagicEntry{1, kPatterns[i].length, kPatterns[i].bytes};
    return t;
}

constexpr Table kTable = Build();

}  // namespace

// The table has no end marker, so callers must bound their loop with kStartupPatternCount.
const MagicEntry* StartupPatternTable() { return kTable.e; }

}  // namespace av
