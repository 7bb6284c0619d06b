// Exports of a source for the peer scanners: a ClamAV body-signature
// database (.ndb) and YARA rules.
#include <cctype>
#include <cstdio>

#include "sigcompile.h"

namespace sigc {

namespace {

// True when the peer can express the signature; fills its hex text.
bool PeerHex(const Record& r, bool yara, std::string* out) {
    // Neither format gets these two: skipping changes which bytes are compared, and an empty pool
    // signature matches on its bucket alone.
    if (r.skip90 || r.emptyPool) return false;
    std::string s;
    char buf[8];
    for (const PatElem& e : r.signature) {
        if (yara && !s.empty()) s += ' ';
        switch (e.kind) {
        case PatElem::kByte: std::snprintf(buf, sizeof buf, "%02x", e.value); s += buf; break;
        case PatElem::kAny: s += "??"; break;
        case PatElem::kNotFF:
            if (yara) return false;  // YARA 4.2 has no '~'
            s += "!(ff)";
            break;
        default: return false;
        }
    }
    *out = s;
    return true;
}

}  // namespace

std::string PeerRuleName(const Source& src, size_t i) {
    // The index keeps names distinct when labels become equal: A-B and A.B at 3 and 4 give s3_A_B
    // and s4_A_B. The leading letter keeps a digit from coming first.
    std::string n = "s" + std::to_string(i) + "_";
    for (char c : src.records[i].label) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

std::string ExportNdb(const Source& src, int* skipped) {
    std::string out;
    *skipped = 0;
    for (size_t i = 0; i < src.records.size(); ++i) {
        const Record& r = src.records[i];
        // A record without a signature is passed over and not counted in *skipped.
        if (!r.hasSignature) continue;
        std::string hex;
        if (!PeerHex(r, false, &hex)) {
            ++*skipped;
            continue;
        }
        // Target type 0 means any file, and the asterisk any offset.
        out += PeerRuleName(src, i) + ":0:*:" + hex + "\n";
    }
    return out;
}

std::string ExportYara(const Source& src, int* skipped) {
    std::string out;
    *skipped = 0;
    for (size_t i = 0; i < src.records.size(); ++i) {
        const Record& r = src.records[i];
        if (!r.hasSignature) continue;
        std::string hex;
        // Fails for more signatures than the .ndb export does, so the two skipped counts can
        // differ.
        if (!PeerHex(r, true, &hex)) {
            ++*skipped;
            continue;
        }
        out += "rule " + PeerRuleName(src, i) + " { strings: $a = { " + hex + " } condition: $a }\n";
    }
    return out;
}

}  // namespace sigc
