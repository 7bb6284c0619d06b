/*
 * Checks the options record code through bytes and results the tests can compare. A hand-filled
 * golden record is encoded and set against a stored file, then decoded and encoded again, which
 * ties writer, reader and layout together. Further tests start from the built-in defaults, damage
 * one byte range or setting, and check both the result and that the rest of the record stayed as
 * it was. Records are compared by their encoded bytes, so the in-memory part never takes part. The
 * last tests cover the engine's option words and the building of file names.
 */
#include "options_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace av {
namespace {

// The golden file's path is built on this directory. Without AV_SOURCE_DIR it is the current
// directory, so the tests must then run from the source root.
std::string SourceDir() {
    const char* s = std::getenv("AV_SOURCE_DIR");
    return s ? s : ".";
}

// Packs the names one behind the other, each with its terminator; the zeros of the memset supply
// the closing empty name. For "A.EXE" and "B*.COM" the names start at 0 and 6 and the list closes
// at byte 13. Nothing checks the size here, so the names and the closing zero have to fit the
// field.
void SetList(char* field, size_t size, std::initializer_list<const char*> names) {
    std::memset(field, 0, size);
    size_t pos = 0;
    for (const char* n : names) {
        std::strcpy(field + pos, n);
        pos += std::strlen(n) + 1;
    }
}

// Every field holds a value of its own, so a field written at the wrong
// offset shows in the golden bytes and in the Python reader.
OptionsRecord GoldenRecord() {
    OptionsRecord r;
    r.virusAction = 8;
    r.reserved1 = 0x11;
    r.cannotHandleAction = 2;
    r.samples = 1;
    std::strcpy(r.samplesDirectory, "C:\\SAMPLES");
    r.objectsToScan = 2;
    r.scanningMode = 4;
    r.filesToScan = 2;
    r.specificTypes = 0x0B;
    std::strcpy(r.otherTypes, "*.DOC *.XLS");
    r.reportTo = 3;
    r.whatToReport = 0x0B;
    r.reserved1034 = 0x22;
    std::strcpy(r.reportDirectory, "D:\\REPORTS");
    std::strcpy(r.reportFileName, "SCAN.REP");
    r.reportNameMode = 2;
    r.existingReport = 1;
    r.reserved2061 = 0x33;
    r.memoryToScan = 0x0B;
    r.rigorous = 0x78;
    r.heuristic = 1;
    r.scanAlsoFor = 0x0F;
    // Two different bytes, so a swapped byte order shows in the file.
    r.reserved2069 = 0x4455;
    r.alarm = 7;
    std::strcpy(r.customMessage, "Call the help desk!");
    r.reserved2772 = 0x66;
    // Four bytes take the terminator along; the field is a byte array, not text.
    std::memcpy(r.reserved2773, "RSV", 4);
    r.dateOrder = 4;
    r.timeFormat = 2;
    r.other = 6;
    // A negative count shows whether the sign survives the two-byte field. Decoding does not check
    // its range; that is left to ResetOutOfRangeOptions.
    r.monthCount = -3;
    // The counts are set by hand and must match the number of names in the two lists below.
    r.exclusionCount = 2;
    r.inclusionCount = 3;
    SetList(r.exclusionList, sizeof r.exclusionList, {"A.EXE", "B*.COM"});
    SetList(r.inclusionList, sizeof r.inclusionList, {"*.EXE", "*.COM", "*.DOC"});
    return r;
}

// EncodeOptionsFile writes into a buffer of fixed size, so the vector gets the full 7,395 bytes
// first. The result includes the header: record offset n is at index 5 + n.
std::vector<uint8_t> Encode(const OptionsRecord& r) {
    std::vector<uint8_t> out(kOptionsFileSize);
    EncodeOptionsFile(r, out.data());
    return out;
}

// Comparing encodings instead of structures leaves out padding and the brush, clocks and counters
// behind the saved part.
bool SameSavedPart(const OptionsRecord& a, const OptionsRecord& b) {
    return Encode(a) == Encode(b);
}

TEST(OptionsGolden, EncodesTheGoldenFileAndReadsItBack) {
    std::string path = SourceDir() + "/desktop/core/testdata/golden.opt";
    std::vector<uint8_t> bytes = Encode(GoldenRecord());
    // The variable's value is the path to write, which need not be the path read below. The
    // temporary stream is closed at the end of the statement, so the new bytes are on file before
    // the golden file is opened, even when both paths are the same.
    if (const char* update = std::getenv("AV_UPDATE_GOLDEN")) {
        std::ofstream(update, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    // Stream buffer iterators take every byte as it is, blanks and line ends included; the empty
    // braces stand for the end of the stream.
    std::vector<uint8_t> golden((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(golden.size(), kOptionsFileSize);
    EXPECT_EQ(bytes, golden);

    OptionsRecord read;
    read.bootSampleCount = 7;  // in-memory part survives a read
    read.virusFound = 1;
    ASSERT_EQ(DecodeOptionsFile(golden.data(), golden.size(), read), OptionsFileStatus::kOk);
    // Encoding again compares all saved bytes at once, the reserved fields too, so a field the
    // reader skips or misplaces fails here.
    EXPECT_EQ(Encode(read), golden);
    EXPECT_EQ(read.monthCount, -3);
    EXPECT_EQ(read.bootSampleCount, 7);
    EXPECT_EQ(read.virusFound, 1u);
}

TEST(OptionsDefaults, FileStartsWithHeaderAndDefaultBytes) {
    OptionsRecord r;
    SetDefaultOptions(r, "C:\\ZORV\\", 100);
    std::vector<uint8_t> f = Encode(r);
    // The last two bytes are the version word, low byte first: 0x0836 is 2102.
    const uint8_t header[] = {0x57, 0x00, 0x1A, 0x36, 0x08};
    EXPECT_EQ(0, std::memcmp(f.data(), header, 5));
    // Virus action "ask", the reserved byte 1, cannot-handle action "ask" and samples "off".
    const uint8_t first[] = {1, 1, 1, 4};
    EXPECT_EQ(0, std::memcmp(f.data() + 5, first, 4));
    // Five bytes cover the name "*.*", its terminator and the empty name that closes the list.
    EXPECT_EQ(0, std::memcmp(f.data() + 5 + 5342, "*.*\0\0", 5));
    EXPECT_STREQ(r.reportDirectory, "C:\\ZORV");
    EXPECT_STREQ(r.reportFileName, "REP");
    // Scanning mode 3 has bit 1 (kModeFast) set along with bit 0, so a test for equality with
    // kModeFast would miss the default.
    EXPECT_EQ(f[5 + 517], 3);
    // 10 is kReportInfected plus kReportSummary (0x02 + 0x08).
    EXPECT_EQ(f[5 + 1033], 10);
    EXPECT_EQ(f[5 + 2071], 2);
    EXPECT_EQ(f[5 + 3287], 4);
    // Only the low byte of the month count is looked at here, as with the inclusion count below.
    EXPECT_EQ(f[5 + 3288], 6);
    EXPECT_EQ(f[5 + 3292], 1);
}

TEST(OptionsDefaults, DateOrderAndTimeFormatFollowIDate) {
    struct Case { int iDate; uint8_t order, time; } cases[] = {
        {0, kDateMdy, kTime12}, {1, kDateDmy, kTime24}, {2, kDateYmd, kTime12},
        {3, kDateDmy, kTime24}, {100, kDateDmy, kTime24}, {-1, kDateDmy, kTime24},
    };
    // The dates go through SetDefaultOptions rather than DateFormatFromIDate, so the test also
    // shows that the result reaches the record. 3, 100 and -1 all take the same fallback as 1.
    for (const Case& c : cases) {
        OptionsRecord r;
        SetDefaultOptions(r, "C:\\", c.iDate);
        EXPECT_EQ(r.dateOrder, c.order) << c.iDate;
        EXPECT_EQ(r.timeFormat, c.time) << c.iDate;
    }
}

TEST(OptionsFileRead, TakesWhatTheFileHolds) {
    OptionsRecord golden = GoldenRecord();
    std::vector<uint8_t> file = Encode(golden);

    // The version word is not checked.
    std::vector<uint8_t> otherVersion = file;
    // The version now reads 0x0199, that is 409 instead of 2102.
    otherVersion[3] = 0x99;
    otherVersion[4] = 0x01;
    OptionsRecord r;
    // Starting from the defaults makes sure that a match with the golden record can only come from
    // the file.
    SetDefaultOptions(r, "C:\\", 1);
    ASSERT_EQ(DecodeOptionsFile(otherVersion.data(), otherVersion.size(), r), OptionsFileStatus::kOk);
    EXPECT_TRUE(SameSavedPart(r, golden));

    // A short file fills the leading part; the rest keeps its values.
    OptionsRecord defaults;
    SetDefaultOptions(defaults, "C:\\", 1);
    r = defaults;
    // The file ends after record byte 524. The other types start at 520, so just the five
    // characters "*.DOC" arrive without a terminator, and the text must still end there.
    ASSERT_EQ(DecodeOptionsFile(file.data(), 5 + 525, r), OptionsFileStatus::kOk);
    EXPECT_EQ(r.virusAction, 8);
    EXPECT_STREQ(r.samplesDirectory, "C:\\SAMPLES");
    EXPECT_STREQ(r.otherTypes, "*.DOC");  // cut after 5 bytes of the field
    // The golden file says "SCAN.REP"; "REP" is the default, so nothing beyond the cut was taken.
    EXPECT_STREQ(r.reportFileName, "REP");
    EXPECT_EQ(r.inclusionList[0], '*');

    // Only the header: nothing changes.
    r = defaults;
    ASSERT_EQ(DecodeOptionsFile(file.data(), 5, r), OptionsFileStatus::kOk);
    EXPECT_TRUE(SameSavedPart(r, defaults));

    // The counts are not read: the lists decide.
    std::vector<uint8_t> counts = Encode(defaults);
    // Clears the low byte of the inclusion count, which was 1, while the list still holds "*.*".
    counts[5 + 3292] = 0;
    // The golden record holds three inclusion names, so a result of 1 proves that the list was
    // replaced by the file's.
    r = golden;
    ASSERT_EQ(DecodeOptionsFile(counts.data(), counts.size(), r), OptionsFileStatus::kOk);
    EXPECT_EQ(CountListNames(r.inclusionList, sizeof r.inclusionList), 1);

    // Bytes after the record are ignored.
    std::vector<uint8_t> longer = file;
    longer.resize(file.size() + 100, 0xEE);
    r = defaults;
    EXPECT_EQ(DecodeOptionsFile(longer.data(), longer.size(), r), OptionsFileStatus::kOk);
    EXPECT_TRUE(SameSavedPart(r, golden));
}

// Writers of file bytes at record offsets (the file adds the 5-byte header).
void Fill(std::vector<uint8_t>& f, size_t offset, size_t n, uint8_t v) {
    std::memset(f.data() + 5 + offset, v, n);
}
// Copies the terminator too but leaves the bytes behind it. In the default inclusion list a
// 12-character name ends at byte 12, and the zero already at byte 13 closes the list.
void Put(std::vector<uint8_t>& f, size_t offset, const char* s) {
    std::memcpy(f.data() + 5 + offset, s, std::strlen(s) + 1);
}

TEST(OptionsFileRead, RefusesBadFilesAndKeepsTheRecord) {
    // The record differs from the defaults in the file, so a reader that stored some fields before
    // it found the fault would be noticed.
    OptionsRecord before = GoldenRecord();
    std::vector<uint8_t> good;
    {
        OptionsRecord d;
        SetDefaultOptions(d, "C:\\", 1);
        good = Encode(d);
    }
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*mutate)(std::vector<uint8_t>&);
        OptionsFileStatus expect;
    };
    // Each row damages one thing in an otherwise good file, so the status can be traced to it.
    // Fill covers a whole field and leaves no terminator inside it. The names of 13 and 12
    // characters lie on either side of the limit, and the last two rows show input that must still
    // be accepted.
    Case cases[] = {
        {"wrong first byte", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, OptionsFileStatus::kNotOptionsFile},
        {"wrong second byte", [](std::vector<uint8_t>& f) { f[1] = 1; }, OptionsFileStatus::kNotOptionsFile},
        {"wrong third byte", [](std::vector<uint8_t>& f) { f[2] = 0x1B; }, OptionsFileStatus::kNotOptionsFile},
        {"samples directory without end", [](std::vector<uint8_t>& f) { Fill(f, 4, 512, 'A'); }, OptionsFileStatus::kBadContents},
        {"other types without end", [](std::vector<uint8_t>& f) { Fill(f, 520, 512, 'A'); }, OptionsFileStatus::kBadContents},
        {"report directory without end", [](std::vector<uint8_t>& f) { Fill(f, 1035, 512, 'A'); }, OptionsFileStatus::kBadContents},
        {"report name without end", [](std::vector<uint8_t>& f) { Fill(f, 1547, 512, 'A'); }, OptionsFileStatus::kBadContents},
        {"custom message without end", [](std::vector<uint8_t>& f) { Fill(f, 2072, 700, 'A'); }, OptionsFileStatus::kBadContents},
        {"exclusion list not closed", [](std::vector<uint8_t>& f) {
             // 512 entries of "A.B" with terminator, 4 bytes each, fill the 2,048 bytes exactly
             // and leave no room for the empty name.
             for (size_t i = 0; i < 2048; i += 4) Put(f, 3294 + i, "A.B");
         }, OptionsFileStatus::kBadContents},
        {"inclusion name of 13", [](std::vector<uint8_t>& f) { Put(f, 5342, "ABCDEFGHI.EXE"); }, OptionsFileStatus::kBadContents},
        {"report name with a directory", [](std::vector<uint8_t>& f) { Put(f, 1547, "..\\..\\AUTOEXEC.BAT"); }, OptionsFileStatus::kBadContents},
        {"report name with a slash", [](std::vector<uint8_t>& f) { Put(f, 1547, "x/y"); }, OptionsFileStatus::kBadContents},
        {"report name with a drive", [](std::vector<uint8_t>& f) { Put(f, 1547, "C:REP"); }, OptionsFileStatus::kBadContents},
        {"report name ..", [](std::vector<uint8_t>& f) { Put(f, 1547, ".."); }, OptionsFileStatus::kBadContents},
        {"report name .. blank", [](std::vector<uint8_t>& f) { Put(f, 1547, ".. "); }, OptionsFileStatus::kBadContents},
        {"inclusion name of 12", [](std::vector<uint8_t>& f) { Put(f, 5342, "ABCDEFGH.EXE"); }, OptionsFileStatus::kOk},
        {"empty report name", [](std::vector<uint8_t>& f) { Put(f, 1547, ""); }, OptionsFileStatus::kOk},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = good;
        c.mutate(f);
        OptionsRecord r = before;
        EXPECT_EQ(DecodeOptionsFile(f.data(), f.size(), r), c.expect) << c.what;
        // An accepted file does change the record, so only refused ones are compared with the old
        // state.
        if (c.expect != OptionsFileStatus::kOk) {
            EXPECT_TRUE(SameSavedPart(r, before)) << c.what;
        }
    }
    OptionsRecord r = before;
    // Two bytes are too few for the three header bytes that are checked. No data at all gives the
    // same status, not a read through the null pointer.
    EXPECT_EQ(DecodeOptionsFile(good.data(), 2, r), OptionsFileStatus::kNotOptionsFile);
    EXPECT_EQ(DecodeOptionsFile(nullptr, 0, r), OptionsFileStatus::kNotOptionsFile);
    EXPECT_TRUE(SameSavedPart(r, before));
}

TEST(CustomMessageFile, LengthsAndTheAlarmBit) {
    OptionsRecord r;
    SetDefaultOptions(r, "C:\\", 1);
    // The bytes contain no zero, so the message length can only come from the size passed.
    std::vector<uint8_t> data(800, 'm');
    DecodeCustomMessage(data.data(), 600, r);
    EXPECT_EQ(std::strlen(r.customMessage), 600u);
    // The field has 700 bytes and one is needed for the terminator, so 699 characters are kept
    // even when the caller passes more than a file read would.
    DecodeCustomMessage(data.data(), 800, r);
    EXPECT_EQ(std::strlen(r.customMessage), 699u);
    const char* bytes = nullptr;
    EXPECT_EQ(EncodeCustomMessage(r, &bytes), 699u);
    // The pointer leads into the record itself, so the bytes are valid only as long as the record
    // lives and its message is unchanged.
    EXPECT_EQ(bytes, r.customMessage);

    // A missing file keeps the message the record holds (an options file
    // brought it); an empty file empties it. Neither touches the alarm.
    r.alarm = kAlarmBeep | kAlarmMessage;
    std::strcpy(r.customMessage, "From the options file");
    DecodeCustomMessage(nullptr, 0, r);  // missing file
    EXPECT_STREQ(r.customMessage, "From the options file");
    EXPECT_EQ(r.alarm, kAlarmBeep | kAlarmMessage);
    // A valid pointer with size 0 means an empty file; a null pointer would mean a missing one and
    // keep the message.
    const uint8_t none = 0;
    DecodeCustomMessage(&none, 0, r);  // empty file
    EXPECT_EQ(r.customMessage[0], 0);
    EXPECT_EQ(r.alarm, kAlarmBeep | kAlarmMessage);  // reading leaves the alarm
    // The message is empty now, so the message bit goes and 6 becomes 2; the beep bit stays.
    AfterCustomMessageSaved(r);
    EXPECT_EQ(r.alarm, kAlarmBeep);

    // Two bytes without the terminator. The message is no longer empty, so saving must leave the
    // alarm bit on.
    DecodeCustomMessage(reinterpret_cast<const uint8_t*>("Hi"), 2, r);
    r.alarm = kAlarmMessage;
    AfterCustomMessageSaved(r);
    EXPECT_EQ(r.alarm, kAlarmMessage);
    EXPECT_EQ(EncodeCustomMessage(r, &bytes), 2u);
}

// Every checked field: the values its row names stay, any other value
// takes the built-in default and is named once; bit fields keep every bit.
TEST(OptionsRange, OutOfRangeSettingsTakeTheirDefaults) {
    OptionsRecord defaults;
    // An iDate of 0 gives a date order and time format unlike those for a missing key, so a reset
    // that used fixed values instead of the passed defaults would fail.
    SetDefaultOptions(defaults, "C:\\ZORV\\", 0);  // month-day-year, 12-hour clock
    // One row for each checked setting. The setter narrows the int to the field's own type and the
    // getter widens it again, so one pair of loops serves fields of different width and sign.
    struct Field {
        OptionsSetting setting;
        void (*set)(OptionsRecord&, int);
        int (*get)(const OptionsRecord&);
        std::vector<int> good, bad;
    };
    // The scanning mode is judged by its bits: 0x12 has bit 1 and stays, while 0xF9 has neither
    // bit 1 nor bit 2 and is reset. For the heuristic setting, 0x100 has a low byte of 0, so it is
    // refused only if all 32 bits are looked at.
    const Field fields[] = {
        {OptionsSetting::kVirusAction, [](OptionsRecord& r, int v) { r.virusAction = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.virusAction); }, {1, 2, 4, 8}, {0, 3, 5, 0x77, 0xFF}},
        {OptionsSetting::kCannotHandleAction, [](OptionsRecord& r, int v) { r.cannotHandleAction = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.cannotHandleAction); }, {1, 2, 8}, {0, 4, 9, 0xFF}},
        {OptionsSetting::kSamples, [](OptionsRecord& r, int v) { r.samples = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.samples); }, {1, 4}, {0, 2, 3, 5, 7, 0xFF}},
        {OptionsSetting::kScanningMode, [](OptionsRecord& r, int v) { r.scanningMode = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.scanningMode); }, {2, 3, 4, 6, 0xFE, 0x12}, {0, 1, 8, 0x81, 0xF9}},
        {OptionsSetting::kFilesToScan, [](OptionsRecord& r, int v) { r.filesToScan = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.filesToScan); }, {1, 2}, {0, 3, 0xFF}},
        {OptionsSetting::kReportNameMode, [](OptionsRecord& r, int v) { r.reportNameMode = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.reportNameMode); }, {1, 2}, {0, 3, 0x80}},
        {OptionsSetting::kExistingReport, [](OptionsRecord& r, int v) { r.existingReport = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.existingReport); }, {1, 2}, {0, 4, 0xFF}},
        {OptionsSetting::kHeuristic, [](OptionsRecord& r, int v) { r.heuristic = uint32_t(v); },
         [](const OptionsRecord& r) { return int(r.heuristic); }, {0, 1}, {2, 0x100, 0x7FFFFFFF}},
        {OptionsSetting::kDateOrder, [](OptionsRecord& r, int v) { r.dateOrder = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.dateOrder); }, {1, 2, 4}, {0, 3, 8, 0xFF}},
        {OptionsSetting::kTimeFormat, [](OptionsRecord& r, int v) { r.timeFormat = uint8_t(v); },
         [](const OptionsRecord& r) { return int(r.timeFormat); }, {1, 2}, {0, 3, 0xFF}},
        {OptionsSetting::kMonthCount, [](OptionsRecord& r, int v) { r.monthCount = int16_t(v); },
         [](const OptionsRecord& r) { return int(r.monthCount); }, {0, 1, 6, 32767}, {-1, -31073, -32768}},
    };
    for (const Field& f : fields) {
        for (int v : f.good) {
            OptionsRecord r = defaults;
            f.set(r, v);
            // Room for every setting, the most that one call can append.
            OptionsSetting reset[kOptionsSettingCount];
            EXPECT_EQ(ResetOutOfRangeOptions(r, defaults, reset), 0u) << int(f.setting) << " value " << v;
            EXPECT_EQ(f.get(r), v);
        }
        for (int v : f.bad) {
            OptionsRecord r = defaults;
            f.set(r, v);
            OptionsSetting reset[kOptionsSettingCount];
            // The count must be asserted first: with no reset, the entry read next would be
            // uninitialised.
            ASSERT_EQ(ResetOutOfRangeOptions(r, defaults, reset), 1u) << int(f.setting) << " value " << v;
            EXPECT_EQ(reset[0], f.setting);
            EXPECT_EQ(f.get(r), f.get(defaults)) << int(f.setting) << " value " << v;
            // The record was the defaults with one bad value, so equality means that the reset
            // touched nothing else.
            EXPECT_TRUE(SameSavedPart(r, defaults));
        }
    }
    EXPECT_EQ(defaults.dateOrder, kDateMdy);  // the defaults of the machine's iDate

    // Bit fields keep bits no box names; several resets come in record order.
    OptionsRecord r = GoldenRecord();
    r.objectsToScan = 0xFF;
    r.whatToReport = 0xFF;
    r.reportTo = 0xFF;
    r.memoryToScan = 0xFF;
    r.rigorous = 0xFF;
    r.scanAlsoFor = 0xFF;
    r.alarm = 0xFF;
    r.other = 0xFF;
    r.specificTypes = 0xFF;
    // Samples are spoiled before the virus action, yet the virus action must be reported first,
    // since the order is that of the record. The golden record's other checked settings are in
    // range and stay unreported.
    r.samples = 7;
    r.virusAction = 0x77;
    r.monthCount = -1;
    // Copied after the bit fields were set to 0xFF, so the comparison below fails if any of their
    // bits is dropped.
    OptionsRecord expected = r;
    expected.samples = defaults.samples;
    expected.virusAction = defaults.virusAction;
    expected.monthCount = defaults.monthCount;
    OptionsSetting reset[kOptionsSettingCount];
    ASSERT_EQ(ResetOutOfRangeOptions(r, defaults, reset), 3u);
    EXPECT_EQ(reset[0], OptionsSetting::kVirusAction);
    EXPECT_EQ(reset[1], OptionsSetting::kSamples);
    EXPECT_EQ(reset[2], OptionsSetting::kMonthCount);
    EXPECT_TRUE(SameSavedPart(r, expected));
    // Also covers the call without a list of resets.
    EXPECT_EQ(ResetOutOfRangeOptions(r, defaults), 0u);  // nothing left to reset
}

