// The text format of signature sources: tokens, records, patterns, position
// codes and the repair assembler.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sigformat.h"
#include "sigmodel.h"

namespace sigc {

namespace {

// The quoted flag lets the parser tell a string from a bare word with the same text. Virus names
// must be quoted, and quoted operands of checks and document repairs are taken as text, not hex.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted strings; '#' outside quotes starts a
// comment. Quoted strings know \" \\ and \xNN.
bool Tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
    // A blank or comment-only line succeeds with no tokens. '#' and '"' have their special meaning
    // only where a token starts: a#b is one word.
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#') break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    *error = "unterminated string";
                    return false;
                }
                char d = line[i++];
                if (d == '"') break;
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    // \x takes exactly two characters, so \x41B is "A" followed by "B".
                    if (e == 'x' && i + 2 <= line.size()) {
                        d = char(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16));
                        i += 2;
                    } else {
                        // Any other escaped character stands for itself, which covers \" and \\.
                        d = e;
                    }
                }
                t.text += d;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) t.text += line[i++];
        }
        out->push_back(t);
    }
    return true;
}

// Base 0 accepts decimal, 0x hex and octal with a leading zero, so 010 is 8. The whole text must
// be a number. strtoull returns its largest value on overflow, so a number that is too long fails
// the max test. *out changes only on success.
bool ParseNumber(const std::string& s, uint32_t max, uint32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end != 0 || v > max) return false;
    *out = uint32_t(v);
    return true;
}

// The length test keeps out "3" and "0x3C", so hex bytes are always written as two digits.
bool ParseHexByte(const std::string& s, uint8_t* out) {
    if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
        !std::isxdigit(static_cast<unsigned char>(s[1])))
        return false;
    *out = uint8_t(std::strtoul(s.c_str(), nullptr, 16));
    return true;
}

// Appends, and succeeds with nothing when no tokens are left, so callers that need a byte test the
// token count first. Bytes before a bad token stay in *out.
bool ParseHexBytes(const std::vector<Token>& t, size_t from, std::vector<uint8_t>* out) {
    for (size_t i = from; i < t.size(); ++i) {
        uint8_t b;
        if (!ParseHexByte(t[i].text, &b)) return false;
        out->push_back(b);
    }
    return true;
}

struct CategoryName {
    const char* name;
    uint16_t bits;
};
// Some names are unions of others: files is com, exe and file together (7), boot is floppy and
// hardboot (0x18).
const CategoryName kCategories[] = {
    {"com", 0x0001},       {"exe", 0x0002},      {"file", 0x0004},    {"files", 0x0007},
    {"floppy", 0x0008},    {"hardboot", 0x0010}, {"boot", 0x0018},    {"memory", 0x0020},
    {"document", 0x0040},  {"test", 0x0100},     {"trojan", 0x0200},  {"joke", 0x0400},
    {"dropper", 0x0800},   {"heuristic", 0x1000}, {"database", 0x2000},
};

struct TypeName {
    const char* name;
    uint8_t type;
};
// Numbers repeat, as with word and head, both 2. The kind in the same entry selects the operand
// layout that goes with the number.
const TypeName kFileTypes[] = {
    {"copy", 0},       {"cut", 1},        {"word", 2},       {"restore", 3},    {"cs-ip", 4},
    {"ss-sp", 5},      {"ip-cs-cut", 6},  {"xor-byte", 16},  {"xor-word", 17},  {"add-byte", 18},
    {"add-word", 19},  {"sub-byte", 20},  {"sub-word", 21},  {"ror-byte", 22},  {"ror-word", 23},
    {"rol-byte", 24},  {"rol-word", 25},  {"nop", 64},       {"head", 2},       {"cylinder", 3},
    {"sector", 4},     {"linear", 5},
};

struct KindName {
    const char* name;
    uint8_t kind;
};
// The values double as bits that AssembleRepairLine tests: 0x10 marks memory, low three bits of 5
// to 7 the boot layout, and 4 alone the document layout.
const KindName kKinds[] = {{"com", 1},    {"exe", 2},      {"program", 3}, {"document", 4},
                           {"floppy", 5}, {"hardboot", 6}, {"boot", 7},    {"memory", 0x10}};

