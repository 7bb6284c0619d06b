/*
 * Turns each object result of a scan into an entry text and keeps it in memory and in a list file.
 * ScanResults::Add picks the location, ResultEntry joins and cuts the text, and ResultListLines
 * lays the same text out in columns for WriteAll. Open has to run before Add for a file to be
 * written, and Close leaves the file's name in place so that a snapshot can still point to it. The
 * last directory named carries over from one Add to the next, and only Clear resets it, so Clear
 * belongs before a new scan.
 */
#include "result_list.h"

#include <cstdio>

#include "desk_strings.h"

namespace av::desk {

const char kResultLineEnd[] = "\r\r\n";

namespace {

constexpr AvU16 kStatusNoAction = 0;
constexpr AvU16 kStatusClean = 8;
constexpr AvU16 kStatusNotRemoved = 0x10;
constexpr AvU16 kStatusNotDeleted = 0x20;
constexpr AvU16 kStatusNotCopied = 0x40;
constexpr AvU16 kStatusCleaned = 0x100;
constexpr AvU16 kStatusDeleted = 0x200;
constexpr AvU16 kStatusCopied = 0x400;
constexpr AvU16 kStatusCopiedCleaned = 0x500;
constexpr AvU16 kStatusMoved = 0x600;
constexpr AvU16 kStatusScanError = 0x4010;
constexpr AvU16 kVirusFlagsCureBits = 3;
constexpr AvU16 kVirusDestructive = 1;
constexpr AvU16 kVirusNoCure = 2;
constexpr char kSeparator[] = " \t ";

void PadTo(std::string& out, const std::string& text, size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

// A short write counts as a failure, and writing nothing succeeds without calling Write.
bool WriteAll(DeskFiles& files, DeskHandle file, const void* bytes, size_t count) {
    if (count == 0) return true;
    long n = files.Write(file, bytes, count);
    return n >= 0 && size_t(n) == count;
}

uint16_t ResultStatusString(AvU16 status, AvU16 virusFlags) {
    // The whole value is matched, not single bits: 0x500 is a case of its own although it combines
    // 0x100 and 0x400, and a value not listed gives the logic error text.
    switch (status) {
        case kStatusNoAction: return kStrNoAction;
        case kStatusClean: return kStrClean;
        case kStatusNotRemoved:
            // With both bits set the value is 3, which matches neither case and gives the general
            // text.
            switch (virusFlags & kVirusFlagsCureBits) {
                case kVirusDestructive: return kStrDestructive;
                case kVirusNoCure: return kStrNoRemoveAvailable;
                default: return kStrCannotRemove;
            }
        case kStatusNotDeleted: return kStrCannotDelete;
        case kStatusNotCopied: return kStrCannotCopy;
        case kStatusCleaned: return kStrCleaned;
        case kStatusDeleted: return kStrDeleted;
        case kStatusCopied: return kStrCopiedSample;
        case kStatusCopiedCleaned: return kStrCopiedAndCleaned;
        case kStatusMoved: return kStrMoved;
        case kStatusScanError: return kStrCannotScan;
        default: return kStrLogicError;
    }
}

std::string ResultEntry(const std::string& location, const char* virusName,
                        const std::string& statusText) {
    std::string entry = location;
    entry += kSeparator;
    entry += (virusName && *virusName) ? virusName : " ";
    entry += kSeparator;
    entry += statusText;
    // The limit covers the separators too, so a location of 600 characters fills the entry and
    // leaves no virus name or status.
    if (entry.size() > kMaxEntryChars) entry.resize(kMaxEntryChars);
    return entry;
}

std::string ResultListLines(const std::string& entry) {
    std::string out;
    std::string rest = entry;
    size_t slash = entry.rfind('\\');
    if (slash != std::string::npos) {
        PadTo(out, entry.substr(0, slash + 1), kDirectoryColumn);
        out += kResultLineEnd;
        rest = entry.substr(slash + 1);
    }
    out += "  ";
    size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        // The last part takes whatever is left. When a tab is missing, `start` moves to the end of
        // the text and the parts still to come are written as blanks, so the line keeps its three
        // columns.
        size_t tab = part < 2 ? rest.find('\t', start) : std::string::npos;
        PadTo(out, rest.substr(start, tab == std::string::npos ? std::string::npos : tab - start),
              kEntryColumn);
        if (tab == std::string::npos) {
            start = rest.size();
        } else {
            start = tab + 1;
        }
    }
    out += kResultLineEnd;
    return out;
}

std::string ResultListName(int n) {
    char name[24];
    std::snprintf(name, sizeof name, "C:\\VIRLST%02d.TXT", n);
    return name;
}

void ScanResults::Open(DeskFiles& files) {
    // The earlier file is only closed here; it stays on disk and its name is forgotten.
    if (listFile_ != kNoHandle) Close(files);
    lines_.clear();
    listFileName_.clear();
    for (int n = 0; n < kResultListNames; ++n) {
        std::string name = ResultListName(n);
        if (!files.Exists(name.c_str())) {
            listFileName_ = name;
            break;
        }
    }
    // When creation fails the name stays set but the handle does not, so ListOpen, not the name,
    // tells whether entries reach a file.
    if (!listFileName_.empty()) listFile_ = files.CreateNew(listFileName_.c_str());
}

void ScanResults::Close(DeskFiles& files) {
    if (listFile_ != kNoHandle) files.Close(listFile_);
    listFile_ = kNoHandle;
}

void ScanResults::Clear(DeskFiles& files) {
    lastDirectory_.clear();
    lines_.clear();
    Close(files);
    if (!listFileName_.empty()) files.Remove(listFileName_.c_str());
    listFileName_.clear();
}

void ScanResults::DeleteListFileIf(DeskFiles& files, const std::string& name) {
    // While the file is open a scan is still writing to it, so it is left alone even if the name
    // matches.
    if (name.empty() || name != listFileName_ || listFile_ != kNoHandle) return;
    files.Remove(listFileName_.c_str());
    listFileName_.clear();
}

void ScanResults::Add(DeskFiles& files, const char* directory, const char* name,
                      const char* virusName, const std::string& statusText) {
    std::string dir = directory ? directory : "";
    std::string object = name ? name : "";
    std::string location;
    if (!dir.empty() && !object.empty() && dir != lastDirectory_) {
        lastDirectory_ = dir;
        location = dir;
    }
    // An object without a name is shown by its directory even when that is a repeat, and
    // lastDirectory_ does not change.
    if (object.empty()) location = dir;
    else location += object;
    std::string entry = ResultEntry(location, virusName, statusText);
    if (lines_.size() < kMaxResultLines) lines_.push_back(entry);
    if (listFile_ != kNoHandle) {
        std::string bytes = ResultListLines(entry);
        WriteAll(files, listFile_, bytes.data(), bytes.size());
    }
}

}  // namespace av::desk
