// The in-memory model of a signature source: what the text format says and
// what the compiler turns into a data file. Tests build models directly to
// reach corners the text format keeps closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sigc {

// One element of a signature or further-bytes pattern.
struct PatElem {
    enum Kind : uint8_t { kByte, kAny, kNotFF, kEmpty, kRawCode } kind = kByte;
    uint8_t value = 0;  // the byte (kByte) or the code byte (kRawCode)
};

// A 3-byte position code: base and 16-bit value.
struct Position {
    uint8_t base = 0;
    uint16_t value = 0;
};

// One identification check of a variant record.
struct Check {
    Position at;
    std::vector<uint8_t> bytes;
};

struct Record {
    std::string label;          // how references name this record
    int line = 0;               // source line, for messages
    bool hasName = false;
    std::string name;           // own name
    std::string nameOf;         // label of the record that holds the name
    uint16_t categories = 0;    // the signature's flag word without the pool bit
    uint8_t byte1 = 0;          // header byte 1
    uint8_t info = 0;           // header byte 2
    uint16_t infects = 0;       // header bytes 3-4
    bool variant = false;       // header bit 5

    bool hasSignature = false;
    std::vector<PatElem> signature;
    bool skip90 = false;
    bool forcePool = false;
    bool emptyPool = false;     // pool signature with offset 0 (matches on the bucket alone)

    std::vector<Check> checks;  // variant checks (tag 1 of a variant)
    bool hasRawField1 = false;
    std::vector<uint8_t> rawField1;

    bool hasRoutine = false;
    uint16_t routine = 0;
    bool hasRepair = false;
    std::vector<uint8_t> repair;  // the repair data (first byte the entry count)
    std::string repairOf;
    bool hasData = false;
    std::vector<uint8_t> data;    // tag 5
    std::vector<std::string> variants;
};

struct Source {
    uint16_t version = 2216;
    uint16_t minEngine = 2216;
    uint16_t word8 = 0;
    uint16_t date = (uint16_t((2024 - 1980) << 9) | (1 << 5) | 1);  // DOS date
    std::vector<Record> records;
};

// Parses the text format (tools/sigc/README.md). False with a message
// "file:line: text" in *error.
bool ParseSource(const std::string& text, const std::string& fileName, Source* out, std::string* error);

// Assembles one line of repair data ("com copy hit+0x10 abs:0 3"); appends
// the entry's bytes. False with a message.
bool AssembleRepairLine(const std::string& line, std::vector<uint8_t>* out, std::string* error);

// Parses a position code ("hit+0x10", "abs:0", "pos(4,12)").
bool ParsePosition(const std::string& text, Position* out);
std::string FormatPosition(const Position& p);

// Parses pattern tokens ("EB 3C ?? ~FF S"); false with a message.
bool ParsePattern(const std::vector<std::string>& tokens, std::vector<PatElem>* out, std::string* error);
std::string FormatPattern(const std::vector<PatElem>& pattern);

}  // namespace sigc
