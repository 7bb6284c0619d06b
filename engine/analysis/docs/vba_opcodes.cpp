/*
 * Expands a compact list of opcode ranges into a 256-entry array, so that a lookup is one index by
 * the opcode byte. The array is built on the first lookup and is not changed afterwards. Each
 * entry packs its operand count and operand kinds into 16 bits, and a separate function turns a
 * kind into a byte width, which lets a caller step over an instruction's operands. The entries use
 * format-1 numbers, so an opcode from a format-2 module has to be translated before it is looked
 * up.
 */
#include "vba_opcodes.h"

#include <initializer_list>

namespace av {

namespace {

// One row of the class list: opcodes first..last, their class, the kinds
// of their operands (-1 none) and the pop count.
struct Row {
    uint8_t first, last, cls;
    // Signed, because -1 marks an unused slot. Kinds fill from k1 onwards, and each must fit in
    // four bits once packed.
    int8_t k1, k2, k3;
    uint8_t pops;
};

constexpr int N = -1;
// Rows are grouped by class, not by opcode. The ranges do not overlap; if two did, the later row
// would overwrite the earlier one.
constexpr Row kRows[] = {
    {0x1F, 0x1F, 0, N, N, N, 0}, {0x97, 0x97, 0, N, N, N, 0}, {0xB5, 0xB5, 0, N, N, N, 0},
    {0xE3, 0xE4, 0, N, N, N, 0}, {0xE6, 0xE6, 0, N, N, N, 0}, {0xFB, 0xFF, 0, N, N, N, 0},
    {0x15, 0x1C, 1, N, N, N, 0}, {0x1E, 0x1E, 1, N, N, N, 0}, {0x55, 0x56, 1, N, N, N, 0},
    {0x6F, 0x6F, 1, 1, N, N, 0}, {0x96, 0x96, 1, 2, N, N, 0},
    {0x00, 0x14, 2, N, N, N, 0},
    {0x20, 0x22, 3, 0, N, N, 0},
    {0x27, 0x29, 4, 0, N, N, 0}, {0x2E, 0x30, 4, 0, N, N, 0}, {0x9A, 0x9A, 4, N, N, N, 0},
    {0x23, 0x23, 5, 1, N, N, 0}, {0x24, 0x26, 5, 0, 1, N, 0},
    {0x2A, 0x2A, 6, 1, N, N, 0}, {0x2B, 0x2D, 6, 0, 1, N, 0}, {0x31, 0x31, 6, 1, N, N, 0},
    {0x32, 0x34, 6, 0, 1, N, 0},
    {0x35, 0x36, 9, 0, N, N, 0},
    {0x39, 0x3A, 10, 0, N, N, 0}, {0x3D, 0x3E, 10, 0, N, N, 0},
    {0x37, 0x38, 11, 0, 1, N, 0},
    {0x3B, 0x3C, 12, 0, 1, N, 0}, {0x3F, 0x40, 12, 0, 1, N, 0},
    {0x41, 0x44, 15, 0, 1, N, 0},
    {0x1D, 0x1D, 16, N, N, N, 0}, {0x46, 0x47, 16, N, N, N, 0}, {0x50, 0x51, 16, N, N, N, 0},
    {0x53, 0x53, 16, 1, N, N, 0}, {0x54, 0x54, 16, N, N, N, 0}, {0x57, 0x57, 16, 8, N, N, 0},
    {0x58, 0x58, 16, N, N, N, 0}, {0x59, 0x59, 16, 1, 1, N, 0}, {0x5A, 0x5D, 16, N, N, N, 0},
    {0x60, 0x60, 16, 14, N, N, 0}, {0x61, 0x6E, 16, N, N, N, 0}, {0x70, 0x75, 16, N, N, N, 0},
    {0x78, 0x79, 16, N, N, N, 0}, {0x8C, 0x8D, 16, N, N, N, 0}, {0x92, 0x93, 16, 0, N, N, 0},
    {0x9C, 0x9C, 16, N, N, N, 0}, {0x9D, 0x9D, 16, 1, N, N, 0}, {0x9F, 0x9F, 16, N, N, N, 0},
    {0xA3, 0xA3, 16, N, N, N, 0}, {0xA8, 0xA8, 16, N, N, N, 0}, {0xB1, 0xB1, 16, N, N, N, 0},
    {0xB6, 0xB6, 16, N, N, N, 0}, {0xBF, 0xC0, 16, N, N, N, 0}, {0xC2, 0xC3, 16, N, N, N, 0},
    {0xC5, 0xC5, 16, N, N, N, 0}, {0xD1, 0xD1, 16, N, N, N, 0}, {0xD5, 0xD5, 16, N, N, N, 0},
    {0xDB, 0xDB, 16, N, N, N, 0}, {0xDD, 0xDD, 16, 0, N, N, 0}, {0xDE, 0xDE, 16, N, N, N, 0},
    {0xE5, 0xE5, 16, N, N, N, 0}, {0xE7, 0xE7, 16, N, N, N, 0}, {0xE8, 0xE8, 16, 5, N, N, 0},
    {0xEB, 0xEB, 16, N, N, N, 0}, {0xEF, 0xEF, 16, N, N, N, 0}, {0xF0, 0xF0, 16, 0, N, N, 0},
    {0xF1, 0xF4, 16, N, N, N, 0}, {0xF6, 0xF9, 16, N, N, N, 0}, {0xFA, 0xFA, 16, 0, N, N, 0},
    {0x48, 0x48, 17, N, N, N, 0}, {0x4A, 0x4F, 17, N, N, N, 0}, {0x5E, 0x5F, 17, N, N, N, 0},
    {0xB2, 0xB3, 17, N, N, N, 0}, {0xD2, 0xD4, 17, N, N, N, 0}, {0xE2, 0xE2, 17, N, N, N, 0},
    {0xEC, 0xED, 17, N, N, N, 0},
    {0x49, 0x49, 18, N, N, N, 0}, {0xB4, 0xB4, 18, N, N, N, 0}, {0xC4, 0xC4, 18, 1, N, N, 0},
    {0x52, 0x52, 21, 1, N, N, 0}, {0x89, 0x89, 21, N, N, N, 0}, {0x94, 0x94, 21, 14, N, N, 0},
    {0x99, 0x99, 21, N, N, N, 0}, {0xB0, 0xB0, 21, N, N, N, 0}, {0xBD, 0xBD, 21, N, N, N, 0},
    {0xBE, 0xBE, 21, 2, N, N, 0}, {0xCA, 0xD0, 21, N, N, N, 0}, {0xD6, 0xD6, 21, 1, N, N, 0},
    {0xD7, 0xD7, 21, N, N, N, 0}, {0xDF, 0xDF, 21, N, N, N, 0}, {0xE0, 0xE0, 21, 1, N, N, 0},
    {0xE1, 0xE1, 21, N, N, N, 0}, {0xE9, 0xE9, 21, N, N, N, 0}, {0xEE, 0xEE, 21, N, N, N, 0},
    {0xEA, 0xEA, 22, N, N, N, 0},
    {0xA1, 0xA1, 23, 12, N, N, 0}, {0xA2, 0xA2, 23, 13, N, N, 0}, {0xA4, 0xA4, 23, 1, N, N, 0},
    {0xA5, 0xA5, 23, 9, N, N, 0}, {0xA6, 0xA6, 23, 1, N, N, 0}, {0xA7, 0xA7, 23, 9, N, N, 0},
    {0xA9, 0xA9, 23, 1, N, N, 0}, {0xAA, 0xAA, 23, 9, N, N, 0}, {0xAB, 0xAB, 23, 10, N, N, 0},
    {0xAC, 0xAC, 23, 11, N, N, 0},
    {0xC7, 0xC8, 24, N, N, N, 0}, {0xC9, 0xC9, 24, 0, N, N, 0},
    {0x8B, 0x8B, 25, N, N, N, 0}, {0x8E, 0x8E, 25, N, N, N, 0},
    {0x8F, 0x90, 26, 3, N, N, 0},
    {0xAD, 0xAF, 27, N, N, N, 0},
    {0xF5, 0xF5, 28, N, N, N, 0},
    {0xD8, 0xD8, 29, N, N, N, 0}, {0xDC, 0xDC, 29, N, N, N, 0},
    {0xC1, 0xC1, 30, 0, N, N, 0},
    {0x45, 0x45, 31, 1, N, N, 0},
    {0x95, 0x95, 32, N, N, N, 0},
    {0x9E, 0x9E, 33, N, N, N, 0},
    {0x9B, 0x9B, 34, 0, N, N, 0}, {0xA0, 0xA0, 34, 0, N, N, 0},
    {0x76, 0x76, 35, N, N, N, 1}, {0x77, 0x77, 35, N, N, N, 2}, {0x7A, 0x7A, 35, N, N, N, 1},
    {0x7B, 0x7B, 35, N, N, N, 4}, {0x7C, 0x7C, 35, N, N, N, 1}, {0x7D, 0x7D, 35, N, N, N, 4},
    {0x7E, 0x7E, 35, N, N, N, 3}, {0x7F, 0x80, 35, N, N, N, 4}, {0x81, 0x81, 35, N, N, N, 3},
    {0x82, 0x82, 35, N, N, N, 4}, {0x84, 0x87, 35, N, N, N, 3}, {0x88, 0x88, 35, N, N, N, 1},
    {0x91, 0x91, 35, N, N, N, 3}, {0x98, 0x98, 35, N, N, N, 2}, {0xBB, 0xBC, 35, N, N, N, 3},
    {0xC6, 0xC6, 36, N, N, N, 0},
    {0x83, 0x83, 37, 1, N, N, 0}, {0x8A, 0x8A, 37, 1, N, N, 0},
    {0xB7, 0xBA, 38, 1, 1, 6, 0}, {0xD9, 0xDA, 38, 1, 1, 6, 0},
};

struct Table {
    VbaOpcode entries[256];
    // Zeroes the array first, so an opcode that no row covers would read as class 0 with no
    // operands and no pops.
    Table() : entries() {
        for (const Row& r : kRows) {
            // The counter is an int because a uint8_t would wrap from 0xFF to 0 and never pass the
            // row that ends at 0xFF.
            for (int op = r.first; op <= r.last; ++op) {
                int count = 0;
                uint16_t layout = 0;
                for (int8_t k : {r.k1, r.k2, r.k3}) {
                    // The first unused slot ends the list, before a negative value could be
                    // shifted into the layout.
                    if (k < 0) break;
                    // Operand i goes into the four bits at 4 + 4 * i. For 0xB7 with kinds 1, 1, 6
                    // this gives 0x10, 0x100 and 0x6000; with the count 3 the layout is 0x6113.
                    layout = uint16_t(layout | (k << (4 + 4 * count)));
                    ++count;
                }
                entries[op] = VbaOpcode{uint16_t(layout | count), r.pops, r.cls};
            }
        }
    }
};

}  // namespace

const VbaOpcode& VbaOpcodeInfo(uint8_t opcode) {
    // Built once, on the first call; the language makes that initialisation thread-safe. The
    // returned reference stays valid until static objects are destroyed at exit.
    static const Table table;
    return table.entries[opcode];
}

// The tests run in ascending order, so each covers only the kinds above the previous limit. Kinds
// 1, 1, 6 of opcode 0xB7 take 2 + 2 + 4 = 8 bytes. Kind 14, the highest in the rows, reaches the
// final return.
uint32_t VbaOperandSize(unsigned kind) {
    if (kind <= 2) return 2;
    if (kind <= 10) return 4;
    if (kind <= 13) return 8;
    return 2;
}

// Each test relies on the ones before it having failed, so the order must stay ascending. The
// mapping is not reversible: 0x48 and 0x4B both give 0x48.
uint8_t TranslateFormat2Opcode(uint8_t op) {
    if (op <= 0x45) return op;
    if (op == 0x46) return 0x45;
    if (op <= 0x4A) return op;
    if (op <= 0x7B) return uint8_t(op - 3);
    if (op <= 0x7F) return uint8_t(op - 4);
    if (op <= 0x81) return op;
    if (op <= 0x83) return uint8_t(op - 1);
    if (op == 0x84) return op;
    if (op <= 0x8F) return uint8_t(op - 8);
    if (op <= 0x9F) return uint8_t(op - 7);
    if (op <= 0xBF) return uint8_t(op - 8);
    // The one range that moves up: 0xC0 to 0xC7 become 0xD8 to 0xDF.
    if (op <= 0xC7) return uint8_t(op + 0x18);
    if (op <= 0xE2) return uint8_t(op - 8);
    if (op <= 0xE4) return op;
    // Shifts of 7 and 8 alternate from here, so neighbours can meet: 0xE5 and 0xE6 both become
    // 0xDE.
    if (op == 0xE5) return uint8_t(op - 7);
    if (op == 0xE6) return uint8_t(op - 8);
    if (op <= 0xE8) return uint8_t(op - 7);
    if (op <= 0xEF) return uint8_t(op - 8);
    if (op == 0xF0) return uint8_t(op - 7);
    if (op <= 0xF5) return uint8_t(op - 8);
    if (op <= 0xFE) return uint8_t(op - 7);
    // Only 0xFF gets here, and it becomes 0xF7, as 0xFE does.
    return uint8_t(op - 8);
}

}  // namespace av
