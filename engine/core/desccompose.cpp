// Composing a virus description from the record's flags.
#include "desccompose.h"

#include <cstdio>
#include <cstring>

namespace av {

namespace {

// Infection flags and information-byte bits the composition reads.
enum : AvU16 {
    kInfectsComLike = 0x0001,
    kInfectsExe = 0x0002,
    kInfectsDocuments = 0x0004,
    // Covers bit 0x0008 too, which has no name of its own here: a record with only that bit counts
    // as infecting files but gets neither "COM" nor "EXE".
    kInfectsFiles = 0x000F,
    kInfectsFloppyBoot = 0x0010,
    kInfectsMbr = 0x0020,
    kInfectsPartitionBoot = 0x0040,
    kInfectsBoot = 0x0070,
    kResident = 0x0100,
    kStealth = 0x0200,
};
enum : AvU8 {
    kInfoCodeChanging = 0x03,  // 1 encrypted, 2 self-modifying, 3 polymorphic
    kInfoInTheWild = 0x20,
    kInfoSizeApproximate = 0x80,
};

// The constants that key each choice.
constexpr AvU16 kKeySubject = 4981;
constexpr AvU16 kKeyGrowth = 62401;
constexpr AvU16 kKeyMultipartite = 23802;
constexpr AvU16 kKeyResident = 25882;
constexpr AvU16 kKeyStealth = 4928;
// Keys the not-resident opening and the spread phrase alike. Those sets have three phrases each,
// so both choices land on the same index and the halves stay paired: index 2 gives "The virus does
// not remain in the memory" with "infection occurs only when running infected programs".
constexpr AvU16 kKeyNotResident = 19998;
constexpr AvU16 kKeyInTheWild = 22015;
constexpr AvU16 kKeyComplex = 51934;
constexpr AvU16 kKeyEncrypted = 4548;
constexpr AvU16 kKeySelfModifying = 23089;
constexpr AvU16 kKeyPolymorphic = 52498;
constexpr AvU16 kKeyEffectSubject = 28947;
constexpr AvU16 kKeyMay1 = 37322;
constexpr AvU16 kKeySymptom = 4913;
constexpr AvU16 kKeyMay2 = 17426;
constexpr AvU16 kKeyDamage = 29149;

// Phrase sets. A null entry stands for "The " name " virus ".
const char* const kSubjects[] = {"This virus ", "The virus ", nullptr};
// Paired with kGrowthClose by index: entry 0 gives "causing them to grow by 5 bytes. ", entry 1
// "adding 5 bytes to the files. ". Both arrays must keep the same length and order.
const char* const kGrowthOpen[] = {"causing them to grow by ", "adding "};
const char* const kGrowthClose[] = {" bytes. ", " bytes to the files. "};
const char* const kMultipartite[] = {"This virus is a multi-partite virus since it also infects ",
                                     "This virus is called multi-partite because it infects files and ",
                                     "The virus also infects "};
const char* const kResidentPhrases[] = {"The virus remains resident in the memory", "This virus is memory-resident",
                                        "The virus resides in the memory"};
const char* const kStealthPhrases[] = {" and is a stealth virus",
                                       " and prevents various utilities from detecting its presence",
                                       " and tries to hide its presence from various utilities"};
const char* const kNotResident[] = {"This virus is not memory-resident ", "This virus does not reside in the memory ",
                                    "The virus does not remain in the memory "};
const char* const kDocumentSpread[] = {" documents are infected only when opened. ",
                                       "it infects other documents by infecting the normal template. ",
                                       "infection occurs only when opening infected documents. "};
const char* const kProgramSpread[] = {"programs are infected only when an infected program is run. ",
                                      "it infects other programs when it is executed. ",
                                      "infection occurs only when running infected programs. "};
const char* const kInTheWild[] = {"This virus is known to be in the wild and is a common virus. ",
                                  "This virus was found in the wild and has infected several computers in the world. ",
                                  "This virus is very common and has been seen in the wild. "};
const char* const kComplex[] = {"This is a complex virus since it ", "This virus is quite complex as it ",
                                "This is a complicated virus because it "};
const char* const kEncrypted[] = {"is encrypted (changes itself using a key). ", "changes itself using a random key. ",
                                  "encrypts it's own code. "};
const char* const kSelfModifying[] = {"is self-modifying (changes itself in different ways). ",
                                      "changes its internal code for each infection. ",
                                      "modifies it's own code during infection. "};
const char* const kPolymorphic[] = {
    "is polymorphic (changes itself in a very complex manner). ",
    "changes itself in a very complex manner in an attempt to hide from virus scanners. ",
    "polymorphicaly modifies it'w own code. "};
const char* const kMay[] = {"may ", "can ", "might "};
const char* const kSymptoms[] = {" a system slowdown ", " the computer to slow down ", " the system to hang ",
                                 " the computer to behave erratically "};
const char* const kDamage[] = {"corrupt various files on the system.", "cause damage to programs and data files.",
                               "use up system resources."};

// Takes the array by reference so that its length is deduced. Adding or removing a phrase changes
// the modulus in ChoosePhrase, which can shift the choice for existing names and their golden
// texts.
template <size_t N>
constexpr AvU16 Count(const char* const (&)[N]) {
    return AvU16(N);
}

// The text being composed: once a piece does not fit, nothing more is added.
struct Composer {
    char* text;
    AvU16 textLength;
    const char* name;
    AvU32 hash;
    // Stays set once a piece was refused. Without it a shorter later piece could still fit,
    // leaving a sentence with a hole in it.
    bool stopped;
    size_t mark;  // length after the last complete part

