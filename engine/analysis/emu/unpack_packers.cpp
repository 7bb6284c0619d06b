/*
 * Packs plain bytes into streams of the three formats and wraps them in program images with the
 * stub, size and position words where the decoders look. Each stream packer gives Tokens a rule
 * for the matches its format can express and a callback that writes every token through
 * StreamWriter, which mixes 16-bit words of flag bits with whole bytes. The order of Bit and Byte
 * calls must mirror the order in which the decoder reads. The program packers wrap a given stream
 * as it is and pack the data themselves when the stream is empty.
 */
#include "unpack_packers.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace av::test {

// Fills the current word from its lowest bit: with 9 bits used, the next one is 0x02 of the second
// byte. The next word is reserved right after the 16th bit, not at the 17th, so it lies before any
// byte written in between.
void StreamWriter::Bit(unsigned b) {
    if (b & 1) out_[word_ + (used_ >> 3)] |= uint8_t(1u << (used_ & 7));
    if (++used_ == 16) Reserve();
}

// Writes the highest of the n bits first, so Bits(6, 3) writes 1, 1, 0.
void StreamWriter::Bits(unsigned v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
}

namespace {

// The plain bytes of the stubs, with the wildcards of P1 filled in.
const uint8_t kP1[] = {0x33, 0xC9, 0x33, 0xDB, 0xD1, 0xED, 0x4A, 0x74, 0x02, 0xD1, 0xD3, 0xD1, 0xED, 0x4A, 0x74, 0x02, 0xD1, 0xD3};
const uint8_t kP1End[] = {0x33, 0xDB, 0x8B, 0xCB, 0x8B, 0xD3, 0x8B, 0xEB, 0x8B, 0xF3, 0x8B, 0xFB, 0xCB};
const uint8_t kP2[] = {0x2E, 0x8B, 0x2E, 0x08, 0x00, 0x8C, 0xDA, 0x89, 0xE8, 0x3D, 0x00, 0x10, 0x76, 0x03, 0xB8,
                       0x00, 0x10, 0x29, 0xC5, 0x29, 0xC2, 0x29, 0xC3, 0x8E, 0xDA, 0x8E, 0xC3, 0xB1, 0x03, 0xD3};
// The pattern's four FF FF pairs stand here as single 0xFF bytes, and the closing DD is included,
// which makes 27 bytes.
const uint8_t kP3[] = {0xE8, 0x84, 0xFF, 0x73, 0x03, 0xA4, 0xEB, 0xF8, 0xE8, 0x7C, 0xFF, 0xAC, 0xB7,
                       0xFF, 0x8A, 0xD8, 0x72, 0x81, 0xE8, 0x72, 0xFF, 0x72, 0xD6, 0x3A, 0xFB, 0x75, 0xDD};

// Stores the low byte first and grows the buffer with zeros when the place lies behind its end.
void Put16(Bytes& b, size_t at, unsigned v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void PutBytes(Bytes& b, size_t at, const uint8_t* p, size_t n) {
    if (b.size() < at + n) b.resize(at + n);
    std::memcpy(b.data() + at, p, n);
}

// Greedy matching: at each position the longest earlier repeat within
// `maxBack` bytes that `fit` accepts (it may shorten the length; 0 refuses),
// else a literal.
struct Token {
    size_t length;  // 0: a literal
    size_t back;
};

// Emits tokens in order that cover the data without gaps. The caller's `fit` has the last word on
// each match, so format limits belong there and not here.
void Tokens(const Bytes& data, size_t maxBack, size_t maxLength,
            const std::function<size_t(size_t length, size_t back)>& fit,
            const std::function<void(const Token&, size_t at)>& emit) {
    std::unordered_map<uint32_t, std::vector<size_t>> seen;
    // The key is three bytes, so callers must check i + 2 < data.size() first.
    auto key = [&](size_t i) { return uint32_t(data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)); };
    size_t i = 0;
    while (i < data.size()) {
        Token best{0, 0};
        if (i + 2 < data.size()) {
            auto it = seen.find(key(i));
            if (it != seen.end()) {
                const std::vector<size_t>& c = it->second;
                int tries = 0;
                // Candidates run from the newest to the oldest, so `back` only grows and the first
                // one too far ends the search. The limit of 48 bounds the time on repetitive data.
                for (auto p = c.rbegin(); p != c.rend() && tries < 48; ++p, ++tries) {
                    const size_t back = i - *p;
                    if (back > maxBack) break;
                    // The compared source may run into the match itself: in a run of equal bytes,
                    // back = 1 matches the whole rest of the run.
                    size_t n = 0;
                    while (i + n < data.size() && n < maxLength && data[i + n] == data[i + n - back]) ++n;
                    const size_t ok = fit(n, back);
                    // Only a strictly longer match replaces the best, so among equals the nearest
                    // wins.
                    if (ok > best.length) best = Token{ok, back};
                }
            }
        }
        // Short repeats of two bytes right behind.
        if (best.length == 0 && i >= 1 && i + 1 < data.size()) {
            // Two-byte repeats have no entry in `seen`, so they are searched directly. This loop
            // does not test `maxBack`; 255 lies below the value of every caller.
            for (size_t back = 1; back <= std::min<size_t>(i, 255); ++back) {
                if (data[i] == data[i - back] && data[i + 1] == data[i + 1 - back] && fit(2, back) == 2) {
                    best = Token{2, back};
                    break;
                }
            }
        }
        emit(best, i);
        const size_t step = best.length ? best.length : 1;
        // Positions inside a match are recorded too, and only after the token is emitted, so a
        // lookup never finds its own position and `back` is at least 1.
        for (size_t k = 0; k < step; ++k, ++i)
            if (i + 2 < data.size()) seen[key(i)].push_back(i);
    }
}

}  // namespace