// Bases without a prefix, such as 5 and 9, can be written only in the pos(base,value) form.
struct BaseName {
    const char* prefix;
    uint8_t base;
};
// Longest prefixes first where one begins another.
const BaseName kBases[] = {{"start+", 0},  {"start-", 1},   {"abs:", 2},     {"end-", 3},     {"head:", 4},
                           {"imm:", 6},    {"neg:", 7},     {"scratch:", 8}, {"entry+", 10},  {"entry-", 11},
                           {"hit+", 12},   {"hit-", 13},    {"jump+", 14},   {"jump-", 15},   {"newhdr+", 16},
                           {"newhdr-", 17}};

}  // namespace

bool ParsePosition(const std::string& text, Position* out) {
    uint32_t v;
    // Asking rfind for position 0 makes it a prefix test. It fails on empty text, so back() is not
    // reached then.
    if (text.rfind("pos(", 0) == 0 && text.back() == ')') {
        // In pos(4,12) the comma is at 5 and the size is 9, so the pieces are one character from 4
        // and two from 6.
        const size_t comma = text.find(',');
        uint32_t b;
        if (comma == std::string::npos || !ParseNumber(text.substr(4, comma - 4), 255, &b) ||
            !ParseNumber(text.substr(comma + 1, text.size() - comma - 2), 0xFFFF, &v))
            return false;
        out->base = uint8_t(b);
        out->value = uint16_t(v);
        return true;
    }
    for (const BaseName& b : kBases) {
        const size_t n = std::strlen(b.prefix);
        if (text.compare(0, n, b.prefix) == 0) {
            // A known prefix with a bad number, such as a bare "hit+", fails at once. *out is
            // written only on success.
            if (!ParseNumber(text.substr(n), 0xFFFF, &v)) return false;
            out->base = b.base;
            out->value = uint16_t(v);
            return true;
        }
    }
    return false;
}

// Writes what ParsePosition reads back to the same base and value, preferring a prefix: pos(12,16)
// comes out as hit+0x10.
std::string FormatPosition(const Position& p) {
    char buf[40];
    for (const BaseName& b : kBases) {
        if (b.base == p.base) {
            std::snprintf(buf, sizeof buf, "%s0x%X", b.prefix, p.value);
            return buf;
        }
    }
    std::snprintf(buf, sizeof buf, "pos(%u,0x%X)", p.base, p.value);
    return buf;
}

// Adds to *out without clearing it, which lets several signature lines of one record join up.
// Elements before a bad token stay there.
bool ParsePattern(const std::vector<std::string>& tokens, std::vector<PatElem>* out, std::string* error) {
    for (const std::string& t : tokens) {
        PatElem e;
        uint8_t b;
        if (t == "??") {
            e.kind = PatElem::kAny;
        } else if (t == "~FF" || t == "~ff") {
            e.kind = PatElem::kNotFF;
        } else if (t == "S") {
            e.kind = PatElem::kEmpty;
        } else if (t.size() == 4 && t[0] == '{' && t[3] == '}' && ParseHexByte(t.substr(1, 2), &b)) {
            e.kind = PatElem::kRawCode;
            e.value = b;
        } else if (ParseHexByte(t, &b)) {
            e.value = b;
        } else {
            *error = "bad pattern element '" + t + "'";
            return false;
        }
        out->push_back(e);
    }
    return true;
}

// Prints each kind in the spelling ParsePattern accepts, so a dumped pattern parses back to the
// same elements.
std::string FormatPattern(const std::vector<PatElem>& pattern) {
    std::string s;
    char buf[8];
    for (const PatElem& e : pattern) {
        if (!s.empty()) s += ' ';
        switch (e.kind) {
        case PatElem::kByte: std::snprintf(buf, sizeof buf, "%02X", e.value); s += buf; break;
        case PatElem::kAny: s += "??"; break;
        case PatElem::kNotFF: s += "~FF"; break;
        case PatElem::kEmpty: s += "S"; break;
        case PatElem::kRawCode: std::snprintf(buf, sizeof buf, "{%02X}", e.value); s += buf; break;
        }
    }
    return s;
}

