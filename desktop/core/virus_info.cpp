/*
 * Turns the flag words of one virus record into display texts. The two list texts each hand a
 * table of pieces to Join, which picks the pieces whose bits are set, loads their strings and
 * trims them with Entry. The yes/no and size texts use the loaded strings as they come, blanks and
 * punctuation included. No state is kept, so the functions can be called in any order.
 */
#include "virus_info.h"

#include <cstdio>

#include "resource.h"

namespace av::desk {

namespace {

// Infection flags and information-byte bits the texts name.
constexpr uint16_t kInfectsCom = 0x0001;
constexpr uint16_t kInfectsExe = 0x0002;
constexpr uint16_t kInfectsSpecial = 0x0008;
constexpr uint16_t kInfectsFloppyBoot = 0x0010;
constexpr uint16_t kInfectsMbr = 0x0020;
constexpr uint16_t kInfectsPartitionBoot = 0x0040;
constexpr uint16_t kResident = 0x0100;
constexpr uint16_t kStealth = 0x0200;
constexpr uint16_t kTrojan = 0x0800;
constexpr uint16_t kJoke = 0x1000;
constexpr uint16_t kDropper = 0x2000;
constexpr uint16_t kReviewer = 0x4000;
constexpr uint16_t kInfoEncrypted = 0x01;
constexpr uint16_t kInfoSelfModifying = 0x02;
// Both low bits together, so a record with this value also matches the encrypted and
// self-modifying pieces.
constexpr uint16_t kInfoPolymorphic = 0x03;
constexpr uint16_t kInfoDestructive = 0x10;
constexpr uint16_t kInfoInTheWild = 0x20;
constexpr uint16_t kInfoSizeApproximate = 0x80;
constexpr int kVersionStep = 100;

// One row of a list text: the bits that must all be set, the record word they are tested in, and
// the string id to show.
struct Piece {
    uint16_t bits;
    bool fromInfoByte;
    uint16_t text;
};

// A piece as a list entry: without its surrounding blanks and its trailing
// comma.
std::string Entry(const std::string& piece) {
    size_t begin = piece.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    size_t end = piece.find_last_not_of(' ');
    // Blanks before the comma go as well. For " COM files," begin is 1 and end moves from the
    // comma at 10 to the "s" at 9, which leaves "COM files".
    if (piece[end] == ',') end = piece.find_last_not_of(' ', end - 1);
    // A piece such as " ," has nothing before its comma and becomes empty.
    return end == std::string::npos || end < begin ? std::string() : piece.substr(begin, end - begin + 1);
}

std::string Join(const VirusInfoRecord& rec, const DeskStrings& strings, const Piece* pieces, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t word = pieces[i].fromInfoByte ? rec.infoByte : rec.infectionFlags;
        // Every bit of the piece is required, not just one: an infoByte of 0x02 gives
        // self-modifying alone, while 0x03 gives encrypted, self-modifying and polymorphic.
        if ((word & pieces[i].bits) != pieces[i].bits) continue;
        const std::string entry = Entry(strings.Load(pieces[i].text));
        // Skipped before the separator is added, so a string without text leaves no stray comma.
        if (entry.empty()) continue;
        if (!out.empty()) out += ", ";
        out += entry;
    }
    return out;
}

}  // namespace

bool VirusInfoRecord::operator==(const VirusInfoRecord& other) const {
    return name == other.name && size == other.size && infectionFlags == other.infectionFlags &&
           infoByte == other.infoByte && version == other.version;
}

int16_t ShownDescriptionVersion(uint16_t fileVersion, int versionOffset) {
    // For example, 105 with an offset of 2 gives 105 - 200 = -95.
    return int16_t(int(fileVersion) - kVersionStep * versionOffset);
}

std::string ObjectsText(const VirusInfoRecord& rec, const DeskStrings& strings) {
    static constexpr Piece kPieces[] = {
        {kInfectsCom, false, IDS_INFECTS_COM},
        {kInfectsExe, false, IDS_INFECTS_EXE},
        {kInfectsSpecial, false, IDS_INFECTS_SPECIAL},
        {kInfectsFloppyBoot, false, IDS_INFECTS_FLOPPY_BOOT},
        {kInfectsMbr, false, IDS_INFECTS_MBR},
        {kInfectsPartitionBoot, false, IDS_INFECTS_PARTITION_BOOT},
    };
    return Join(rec, strings, kPieces, sizeof kPieces / sizeof kPieces[0]);
}

std::string InTheWildText(const VirusInfoRecord& rec, const DeskStrings& strings) {
    return strings.Load((rec.infoByte & kInfoInTheWild) ? IDS_YES : IDS_NO);
}

std::string TypeText(const VirusInfoRecord& rec, const DeskStrings& strings) {
    // Row order is display order. The rows marked false test infectionFlags, the rows marked true
    // test infoByte; a wrong mark would test the same bit in the other word.
    static constexpr Piece kPieces[] = {
        {kStealth, false, IDS_TYPE_STEALTH},
        {kTrojan, false, IDS_TYPE_TROJAN},
        {kJoke, false, IDS_TYPE_JOKE},
        {kDropper, false, IDS_TYPE_DROPPER},
        {kReviewer, false, IDS_TYPE_REVIEWER},
        {kInfoEncrypted, true, IDS_TYPE_ENCRYPTED},
        {kInfoSelfModifying, true, IDS_TYPE_SELF_MODIFYING},
        {kInfoPolymorphic, true, IDS_TYPE_POLYMORPHIC},
        {kInfoDestructive, true, IDS_TYPE_DESTRUCTIVE},
    };
    return Join(rec, strings, kPieces, sizeof kPieces / sizeof kPieces[0]);
}

std::string ResidentText(const VirusInfoRecord& rec, const DeskStrings& strings) {
    return strings.Load((rec.infectionFlags & kResident) ? IDS_YES : IDS_NO);
}

std::string SizeText(const VirusInfoRecord& rec, const DeskStrings& strings) {
    // Returned before the approximate bit is looked at, so an unknown size gets neither prefix nor
    // unit.
    if (rec.size == 0) return "0";
    std::string out;
    // No blanks are inserted around the number; they have to be part of the two strings.
    if (rec.infoByte & kInfoSizeApproximate) out += strings.Load(IDS_APPROXIMATELY);
    out += std::to_string(rec.size);
    out += strings.Load(IDS_BYTES);
    return out;
}

std::string VersionText(const VirusInfoRecord& rec) { return std::to_string(rec.version); }

std::string ListDisplayName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '&') {
            // The blanks are added whatever stands beside the "&", so a name ending in "&" ends in
            // a blank.
            out += " and ";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace av::desk