// ---- Format 1 ---------------------------------------------------------------------

Bytes FirstFormatTable() {
    // The first 16 bytes are lengths by code. The decoder's prefix code reaches only the indices
    // 0, 2 to 5 and 12 to 15, so the others stay 0 unused.
    Bytes t(64, 0);
    t[0] = 2;
    t[2] = 3;
    t[3] = 4;
    t[4] = 5;
    t[5] = 6;
    t[12] = 7;
    t[13] = 8;
    t[14] = 10;  // 10 + the next byte
    t[15] = 0;   // the end
    // Distance high bytes start at 16. Together with 0, which takes a single bit, and 14 to 31,
    // which are coded directly, these entries cover every high byte from 0 to 31.
    t[16] = 1;
    t[17] = 2;
    for (int c = 4; c < 8; ++c) t[16 + c] = uint8_t(c - 1);    // 3-6
    for (int c = 16; c < 23; ++c) t[16 + c] = uint8_t(c - 9);  // 7-13
    return t;
}

namespace {

// The code's width follows from its value, as the decoder extends it: 13 is written 1101, read as
// 3, then 6, and as 6 or more takes one more bit, 13.
void LengthCode1(StreamWriter& w, unsigned c) {
    if (c == 0) w.Bits(0, 2);
    else if (c < 6) w.Bits(c, 3);
    else w.Bits(c, 4);
}

// The inverse of the decoder's DistanceHigh. High byte 9 is entry 18 and goes out as 0 and then
// 10010, read as 4, 9 and 18.
void DistanceHigh1(StreamWriter& w, const Bytes& table, unsigned high) {
    if (high == 0) {
        w.Bit(1);
        return;
    }
    w.Bit(0);
    for (unsigned c : {0u, 1u})
        if (table[16 + c] == high) return w.Bits(c, 3);
    for (unsigned c = 4; c < 8; ++c)
        if (table[16 + c] == high) return w.Bits(c, 4);
    for (unsigned c = 16; c < 23; ++c)
        if (table[16 + c] == high) return w.Bits(c, 5);
    // Setting 0x20 makes a 6-bit code that the decoder clears again: 14 becomes 46, read as 5, 11,
    // 23 and 46. Smaller values would stop at 22 or less and be looked up in the table, so they
    // must be found above.
    w.Bits(high | 0x20, 6);  // 14-31
}

int LengthIndex1(const Bytes& table, size_t length) {
    // Lengths 0 and 10 are refused because the decoder takes these table values as the end and as
    // the extension mark.
    for (int c : {0, 2, 3, 4, 5, 12, 13, 14, 15})
        if (table[c] == length && length != 0 && length != 10) return c;
    return -1;
}

}  // namespace