bool AssembleRepairLine(const std::string& line, std::vector<uint8_t>* out, std::string* error) {
    std::vector<Token> t;
    if (!Tokenize(line, &t, error)) return false;
    // Nothing to assemble is a success that appends nothing.
    if (t.empty()) return true;
    if (t.size() < 2) {
        *error = "repair entry needs a kind and a command";
        return false;
    }
    // 0xFFFF lies above every valid kind and stands for "not found". Names are tried before
    // numbers. Numbers end at 0x3F because bits 0x40 and 0x80 mark routine and norepair entries.
    uint32_t kind = 0xFFFF;
    for (const KindName& k : kKinds)
        if (t[0].text == k.name) kind = k.kind;
    if (kind == 0xFFFF && !ParseNumber(t[0].text, 0x3F, &kind)) {
        *error = "unknown repair kind '" + t[0].text + "'";
        return false;
    }
    const std::string& cmd = t[1].text;
    // Emits base, high byte, low byte, the order in which Dump reads the positions of checks.
    // Lengths and routine numbers below go low byte first instead.
    auto pos = [&](size_t i, std::vector<uint8_t>* o) {
        Position p;
        if (i >= t.size() || !ParsePosition(t[i].text, &p)) {
            *error = "bad position code" + (i < t.size() ? " '" + t[i].text + "'" : std::string());
            return false;
        }
        o->push_back(p.base);
        o->push_back(uint8_t(p.value >> 8));
        o->push_back(uint8_t(p.value));
        return true;
    };
    // The three tests exclude each other, memory first. When none holds, as for com, exe and
    // program, the file layout applies.
    const bool boot = (kind & 7) > 4 && !(kind & 0x10);
    const bool memory = (kind & 0x10) != 0;
    const bool document = !memory && !boot && (kind & 4);
    if (cmd == "routine") {
        uint32_t n;
        if (t.size() != 3 || !ParseNumber(t[2].text, 0xFFFF, &n)) {
            *error = "routine entry: routine number expected";
            return false;
        }
        // A routine entry has no type byte: "com routine 300" gives 41 2C 01.
        out->push_back(uint8_t(kind | 0x40));
        out->push_back(uint8_t(n));
        out->push_back(uint8_t(n >> 8));
        return true;
    }
    if (cmd == "norepair") {
        // The cannot-repair mark, laid out as the kind's entries are.
        out->push_back(uint8_t(kind | 0x80));
        // The sizes are those of ordinary entries: two positions after kind and type make 8 for
        // memory, one makes 5 for boot, an empty document text 3, and a file entry with its length
        // word 10. So "com norepair" is 81 and nine zeros.
        const size_t size = memory ? 8 : boot ? 5 : document ? 3 : 10;
        out->insert(out->end(), size - 1, 0);
        return true;
    }
    uint32_t type = 0xFFFF;
    for (const TypeName& n : kFileTypes)
        if (cmd == n.name) type = n.type;
    // type=N reaches numbers that have no name, up to the 255 one byte can hold.
    if (type == 0xFFFF && !(cmd.rfind("type=", 0) == 0 && ParseNumber(cmd.substr(5), 255, &type))) {
        *error = "unknown repair command '" + cmd + "'";
        return false;
    }
    // The entry is built apart and appended only after all its tests, so a bad line leaves *out as
    // it was.
    std::vector<uint8_t> e{uint8_t(kind), uint8_t(type)};
    size_t want;
    if (memory) {
        if (!pos(2, &e) || !pos(3, &e)) return false;
        want = 4;
    } else if (boot && type < 16) {
        if (!pos(2, &e)) return false;
        want = 3;
    } else if (document) {
        std::vector<uint8_t> bytes;
        // Quoted text gets a closing zero byte, hex bytes are taken as given. The zero counts
        // towards the limit of 255, which leaves 254 characters of text.
        if (t.size() == 3 && t[2].quoted) {
            bytes.assign(t[2].text.begin(), t[2].text.end());
            bytes.push_back(0);
        } else if (!ParseHexBytes(t, 2, &bytes)) {
            *error = "document entry: a quoted text or hex bytes expected";
            return false;
        }
        if (bytes.size() > 255) {
            *error = "document entry data longer than 255 bytes";
            return false;
        }
        e.push_back(uint8_t(bytes.size()));
        // The data is masked but the length byte before it is not.
        for (uint8_t b : bytes) e.push_back(uint8_t(b ^ av::sigfmt::kNameMask));
        // Any number of hex bytes is allowed, so the operand count below has nothing to reject.
        want = t.size();
    } else {
        uint32_t len;
        // "com copy hit+0x10 abs:0 3" becomes 01 00, 0C 00 10, 02 00 00, 03 00.
        if (!pos(2, &e) || !pos(3, &e)) return false;
        if (t.size() < 5 || !ParseNumber(t[4].text, 0xFFFF, &len)) {
            *error = "file entry: length expected";
            return false;
        }
        e.push_back(uint8_t(len));
        e.push_back(uint8_t(len >> 8));
        want = 5;
    }
    // Missing operands have failed earlier, so this catches extra ones at the end of the line.
    if (t.size() != want) {
        *error = "wrong number of operands for '" + cmd + "'";
        return false;
    }
    out->insert(out->end(), e.begin(), e.end());
    return true;
}