    void Put(const char* piece) {
        if (!stopped && !AppendPhrase(text, piece, textLength)) stopped = true;
    }
    template <size_t N>
    void Choose(const char* const (&set)[N], AvU16 key) {
        Put(set[ChoosePhrase(hash, Count(set), key)]);
    }
    // The name goes in as a piece of its own, so a long one can stop the text right after "The ";
    // the cut back to mark removes such a remnant.
    void Subject(AvU16 key) {
        const char* s = kSubjects[ChoosePhrase(hash, Count(kSubjects), key)];
        if (s) {
            Put(s);
        } else {
            Put("The ");
            Put(name);
            Put(" virus ");
        }
    }
    // Called at the end of a part. After a refused piece mark keeps its old value, so it stays at
    // the end of the last part that went in completely.
    void Mark() {
        if (!stopped) mark = std::strlen(text);
    }
};

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Folds only a-z, independent of the locale. A name shorter than the prefix ends in its 0, which
// differs from the prefix character there, so the loop returns before reading past it.
bool StartsWithNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix) {
        const char a = (*s >= 'a' && *s <= 'z') ? char(*s - 32) : *s;
        const char b = (*prefix >= 'a' && *prefix <= 'z') ? char(*prefix - 32) : *prefix;
        if (a != b) return false;
    }
    return true;
}

// Sentence 1 of the description: what the virus infects. Sets *noKind when the name or the flags
// say the files are not programs (the residence part is then left out).
void PutInfection(Composer& c, AvU16 infects, AvU8 info, AvU16 size, bool* noKind) {
    c.Subject(kKeySubject);
    c.Put("infects ");
    if (infects & kInfectsFiles) {
        // This prefix and "Win16." add words but leave *noKind alone, so COM and EXE still follow,
        // as in "Windows 32 bit EXE files".
        if (StartsWith(c.name, "Win95.")) c.Put("Windows 32 bit ");
        if (StartsWith(c.name, "Win16.")) c.Put("Windows 16 bit ");
        if (StartsWith(c.name, "MSAccess.")) {
            c.Put("Access database ");
            *noKind = true;
        }
        if (StartsWith(c.name, "Bat.")) {
            c.Put("Batch");
            *noKind = true;
        }
        // Compared without case, so "mIRC.Sample" matches; the other prefixes must match exactly.
        if (StartsWithNoCase(c.name, "MIRC.")) {
            c.Put("MIRC script ");
            *noKind = true;
        }
        if (infects & kInfectsDocuments) {
            *noKind = true;
            c.Put(StartsWith(c.name, "XM")   ? "Excel spreadsheet "
                  : StartsWith(c.name, "WM") ? "Word Document "
                                             : "document ");
        }
        if (!*noKind) {
            if (infects & kInfectsComLike) {
                c.Put("COM ");
                if (infects & kInfectsExe) c.Put("and ");
            }
            if (infects & kInfectsExe) c.Put("EXE ");
        }
        c.Put("files");
        // A size of 0 drops the growth clause and closes the sentence here.
        if (size == 0) {
            c.Put(". ");
        } else {
            c.Put(" ");
            const AvU16 k = ChoosePhrase(c.hash, Count(kGrowthOpen), kKeyGrowth);
            c.Put(kGrowthOpen[k]);
            if (info & kInfoSizeApproximate) c.Put("approximately ");
            // A 16-bit size has at most five digits (65535), so six bytes with the terminator are
            // enough.
            char digits[8];
            std::snprintf(digits, sizeof digits, "%u", unsigned(size));
            c.Put(digits);
            c.Put(kGrowthClose[k]);
        }
    }
    // The files sentence has been closed by now, so this opens a new one for the boot kinds to
    // complete. With boot bits alone the kinds follow "infects " directly.
    if ((infects & kInfectsFiles) && (infects & kInfectsBoot)) c.Choose(kMultipartite, kKeyMultipartite);
    if (infects & kInfectsBoot) {
        // The order of this table, not the bit values, sets the order in the text: 0x0030 gives
        // "master boot records (MBR) and diskette boot sectors".
        static const struct {
            AvU16 flag;
            const char* words;
        } kBootKinds[] = {{kInfectsMbr, "master boot records (MBR)"},
                          {kInfectsPartitionBoot, "partition boot sectors"},
                          {kInfectsFloppyBoot, "diskette boot sectors"}};
        bool first = true;
        for (const auto& b : kBootKinds) {
            if (!(infects & b.flag)) continue;
            if (!first) c.Put(" and ");
            c.Put(b.words);
            first = false;
        }
        c.Put(". ");
    }
    c.Mark();
}

