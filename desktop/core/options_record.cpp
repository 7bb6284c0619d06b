/*
 * Turns an options record into a fixed-size little-endian byte image and back, and derives
 * defaults, engine flag words and file names from it. Saving writes a header and then the image.
 * Loading lays the file's bytes over an image of the current record, decodes a copy and commits it
 * only if its texts and name lists are sound. Numeric choices are not judged there:
 * ResetOutOfRangeOptions repairs those as a separate step, which belongs before the values are
 * relied on. The encoder and decoder share one field order and must change together.
 */
#include "options_record.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bytes.h"

namespace av {

namespace {

// Writes the fields in record order; each Put checks that it lands where the
// layout says, so a field added or resized out of place fails loudly in the
// golden-file test rather than shifting the file.
class FieldWriter {
public:
    // The writer is given no length, so the buffer must have room for all that will be written:
    // kOptionsRecordSize bytes for a whole record.
    explicit FieldWriter(uint8_t* out) : out_(out) {}
    void U8(uint8_t v) { out_[pos_++] = v; }
    void U16(uint16_t v) {
        WriteU16LE(out_ + pos_, v);
        pos_ += 2;
    }
    void U32(uint32_t v) {
        WriteU32LE(out_ + pos_, v);
        pos_ += 4;
    }
    void Bytes(const void* p, size_t n) {
        std::memcpy(out_ + pos_, p, n);
        pos_ += n;
    }
    size_t pos() const { return pos_; }

private:
    uint8_t* out_;
    size_t pos_ = 0;
};

// True when the field holds a zero byte.
bool Terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// Reads the fields in exactly the order EncodeOptionsRecord writes them; swapping two fields or
// changing a width here alone would shift each later one. The image must be a full
// kOptionsRecordSize bytes, which DecodeOptionsFile ensures even for a short file.
void DecodeImage(const uint8_t* image, OptionsRecord& r) {
    ByteReader in(image, kOptionsRecordSize);
    in.GetU8(r.virusAction);
    // Reserved bytes are loaded rather than skipped, so a load followed by a save gives them back
    // unchanged.
    in.GetU8(r.reserved1);
    in.GetU8(r.cannotHandleAction);
    in.GetU8(r.samples);
    in.GetBytes(r.samplesDirectory, sizeof r.samplesDirectory);
    in.GetU8(r.objectsToScan);
    in.GetU8(r.scanningMode);
    in.GetU8(r.filesToScan);
    in.GetU8(r.specificTypes);
    in.GetBytes(r.otherTypes, sizeof r.otherTypes);
    in.GetU8(r.reportTo);
    in.GetU8(r.whatToReport);
    in.GetU8(r.reserved1034);
    in.GetBytes(r.reportDirectory, sizeof r.reportDirectory);
    in.GetBytes(r.reportFileName, sizeof r.reportFileName);
    in.GetU8(r.reportNameMode);
    in.GetU8(r.existingReport);
    in.GetU8(r.reserved2061);
    in.GetU8(r.memoryToScan);
    in.GetU8(r.rigorous);
    in.GetU32(r.heuristic);
    in.GetU8(r.scanAlsoFor);
    // The digits in the reserved names follow the byte offsets: from 2061, one byte each for
    // reserved2061, memoryToScan and rigorous, four for heuristic and one for scanAlsoFor lead to
    // 2069.
    in.GetU16(r.reserved2069);
    in.GetU8(r.alarm);
    in.GetBytes(r.customMessage, sizeof r.customMessage);
    in.GetU8(r.reserved2772);
    in.GetBytes(r.reserved2773, sizeof r.reserved2773);
    in.GetU8(r.dateOrder);
    in.GetU8(r.timeFormat);
    in.GetU8(r.other);
    uint16_t months = 0;
    in.GetU16(months);
    // The reader delivers unsigned words, so the sign is restored by the cast: a stored 0xFFFF
    // becomes -1, which ResetOutOfRangeOptions then treats as out of range.
    r.monthCount = int16_t(months);
    in.GetU16(r.exclusionCount);
    in.GetU16(r.inclusionCount);
    in.GetBytes(r.exclusionList, sizeof r.exclusionList);
    in.GetBytes(r.inclusionList, sizeof r.inclusionList);
}

bool ContentsAreSound(const OptionsRecord& r) {
    // This test has to come first: the file name check below uses string functions that would run
    // past a field with no zero byte.
    if (!Terminated(r.samplesDirectory, sizeof r.samplesDirectory) ||
        !Terminated(r.otherTypes, sizeof r.otherTypes) ||
        !Terminated(r.reportDirectory, sizeof r.reportDirectory) ||
        !Terminated(r.reportFileName, sizeof r.reportFileName) ||
        !Terminated(r.customMessage, sizeof r.customMessage))
        return false;
    // A negative count means a malformed list. The totals are not compared with the record's own
    // exclusionCount and inclusionCount.
    if (CountListNames(r.exclusionList, sizeof r.exclusionList) < 0 ||
        CountListNames(r.inclusionList, sizeof r.inclusionList) < 0)
        return false;
    // An empty report name is harmless (no file can be made from it); any
    // other must stay inside the report directory.
    return r.reportFileName[0] == 0 || IsPlainFileName(r.reportFileName);
}

void SetListOne(char* list, size_t size, const char* name) {
    // Zeroing the whole field first supplies the empty name that must close the list, and keeps
    // old bytes out of the saved image.
    std::memset(list, 0, size);
    CopyText(list, size, name);
}

}  // namespace

// The argument follows the Windows iDate setting: 0 is month first, 1 day first, 2 year first. The
// clock style is inferred from the same number, so both outputs are set on each path.
void DateFormatFromIDate(int iDate, uint8_t* dateOrder, uint8_t* timeFormat) {
    switch (iDate) {
    case 0:
        *dateOrder = kDateMdy;
        *timeFormat = kTime12;
        break;
    case 2:
        *dateOrder = kDateYmd;
        *timeFormat = kTime12;
        break;
    default:  // 1, or anything else
        *dateOrder = kDateDmy;
        *timeFormat = kTime24;
        break;
    }
}

// Gives a value to each field of the file image, reserved ones included. Text fields are zeroed
// before being filled because they are saved at full width, so leftovers behind a short text would
// reach the file.
void SetDefaultOptions(OptionsRecord& r, const char* programDirectory, int iDate) {
    r.virusAction = kVirusAsk;
    r.reserved1 = 1;
    r.cannotHandleAction = kCannotAsk;
    r.samples = kSamplesOff;
    std::memset(r.samplesDirectory, 0, sizeof r.samplesDirectory);
    r.objectsToScan = kObjectsBoot | kObjectsFiles;
    r.scanningMode = 3;
    r.filesToScan = kFilesAll;
    r.specificTypes = 0;
    std::memset(r.otherTypes, 0, sizeof r.otherTypes);
    r.reportTo = 0;
    r.whatToReport = kReportInfected | kReportSummary;
    r.reserved1034 = 1;
    std::memset(r.reportDirectory, 0, sizeof r.reportDirectory);
    CopyText(r.reportDirectory, sizeof r.reportDirectory, programDirectory);
    size_t n = std::strlen(r.reportDirectory);
    // The directory is kept without its final backslash, as JoinDirectoryAndName puts one in:
    // "C:\AV\" is stored as "C:\AV".
    if (n > 0 && r.reportDirectory[n - 1] == '\\') r.reportDirectory[n - 1] = 0;
    std::memset(r.reportFileName, 0, sizeof r.reportFileName);
    CopyText(r.reportFileName, sizeof r.reportFileName, "REP");
    r.reportNameMode = kReportNameGiven;
    r.existingReport = kReportAppend;
    r.reserved2061 = 0;
    r.memoryToScan = kMemoryConventional;
    r.rigorous = 0;
    r.heuristic = 0;
    r.scanAlsoFor = 0;
    r.reserved2069 = 0;
    r.alarm = kAlarmBeep;
    std::memset(r.customMessage, 0, sizeof r.customMessage);
    r.reserved2772 = 0;
    std::memset(r.reserved2773, 0, sizeof r.reserved2773);
    DateFormatFromIDate(iDate, &r.dateOrder, &r.timeFormat);
    r.other = 4;
    r.monthCount = 6;
    r.exclusionCount = 0;
    // Must agree with the single "*.*" entry put in the list below.
    r.inclusionCount = 1;
    std::memset(r.exclusionList, 0, sizeof r.exclusionList);
    SetListOne(r.inclusionList, sizeof r.inclusionList, "*.*");
}

// Writes kOptionsRecordSize bytes without a header. DecodeOptionsFile also uses it, to get the
// image that a file's bytes are laid over.
void EncodeOptionsRecord(const OptionsRecord& r, uint8_t* out) {
    FieldWriter w(out);
    w.U8(r.virusAction);
    w.U8(r.reserved1);
    w.U8(r.cannotHandleAction);
    w.U8(r.samples);
    w.Bytes(r.samplesDirectory, sizeof r.samplesDirectory);
    w.U8(r.objectsToScan);
    w.U8(r.scanningMode);
    w.U8(r.filesToScan);
    w.U8(r.specificTypes);
    w.Bytes(r.otherTypes, sizeof r.otherTypes);
    w.U8(r.reportTo);
    w.U8(r.whatToReport);
    w.U8(r.reserved1034);
    w.Bytes(r.reportDirectory, sizeof r.reportDirectory);
    w.Bytes(r.reportFileName, sizeof r.reportFileName);
    w.U8(r.reportNameMode);
    w.U8(r.existingReport);
    w.U8(r.reserved2061);
    w.U8(r.memoryToScan);
    w.U8(r.rigorous);
    w.U32(r.heuristic);
    w.U8(r.scanAlsoFor);
    w.U16(r.reserved2069);
    w.U8(r.alarm);
    w.Bytes(r.customMessage, sizeof r.customMessage);
    w.U8(r.reserved2772);
    w.Bytes(r.reserved2773, sizeof r.reserved2773);
    w.U8(r.dateOrder);
    w.U8(r.timeFormat);
    w.U8(r.other);
    w.U16(uint16_t(r.monthCount));
    w.U16(r.exclusionCount);
    w.U16(r.inclusionCount);
    w.Bytes(r.exclusionList, sizeof r.exclusionList);
    w.Bytes(r.inclusionList, sizeof r.inclusionList);
}

// The buffer must hold kOptionsHeaderSize plus kOptionsRecordSize bytes. The version occupies
// bytes 3 and 4, straight after the three magic bytes.
void EncodeOptionsFile(const OptionsRecord& rec, uint8_t* out) {
    out[0] = kOptionsMagic0;
    out[1] = kOptionsMagic1;
    out[2] = kOptionsMagic2;
    WriteU16LE(out + 3, kOptionsFileVersion);
    EncodeOptionsRecord(rec, out + kOptionsHeaderSize);
}

// On either failure status the caller's record is untouched. A null pointer or fewer than three
// bytes counts as not being an options file.
OptionsFileStatus DecodeOptionsFile(const uint8_t* data, size_t size, OptionsRecord& rec) {
    if (!data || size < 3 || data[0] != kOptionsMagic0 || data[1] != kOptionsMagic1 ||
        data[2] != kOptionsMagic2)
        return OptionsFileStatus::kNotOptionsFile;
    // The file's bytes replace the leading part of the current record's
    // bytes; a short file leaves the rest as it is.
    static_assert(kOptionsRecordSize < 8192, "record image lives on the stack");
    uint8_t image[kOptionsRecordSize];
    EncodeOptionsRecord(rec, image);
    // Guards the unsigned subtraction: a file with the magic but no body gives 0 instead of
    // wrapping to a huge size, and then the current values stand. Bytes beyond a full record are
    // ignored.
    size_t body = size > kOptionsHeaderSize ? size - kOptionsHeaderSize : 0;
    if (body > kOptionsRecordSize) body = kOptionsRecordSize;
    if (body > 0) std::memcpy(image, data + kOptionsHeaderSize, body);

    OptionsRecord candidate = rec;  // keeps the in-memory part
    DecodeImage(image, candidate);
    // The check covers the merged result, so a file cut off in the middle of a text field is
    // judged together with the current record's remaining bytes.
    if (!ContentsAreSound(candidate)) return OptionsFileStatus::kBadContents;
    rec = candidate;
    return OptionsFileStatus::kOk;
}

// Hands out a pointer into the record, not a copy, so it is good only while the record lives and
// its message is unchanged. The length excludes the zero and stops at kCustomMessageMax.
size_t EncodeCustomMessage(const OptionsRecord& rec, const char** bytes) {
    size_t n = 0;
    while (n < kCustomMessageMax && rec.customMessage[n]) ++n;
    *bytes = rec.customMessage;
    return n;
}

void AfterCustomMessageSaved(OptionsRecord& rec) {
    // With no text left to show, the message bit of the alarm is dropped; the other alarm bits,
    // such as the beep, stay.
    if (rec.customMessage[0] == 0) rec.alarm = uint8_t(rec.alarm & ~kAlarmMessage);
}

void DecodeCustomMessage(const uint8_t* data, size_t size, OptionsRecord& rec) {
    if (!data) return;  // no file: the record's message stays
    if (size > kCustomMessageMax) size = kCustomMessageMax;
    // A file that exists but is empty gets this far and clears the message, unlike a null pointer.
    // The zero fill also ends a text shorter than the old one.
    std::memset(rec.customMessage, 0, sizeof rec.customMessage);
    if (size > 0) std::memcpy(rec.customMessage, data, size);
}

// Replaces each unusable choice with its default and returns how many were replaced. The reset
// array may be null; otherwise it needs room for 11 entries, one per check below, and is filled in
// the order of the checks. The defaults themselves are taken as they are.
size_t ResetOutOfRangeOptions(OptionsRecord& rec, const OptionsRecord& defaults, OptionsSetting* reset) {
    size_t count = 0;
    auto check = [&](auto& field, auto fallback, bool inRange, OptionsSetting setting) {
        if (inRange) return;
        field = fallback;
        if (reset) reset[count] = setting;
        ++count;
    };
    auto oneOf = [](uint8_t v, std::initializer_list<uint8_t> values) {
        for (uint8_t allowed : values)
            if (v == allowed) return true;
        return false;
    };
    check(rec.virusAction, defaults.virusAction,
          oneOf(rec.virusAction, {kVirusAsk, kVirusReport, kVirusRemove, kVirusDelete}), OptionsSetting::kVirusAction);
    check(rec.cannotHandleAction, defaults.cannotHandleAction,
          oneOf(rec.cannotHandleAction, {kCannotAsk, kCannotIgnore, kCannotDelete}),
          OptionsSetting::kCannotHandleAction);
    check(rec.samples, defaults.samples, oneOf(rec.samples, {kSamplesCopy, kSamplesOff}), OptionsSetting::kSamples);
    // This is a set of bits, not a single choice: it passes if at least one of the two mode bits
    // is set, whatever else is there.
    check(rec.scanningMode, defaults.scanningMode, (rec.scanningMode & (kModeFast | kModeSecure)) != 0,
          OptionsSetting::kScanningMode);
    check(rec.filesToScan, defaults.filesToScan, oneOf(rec.filesToScan, {kFilesAll, kFilesSpecific}),
          OptionsSetting::kFilesToScan);
    check(rec.reportNameMode, defaults.reportNameMode, oneOf(rec.reportNameMode, {kReportNameGiven, kReportNameDate}),
          OptionsSetting::kReportNameMode);
    check(rec.existingReport, defaults.existingReport, oneOf(rec.existingReport, {kReportOverwrite, kReportAppend}),
          OptionsSetting::kExistingReport);
    check(rec.heuristic, defaults.heuristic, rec.heuristic <= 1, OptionsSetting::kHeuristic);
    check(rec.dateOrder, defaults.dateOrder, oneOf(rec.dateOrder, {kDateYmd, kDateDmy, kDateMdy}),
          OptionsSetting::kDateOrder);
    check(rec.timeFormat, defaults.timeFormat, oneOf(rec.timeFormat, {kTime24, kTime12}), OptionsSetting::kTimeFormat);
    // Only negative counts are refused; zero is allowed.
    check(rec.monthCount, defaults.monthCount, rec.monthCount >= 0, OptionsSetting::kMonthCount);
    return count;
}

// The array must have at least 17 words, as the highest index used is 16. Words 0, 11 and 16 are
// overwritten, while in words 1, 2, 3 and 9 only the named bits change, so the caller must have
// initialised those.
void OptionsToAvFlags(const OptionsRecord& r, uint16_t* w) {
    enum { kScanType = 0, kObjectType = 1, kVirusType = 2, kScanningMode = 3,
           kMemoryOptions = 9, kPreCure = 11, kPostCure = 16 };
    auto setBit = [](uint16_t& word, uint16_t bits, bool on) {
        word = on ? uint16_t(word | bits) : uint16_t(word & ~bits);
    };

    uint16_t pre = 0;
    switch (r.virusAction) {
    case kVirusAsk: pre = 255; break;
    case kVirusReport: pre = 0; break;
    case kVirusRemove: pre = 1; break;
    case kVirusDelete: pre = 2; break;
    default: pre = 0; break;
    }
    // The back-up bit joins the action: "ask" (255) already holds it, so
    // asking with samples stays "ask" rather than turning into a repair.
    if (r.samples == kSamplesCopy) pre |= 4;
    w[kPreCure] = pre;

    uint16_t post = 0;
    switch (r.cannotHandleAction) {
    case kCannotAsk: post = 255; break;
    case kCannotDelete: post = 2; break;
    // Ignoring and any unknown value both end up as 0, taking no action.
    default: post = 0; break;
    }
    w[kPostCure] = post;

    // Either setting alone is enough to select the value 2.
    w[kScanType] = ((r.scanningMode & kModeSecure) || (r.rigorous & kRigorousThorough)) ? 2 : 0;

    setBit(w[kVirusType], 0x02, r.scanAlsoFor & kAlsoTrojans);
    setBit(w[kVirusType], 0x04, r.scanAlsoFor & kAlsoJokes);
    setBit(w[kVirusType], 0x08, r.scanAlsoFor & kAlsoDroppers);
    setBit(w[kVirusType], 0x01, r.scanAlsoFor & kAlsoReviewers);

    setBit(w[kScanningMode], 0x02, r.heuristic == 1);

    setBit(w[kMemoryOptions], 0x01, r.memoryToScan & kMemoryConventional);
    setBit(w[kMemoryOptions], 0x02, r.memoryToScan & kMemoryUpper);
    setBit(w[kMemoryOptions], 0x10, r.memoryToScan & kMemoryExtended);

    // The three low bits are switched as a group: all set or all cleared.
    setBit(w[kObjectType], 0x07, r.rigorous & kRigorousAllFile);
    setBit(w[kObjectType], 0x10, r.rigorous & kRigorousAllBoot);
    setBit(w[kObjectType], 0x20, r.rigorous & kRigorousAllMemory);
}

// Counts zero-terminated names packed one after another and closed by an empty name, or returns -1
// if the field is malformed. The bytes "A", 0, "BC", 0, 0 move pos from 0 to 2 to 5, where the
// empty name ends the walk with 2. A field that starts with zero is a valid empty list.
int CountListNames(const char* list, size_t fieldSize) {
    size_t pos = 0;
    int count = 0;
    while (pos < fieldSize) {
        // The search is limited to what is left of the field, so an unterminated last name is
        // reported instead of being read past.
        const void* end = std::memchr(list + pos, 0, fieldSize - pos);
        if (!end) return -1;
        size_t len = size_t(static_cast<const char*>(end) - (list + pos));
        if (len == 0) return count;
        if (len > kOptionsListNameMax) return -1;
        ++count;
        pos += len + 1;
    }
    return -1;  // no closing empty name inside the field
}

bool IsPlainFileName(const char* name) {
    if (!name || !name[0]) return false;
    // Separators could lead to another directory, and a colon could name a drive or an alternate
    // stream.
    if (std::strpbrk(name, "\\/:") != nullptr) return false;
    // Windows drops trailing dots and blanks from a name, so ".. " and "..."
    // would name the parent or the directory itself: a name must keep a
    // character other than a dot once they are gone.
    size_t len = std::strlen(name);
    while (len > 0 && (name[len - 1] == '.' || name[len - 1] == ' ')) --len;
    // "REP" and "a.." pass, while "..." has been trimmed to nothing and fails.
    for (size_t i = 0; i < len; ++i)
        if (name[i] != '.') return true;
    return false;
}

// Builds the path in out and returns false, with out emptied if it has any room, when the name is
// not plain or the result does not fit. A caller never sees a shortened path, which could name a
// different file.
bool JoinDirectoryAndName(const char* directory, const char* name, char* out, size_t outSize) {
    if (outSize > 0) out[0] = 0;
    if (!directory || !IsPlainFileName(name) || outSize == 0) return false;
    size_t dirLen = std::strlen(directory);
    // One final backslash is left out so that the format does not double it: "C:\" and "REP" give
    // "C:\REP".
    if (dirLen > 0 && directory[dirLen - 1] == '\\') --dirLen;
    int n = std::snprintf(out, outSize, "%.*s\\%s", int(dirLen), directory, name);
    // snprintf returns the length it needed without the terminator, so equality already means
    // truncation: "C:\AV\REP" is 9 characters and needs an outSize of 10.
    if (n < 0 || size_t(n) >= outSize) {
        out[0] = 0;
        return false;
    }
    return true;
}

// Returns a pointer into the given path, which must not be null. Without a separator that is the
// whole path; after a trailing separator it is the empty string.
const char* PathLastPart(const char* path) {
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    return last;
}

// Each of the three buffers must have the same given size. "C:\AV\SCANNER.EXE" yields
// "_SCANNE_.OPT", "_SCANNE_.SCL" and "SCANNER.HLP".
void MakeDefaultFileNames(const char* programPath, char* optionsName, char* scanListName,
                          char* helpName, size_t size) {
    const char* base = std::strrchr(programPath, '\\');
    base = base ? base + 1 : programPath;
    size_t len = 0;
    while (base[len] && base[len] != '.') ++len;
    // Six characters plus the two underscores keep the stem within the eight of an 8.3 name. The
    // help name has no underscores and uses the full stem.
    int cut = int(len < 6 ? len : 6);
    std::snprintf(optionsName, size, "_%.*s_.OPT", cut, base);
    std::snprintf(scanListName, size, "_%.*s_.SCL", cut, base);
    std::snprintf(helpName, size, "%.*s.HLP", int(len), base);
}

bool MakeCustomMessageFileName(const char* programDirectory, const char* shortName, char* out,
                               size_t outSize) {
    if (outSize > 0) out[0] = 0;
    // IsPlainFileName also rejects null, so it must run before strlen. The limit of 8 fits the
    // stem of an 8.3 name.
    if (!programDirectory || !IsPlainFileName(shortName) || std::strlen(shortName) > 8 ||
        outSize == 0)
        return false;
    // No separator is inserted, so the directory must bring its own final backslash, unlike in
    // JoinDirectoryAndName: "C:\AV\" and "SCAN" give "C:\AV\SCAN.CST".
    int n = std::snprintf(out, outSize, "%s%s.%s", programDirectory, shortName, "CST");
    if (n < 0 || size_t(n) >= outSize) {
        out[0] = 0;
        return false;
    }
    return true;
}

}  // namespace av