TEST(OptionsToAvFlags, RewritesTheSevenWords) {
    struct Case {
        const char* what;
        // Runs on top of the defaults, so a row sets only the fields its word depends on.
        void (*set)(OptionsRecord&);
        int word;
        // The value of the word before and after the call shows which bits belong to the record.
        // Word 11 is replaced whole: remove gives 1, and keeping samples adds 4, which makes 5,
        // but ask stays 255. Word 1 changes only the bits of 0x37, so 0x08 becomes 0x3F and 0x3F
        // goes back to 0x08. In word 2 the bits change places: trojans, 0x01 in the record, become
        // 0x02.
        uint16_t before, after;
    } cases[] = {
        {"ask", [](OptionsRecord& r) { r.virusAction = 1; r.samples = 4; }, 11, 0, 255},
        {"ask with samples stays ask", [](OptionsRecord& r) { r.virusAction = 1; r.samples = 1; }, 11, 0, 255},
        {"report", [](OptionsRecord& r) { r.virusAction = 2; r.samples = 4; }, 11, 9, 0},
        {"report with samples", [](OptionsRecord& r) { r.virusAction = 2; r.samples = 1; }, 11, 0, 4},
        {"remove", [](OptionsRecord& r) { r.virusAction = 4; r.samples = 4; }, 11, 0, 1},
        {"remove with samples", [](OptionsRecord& r) { r.virusAction = 4; r.samples = 1; }, 11, 0, 5},
        {"delete with samples", [](OptionsRecord& r) { r.virusAction = 8; r.samples = 1; }, 11, 0, 6},
        {"unknown action", [](OptionsRecord& r) { r.virusAction = 3; r.samples = 4; }, 11, 7, 0},
        {"cannot: ask", [](OptionsRecord& r) { r.cannotHandleAction = 1; }, 16, 0, 255},
        {"cannot: ignore", [](OptionsRecord& r) { r.cannotHandleAction = 2; }, 16, 3, 0},
        {"cannot: delete", [](OptionsRecord& r) { r.cannotHandleAction = 8; }, 16, 0, 2},
        {"cannot: remove is unknown", [](OptionsRecord& r) { r.cannotHandleAction = 4; }, 16, 3, 0},
        {"secure scan", [](OptionsRecord& r) { r.scanningMode = 4; r.rigorous = 0; }, 0, 0, 2},
        {"fast with thorough", [](OptionsRecord& r) { r.scanningMode = 2; r.rigorous = 0x08; }, 0, 0, 2},
        {"fast", [](OptionsRecord& r) { r.scanningMode = 3; r.rigorous = 0; }, 0, 2, 0},
        {"all extras", [](OptionsRecord& r) { r.scanAlsoFor = 0x0F; }, 2, 0xF0, 0xFF},
        {"no extras", [](OptionsRecord& r) { r.scanAlsoFor = 0; }, 2, 0xFF, 0xF0},
        {"trojans only", [](OptionsRecord& r) { r.scanAlsoFor = 0x01; }, 2, 0, 0x02},
        {"reviewers only", [](OptionsRecord& r) { r.scanAlsoFor = 0x08; }, 2, 0, 0x01},
        {"heuristics on", [](OptionsRecord& r) { r.heuristic = 1; }, 3, 0x01, 0x03},
        {"heuristics 2 is off", [](OptionsRecord& r) { r.heuristic = 2; }, 3, 0x03, 0x01},
        {"all memory", [](OptionsRecord& r) { r.memoryToScan = 0x0B; }, 9, 0x100, 0x113},
        {"no memory", [](OptionsRecord& r) { r.memoryToScan = 0; }, 9, 0x113, 0x100},
        {"all objects", [](OptionsRecord& r) { r.rigorous = 0x70; }, 1, 0x08, 0x3F},
        {"no objects", [](OptionsRecord& r) { r.rigorous = 0; }, 1, 0x3F, 0x08},
    };
    for (const Case& c : cases) {
        OptionsRecord r;
        SetDefaultOptions(r, "C:\\", 1);
        c.set(r);
        uint16_t words[kOptionWordCount];
        // A different value in each word makes a stray write or a mixed-up index visible.
        for (size_t i = 0; i < kOptionWordCount; ++i) words[i] = uint16_t(0x5A00 + i);
        // Must follow the fill, which would otherwise overwrite the row's starting value.
        words[c.word] = c.before;
        OptionsToAvFlags(r, words);
        EXPECT_EQ(words[c.word], c.after) << c.what;
        // The ten words the record does not decide. The six other decided words are not compared,
        // because the defaults may change them in any row.
        for (int untouched : {4, 5, 6, 7, 8, 10, 12, 13, 14, 15})
            EXPECT_EQ(words[untouched], 0x5A00 + untouched) << c.what;
    }
}

