// Composed descriptions: golden texts for a table of names, infection flags,
// information bytes, sizes and text lengths, and the bounds of the text.
//
// The golden texts were produced by an independent model of the composition
// rules (a short script written apart from this code), not by the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desccompose.h"

namespace av {
namespace {

// One row holds the arguments of ComposeDescription in their order, then the expected return value
// and text. Rows are filled by position, so a new or moved field must be carried through the
// table.
struct Golden {
    const char* name;
    AvU16 infects;
    AvU8 info;
    AvU16 size;
    AvU16 textLength;
    // AV_ERR_FAILED can go with a usable text: at length 200 the infection part stands complete
    // and the call still reports the cut.
    AvU16 result;
    const char* text;
};

// A hash of the name picks the wording, so changing a phrase set, a key or a hash step can change
// the texts expected here. The last rows repeat two names with short limits. Zorv.Test.Com needs
// 245 characters, so 245 returns 0 while 244 loses the entire effects sentence. The lengths 30, 10
// and 0 are too short for the first part of Multi.Sample and give the fallback text cut to size.
const Golden kGolden[] = {
    {"Zorv.Test.Com", 0x0001, 0x00, 19, 1024, 0,
     "The virus infects COM files adding 19 bytes to the files. This virus is not memory-resident and programs are infected only when an infected program is run. The virus can cause the system to hang and might cause damage to programs and data files."},
    {"Zorv.Test.Exe", 0x0002, 0x00, 20, 1024, 0,
     "The Zorv.Test.Exe virus infects EXE files adding 20 bytes to the files. The virus does not remain in the memory and infection occurs only when running infected programs. This virus may cause a system slowdown and may use up system resources."},
    {"Both.Sample", 0x0003, 0x80, 1234, 1024, 0,
     "The Both.Sample virus infects COM and EXE files causing them to grow by approximately 1234 bytes. This virus is not memory-resident and programs are infected only when an infected program is run. The Both.Sample virus may cause the computer to slow down and may corrupt various files on the system."},
    {"Win95.Sample", 0x0002, 0x20, 4096, 1024, 0,
     "This virus infects Windows 32 bit EXE files adding 4096 bytes to the files. This virus is not memory-resident and programs are infected only when an infected program is run. This virus is very common and has been seen in the wild. This virus can cause a system slowdown and might cause damage to programs and data files."},
    {"Win16.Sample", 0x0003, 0x00, 0, 1024, 0,
     "The Win16.Sample virus infects Windows 16 bit COM and EXE files. The virus does not remain in the memory and infection occurs only when running infected programs. The Win16.Sample virus may cause the computer to slow down and might corrupt various files on the system."},
    {"MSAccess.Sample", 0x0008, 0x00, 0, 1024, 0,
     "This virus infects Access database files. The virus may cause the system to hang and can corrupt various files on the system."},
    {"Bat.Sample", 0x0001, 0x00, 0, 1024, 0,
     "The Bat.Sample virus infects Batchfiles. The Bat.Sample virus can cause the computer to slow down and can cause damage to programs and data files."},
    {"mIRC.Sample", 0x0008, 0x00, 0, 1024, 0,
     "The virus infects MIRC script files. The virus might cause a system slowdown and may use up system resources."},
    {"XM.Sample", 0x0004, 0x00, 0, 1024, 0,
     "The virus infects Excel spreadsheet files. The XM.Sample virus might cause the computer to behave erratically and might cause damage to programs and data files."},
    {"WM.Sample", 0x0004, 0x01, 0, 1024, 0,
     "The virus infects Word Document files. This is a complex virus since it changes itself using a random key. The virus may cause a system slowdown and may use up system resources."},
    {"Doc.Sample", 0x0004, 0x00, 0, 1024, 0,
     "The virus infects document files. The virus might cause the system to hang and can corrupt various files on the system."},
    {"Multi.Sample", 0x0321, 0x23, 777, 1024, 0,
     "The Multi.Sample virus infects COM files adding 777 bytes to the files. This virus is called multi-partite because it infects files and master boot records (MBR). The virus remains resident in the memory and prevents various utilities from detecting its presence. This virus is very common and has been seen in the wild. This is a complex virus since it polymorphicaly modifies it'w own code. The Multi.Sample virus might cause the system to hang and may cause damage to programs and data files."},
    {"Boot.Sample", 0x0030, 0x00, 0, 1024, 0,
     "This virus infects master boot records (MBR) and diskette boot sectors. infection occurs only when running infected programs. This virus may cause the computer to slow down and can cause damage to programs and data files."},
    {"Partition.Sample", 0x0170, 0x02, 0, 1024, 0,
     "The Partition.Sample virus infects master boot records (MBR) and partition boot sectors and diskette boot sectors. This virus is memory-resident. This virus is quite complex as it modifies it's own code during infection. This virus might cause the computer to behave erratically and might use up system resources."},
    {"Crypt.Sample", 0x0001, 0x01, 5, 1024, 0,
     "The Crypt.Sample virus infects COM files causing them to grow by 5 bytes. This virus is not memory-resident and programs are infected only when an infected program is run. This virus is quite complex as it is encrypted (changes itself using a key). This virus may cause the computer to slow down and can corrupt various files on the system."},
    {"SelfMod.Sample", 0x0002, 0x02, 5, 1024, 0,
     "The SelfMod.Sample virus infects EXE files adding 5 bytes to the files. The virus does not remain in the memory and infection occurs only when running infected programs. This virus is quite complex as it changes its internal code for each infection. The SelfMod.Sample virus can cause the system to hang and can use up system resources."},
    {"Poly.Sample", 0x0003, 0x03, 5, 1024, 0,
     "The Poly.Sample virus infects COM and EXE files adding 5 bytes to the files. This virus does not reside in the memory and it infects other programs when it is executed. This is a complex virus since it polymorphicaly modifies it'w own code. The Poly.Sample virus may cause the system to hang and might use up system resources."},
    {"Trojan.Sample", 0x0800, 0x00, 0, 1024, 0,
     "The Trojan.Sample virus infects it infects other programs when it is executed. The Trojan.Sample virus may cause the computer to slow down and can use up system resources."},
    {"Resident.Sample", 0x0101, 0x00, 0, 1024, 0,
     "This virus infects COM files. The virus resides in the memory. This virus might cause the computer to slow down and can cause damage to programs and data files."},
    {"Stealth.Sample", 0x0302, 0xA0, 300, 1024, 0,
     "This virus infects EXE files causing them to grow by approximately 300 bytes. The virus resides in the memory and is a stealth virus. This virus is known to be in the wild and is a common virus. This virus can cause the computer to slow down and can cause damage to programs and data files."},
    {"\x80""High.Sample", 0x0001, 0x00, 0, 1024, 0,
     "This virus infects COM files. This virus does not reside in the memory and it infects other programs when it is executed. The virus can cause the system to hang and might corrupt various files on the system."},
    {"Multi.Sample", 0x0321, 0x23, 777, 200, AV_ERR_FAILED,
     "The Multi.Sample virus infects COM files adding 777 bytes to the files. This virus is called multi-partite because it infects files and master boot records (MBR). "},
    {"Multi.Sample", 0x0321, 0x23, 777, 330, AV_ERR_FAILED,
     "The Multi.Sample virus infects COM files adding 777 bytes to the files. This virus is called multi-partite because it infects files and master boot records (MBR). The virus remains resident in the memory and prevents various utilities from detecting its presence. This virus is very common and has been seen in the wild. "},
    {"Multi.Sample", 0x0321, 0x23, 777, 30, AV_ERR_FAILED,
     "No further information about t"},
    {"Multi.Sample", 0x0321, 0x23, 777, 10, AV_ERR_FAILED,
     "No further"},
    {"Multi.Sample", 0x0321, 0x23, 777, 0, AV_ERR_FAILED,
     ""},
    {"Zorv.Test.Com", 0x0001, 0x00, 19, 245, 0,
     "The virus infects COM files adding 19 bytes to the files. This virus is not memory-resident and programs are infected only when an infected program is run. The virus can cause the system to hang and might cause damage to programs and data files."},
    {"Zorv.Test.Com", 0x0001, 0x00, 19, 244, AV_ERR_FAILED,
     "The virus infects COM files adding 19 bytes to the files. This virus is not memory-resident and programs are infected only when an infected program is run. "},
};

// An overrun of up to 16 bytes lands in memory the vector owns, where the check in Compose can
// find it.
constexpr size_t kGuard = 16;
// Must not be 0: the buffer is filled with it beforehand, so a missing terminator is noticed
// instead of being hidden by zeroed memory.
constexpr char kSentinel = '\x5A';

// Composes into a buffer of textLength + 1 bytes followed by sentinels.
std::string Compose(const char* name, AvU16 infects, AvU8 info, AvU16 size, AvU16 textLength, AvU16* result) {
    // A textLength of 0 gives 17 bytes: one for the terminator and 16 guards.
    std::vector<char> buf(size_t(textLength) + 1 + kGuard, kSentinel);
    *result = ComposeDescription(name, infects, info, size, buf.data(), textLength);
    for (size_t i = size_t(textLength) + 1; i < buf.size(); ++i) EXPECT_EQ(buf[i], kSentinel) << "written beyond";
    // The search ends at index textLength, so a zero lying among the guards would not count as the
    // terminator.
    EXPECT_NE(std::memchr(buf.data(), 0, size_t(textLength) + 1), nullptr);
    // The return type turns this pointer into a std::string, which copies up to the first zero
    // before buf is destroyed.
    return buf.data();
}

// Goes through Compose, so the guards and the terminator are checked for each row as well. The
// EXPECT macros let the remaining rows run after a mismatch, which shows how far a wording change
// reaches.
TEST(ComposedText, MatchesTheGoldenTexts) {
    for (const Golden& g : kGolden) {
        // Multi.Sample and Zorv.Test.Com occur in several rows, so the name alone would not tell
        // which one failed.
        SCOPED_TRACE(std::string(g.name) + " length " + std::to_string(g.textLength));
        AvU16 result = 1;
        EXPECT_EQ(Compose(g.name, g.infects, g.info, g.size, g.textLength, &result), g.text);
        EXPECT_EQ(result, g.result);
    }
}

// Every text length gives the full text cut after a whole part (or the
// no-information text cut to the length), and never more than fits.
TEST(ComposedText, CutsOnlyAfterWholeParts) {
    AvU16 result;
    // These arguments bring in the five parts: 0x0321 is COM 0x0001, MBR 0x0020, resident 0x0100
    // and stealth 0x0200, and 0x23 is in the wild 0x20 with code-changing value 3. Without the
    // resident bit, for one, a phrase searched for below would be absent.
    const std::string full = Compose("Multi.Sample", 0x0321, 0x23, 777, 1024, &result);
    // Stops the test if 1024 characters did not hold the text, since the checks below take full as
    // the complete one.
    ASSERT_EQ(result, 0);
    // Where parts 2 to 5 begin (residence, in the wild, changing code, effects).
    std::vector<size_t> partEnds;
    // A part ends in a space and the next begins right after it, so these starts are also the
    // lengths a cut may leave. The last string needs "might": without it the search would find the
    // opening words of the text at 0.
    for (const char* start : {"The virus remains", "This virus is very common", "This is a complex",
                              "The Multi.Sample virus might"}) {
        partEnds.push_back(full.find(start));
        // A changed phrase makes find return npos, which would otherwise sit among the allowed
        // lengths as a meaningless value.
        ASSERT_NE(partEnds.back(), std::string::npos) << start;
    }
    // Goes two past the full length to cover the exact fit and a little slack. The counter cannot
    // wrap, as full was composed with a limit of 1024.
    for (AvU16 length = 0; length <= full.size() + 2; ++length) {
        SCOPED_TRACE(length);
        const std::string t = Compose("Multi.Sample", 0x0321, 0x23, 777, length, &result);
        EXPECT_LE(t.size(), length);
        // Exactly full.size() is enough, because the terminator has a byte of its own beyond the
        // limit.
        if (length >= full.size()) {
            EXPECT_EQ(t, full);
            EXPECT_EQ(result, 0);
            continue;
        }
        EXPECT_EQ(result, AV_ERR_FAILED);
        // substr clamps a length beyond the end, so this recognises the fallback both cut and
        // uncut. At length 0 both sides are empty and this branch is taken.
        if (t == std::string(kNoInformationText).substr(0, length)) {
            // front() is the length of the infection part. That part fits as soon as the limit
            // equals it, hence strictly less.
            EXPECT_LT(length, partEnds.front());  // not even the first part fitted
        } else {
            // The text must be a prefix of the full one and also end at a boundary found above;
            // the first check alone would accept a cut in mid-sentence.
            EXPECT_EQ(full.compare(0, t.size(), t), 0);
            EXPECT_NE(std::find(partEnds.begin(), partEnds.end(), t.size()), partEnds.end()) << t;
        }
    }
}

TEST(ComposedText, SameNameSameWordsAndNameHash) {
    AvU16 r1, r2;
    // Two calls with separate buffers must agree, as the wording depends on the arguments alone
    // and no state is kept between calls.
    EXPECT_EQ(Compose("Zorv.Test.Com", 0x0101, 0x21, 19, 1024, &r1), Compose("Zorv.Test.Com", 0x0101, 0x21, 19, 1024, &r2));
    // h = h * 7 + c with c signed: "\x80" is -128.
    EXPECT_EQ(NameHash("AB"), 65u * 7 + 66);
    // The expected value is 0xFFFFFF80; read as unsigned, the byte would give 128 instead.
    EXPECT_EQ(NameHash("\x80"), AvU32(-128));
    EXPECT_EQ(NameHash(nullptr), 0u);
    // The first part's and the last part's subjects use different keys.
    EXPECT_NE(ChoosePhrase(NameHash("Zorv.Test.Exe"), 3, 4981), ChoosePhrase(NameHash("Zorv.Test.Exe"), 3, 28947));
    char text[8] = "abc";
    // 3 + 4 = 7 meets the limit exactly and is accepted; the eighth byte of the array takes the
    // terminator.
    EXPECT_EQ(AppendPhrase(text, "defg", 7), 1);
    EXPECT_STREQ(text, "abcdefg");
    // 7 + 1 = 8 is over the limit, and the comparison after it shows that a refused piece leaves
    // the text alone.
    EXPECT_EQ(AppendPhrase(text, "h", 7), 0);
    EXPECT_STREQ(text, "abcdefg");
}

}  // namespace
}  // namespace av
