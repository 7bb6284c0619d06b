// Test tools: our own packers for the three compressed-program formats the
// unpackers read. Each builds a whole program file (head, decoder stub
// patterns, parameters, compressed stream) whose decoding gives back the
// data passed in, so the unpackers can be tested on round trips without
// any outside packer or sample. The stubs hold only the byte patterns the
// unpackers look for; the programs are not meant to run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace av::test {

using Bytes = std::vector<uint8_t>;

// Control words interleaved with plain bytes in the order the unpackers'
// bit reader consumes them: a word's place is reserved when the reader
// would fetch it (at the start and right after its sixteenth bit).
class StreamWriter {
public:
    StreamWriter() { Reserve(); }
    void Bit(unsigned b);
    // n bits, the highest first.
    void Bits(unsigned v, int n);
    void Byte(uint8_t b) { out_.push_back(b); }
    // Bits not yet taken from the current word once the last bit written is
    // consumed (16 when a fresh word is due).
    int BitsLeft() const { return 16 - used_; }
    const Bytes& Data() const { return out_; }

private:
    void Reserve() {
        word_ = out_.size();
        out_.push_back(0);
        out_.push_back(0);
        used_ = 0;
    }
    Bytes out_;
    size_t word_ = 0;
    int used_ = 0;
};

// The compressed streams alone (greedy matching), ended by the format's end
// code unless `withEnd` is false. Format 1 takes its code table (64 bytes,
// see FirstFormatTable) and the scrambled-literal mode.
Bytes PackStream1(const Bytes& data, const Bytes& table, bool scrambled, bool withEnd = true);
Bytes PackStream2(const Bytes& data, bool withEnd = true);
Bytes PackStream3(const Bytes& data, bool withEnd = true);

// The code table our first-format packer uses: match lengths 2-8 and 10+n,
// a length code that ends the stream, distance high bytes 1-13 in the table
// and 14-31 through the escape.
Bytes FirstFormatTable();

// Whole programs. Format 1: a COM-like file (no MZ head) whose version byte
// is `version` (0x24, 0x67, 0xCB, 0xDB, 0xEA, ...); `stream`, when not
// empty, replaces the packed data. Format 2: an EXE whose entry holds the
// stub. Format 3: a COM program (`exe` false) or an EXE.
Bytes PackProgram1(const Bytes& data, uint8_t version = 0x24, const Bytes& stream = {});
Bytes PackProgram2(const Bytes& data, const Bytes& stream = {});
Bytes PackProgram3(const Bytes& data, bool exe, const Bytes& stream = {});

// Where PackProgram1 puts things, for tests that alter a program.
struct Program1Layout {
    size_t stub;     // the P1 pattern
    size_t end;      // the end pattern
    size_t table;    // the code table (the byte after the end pattern)
    size_t stream;   // the compressed stream
};
Program1Layout Program1Places(uint8_t version);

}  // namespace av::test