TEST(OptionsNames, PlainNamesAndJoins) {
    // ".rep" passes because it holds more than dots, while ".. " fails once its blank is dropped.
    // "x:stream" fails on the colon alone, just as a drive does.
    struct Case { const char* name; bool plain; } names[] = {
        {"REP", true}, {"SCAN.REP", true}, {".rep", true}, {"a b", true},
        {"", false}, {".", false}, {"..", false}, {"...", false}, {".. ", false},
        {"..\\x", false}, {"x/y", false}, {"C:x", false}, {"x:stream", false},
    };
    for (const Case& c : names) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;

    char out[32];
    EXPECT_TRUE(JoinDirectoryAndName("C:\\SAMPLES\\", "VIRUS.COM", out, sizeof out));
    EXPECT_STREQ(out, "C:\\SAMPLES\\VIRUS.COM");
    EXPECT_TRUE(JoinDirectoryAndName("C:\\SAMPLES", "VIRUS.COM", out, sizeof out));
    EXPECT_STREQ(out, "C:\\SAMPLES\\VIRUS.COM");
    // The buffer still holds the path joined before, so an empty text proves that a failed join
    // clears it.
    EXPECT_FALSE(JoinDirectoryAndName("C:\\SAMPLES", "..", out, sizeof out));
    EXPECT_STREQ(out, "");
    // The directory has 26 characters; with the backslash, the 8 of the name and the terminator
    // the result needs 36 bytes, and the buffer has 32.
    EXPECT_FALSE(JoinDirectoryAndName("C:\\A-RATHER-LONG-DIRECTORY", "NAME.EXT", out, sizeof out));
    EXPECT_STREQ(out, "");

    EXPECT_STREQ(PathLastPart("C:\\DIR\\FILE.EXE"), "FILE.EXE");
    // A drive colon ends the directory part just as a backslash does.
    EXPECT_STREQ(PathLastPart("C:FILE.EXE"), "FILE.EXE");
    EXPECT_STREQ(PathLastPart("C:\\DIR\\..\\"), "");
    EXPECT_STREQ(PathLastPart("FILE"), "FILE");

    char opt[32], scl[32], hlp[32];
    // The options and scan list names use the first 6 characters of the base name, SCANDE; the
    // help file keeps all 8.
    MakeDefaultFileNames("C:\\PROGRA~1\\ZORV\\SCANDESK.EXE", opt, scl, hlp, sizeof opt);
    EXPECT_STREQ(opt, "_SCANDE_.OPT");
    EXPECT_STREQ(scl, "_SCANDE_.SCL");
    EXPECT_STREQ(hlp, "SCANDESK.HLP");
    // The base name ends at the first dot, not the last, and a path without a backslash is taken
    // from its start.
    MakeDefaultFileNames("av.x.exe", opt, scl, hlp, sizeof opt);
    EXPECT_STREQ(opt, "_av_.OPT");
    EXPECT_STREQ(hlp, "av.HLP");

    char cst[40];
    EXPECT_TRUE(MakeCustomMessageFileName("C:\\ZORV\\", "ZORVAV", cst, sizeof cst));
    EXPECT_STREQ(cst, "C:\\ZORV\\ZORVAV.CST");
    // The full path would fit in 40 bytes; the name is refused because its 11 characters exceed
    // the limit of 8.
    EXPECT_FALSE(MakeCustomMessageFileName("C:\\ZORV\\", "TOOLONGNAME", cst, sizeof cst));
    // Short enough, but the backslash means it is not a plain file name.
    EXPECT_FALSE(MakeCustomMessageFileName("C:\\ZORV\\", "..\\X", cst, sizeof cst));
}

}  // namespace
}  // namespace av