bool ParseSource(const std::string& text, const std::string& fileName, Source* out, std::string* error) {
    // Null between records. It points into out->records, which may move its elements when it
    // grows, so no record may be added while one is open. The branches that add one run only when
    // rec is null.
    Record* rec = nullptr;
    bool inRepair = false;
    int line = 0;
    size_t at = 0;
    auto fail = [&](const std::string& msg) {
        *error = fileName + ":" + std::to_string(line) + ": " + msg;
        return false;
    };
    // The <= lets a last line without a newline through, as well as an empty text.
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string raw = text.substr(at, nl - at);
        at = nl + 1;
        ++line;
        // Drops the carriage return of Windows line ends, which would otherwise show up in
        // messages quoting the line.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::vector<Token> t;
        std::string terr;
        if (!Tokenize(raw, &t, &terr)) return fail(terr);
        if (t.empty()) {
            if (nl == text.size()) break;
            continue;
        }
        const std::string& key = t[0].text;
        uint32_t v;
        // Tested before the record keys, because inside a repair block "end" closes only the
        // block. The record needs an "end" of its own.
        if (inRepair) {
            if (key == "end") {
                inRepair = false;
                // Only the count byte is there, so the block had no entry.
                if (rec->repair.size() == 1) return fail("empty repair block (use 'repair none')");
                continue;
            }
            if (rec->repair.size() == 1 + 0x3F) return fail("more than 63 repair entries");
            if (!AssembleRepairLine(raw, &rec->repair, &terr)) return fail(terr);
            // The first byte counts the entries. Blank lines never get here, so each successful
            // call has appended exactly one.
            ++rec->repair[0];
            continue;
        }
        if (!rec) {
            if ((key == "version" || key == "min-engine" || key == "word8") && t.size() == 2 &&
                ParseNumber(t[1].text, 0xFFFF, &v)) {
                (key == "version" ? out->version : key == "min-engine" ? out->minEngine : out->word8) = uint16_t(v);
            } else if (key == "date" && t.size() == 2) {
                int y, m, d;
                // The year has seven bits in the date word, which gives 1980 to 2107.
                if (std::sscanf(t[1].text.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || y < 1980 || y > 2107 || m < 1 ||
                    m > 12 || d < 1 || d > 31)
                    return fail("date YYYY-MM-DD expected");
                out->date = uint16_t(((y - 1980) << 9) | (m << 5) | d);
            } else if ((key == "virus" || key == "variant") && t.size() == 2 && t[1].quoted) {
                // Records are added to those already in *out, and they stay there if a later line
                // fails.
                out->records.emplace_back();
                rec = &out->records.back();
                rec->hasName = true;
                rec->name = t[1].text;
                // The name serves as the label until a label line replaces it.
                rec->label = t[1].text;
                rec->variant = key == "variant";
                rec->line = line;
            } else if (key == "record" && t.size() <= 2) {
                out->records.emplace_back();
                rec = &out->records.back();
                if (t.size() == 2) rec->label = t[1].text;
                rec->line = line;
            } else {
                return fail("unknown directive '" + key + "'");
            }
            continue;
        }
        if (key == "end" && t.size() == 1) {
            rec = nullptr;
        } else if (key == "label" && t.size() == 2) {
            rec->label = t[1].text;
        } else if (key == "categories" && t.size() >= 2) {
            for (size_t i = 1; i < t.size(); ++i) {
                bool found = false;
                for (const CategoryName& c : kCategories)
                    if (t[i].text == c.name) {
                        // Words and repeated lines add up: "files test" gives 0x0107.
                        rec->categories |= c.bits;
                        found = true;
                    }
                if (!found && ParseNumber(t[i].text, 0x7FFF, &v)) {
                    rec->categories |= uint16_t(v);
                    found = true;
                }
                if (!found) return fail("unknown category '" + t[i].text + "'");
            }
        } else if ((key == "info" || key == "byte1") && t.size() == 2 && ParseNumber(t[1].text, 255, &v)) {
            (key == "info" ? rec->info : rec->byte1) = uint8_t(v);
        } else if (key == "infects" && t.size() == 2 && ParseNumber(t[1].text, 0xFFFF, &v)) {
            rec->infects = uint16_t(v);
        } else if (key == "signature" && t.size() >= 2) {
            std::vector<std::string> words;
            for (size_t i = 1; i < t.size(); ++i) words.push_back(t[i].text);
            if (!ParsePattern(words, &rec->signature, &terr)) return fail(terr);
            rec->hasSignature = true;
        } else if (key == "skip90" && t.size() == 1) {
            rec->skip90 = true;
        } else if (key == "pool" && t.size() == 1) {
            rec->forcePool = true;
        } else if (key == "pool-empty" && t.size() == 1) {
            rec->emptyPool = true;
        } else if (key == "routine" && t.size() == 2 && ParseNumber(t[1].text, 0xFFFF, &v)) {
            rec->hasRoutine = true;
            rec->routine = uint16_t(v);
        } else if ((key == "description" || key == "size") && t.size() == 2 && ParseNumber(t[1].text, 0xFFFF, &v)) {
            // Tag 5 begins with the description number, then the virus size.
            const size_t at2 = key == "description" ? 0 : 2;
            // Either line may come first or stand alone, with zeros filling the gap: "size 1024"
            // by itself gives 00 00 00 04. Data bytes given later are added behind.
            if (rec->data.size() < at2 + 2) rec->data.resize(at2 + 2, 0);
            rec->data[at2] = uint8_t(v);
            rec->data[at2 + 1] = uint8_t(v >> 8);
            rec->hasData = true;
        } else if (key == "data" && t.size() >= 2) {
            if (!ParseHexBytes(t, 1, &rec->data)) return fail("hex bytes expected");
            rec->hasData = true;
        } else if (key == "name-of" && t.size() == 2) {
            rec->nameOf = t[1].text;
        } else if (key == "repair-of" && t.size() == 2) {
            rec->repairOf = t[1].text;
        } else if (key == "repair" && t.size() == 2 && t[1].text == "none") {
            rec->hasRepair = true;
            // A single zero count is stored repair data with no entries, unlike a record that has
            // no repair at all.
            rec->repair.assign(1, 0);
        } else if (key == "repair" && t.size() == 1) {
            rec->hasRepair = true;
            // Starts the data afresh with a zero count, so a later block replaces an earlier one.
            rec->repair.assign(1, 0);
            inRepair = true;
        } else if (key == "repair-bytes" && t.size() >= 2) {
            rec->hasRepair = true;
            // The bytes are taken as they stand, so the first one has to be the entry count. Dump
            // prints repair data in this form.
            rec->repair.clear();
            if (!ParseHexBytes(t, 1, &rec->repair)) return fail("hex bytes expected");
        } else if (key == "variants" && t.size() >= 2) {
            for (size_t i = 1; i < t.size(); ++i) rec->variants.push_back(t[i].text);
        } else if (key == "check" && t.size() >= 3) {
            Check c;
            if (!ParsePosition(t[1].text, &c.at)) return fail("bad position code '" + t[1].text + "'");
            std::vector<Token> rest(t.begin() + 2, t.end());
            // Text is compared without a closing zero, unlike the text of a document repair entry.
            if (rest.size() == 1 && rest[0].quoted) c.bytes.assign(rest[0].text.begin(), rest[0].text.end());
            else if (!ParseHexBytes(t, 2, &c.bytes)) return fail("hex bytes expected");
            rec->checks.push_back(c);
        } else if (key == "field1" && t.size() >= 1) {
            // The flag is needed because the field may be present and empty, which the byte vector
            // alone cannot show.
            rec->hasRawField1 = true;
            if (!ParseHexBytes(t, 1, &rec->rawField1)) return fail("hex bytes expected");
        } else {
            // Known keys with a wrong operand count or a number out of range end here too, such as
            // "routine 70000".
            return fail("unknown or malformed line '" + raw + "'");
        }
        if (nl == text.size()) break;
    }
    // An unclosed repair block is caught here as well, since its record is still open.
    if (rec) return fail("record not closed with 'end'");
    return true;
}

}  // namespace sigc
