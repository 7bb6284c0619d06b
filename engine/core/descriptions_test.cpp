// Stored descriptions: the unpacker, the reader over damaged and truncated
// description files, the two entries, and our own data packed by infoc and
// read back through the engine.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bytes.h"
#include "desccompose.h"
#include "descformat.h"
#include "descriptions.h"
#include "descunpack.h"
#include "infomodel.h"
#include "port.h"
#include "sigtest_util.h"

namespace av {
namespace {

using namespace descfmt;
using test::CompileText;
using test::Engine;
using test::ScratchDir;

// Packed text bytes are stored XORed with this mask. The decoder works on the masked bytes and
// unmasks the whole output once, when it meets a confirmed end marker.
constexpr AvU8 M = kTextMask;
// Bytes added behind a buffer and filled with the sentinel; a changed one shows a write past the
// length the callee was given.
constexpr size_t kGuard = 16;
constexpr char kSentinel = '\x5A';

// ---- The unpacker ----------------------------------------------------------------------

TEST(DescriptionUnpack, Items) {
    // The first byte of an item selects its kind. 3 is followed by three literal bytes, 0x85
    // repeats the next byte five times, 0xC3 copies three bytes from the distance in the next byte
    // (0 means 256), and 0x00 0xFF ends the text. History never written is zero, and a zero
    // unmasks to the mask byte itself, hence the char(M) in the expected texts. With text length
    // 3, "abc" fills the output before the end marker is read and gives 1; with length 4 the
    // marker is reached and gives 2.
    const struct {
        const char* what;
        std::vector<AvU8> packed;
        AvU16 textLength;
        int result;
        std::string text;  // for complete texts
    } kCases[] = {
        {"literal run", {3, 'a' ^ M, 'b' ^ M, 'c' ^ M, 0x00, 0xFF}, 16, 2, "abc"},
        {"text as long as the text length", {3, 'a' ^ M, 'b' ^ M, 'c' ^ M, 0x00, 0xFF}, 3, 1, ""},
        {"text one shorter", {3, 'a' ^ M, 'b' ^ M, 'c' ^ M, 0x00, 0xFF}, 4, 2, "abc"},
        {"repeat", {0x85, 'z' ^ M, 0x00, 0xFF}, 16, 2, "zzzzz"},
        {"repeat of none", {0x80, 'z' ^ M, 0x01, 'q' ^ M, 0x00, 0xFF}, 16, 2, "q"},
        {"copy 256 back at the start reads zeros", {0xC3, 0x00, 0x00, 0xFF}, 16, 2, std::string(3, char(M))},
        {"copy within the history", {3, 'a' ^ M, 'b' ^ M, 'c' ^ M, 0xC3, 0x03, 0x00, 0xFF}, 16, 2, "abcabc"},
        // A copy longer than its distance reads the ring as it stood: the
        // bytes after "ab" were still zeros.
        {"copy longer than its distance", {2, 'a' ^ M, 'b' ^ M, 0xC4, 0x02, 0x00, 0xFF}, 16, 2,
         std::string("abab") + char(M) + char(M)},
        {"only the end marker", {0x00, 0xFF}, 16, 2, ""},
        {"bytes after the end marker", {1, 'a' ^ M, 0x00, 0xFF, 0x77}, 16, 2, "a"},
        {"end marker not confirmed", {1, 'a' ^ M, 0x00, 0xFE}, 16, 0, ""},
        {"no end marker", {1, 'a' ^ M}, 16, 0, ""},
        {"end marker cut", {1, 'a' ^ M, 0x00}, 16, 0, ""},
        {"literal cut", {5, 'a' ^ M, 'b' ^ M}, 16, 0, ""},
        {"repeat without its byte", {0x85}, 16, 0, ""},
        {"nothing", {}, 16, 0, ""},
        {"text length 0", {0x00, 0xFF}, 0, 1, ""},
        {"a repeat beyond the text length", {0xBF, 'z' ^ M, 0x00, 0xFF}, 10, 1, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<char> text(size_t(c.textLength) + 1 + kGuard, kSentinel);
        // RunDescriptionDecoder stores the unpacked bytes and no terminator, so the zeros laid
        // down here end the text. The guard behind them keeps its sentinel.
        std::memset(text.data(), 0, size_t(c.textLength) + 1);
        EXPECT_EQ(UnpackDescription(c.packed.data(), text.data(), c.textLength, AvU32(c.packed.size())), c.result);
        // Without a confirmed end marker the decoder leaves its output masked, so the text is
        // compared for complete results alone.
        if (c.result == 2) {
            EXPECT_EQ(std::string(text.data()), c.text);
        }
        for (size_t i = size_t(c.textLength) + 1; i < text.size(); ++i) ASSERT_EQ(text[i], kSentinel);
    }
}

// ---- The reader -------------------------------------------------------------------------

struct MemoryFile {
    std::vector<AvU8> bytes;
    static bool ReadAt(void* user, AvU32 offset, void* out, AvU32 n) {
        const auto* f = static_cast<const MemoryFile*>(user);
        // Testing the offset first keeps the subtraction from wrapping. A read that would pass the
        // end fails as a whole and copies nothing.
        if (offset > f->bytes.size() || n > f->bytes.size() - offset) return false;
        std::memcpy(out, f->bytes.data() + offset, n);
        return true;
    }
    // The result points back at this object, which has to outlive its use.
    DescriptionFile File() { return DescriptionFile{this, ReadAt}; }
};

// Exactly 40 characters, for the limit cases: text length 40 is too short, since the text must
// stay below it, and 41 is enough.
const std::string kForty(40, 'x');

// A failed build is recorded by EXPECT and the bytes are still returned, because the ASSERT macros
// cannot be used in a function that returns a value.
std::vector<AvU8> BuildDescriptions(const infoc::Descriptions& d) {
    std::vector<AvU8> f;
    std::string error;
    EXPECT_TRUE(infoc::BuildFile(d, &f, &error)) << error;
    return f;
}

// Number 4 is left out to give a gap inside the index, and number 5 is present but empty, which
// the reader accepts and the entries treat as no text.
infoc::Descriptions SampleTexts() {
    infoc::Descriptions d;
    d.version = 321;
    d.texts[1] = "First text.";
    d.texts[2] = "Second text, which is a little longer than the first one.";
    d.texts[3] = kForty;
    d.texts[5] = "";
    return d;
}

// Joins the three bytes of the offset field, lowest first: 1B 00 00 gives 27. This is the field as
// stored; the cases below rely on it for description 1 alone. The two bytes after it hold the
// packed length.
AvU32 EntryOffsetField(const std::vector<AvU8>& f, AvU16 n) {
    const size_t at = EntryPosition(n);
    return f[at] | (f[at + 1] << 8) | (AvU32(f[at + 2]) << 16);
}

TEST(DescriptionRead, DamagedAndTruncatedFiles) {
    const std::vector<AvU8> good = BuildDescriptions(SampleTexts());
    const AvU32 size = AvU32(good.size());
    // Two version bytes and five index entries of five bytes put the first packed text at 27.
    ASSERT_EQ(EntryOffsetField(good, 1), 2u + 5 * 5);  // description 1's offset is stored as it is
    using Edit = void (*)(std::vector<AvU8>&);
    // A case damages a copy of the good file through `edit` and may also claim a false size. The
    // claim decides which check answers: a text beyond the claimed size is kDescMissing, while a
    // claim of 0x100000 lets a cut file pass that check, so the read itself fails with
    // kDescReadError. The edits of description 1 hit its end marker: the last packed byte, at
    // offset + length - 1, is zeroed, or the length is made one shorter so the confirming byte is
    // never seen. Both give kDescInvalid.
    const struct {
        const char* what;
        AvU16 n;
        AvU16 textLength;
        Edit edit;
        int64_t claimedSize;  // -1: the real size
        int result;
        std::string text;
    } kCases[] = {
        {"first", 1, 1024, nullptr, -1, kDescRead, "First text."},
        {"second", 2, 1024, nullptr, -1, kDescRead, SampleTexts().texts[2]},
        {"a number without a text", 4, 1024, nullptr, -1, kDescMissing, ""},
        {"number 0", 0, 1024, nullptr, -1, kDescMissing, ""},
        {"a number beyond the index", 13109, 1024, nullptr, -1, kDescMissing, ""},
        {"a stored offset of 0",
         2, 1024, [](std::vector<AvU8>& f) { std::memset(f.data() + EntryPosition(2), 0, 3); }, -1, kDescMissing, ""},
        {"a text reaching beyond the size", 2, 1024,
         [](std::vector<AvU8>& f) { WriteU16LE(f.data() + EntryPosition(2) + 3, 0xFFF0); }, -1, kDescMissing, ""},
        {"an offset beyond the size", 2, 1024, [](std::vector<AvU8>& f) { f[EntryPosition(2) + 2] ^= 0x40; }, -1,
         kDescMissing, ""},
        {"a file shorter than it is said to be", 3, 1024, [](std::vector<AvU8>& f) { f.resize(f.size() - 3); },
         0x100000, kDescReadError, ""},
        {"a file that ends inside the index", 2, 1024, [](std::vector<AvU8>& f) { f.resize(9); }, 0x100000,
         kDescReadError, ""},
        {"text length 0", 1, 0, nullptr, -1, kDescInvalid, ""},
        {"a text as long as the text length", 3, 40, nullptr, -1, kDescTooLong, ""},
        {"a text one shorter", 3, 41, nullptr, -1, kDescRead, kForty},
        {"a packed text longer than the text length", 2, 30, nullptr, -1, kDescInvalid, ""},
        {"an empty text", 5, 1024, nullptr, -1, kDescRead, ""},
        {"a broken end marker", 1, 1024,
         [](std::vector<AvU8>& f) { f[EntryOffsetField(f, 1) + ReadU16LE(f.data() + EntryPosition(1) + 3) - 1] = 0; },
         -1, kDescInvalid, ""},
        {"a packed length one short", 1, 1024,
         [](std::vector<AvU8>& f) { WriteU16LE(f.data() + EntryPosition(1) + 3, ReadU16LE(f.data() + 2 + 3) - 1); },
         -1, kDescInvalid, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the damage of one does not reach the next.
        MemoryFile mf{good};
        if (c.edit) c.edit(mf.bytes);
        // Taken after the edit, so -1 means the size of the file as damaged.
        const AvU32 claimed = c.claimedSize < 0 ? AvU32(mf.bytes.size()) : AvU32(c.claimedSize);
        std::vector<char> text(size_t(c.textLength) + 1 + kGuard, kSentinel);
        // `work` has no room for a terminator: its guard starts right at textLength, one byte
        // earlier than the guard of `text`.
        std::vector<AvU8> work(size_t(c.textLength) + kGuard, AvU8(kSentinel));
        text[c.textLength] = 0;  // the caller's terminating zero
        EXPECT_EQ(ReadDescription(mf.File(), c.n, text.data(), work.data(), c.textLength, claimed), c.result);
        EXPECT_EQ(std::string(text.data()), c.text);
        for (size_t i = size_t(c.textLength) + 1; i < text.size(); ++i) ASSERT_EQ(text[i], kSentinel);
        for (size_t i = c.textLength; i < work.size(); ++i) ASSERT_EQ(work[i], AvU8(kSentinel));
    }
    (void)size;
}

// ---- The entries --------------------------------------------------------------------------

const char kSignatures[] = R"(
virus "Alpha"
  categories com
  infects 0x0001
  info 0x20
  description 1
  size 100
  signature 41 4C 50 48 41 31
end
virus "Beta"
  categories exe
  infects 0x0002
  description 5
  signature 42 45 54 41 31 31
end
virus "Gamma"
  categories com exe
  infects 0x0003
  description 4
  size 12
  signature 47 41 4D 4D 41 31
end
virus "Delta"
  categories com
  signature 44 45 4C 54 41 31
end
virus "Omega"
  categories floppy
  infects 0x0010
  description 3
  signature 4F 4D 45 47 41 31
end
virus "Short"
  categories com
  infects 0x0001
  data 01
  signature 53 48 4F 52 54 31
end
)";

// An engine with the signatures above loaded and the sample descriptions open. `dir` is declared
// before `e` because the engine is built from its path, and both data files are written before
// Load. The destructor closes the description file first; the engine and then the directory go
// after it.
struct DescribedEngine {
    ScratchDir dir;
    Engine e;
    AvFileHandle file = AV_NO_FILE;
    AvU32 fileSize = 0;
    DescribedEngine() : e(dir.path) {
        dir.Write("VIRSIG.DAT", CompileText(kSignatures));
        const std::vector<AvU8> info = BuildDescriptions(SampleTexts());
        dir.Write("VIRINFO.DAT", info);
        fileSize = AvU32(info.size());
        file = PortOpenFileRead(dir.File("VIRINFO.DAT").c_str());
        EXPECT_NE(file, AV_NO_FILE);
        EXPECT_EQ(e.Load(), 0);
    }
    ~DescribedEngine() { PortCloseFile(file); }
    // The lookup makes the named record the current one, which is what the description entries
    // then describe. An ASSERT here ends this function and not the test that called it.
    void Position(const char* name) {
        AvU16 exact = 0, index, count;
        ASSERT_NE(_DllAvFindFirstVirusName(e.ctx, name, &exact, &index, &count, 0xFFFF), nullptr);
    }
};

struct Answer {
    AvU16 result;
    std::string text;
    AvU16 size, flags, info, version;
};

// Calls the exported entry with guarded buffers of the exact size. The four outputs start at
// 0xEEEE, so one that the entry leaves alone stands out in a comparison.
Answer MakeText(AvBuffer* h, AvFileHandle file, AvU16 textLength, AvU32 fileSize) {
    std::vector<char> text(size_t(textLength) + 1 + kGuard, kSentinel);
    std::vector<AvU8> work(size_t(textLength) + kGuard, AvU8(kSentinel));
    Answer a{};
    a.size = a.flags = a.info = a.version = 0xEEEE;
    a.result = _DllAvMakeText(h, file, &a.size, &a.flags, &a.info, text.data(), work.data(), textLength, 0, fileSize,
                              1, &a.version);
    // EXPECT and not ASSERT, because this function returns a value.
    for (size_t i = size_t(textLength) + 1; i < text.size(); ++i) EXPECT_EQ(text[i], kSentinel) << "text overrun";
    for (size_t i = textLength; i < work.size(); ++i) EXPECT_EQ(work[i], AvU8(kSentinel)) << "work overrun";
    a.text = text.data();
    return a;
}

// The expected composition comes from calling the composer directly, so the tests check which text
// the entry chose and not its wording.
std::string Composed(const char* name, AvU16 infects, AvU8 info, AvU16 size, AvU16 textLength) {
    std::vector<char> t(size_t(textLength) + 1);
    ComposeDescription(name, infects, info, size, t.data(), textLength);
    return t.data();
}

TEST(DescriptionEntries, MakeTextChoosesStoredComposedOrNoInformation) {
    DescribedEngine d;
    const std::string none = kNoInformationText;
    // Each row leads to one of the three outcomes. "Beta" has a stored but empty text and ends
    // with the no-information text, whereas "Gamma" names the missing number 4 and gets a
    // composition. "Omega" shows the limit: its 40 characters do not fit text length 40 but do fit
    // 41. "Short" has one data byte, too few for the two-byte description number.
    const struct {
        const char* name;
        AvU16 textLength;
        AvU16 result;
        std::string text;
        AvU16 size, flags, info;
    } kCases[] = {
        {"Alpha", 1024, 0, "First text.", 100, 0x0001, 0x20},
        {"Beta", 1024, AV_ERR_FAILED, none, 0, 0x0002, 0},   // the stored text is empty
        {"Gamma", 1024, 0, Composed("Gamma", 3, 0, 12, 1024), 12, 0x0003, 0},  // no such text
        {"Delta", 1024, AV_ERR_FAILED, none, 0, 0, 0},       // no flags to compose from
        {"Omega", 40, AV_ERR_FAILED, Composed("Omega", 0x10, 0, 0, 40), 0, 0x0010, 0},  // too long: composed
        {"Omega", 41, 0, kForty, 0, 0x0010, 0},
        {"Short", 1024, 0, Composed("Short", 1, 0, 0, 1024), 0, 0x0001, 0},  // data too short for a number
        {"Alpha", 10, AV_ERR_FAILED, Composed("Alpha", 1, 0x20, 100, 10), 100, 0x0001, 0x20},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.textLength));
        d.Position(c.name);
        const Answer a = MakeText(d.e.ctx, d.file, c.textLength, d.fileSize);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.size, c.size);
        EXPECT_EQ(a.flags, c.flags);
        EXPECT_EQ(a.info, c.info);
        // The version comes from the start of the file, so it is expected whichever text was
        // chosen.
        EXPECT_EQ(a.version, 321);
    }
    // With ten characters of room the composer itself gives the start of the no-information text,
    // which explains the last row of the table.
    EXPECT_EQ(Composed("Alpha", 1, 0x20, 100, 10), none.substr(0, 10));