Bytes PackStream1(const Bytes& data, const Bytes& table, bool scrambled, bool withEnd) {
    StreamWriter w;
    int extended = -1, end = -1;
    for (int c : {0, 2, 3, 4, 5, 12, 13, 14, 15}) {
        if (table[c] == 10) extended = c;
        if (table[c] == 0) end = c;
    }
    auto fit = [&](size_t n, size_t back) -> size_t {
        if (back > 31 * 256 + 255) return 0;
        // The extension byte may be 0 to 254, since 255 ends the stream; lengths therefore run
        // from 10 to 264.
        if (extended >= 0 && n >= 10) return std::min<size_t>(n, 10 + 254);
        while (n >= 2 && LengthIndex1(table, n) < 0) --n;
        // A match of length 2 carries no distance high byte, so it cannot reach farther than 255.
        if (n == 2 && back > 255) return 0;
        return n >= 2 ? n : 0;
    };
    Tokens(data, 8191, 264, fit, [&](const Token& t, size_t at) {
        if (t.length == 0) {
            w.Bit(0);
            uint8_t b = data[at];
            // The flag bit must be written before this, because the decoder also takes its count
            // of bits left after reading the flag.
            if (scrambled) b = uint8_t(b ^ w.BitsLeft());
            w.Byte(b);
            return;
        }
        w.Bit(1);
        if (t.length >= 10) {
            LengthCode1(w, unsigned(extended));
            w.Byte(uint8_t(t.length - 10));
        } else {
            LengthCode1(w, unsigned(LengthIndex1(table, t.length)));
        }
        if (t.length != 2) DistanceHigh1(w, table, unsigned(t.back >> 8));
        w.Byte(uint8_t(t.back));
    });
    if (withEnd) {
        w.Bit(1);
        LengthCode1(w, unsigned(end));
    }
    Bytes out = w.Data();
    // After the end code the decoder still reads distance bits before it tests the length; the
    // zeros give it something to read.
    out.resize(out.size() + 8, 0);
    return out;
}

Program1Layout Program1Places(uint8_t version) {
    Program1Layout l;
    l.stub = 160;
    l.end = 200;
    l.table = l.end + sizeof kP1End;  // 213: not a multiple of 16
    // Repeats the decoder's rounding: (213 + 48) rounded down to 16 is 256, or 272 for the
    // scrambled version. The decoder's other reason to add 16, a table at a multiple of 16, does
    // not arise at 213.
    l.stream = ((l.table + 48) & ~size_t(15)) + (version == 0xDB ? 16 : 0);
    return l;
}

Bytes PackProgram1(const Bytes& data, uint8_t version, const Bytes& stream) {
    const Bytes table = FirstFormatTable();
    const Program1Layout l = Program1Places(version);
    const Bytes packed = stream.empty() ? PackStream1(data, table, version == 0xDB) : stream;
    Bytes f(l.stream, 0x90);
    f[0] = 0xE9;  // a jump to the stub, as the packed program starts
    const unsigned unit = version == 0x67 ? 1 : 16;
    // The size is rounded up to whole units: 100 packed bytes are stored as 7 units of 16, or as
    // 100 for version 0x67.
    Put16(f, version == 0xCB ? 5 : 4, unsigned((packed.size() + unit - 1) / unit));
    f[l.stub - 109] = version;
    PutBytes(f, l.stub, kP1, sizeof kP1);
    PutBytes(f, l.end, kP1End, sizeof kP1End);
    PutBytes(f, l.table, table.data(), table.size());
    // The 64-byte table at 213 reaches past the stream's start, so its tail is cut off here. The
    // highest entry the decoder looks up is 16 + 22 = 38, at offset 251, which stays before the
    // stream at 256.
    f.resize(l.stream);
    f.insert(f.end(), packed.begin(), packed.end());
    if (f.size() < 600) f.resize(600, 0);
    return f;
}

// ---- Format 2 ---------------------------------------------------------------------

