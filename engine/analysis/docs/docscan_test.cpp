// Documents through _DllAvScanFile: detection, the error codes of
// protected and empty macro lists, removal with the repair commands, the
// pseudo-detection of documents with macros, and what a removal leaves in
// the file (every other byte as it was).
#include <gtest/gtest.h>

#include <cstring>

#include "bytes.h"
#include "testing/doc_scan_fixture.h"

namespace av::testing {
namespace {

Bytes Infected(const std::string& marker) { return WordMacroWith(marker); }
Bytes Harmless() { return WordMacroWith("just a harmless line"); }

// What our removal writes over a macro text of n bytes.
Bytes EmptyMain(size_t n) {
    // The fixed parts take 13 bytes, 10 here and 3 at the end, so n must be 13 or at least 16; the
    // unsigned arithmetic wraps for any other size.
    Bytes b{0x01, 0x00, 0x64, 0x1B, 0x69, 0x04, 'M', 'A', 'I', 'N'};
    size_t rest = n - 13;
    while (rest > 0) {
        size_t chunk = rest < 255 ? rest : 255;
        // A filler record needs 3 bytes before its spaces, so a tail of 1 or 2 bytes could not be
        // filled. With rest 256, a chunk of 255 would leave 1; it shrinks to 253 and leaves 3,
        // which becomes a record with no spaces.
        if (rest > chunk && rest - chunk < 3) chunk = rest - 3;
        b.push_back(0x64);
        b.push_back(0x70);
        b.push_back(uint8_t(chunk - 3));
        b.insert(b.end(), chunk - 3, ' ');
        rest -= chunk;
    }
    b.insert(b.end(), {0x64, 0x1A, 0x1B});
    return b;
}

// The file with one stream's bytes replaced: nothing else may differ.
Bytes WithStream(const CompoundFile& cf, Bytes file, int id, const Bytes& stream) {
    // Stream bytes need not lie in one run in the file, so each position is mapped on its own. The
    // stream must not be longer than the one stored; `file` is a copy, so the caller's original
    // stays usable.
    for (uint32_t i = 0; i < stream.size(); ++i) file[cf.StreamOffset(id, i)] = stream[i];
    return file;
}

// Finds a byte string in a buffer.
size_t Find(const Bytes& b, const Bytes& what, size_t from = 0) {
    // Searching from `from` lets a caller skip earlier matches; it must not exceed the buffer's
    // size.
    auto it = std::search(b.begin() + long(from), b.end(), what.begin(), what.end());
    return it == b.end() ? std::string::npos : size_t(it - b.begin());
}

TEST_F(DocScanTest, WordMacrosAreFoundAndRemovedLeavingEveryOtherByte) {
    const std::vector<WordMacro> macros = {{"AutoOpen", Infected(kDocMarker)},
                                           {"Helper", Harmless()},
                                           {"FileSave", Infected(kDocMarker), 0x5A}};
    CompoundFile cf = WordDocument(macros);
    const Bytes original = cf.Build();
    Put("DOC.DOC", original);
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0x101);
    EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Macro");
    EXPECT_STREQ(h->documents.macroName, "FileSave") << "the last macro the removal found";