    // Without a description file: the values, the version 0, a composition.
    d.Position("Gamma");
    Answer a = MakeText(d.e.ctx, AV_NO_FILE, 1024, 0);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.text, Composed("Gamma", 3, 0, 12, 1024));
    EXPECT_EQ(a.version, 0);
}

TEST(DescriptionEntries, GetVirusNameInfo) {
    DescribedEngine d;
    char text[65];
    AvU8 work[64];
    AvU16 size, flags, info, version;
    // Fills the whole buffer with 'q' first, its last byte included, so a terminating zero found
    // afterwards was written by the call.
    auto call = [&](AvFileHandle f, AvU32 fileSize) {
        std::memset(text, 'q', sizeof text);
        return _DllAvGetVirusNameInfo(d.e.ctx, f, &size, &flags, &info, text, work, 64, fileSize, &version);
    };
    // A fresh handle describes the first entry of the list.
    EXPECT_EQ(call(d.file, d.fileSize), 0);
    EXPECT_STREQ(text, "First text.");
    EXPECT_EQ(version, 321);
    d.Position("Gamma");
    EXPECT_EQ(call(d.file, d.fileSize), AV_ERR_NO_DESCRIPTION);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(size, 12);
    EXPECT_EQ(flags, 3);
    d.Position("Alpha");
    // Size and flags come from the record and survive a missing file; the version can only come
    // from the file and is 0.
    EXPECT_EQ(call(AV_NO_FILE, d.fileSize), AV_ERR_NO_DESCRIPTION);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(size, 100);

    // A file too short to hold its version.
    d.dir.Write("SHORT.DAT", {0x12});
    AvFileHandle shortFile = PortOpenFileRead(d.dir.File("SHORT.DAT").c_str());
    // The version takes two bytes and this file has one, so the call ends without a description.
    EXPECT_EQ(call(shortFile, 1), AV_ERR_NO_DESCRIPTION);
    PortCloseFile(shortFile);

    // Null arguments.
    AvBuffer* h = d.e.ctx;
    // One pointer is null in each of these calls and the others are usable, so every check has to
    // answer for itself.
    EXPECT_EQ(_DllAvGetVirusNameInfo(nullptr, d.file, &size, &flags, &info, text, work, 64, 0, &version), 60);
    EXPECT_EQ(_DllAvGetVirusNameInfo(h, d.file, nullptr, &flags, &info, text, work, 64, 0, &version), 60);
    EXPECT_EQ(_DllAvGetVirusNameInfo(h, d.file, &size, nullptr, &info, text, work, 64, 0, &version), 60);
    EXPECT_EQ(_DllAvGetVirusNameInfo(h, d.file, &size, &flags, nullptr, text, work, 64, 0, &version), 60);
    EXPECT_EQ(_DllAvGetVirusNameInfo(h, d.file, &size, &flags, &info, nullptr, work, 64, 0, &version), 60);
    EXPECT_EQ(_DllAvGetVirusNameInfo(h, d.file, &size, &flags, &info, text, nullptr, 64, 0, &version), 60);
    EXPECT_EQ(_DllAvGetVirusNameInfo(h, d.file, &size, &flags, &info, text, work, 64, 0, nullptr), 60);

    // No record to describe.
    ASSERT_EQ(_DllAvUnloadData(h), 0);
    EXPECT_EQ(call(d.file, d.fileSize), AV_ERR_FAILED);
    const Answer a = MakeText(h, d.file, 1024, d.fileSize);
    EXPECT_EQ(a.result, AV_ERR_FAILED);
    EXPECT_EQ(a.text, kNoInformationText);
    // The no-information text is cut to the text length, here ten characters.
    EXPECT_EQ(MakeText(h, d.file, 10, d.fileSize).text, "No further");
    EXPECT_EQ(_DllAvMakeText(h, d.file, &size, &flags, &info, nullptr, work, 64, 0, 0, 1, &version), AV_ERR_FAILED);
    EXPECT_EQ(_DllAvMakeText(nullptr, d.file, &size, &flags, &info, text, work, 64, 0, 0, 1, &version),
              AV_ERR_FAILED);
    // The null-handle call must have written this: the call before it was given a null text, and
    // the MakeText helper uses buffers of its own.
    EXPECT_STREQ(text, kNoInformationText);
}

