// What the desktop shows about one virus: the VirusInfoRecord that the
// engine's _DllAvMakeText fills from "VIRINFO.DAT", and the texts the
// information window and the virus-list printout make of it.
//
// The record is a plain value. The texts come from the desktop's string
// resources (DeskStrings). The objects and type texts are lists: each piece
// loses its surrounding blanks and trailing comma, and the entries are
// joined by ", " (no comma after the last one).
#pragma once

#include <cstdint>
#include <string>

#include "desk_strings.h"

namespace av::desk {

// Sizes the engine is given: the description text and its work buffer.
constexpr uint16_t kVirusTextLength = 1024;

struct VirusInfoRecord {
    std::string name;
    std::string text;             // the description
    uint16_t size = 0;            // bytes; 0 = not known
    uint16_t infectionFlags = 0;
    uint16_t infoByte = 0;
    int16_t version = 0;          // the file's version less 100 x the version offset

    // Equal names (case-sensitive) and equal words; the description is not
    // compared.
    bool operator==(const VirusInfoRecord& other) const;
    bool Empty() const { return name.empty(); }
};

// The shown version: the file's version word less 100 times the product's
// version offset (may be negative).
int16_t ShownDescriptionVersion(uint16_t fileVersion, int versionOffset);

// The information window's texts.
std::string ObjectsText(const VirusInfoRecord& rec, const DeskStrings& strings);
std::string InTheWildText(const VirusInfoRecord& rec, const DeskStrings& strings);
std::string TypeText(const VirusInfoRecord& rec, const DeskStrings& strings);
std::string ResidentText(const VirusInfoRecord& rec, const DeskStrings& strings);
std::string SizeText(const VirusInfoRecord& rec, const DeskStrings& strings);
std::string VersionText(const VirusInfoRecord& rec);

// A name as the virus list draws it: every "&" becomes " and ".
std::string ListDisplayName(const std::string& name);

}  // namespace av::desk