    // The expected document stream: both infected macros cleared, their
    // names blanked in records 17 and 16, their texts an empty Sub MAIN.
    Bytes s = cf.Data(1);
    const uint32_t table = ReadU32LE(s.data() + 280);
    // Only entries 0 and 2 carry the marker; Helper, between them, must keep its entry, name and
    // text.
    for (size_t k : {size_t(0), size_t(2)}) {
        // Entries are 24 bytes each and start 4 bytes into the table, so entry 2 is at table + 52.
        // The text's length is at +12 and its position at +20.
        const size_t e = table + 4 + 24 * k;
        const uint32_t at = ReadU32LE(s.data() + e + 20), n = ReadU32LE(s.data() + e + 12);
        s[e + 1] = 0;
        SetU32(s, e + 16, 0);
        // The same plain body is expected for both macros, although FileSave was built with 0x5A:
        // byte 1 of its entry is zeroed too.
        const Bytes body = EmptyMain(n);
        std::copy(body.begin(), body.end(), s.begin() + at);
        const std::string& name = macros[k].name;
        // The name is stored twice after the table start. Blanking the first match before
        // searching again is what makes the second search reach the other copy.
        size_t p = Find(s, ToBytes(name), table);
        ASSERT_NE(p, std::string::npos);
        std::fill(s.begin() + long(p), s.begin() + long(p + name.size()), ' ');
        p = Find(s, ToBytes(name), table);
        ASSERT_NE(p, std::string::npos);
        std::fill(s.begin() + long(p), s.begin() + long(p + name.size()), ' ');
    }
    // Comparing the whole file, not just the stream, also catches a stray write to the directory,
    // the allocation tables or another stream.
    EXPECT_TRUE(Get("DOC.DOC") == WithStream(cf, original, 1, s));
}

TEST_F(DocScanTest, AnEmptiedTableLosesTheTemplateFlagUnlessTheFileIsATemplate) {
    // The same document is scanned under both names, so the differing flag at the end can come
    // only from the file name.
    for (const char* name : {"DOC.DOC", "NORMAL.DOT"}) {
        SCOPED_TRACE(name);
        WordDocOptions o;
        o.templateFlag = true;
        // Both macros are infected, so the removal leaves no entry in use and the table itself is
        // collapsed.
        CompoundFile cf = WordDocument({{"AutoOpen", Infected(kDocMarker)}, {"AutoClose", Infected(kDocMarker)}}, o);
        Put(name, cf.Build());
        EXPECT_EQ(Scan(std::string("C:\\") + name), 0x101);
        DocHarness v;
        View(name, v);
        Bytes s;
        ASSERT_TRUE(v.Stream("WordDocument", &s));
        const uint32_t table = ReadU32LE(s.data() + 280);
        // An emptied table is an 0xFF byte followed by 0x40, and its length field at 284 drops to
        // zero.
        EXPECT_EQ(s[table], 0xFF);
        EXPECT_EQ(s[table + 1], 0x40);
        EXPECT_EQ(ReadU32LE(s.data() + 284), 0u);
        // Bit 0 of byte 10 is the template flag: cleared for DOC.DOC, kept for NORMAL.DOT.
        EXPECT_EQ(s[10] & 1, std::strcmp(name, "NORMAL.DOT") == 0 ? 1 : 0);
    }
}

TEST_F(DocScanTest, ProtectedAndEmptyMacroListsAreReported) {
    struct Case {
        const char* what;
        WordDocOptions o;
        AvU16 status;
    };
    WordDocOptions encrypted;
    encrypted.key = 0x12345678;
    WordDocOptions variantEncrypted;
    variantEncrypted.format = 0xA699;
    variantEncrypted.key = 0x01;
    WordDocOptions empty;
    empty.emptyTable = true;
    const Case cases[] = {{"encrypted Word 6", encrypted, AV_STATUS_SCAN_ERROR},
                          {"encrypted variant", variantEncrypted, AV_STATUS_SCAN_ERROR},
                          {"empty macro table", empty, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text is infected in every case, so a result without a detection shows that the macro
        // list was not used.
        const Bytes doc = WordDocument({{"AutoOpen", Infected(kDocMarker)}}, c.o).Build();
        Put("DOC.DOC", doc);
        EXPECT_EQ(Scan("C:\\DOC.DOC"), c.status);
        // All three cases set the same full error pair, even the empty table, whose returned
        // status is 0.
        EXPECT_EQ(h->fullError.deviceStatus, 4);
        EXPECT_EQ(h->fullError.second, 1);
        EXPECT_TRUE(Get("DOC.DOC") == doc);
    }
}

TEST_F(DocScanTest, MacroTablesOfMoreThan200EntriesHoldNoMacros) {
    // 200 is the last accepted count and 201 the first refused one, which pins the limit from both
    // sides.
    for (size_t count : {size_t(200), size_t(201)}) {
        std::vector<WordMacro> macros;
        for (size_t k = 0; k < count; ++k) macros.push_back({"M" + std::to_string(k), Harmless()});
        // Only the first macro is infected, so the status tells whether the list was read at all:
        // 2 for 200 entries, 0 for 201.
        macros[0].text = Infected(kBareMarker);
        Put("DOC.DOC", WordDocument(macros).Build());
        SetWords({{11, 0}});
        EXPECT_EQ(Scan("C:\\DOC.DOC"), count == 200 ? 2 : 0) << count;
    }
}

TEST_F(DocScanTest, DocumentsWithMacrosAreReportedWhenAsked) {
    Put("DOC.DOC", WordDocument({{"Harmless", Harmless()}, {"Other", Harmless()}}).Build());
    // No macro matches a virus, so nothing is reported until word 11 is set; the 0x101 below
    // therefore comes from the presence of macros alone.
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0);
    SetWords({{11, 1}, {12, 1 | 0x40}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0x101);
    // This must stop the test when the list is empty, because the next line indexes its first
    // element.
    ASSERT_FALSE(Codes(AvNotifyVirusFound).empty());
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, "This document contains macros!");
    // The built-in repair deleted every macro: the document is clean now.
    SetWords({{11, 0}, {12, 1 | 0x40}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0);
}

TEST_F(DocScanTest, TheVariantFormatKeepsUtf16Names) {
    WordDocOptions o;
    o.format = 0xA697;
    CompoundFile cf = WordDocument({{"AutoExec", Infected(kDocMarker)}, {"Keep", Harmless()}}, o);
    Put("DOC.DOC", cf.Build());
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0x101);
    const Bytes after = Get("DOC.DOC");
    // The first four letters are enough to tell the wide name from a narrow one, as each is
    // followed by a zero byte.
    const Bytes wide{'A', 0, 'u', 0, 't', 0, 'o', 0};
    EXPECT_EQ(Find(after, wide), std::string::npos) << "the UTF-16 name is blanked";
    EXPECT_NE(Find(after, ToBytes("Keep")), std::string::npos);
}

TEST_F(DocScanTest, DetectionsInDroppedFilesAreNeitherReportedNorRepaired) {
    const Bytes doc = WordDocument({{"AutoOpen", Infected(kDocMarker)}}).Build();
    // The bytes are those of an ordinary infected document; only the extension differs, and it
    // must suppress report and repair alike.
    Put("DOC.ZIP", doc);
    EXPECT_EQ(Scan("C:\\DOC.ZIP"), 0);
    EXPECT_TRUE(Get("DOC.ZIP") == doc);
    EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
}

TEST_F(DocScanTest, NoDocumentScanWhenTheOptionsSaySo) {
    Put("DOC.DOC", WordDocument({{"AutoOpen", Infected(kDocMarker)}}).Build());
    // The document would be detected under the default options, so the zero status depends on this
    // word.
    SetWords({{3, 0x40 | 2}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0);
}

TEST_F(DocScanTest, UnreadableDocumentsAreFilesWithoutDocumentContent) {
    Bytes doc = WordDocument({{"AutoOpen", Infected(kBareMarker)}}).Build();
    // Offset 0x2C of the compound file header holds the number of FAT sectors; without any, no
    // chain can be followed although the marker is still in the file.
    SetU32(doc, 0x2C, 0);  // no FAT
    Put("DOC.DOC", doc);
    SetWords({{11, 0}});
    EXPECT_EQ(Scan("C:\\DOC.DOC"), 0);
    // 700 bytes leave 188 after the 512-byte header, less than one whole sector.
    doc.resize(700);  // cut after the header
    Put("CUT.DOC", doc);
    EXPECT_EQ(Scan("C:\\CUT.DOC"), 0);
}

}  // namespace
}  // namespace av::testing