// ---- Our data -------------------------------------------------------------------------------

std::string ReadSource(const std::string& relative) {
    // A missing variable is reported as a failure; the "." below then keeps a null pointer out of
    // the std::string.
    const char* src = std::getenv("AV_SOURCE_DIR");
    EXPECT_NE(src, nullptr);
    // Binary mode leaves the line ends as they are in the source. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(std::string(src ? src : ".") + "/" + relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every virus of our signature data gets its text from our descriptions
// back exactly: data/virinfo.txt -> infoc -> VIRINFO.DAT -> the engine.
TEST(DescriptionData, OurTextsComeBackExactly) {
    infoc::Descriptions texts;
    std::string error;
    ASSERT_TRUE(infoc::ParseSource(ReadSource("data/virinfo.txt"), "virinfo.txt", &texts, &error)) << error;
    ScratchDir dir;
    dir.Write("VIRSIG.DAT", CompileText(ReadSource("data/virsig.sig")));
    dir.Write("VIRINFO.DAT", BuildDescriptions(texts));
    Engine e(dir.path);
    ASSERT_EQ(e.Load(), 0);
    AvFileHandle f = PortOpenFileRead(dir.File("VIRINFO.DAT").c_str());
    ASSERT_NE(f, AV_NO_FILE);
    const AvU32 fileSize = AvU32(dir.Read("VIRINFO.DAT").size());

    AvU16 exact, index, count;
    int described = 0;
    // The empty name starts at the head of the list. The lookups move the current record, and
    // MakeText describes that record, so no name is passed to it.
    for (const char* name = _DllAvFindFirstVirusName(e.ctx, "", &exact, &index, &count, 0xFFFF); name;
         name = _DllAvFindNextVirusName(e.ctx)) {
        const std::string listed = name;
        SCOPED_TRACE(listed);
        const Answer a = MakeText(e.ctx, f, 1024, fileSize);
        // Reads the engine's own state to learn which description the record asks for. The number
        // is the first two data bytes, low byte first: 03 00 is description 3.
        const VirusRecordSlot* slot = e.ctx->sig.current;
        ASSERT_NE(slot, nullptr);
        EXPECT_STREQ(slot->name, listed.c_str());
        ASSERT_GE(slot->dataLength, 2) << "every virus of ours has a description";
        const AvU16 n = ReadU16LE(slot->data);
        // Checked before at(), which would throw for a number the source does not have.
        ASSERT_EQ(texts.texts.count(n), 1u) << "description " << n;
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.text, texts.texts.at(n));
        EXPECT_EQ(a.version, texts.version);
        ++described;
    }
    EXPECT_EQ(described, count);
    // A lower bound as well, since an empty list would satisfy the comparison above with 0 on both
    // sides.
    EXPECT_GE(described, 15);
    PortCloseFile(f);
}

}  // namespace
}  // namespace av
