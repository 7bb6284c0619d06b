// Our description sources and the description file "VIRINFO.DAT": the
// in-memory model, the text format (README.md), the packer and the reader.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace infoc {

// Longest text the packer accepts, in bytes: the desktop asks for texts
// with a text length of 1,024, and a text must stay shorter than that.
constexpr size_t kMaxTextLength = 1023;

struct Descriptions {
    uint16_t version = 0;
    bool hasVersion = false;  // a source named the version
    std::map<uint16_t, std::string> texts;  // by description number (1 .. 13,108)
};

// Parses the text format; sources given in order add to *out (a number may
// appear once in all of them). False with "file:line: message" in *error.
bool ParseSource(const std::string& text, const std::string& fileName, Descriptions* out, std::string* error);

// The source text of a model; parsing it gives the model back exactly.
std::string FormatSource(const Descriptions& d);

// Packs one text with the byte-oriented scheme: items over the text
// exclusive-ored with the text mask, then the end marker.
std::vector<uint8_t> PackText(const std::string& text);

// Builds the bytes of a description file. Equal texts share their packed
// bytes. False with a message when a text or the file exceeds the format.
bool BuildFile(const Descriptions& d, std::vector<uint8_t>* out, std::string* error);

// Reads a description file back. Entries are read up to the first packed
// text; entries that cannot be read are described in *problems (one line
// each) and left out. False with a message when the file has no version.
bool ReadFile(const std::vector<uint8_t>& file, Descriptions* out, std::vector<std::string>* problems,
              std::string* error);

}  // namespace infoc