// Sentence 2 of the description: whether the virus stays in memory and how it spreads.
void PutResidence(Composer& c, AvU16 infects) {
    if (infects & kResident) {
        c.Choose(kResidentPhrases, kKeyResident);
        // The stealth phrases start with " and" because the resident phrases end without a space
        // or full stop. In a non-resident record the stealth flag has no effect on the text.
        if (infects & kStealth) c.Choose(kStealthPhrases, kKeyStealth);
        c.Put(". ");
    } else {
        if (infects & kInfectsFiles) {
            c.Choose(kNotResident, kKeyNotResident);
            c.Put("and ");
        }
        if (infects & kInfectsDocuments)
            c.Choose(kDocumentSpread, kKeyNotResident);
        else
            c.Choose(kProgramSpread, kKeyNotResident);
    }
    c.Mark();
}

// Sentence 4 of the description: how the virus changes its code (information byte bits 0-1).
void PutCodeChanging(Composer& c, AvU8 info) {
    c.Choose(kComplex, kKeyComplex);
    // The caller comes here only with a non-zero field, so the default case stands for 3.
    switch (info & kInfoCodeChanging) {
    case 1: c.Choose(kEncrypted, kKeyEncrypted); break;
    case 2: c.Choose(kSelfModifying, kKeySelfModifying); break;
    default: c.Choose(kPolymorphic, kKeyPolymorphic); break;
    }
    c.Mark();
}

// Sentence 5 of the description: what the virus may do.
void PutEffects(Composer& c) {
    // Uses another key than the first sentence, so one text may open with "This virus" and say
    // "The virus" here.
    c.Subject(kKeyEffectSubject);
    c.Choose(kMay, kKeyMay1);
    // No space after it, since each symptom begins with one.
    c.Put("cause");
    c.Choose(kSymptoms, kKeySymptom);
    c.Put("and ");
    c.Choose(kMay, kKeyMay2);
    c.Choose(kDamage, kKeyDamage);
    c.Mark();
}

}  // namespace

AvU32 NameHash(const char* name) {
    AvU32 h = 0;
    // Going through int8_t makes byte 0x80 count as -128 whether or not char is signed on the
    // platform; the sum wraps modulo 2^32. "AB" gives 65 * 7 + 66 = 521.
    for (const char* p = name; p && *p; ++p) h = h * 7 + AvU32(AvI32(int8_t(*p)));
    return h;
}

AvU16 ChoosePhrase(AvU32 hash, AvU16 n, AvU16 constant) {
    if (n == 0) return 0;
    // The multiplication copies the constant into both halves: 4981 (0x1375) becomes 0x13751375.
    // The largest constant, 65535, gives 0xFFFFFFFF and still fits. With the hash 521, d is
    // 0x1375117C.
    const AvU32 d = hash ^ (AvU32(constant) * 65537u);
    // Folds d to 16 bits. From 0x1375117C this is 0x88BE ^ 0 ^ 0xA88B = 0x2035, or 8245, and with
    // n = 3 the result is 1, "The virus " among the subjects.
    const AvU32 v = ((d >> 1) ^ (d & 1) ^ (d >> 5)) & 0xFFFF;
    return AvU16(v % n);
}

int AppendPhrase(char* text, const char* piece, AvU16 textLength) {
    const size_t have = std::strlen(text);
    const size_t add = std::strlen(piece);
    // Equality is accepted, because textLength leaves out the terminator. On refusal the text is
    // untouched.
    if (have + add > textLength) return 0;
    std::memcpy(text + have, piece, add + 1);
    return 1;
}

void WriteNoInformationText(char* text, AvU16 textLength) {
    // sizeof counts the terminator, which is written separately below so that a cut text ends
    // properly too; length 0 leaves just that zero.
    size_t n = sizeof kNoInformationText - 1;
    if (n > textLength) n = textLength;
    std::memcpy(text, kNoInformationText, n);
    text[n] = 0;
}

AvU16 ComposeDescription(const char* name, AvU16 infects, AvU8 info, AvU16 size, char* text, AvU16 textLength) {
    if (!name) name = "";
    // Must come before the first Put, since AppendPhrase finds the end of the text with strlen.
    text[0] = 0;
    Composer c{text, textLength, name, NameHash(name), false, 0};
    bool noKind = false;
    PutInfection(c, infects, info, size, &noKind);
    // Relies on PutInfection having run first, as that call sets noKind.
    if (!noKind) PutResidence(c, infects);
    if (info & kInfoInTheWild) {
        c.Choose(kInTheWild, kKeyInTheWild);
        c.Mark();
    }
    if (info & kInfoCodeChanging) PutCodeChanging(c, info);
    PutEffects(c);

    // Not even the infection part was finished, so the pieces it may have left in text are
    // replaced by the fallback.
    if (c.mark == 0) {
        WriteNoInformationText(text, textLength);
        return AV_ERR_FAILED;
    }
    if (!c.stopped) return 0;
    // A part that did not fit is dropped, and the answer says the text was
    // cut even when the part dropped had not added anything yet.
    text[c.mark] = 0;
    return AV_ERR_FAILED;
}

}  // namespace av
