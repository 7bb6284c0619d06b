// Compiling a signature source into a data file, the older-format file with
// an appended update package, the dump of any data file back to text, and
// the exports for the peer scanners.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sigmodel.h"

namespace sigc {

// Compiles the source into the bytes of a "VIRSIG.DAT" that satisfies every
// rule the engine's loader checks. False with a message in *error.
bool Compile(const Source& src, std::vector<uint8_t>* out, std::string* error);

// What a source asks for that the data file cannot give, though it
// compiles: a signature that steps over data bytes 0x90 ("skip90") does so
// from its second byte's place on only when that byte's low four bits are 0
// (the bucket is the first data byte and the low four bits of the next, so
// a 0x90 right after the first byte leads elsewhere), and never matches a
// byte 0x90 of its own after the first. One message per finding, naming
// the record and its line.
std::vector<std::string> Warnings(const Source& src);

struct PackageEntry {
    std::string name;  // bare, at most 13 characters
    std::vector<uint8_t> bytes;
    bool badChecksum = false;  // for tests: store a wrong checksum
};

// The 34-byte older header's fields A..I (offsets 12-33) move the package.
struct OldHeader {
    uint16_t version = 2100;
    uint16_t a = 0, b = 0, d = 0, e = 0, g = 0, h = 0, i = 0;
    uint32_t c = 0, f = 0;
};

// An older-format data file with the entries packed behind it.
std::vector<uint8_t> MakePackageFile(const OldHeader& header, const std::vector<PackageEntry>& entries);

// The data file as text in the source format; false with a message when the
// file cannot be read as a data file.
bool Dump(const std::vector<uint8_t>& file, std::string* text, std::string* error);

// Peer exports: one rule per record with a signature, named by the record's
// label with characters outside [A-Za-z0-9_] turned into '_' and prefixed by
// its number ("s12_EICAR_Test_File"). Signatures the peer cannot express
// (0x90 skipping; '~FF' for YARA before 4.3; an empty step) are left out and
// counted in *skipped.
std::string ExportNdb(const Source& src, int* skipped);
std::string ExportYara(const Source& src, int* skipped);
std::string PeerRuleName(const Source& src, size_t recordIndex);

}  // namespace sigc
