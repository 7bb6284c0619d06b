// The WordBasic token walk of the macro heuristics.
#include <cstring>

#include "bytes.h"
#include "heuristics.h"
#include "macro_heuristics.h"
#include "macros.h"

namespace av {

namespace {

// Steps through a tokenised WordBasic macro and sets heuristic flags in the shared context for
// statements and arguments it recognises. TokenLength gives each step's size, and a Walk object
// carries what the current line has shown so far. Strings, and '$' variables with a remembered
// value, go through TextValue, which stores assigned text and checks whether an argument names the
// macro itself. The result is 1 only when flags 0, 26 and 4 are all set.
constexpr AvU32 kFirstToken = 2;
constexpr int kMaxTokens = 2048;

// Tokens.
enum : AvU8 {
    kTokAssign = 0x0C,
    kTokSeparator = 0x12,
    kTokFlag32 = 0x29,
    kTokLine = 0x64,
    kTokStatement = 0x67,
    kTokIdentifier = 0x69,
    kTokString = 0x6A,
    kTokKeyword = 0x73,
    kTokWide = 0x79,
};

// Statements and argument keywords.
enum : AvU16 {
    kStmt36 = 0x0036, kStmt3B = 0x003B, kStmt3C = 0x003C, kStmt3D = 0x003D,
    kStmt1280 = 0x1280, kStmt2B80 = 0x2B80, kStmt2D80 = 0x2D80, kStmt7500 = 0x7500,
    kStmtAB80 = 0xAB80, kStmtC280 = 0xC280, kStmtD700 = 0xD700, kStmtDE00 = 0xDE00,
    kArgF601 = 0xF601, kArg8702 = 0x8702, kArg0100 = 0x0100,
};

// Byte strings after statement 0xC280 that mark known harmless macros.
const AvU8 kExclusion1[] = {0x69, 0x0C, 'T', 'e', 'm', 'p', 'l', 'a', 't', 'e', 'D', 'i', 'r', '$', 0x07,
                            0x6A, 0x18, 'C', 'P', 'R', 'O', '.', 'D', 'O', 'T', ':'};
const AvU8 kExclusion2[] = {0x69, 0x0C, 'T', 'e', 'm', 'p', 'l', 'a', 't', 'e', 'D', 'i', 'r', '$', 0x07, 0x6A, 0x1A,
                            'C',  'P',  'R', 'O', '3', '2', '.', 'D', 'O', 'T', ':', 'F', 'i', 'e', 'l', 'd'};
const AvU8 kExclusion3[] = {0x69, 0x09, 'T', 'e', 'm', 'p', 'l', 'a', 't', 'e', '$', 0x6E, 0x02, 0x07, 0x6A,
                            0x0C, ':',  'A', 'u', 't', 'o', 'E', 'x', 'e', 'c', 'O', 'l', 'd', 0x12};
const AvU8 kExclusion4[] = {0x69, 0x0F, 'p', 'S', 'u', 'p', 'e', 'r', 'F', 'i',
                            'l',  'e',  'O', 'p', 'e', 'n', '$'};
// The entries are token bytes as they stand in the text: 0x69, the length 0x0C, then the 12
// characters of "TemplateDir$". The string after it declares 0x18 characters but lists only 9, so
// it matches by its beginning.
struct Exclusion {
    const AvU8* bytes;
    AvU32 size;
};
const Exclusion kExclusions[] = {{kExclusion1, sizeof kExclusion1},
                                 {kExclusion2, sizeof kExclusion2},
                                 {kExclusion3, sizeof kExclusion3},
                                 {kExclusion4, sizeof kExclusion4}};

// The length of the token at text[i]; 0 when it cannot be told.
AvU32 TokenLength(const AvU8* t, AvU32 i, AvU32 n) {
    // The length includes the token byte: an identifier "Dir$" is 0x69, 4 and four characters, 6
    // bytes in all, and a 0x79 token of 5 wide characters takes 5 * 2 + 3 = 13. A count byte
    // beyond the text gives 0, which ends the walk.
    const AvU8 b = t[i];
    auto next = [&](AvU32 k) -> int { return i + k < n ? t[i + k] : -1; };
    switch (b) {
    case 0x65: return next(1) < 0 ? 0 : AvU32(next(1)) + 3;
    case 0x66: return 4;
    case 0x67: return 3;
    case 0x68: return 9;
    case 0x69:
    case 0x6A:
    case 0x6B:
    case 0x70:
    case 0x76:
    case 0x77:
    case 0x78: return next(1) < 0 ? 0 : AvU32(next(1)) + 2;
    case 0x6C: return 3;
    case 0x6D: return 5;
    case 0x6E:
    case 0x6F: return 2;
    case 0x73: return 3;
    case 0x79: return i + 2 < n ? AvU32(ReadU16LE(t + i + 1)) * 2 + 3 : 0;
    case 0x7B:
    case 0x7C: return next(1) < 0 ? 0 : AvU32(next(1)) * 2 + 2;
    default: return 1;
    }
}

struct Walk {
    DocumentState* d;
    WordBasicVariable* vars;
    // Index of the '$' variable named last on this line, or -1; an assigned text is stored there.
    int current = -1;
    // s is the last assignment or argument-bearing statement, h is 0xD700 or 0xDE00 once seen on
    // the line, and g is the last keyword. s and h are separate so that an assignment token does
    // not wipe out h.
    AvU16 s = 0, h = 0, g = 0;
    // Separators seen, counted from 1 after a line token, so 2 means the second argument.
    int k = 0;
};

int FindVariable(Walk& w, const char* name) {
    // Existing names win over free slots, so a variable keeps one entry whatever its letter case.
    // A new entry is zeroed and has no value until TextValue stores one.
    for (int i = 0; i < kWordBasicVariables; ++i)
        if (w.vars[i].inUse && DocEqualNoCase(w.vars[i].name, name)) return i;
    for (int i = 0; i < kWordBasicVariables; ++i) {
        if (!w.vars[i].inUse) {
            std::memset(static_cast<void*>(&w.vars[i]), 0, sizeof w.vars[i]);
            w.vars[i].inUse = true;
            CopyText(w.vars[i].name, sizeof w.vars[i].name, name);
            return i;
        }
    }
    return -1;  // the table is full: the new entry is dropped
}

void TextValue(Walk& w, const char* text) {
    AvBuffer* ctx = w.d->ctx;
    if (w.s == kTokAssign && w.current >= 0) {
        WordBasicVariable& v = w.vars[w.current];
        CopyText(v.value, sizeof v.value, text);
        v.hasValue = true;
    }
    // The text is a macro name in the second argument of 0xC280, or after keyword 0x0100 under
    // 0xD700 or 0xDE00. Only the part behind the first colon is compared: "Global:AutoOpen"
    // matches a macro called "AutoOpen".
    if ((w.s == kStmtC280 && w.k == 2) || ((w.h == kStmtD700 || w.h == kStmtDE00) && w.g == kArg0100)) {
        const char* colon = std::strchr(text, ':');
        if (DocEqualNoCase(colon ? colon + 1 : text, w.d->info.name)) SetHeuristicFlag(ctx, 4);
    }
}

}  // namespace

int ScanWordBasicMacro(DocumentState* d, const AvU8* text, AvU32 length) {
    AvBuffer* ctx = d->ctx;
    std::memset(static_cast<void*>(d->heur.wb), 0, sizeof d->heur.wb);
    const char* name = d->info.name;
    // The flags for the name are set before the text is looked at, so a macro with no text still
    // gets them.
    if (DocEqualNoCase(name, "ToolsMacro")) SetHeuristicFlag(ctx, 25);
    if (DocStartsNoCase(name, "Auto") || DocStartsNoCase(name, "File")) SetHeuristicFlag(ctx, 24);
    if (!text || length <= kFirstToken) return 0;
    // The second byte tells the byte order of the 16-bit values: 0xC280 is stored as 80 C2 when it
    // is nonzero and as C2 80 when it is zero.
    const bool little = text[1] != 0;
    auto value16 = [&](AvU32 at) { return little ? ReadU16LE(text + at) : ReadU16BE(text + at); };

    Walk w{d, d->heur.wb};
    AvU32 i = kFirstToken;
    for (int tokens = 0; tokens < kMaxTokens && i < length; ++tokens) {
        const AvU32 n = TokenLength(text, i, length);
        // Every case below relies on this test: the whole token, with its length bytes and
        // characters, lies inside the text. Flags set before a broken token are kept.
        if (n == 0 || n > length - i) break;
        const AvU8 b = text[i];
        switch (b) {
        case kTokAssign: w.s = kTokAssign; break;
        case kTokSeparator: ++w.k; break;
        case kTokFlag32:
            SetHeuristicFlag(ctx, 32);
            w.s = kTokFlag32;
            break;
        case kTokLine:
            // A new line forgets the statement and the current variable, but variable values last
            // until the walk ends.
            w.s = w.h = 0;
            w.current = -1;
            w.k = 1;
            break;
        case kTokStatement: {
            const AvU16 st = value16(i + 1);
            switch (st) {
            case kStmt36:
            case kStmt3B:
            case kStmt3C: SetHeuristicFlag(ctx, 29); break;
            case kStmt3D:
                SetHeuristicFlag(ctx, 0);
                w.s = st;
                break;
            // The order in the macro matters: flag 30 comes from keyword 0xF601 under 0xD700, and
            // only if that was seen before does this statement set 26 instead of 33.
            case kStmt1280: SetHeuristicFlag(ctx, TestHeuristicFlag(ctx, 30) == 1 ? 26 : 33); break;
            case kStmt2B80: SetHeuristicFlag(ctx, 31); break;
            case kStmt2D80:
                SetHeuristicFlag(ctx, 32);
                w.s = st;
                break;
            case kStmt7500: SetHeuristicFlag(ctx, TestHeuristicFlag(ctx, 30) == 1 ? 13 : 33); break;
            case kStmtAB80:
                SetHeuristicFlag(ctx, 28);
                w.s = st;
                break;
            case kStmtD700:
            case kStmtDE00: w.h = st; break;
            case kStmtC280: {
                w.s = st;
                const AvU32 after = i + n;
                // Signed, because fewer than two bytes may follow: at the very end of the text the
                // value is -2.
                const int64_t avail = int64_t(length) - int64_t(after) - 2;
                for (const Exclusion& e : kExclusions) {
                    const AvU32 cmp = avail <= 0 ? 0 : (AvU32(avail) < e.size ? AvU32(avail) : e.size);
                    // A known harmless sequence ends the whole walk before the three flags below
                    // are set; flags from earlier tokens stay.
                    if (std::memcmp(text + after, e.bytes, cmp) == 0) goto done;
                }
                SetHeuristicFlag(ctx, 0);
                SetHeuristicFlag(ctx, 27);
                SetHeuristicFlag(ctx, 26);
                break;
            }
            default: break;
            }
            break;
        }
        case kTokKeyword: {
            const AvU16 a = value16(i + 1);
            w.g = a;
            if (a == kArgF601 && w.h == kStmtD700) {
                SetHeuristicFlag(ctx, 30);
                SetHeuristicFlag(ctx, 0);
                SetHeuristicFlag(ctx, 27);
            }
            if ((a == kArgF601 || a == kArg8702) && w.h == kStmtDE00) {
                SetHeuristicFlag(ctx, 0);
                SetHeuristicFlag(ctx, 27);
                SetHeuristicFlag(ctx, 26);
            }
            break;
        }
        case kTokIdentifier: {
            char ident[256];
            const AvU32 len = text[i + 1];
            std::memcpy(ident, text + i + 2, len);
            ident[len] = 0;
            // Only names ending in '$', the string variables of WordBasic, are tracked. One with a
            // value is then treated like a literal string.
            if (len > 0 && ident[len - 1] == '$') {
                w.current = FindVariable(w, ident);
                if (w.current >= 0 && w.vars[w.current].hasValue) {
                    // A copy is needed because TextValue may write to this same entry, which is
                    // now the current one.
                    char value[257];
                    CopyText(value, sizeof value, w.vars[w.current].value);
                    TextValue(w, value);
                }
            }
            break;
        }
        case kTokString: {
            char value[257];
            const AvU32 len = text[i + 1];
            std::memcpy(value, text + i + 2, len);
            value[len] = 0;
            TextValue(w, value);
            break;
        }
        case kTokWide: {
            const AvU32 count = ReadU16LE(text + i + 1);
            char value[257];
            // 256 characters and the closing zero just fill value. A longer text, or one with a
            // character above 0xFF, is passed over without a comparison.
            bool narrow = count <= 256;
            for (AvU32 c = 0; narrow && c < count; ++c) {
                if (text[i + 3 + 2 * c + 1] != 0) narrow = false;
                value[c] = char(text[i + 3 + 2 * c]);
            }
            if (narrow) {
                value[count] = 0;
                TextValue(w, value);
            }
            break;
        }
        default: break;
        }
        i += n;
    }
done:
    std::memset(static_cast<void*>(d->heur.wb), 0, sizeof d->heur.wb);
    // Flags 0 and 26 mark a copying statement and flag 4 its use of the macro's own name. Nothing
    // here resets them, so flags already set in the context count too.
    return TestHeuristicFlag(ctx, 0) == 1 && TestHeuristicFlag(ctx, 26) == 1 && TestHeuristicFlag(ctx, 4) == 1 ? 1 : 0;
}

}  // namespace av