Bytes PackStream2(const Bytes& data, bool withEnd) {
    StreamWriter w;
    auto fit = [](size_t n, size_t back) -> size_t {
        if (back > 8192 || n < 2) return 0;
        // Only the short form can express length 2, and its single distance byte reaches 256 back.
        if (n == 2) return back <= 256 ? 2 : 0;
        return std::min<size_t>(n, 256);
    };
    Tokens(data, 8192, 256, fit, [&](const Token& t, size_t at) {
        if (t.length == 0) {
            w.Bit(1);
            w.Byte(data[at]);
            return;
        }
        w.Bit(0);
        if (t.length <= 5 && t.back <= 256) {
            w.Bit(0);
            w.Bits(unsigned(t.length - 2), 2);
            w.Byte(uint8_t(256 - t.back));
            return;
        }
        w.Bit(1);
        // The distance goes out as a negative 16-bit number without its top three bits, which the
        // decoder sets again. Back 300 is 0xFED4; with length 7, k is 5 and the word is 0xF5D4.
        const unsigned d = unsigned(0x10000 - t.back);
        const unsigned k = t.length <= 9 ? unsigned(t.length - 2) : 0;
        const unsigned word = (((d >> 8) & 0x1F) << 11) | (k << 8) | (d & 0xFF);
        w.Byte(uint8_t(word));
        w.Byte(uint8_t(word >> 8));
        // This form serves lengths 10 to 256, so the byte is 9 to 255 and never one of the
        // decoder's marks 0 and 1.
        if (k == 0) w.Byte(uint8_t(t.length - 1));
    });
    if (withEnd) {
        w.Bits(1, 2);  // 0 then 1: a long match
        w.Byte(0);
        w.Byte(0);
        w.Byte(0);  // k = 0, b = 0
    }
    Bytes out = w.Data();
    out.resize(out.size() + 8, 0);
    return out;
}

Bytes PackProgram2(const Bytes& data, const Bytes& stream) {
    const Bytes packed = stream.empty() ? PackStream2(data) : stream;
    constexpr size_t kLoadModule = 32;
    // The 16 spare bytes keep the 14-byte parameter block clear of the stream, and the rounding
    // lets CS alone express the entry. For 100 packed bytes the stream ends at 132, the block
    // starts at 146 and the entry is 160.
    const size_t entry = (kLoadModule + packed.size() + 16 + 15) & ~size_t(15);
    Bytes f(entry + 64, 0);
    f[0] = 'M';
    f[1] = 'Z';
    Put16(f, 8, kLoadModule / 16);
    Put16(f, 0x14, 0);                                // IP
    Put16(f, 0x16, unsigned((entry - kLoadModule) / 16));  // CS
    std::memcpy(f.data() + kLoadModule, packed.data(), packed.size());
    Put16(f, entry - 14 + 8, unsigned((packed.size() + 15) / 16));
    PutBytes(f, entry, kP2, sizeof kP2);
    if (f.size() < 600) f.resize(600, 0);
    return f;
}

// ---- Format 3 ---------------------------------------------------------------------

namespace {

// The distance encodings of a long match (a = 1): H after the bits.
bool FarHigh3(unsigned wantHigh, StreamWriter* w) {
    // Tries every bit sequence the decoder accepts; together they reach 0xE0 to 0xFF. With a null
    // writer it only tests. For 0xF5 it writes 1, 0, then the pairs 0 0 and 0 1, then 1: the
    // decoder builds 0xFD and subtracts 8.
    for (unsigned b0 = 0; b0 < 2; ++b0) {
        const unsigned h0 = (0x1FE + b0) & 0xFF;
        if (h0 == wantHigh) {
            if (w) {
                w->Bit(b0);
                w->Bit(1);  // c = 1
            }
            return true;
        }
        for (int n = 0; n <= 3; ++n) {
            for (unsigned bits = 0; bits < (1u << n); ++bits) {
                const unsigned h = (((h0 << n) | bits) - (2u << n)) & 0xFF;
                if (h != wantHigh) continue;
                if (w) {
                    w->Bit(b0);
                    w->Bit(0);  // c = 0
                    for (int i = n - 1; i >= 0; --i) {
                        w->Bit(0);
                        w->Bit((bits >> i) & 1);
                    }
                    // After three extra bits the decoder's loop ends by itself, so a stop bit
                    // would be read as part of the length.
                    if (n < 3) w->Bit(1);
                }
                return true;
            }
        }
    }
    return false;
}

void Length3(StreamWriter& w, size_t n) {
    // Lengths 3 to 6 are a run of zeros closed by a 1, so 5 is 001. Four zeros lead to the longer
    // forms: 7 and 8, 9 to 16 in three bits, and 17 to 272 in a byte.
    if (n <= 6) {
        for (size_t k = 3; k < n; ++k) w.Bit(0);
        w.Bit(1);
        return;
    }
    w.Bits(0, 4);
    if (n <= 8) {
        w.Bit(1);
        w.Bit(n == 8);
    } else if (n <= 16) {
        w.Bit(0);
        w.Bit(0);
        w.Bits(unsigned(n - 9), 3);
    } else {
        w.Bit(0);
        w.Bit(1);
        w.Byte(uint8_t(n - 17));
    }
}

}  // namespace

Bytes PackStream3(const Bytes& data, bool withEnd) {
    StreamWriter w;
    auto fit = [](size_t n, size_t back) -> size_t {
        if (n < 2) return 0;
        const unsigned d = unsigned(0x10000 - back);
        if (n == 2) return (back <= 255 && (d & 0xFF) != 0xFF) || FarHigh3(d >> 8, nullptr) ? 2 : 0;
        return FarHigh3(d >> 8, nullptr) ? std::min<size_t>(n, 17 + 255) : 0;
    };
    Tokens(data, 8192, 272, fit, [&](const Token& t, size_t at) {
        if (t.length == 0) {
            w.Bit(1);
            w.Byte(data[at]);
            return;
        }
        const unsigned d = unsigned(0x10000 - t.back);
        w.Bit(0);
        // With a = 0 and b = 0 the decoder takes the low byte 0xFF as a mark, so back = 1, whose d
        // is 0xFFFF, is kept out of this form.
        if (t.length == 2 && t.back <= 255 && (d & 0xFF) != 0xFF) {
            w.Bit(0);  // a = 0
            w.Byte(uint8_t(d));
            w.Bit(0);  // b = 0
            return;
        }
        // Short matches of a farther distance: a = 0, b = 1 reaches H
        // 0xF7-0xFE; others go as long matches.
        if (t.length == 2) {
            for (unsigned bits = 0; bits < 8; ++bits) {
                if ((((0xF8 | bits) - 1) & 0xFF) != (d >> 8)) continue;
                w.Bit(0);
                w.Byte(uint8_t(d));
                w.Bit(1);
                w.Bits(bits, 3);
                return;
            }
        }
        w.Bit(1);  // a = 1
        w.Byte(uint8_t(d));
        FarHigh3(d >> 8, &w);
        Length3(w, t.length);
    });
    // The low byte 0xFF with b = 0 is a mark, and the last bit chooses its kind: 0 ends the
    // stream, 1 would let it go on.
    if (withEnd) {
        w.Bit(0);
        w.Bit(0);
        w.Byte(0xFF);
        w.Bit(0);
        w.Bit(0);
    }
    Bytes out = w.Data();
    out.resize(out.size() + 8, 0);
    return out;
}

Bytes PackProgram3(const Bytes& data, bool exe, const Bytes& stream) {
    const Bytes packed = stream.empty() ? PackStream3(data) : stream;
    const size_t start = exe ? 0x70 : 0x100;
    const size_t stub = (start + packed.size() + 15) & ~size_t(15);
    // The file ends exactly 192 bytes after the stub's start, because for a COM program the
    // decoder finds the stub by counting 192 back from the end.
    Bytes f(stub + 192, 0);
    std::memcpy(f.data() + start, packed.data(), packed.size());
    PutBytes(f, stub + 40, kP3, sizeof kP3);
    if (exe) {
        f[0] = 'M';
        f[1] = 'Z';
        Put16(f, 0x14, 0);  // IP: the parameters lie in the head read
        Put16(f, 0x4B, unsigned(start - 16));
        Put16(f, 0x2B, unsigned((packed.size() + 15) / 16));
        Put16(f, 0x32, 0);
        // The decoder computes 16 * (word 0x55 - word 0x32) + word 0x53 + 32, so 32 is taken off
        // first: a stub at 224 is stored as 12 and 0.
        Put16(f, 0x55, unsigned((stub - 32) / 16));
        Put16(f, 0x53, unsigned((stub - 32) % 16));
    } else {
        const unsigned count = unsigned((packed.size() + 1) / 2);
        f[0] = 0xBF;
        // The decoder subtracts twice the count and 0xFE again: for 100 packed bytes the count is
        // 50 and the word 610, which leads back to 256.
        Put16(f, 0x0C, (unsigned(start) + 2 * count + 0xFE) & 0xFFFF);
        Put16(f, 0x0F, count);
    }
    return f;
}

}  // namespace av::test
