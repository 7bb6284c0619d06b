/*
 * Moves the scan options between an OptionsRecord and the controls of the options pages. Fill
 * functions set controls from the record; store functions read them back, check them and return a
 * PageResult that either accepts the page or refuses it, with a message id or 0. Some store
 * functions also update the option words, which must stay in step with the record. They write as
 * they go, so a refused page may already have changed part of the record. The Scan and Templates
 * pages share the inclusion list, and each keeps the specific-type settings in line with it.
 */
#include "options_pages.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "resource.h"

namespace av::desk {

const OptionsPageInfo kOptionsPages[kOptionsPageCount] = {
    {IDS_PAGE_VIRUS, IDD_OPTIONS_VIRUS, IDS_OPTIONS_VIRUS, 2},
    {IDS_PAGE_SCAN, IDD_OPTIONS_SCAN, IDS_OPTIONS_SCAN, 3},
    {IDS_PAGE_LOGS, IDD_OPTIONS_LOGS, IDS_OPTIONS_LOGS, 4},
    {IDS_PAGE_DETECTION, IDD_OPTIONS_DETECTION, IDS_OPTIONS_DETECTION, 5},
    {IDS_PAGE_TEMPLATES, IDD_OPTIONS_TEMPLATES, IDS_OPTIONS_TEMPLATES, 6},
    {IDS_PAGE_ALARM, IDD_OPTIONS_ALARM, IDS_OPTIONS_ALARM, 7},
    {IDS_PAGE_OTHER, IDD_OPTIONS_OTHER, IDS_OPTIONS_OTHER, 8},
};

namespace {

// PreCureOptions and PostCureOptions for each action value.
constexpr uint16_t kCureAsk = 255;
constexpr uint16_t kCureNone = 0;
constexpr uint16_t kCureRemove = 1;
constexpr uint16_t kCureDelete = 2;
// Added on top of the action in the same word: remove with a sample copy is 1 | 4 = 5.
constexpr uint16_t kPreCureCopySample = 0x04;
// "Ask" is the whole word 255 (it holds the back-up bit already); taking the
// bit out of it would make another action of it, so it stays as it is, as
// OptionsToAvFlags makes it.
constexpr uint16_t kPreCureAsk = 255;
constexpr uint16_t kScanTypeSecure = 2;
// Bits of the option words the Detection page decides.
constexpr uint16_t kVirusTypeReviewers = 0x01;
constexpr uint16_t kVirusTypeTrojans = 0x02;
constexpr uint16_t kVirusTypeJokes = 0x04;
constexpr uint16_t kVirusTypeDroppers = 0x08;
constexpr uint16_t kModeHeuristic = 0x02;
constexpr uint16_t kMemoryWordConventional = 0x01;
constexpr uint16_t kMemoryWordUpper = 0x02;
constexpr uint16_t kMemoryWordExtended = 0x10;
constexpr uint16_t kObjectAllFile = 0x07;
constexpr uint16_t kObjectAllBoot = 0x10;
constexpr uint16_t kObjectAllMemory = 0x20;

// These patterns are upper-case because the Templates page compares them with list names by plain
// equality.
constexpr const char* kAllFiles = "*.*";
constexpr const char* kTypeExe = "*.EXE";
constexpr const char* kTypeCom = "*.COM";
constexpr const char* kTypeOvl = "*.OV?";
// Bits of specificTypes, set by both the Scan and the Templates page: 0x05 means EXE and OVL
// files.
constexpr uint8_t kTypeBitExe = 0x01;
constexpr uint8_t kTypeBitCom = 0x02;
constexpr uint8_t kTypeBitOvl = 0x04;
constexpr uint8_t kTypeBitOther = 0x08;
constexpr size_t kWildPrefixLength = 2;  // "*."

void SetBit(uint8_t& byte, uint8_t bit, bool on) { byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit); }
// The bit may be a mask of several: kObjectAllFile (0x07) turns 0x10 into 0x17 when on, and all
// three bits are cleared when off.
void SetWordBit(uint16_t& word, uint16_t bit, bool on) { word = on ? uint16_t(word | bit) : uint16_t(word & ~bit); }

std::string Upper(std::string text) {
    // toupper is undefined for negative values other than EOF, so a char above 127 has to go
    // through unsigned char first.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// List names are compared without regard to case, so "*.com" and "*.COM" count as one entry.
bool SameName(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// Copies `text` into a text field, cut to fit with its terminator.
template <size_t N>
void StoreText(char (&field)[N], const std::string& text) {
    // At most N - 1 characters are taken. The rest of the field is zeroed, which supplies the
    // terminator and leaves no bytes of a longer earlier text behind.
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

std::string FieldText(const char* field, size_t size) {
    // The search stops at the field size, so a field without a terminator gives all its bytes and
    // nothing behind it is read.
    const void* end = std::memchr(field, 0, size);
    return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

void CheckRadio(PageControls& page, int id, bool on) { page.SetChecked(id, on); }

// Appends a name to the inclusion list as the Scan page does: the count
// grows with each name added.
ListAdd AddInclusion(OptionsRecord& rec, const std::string& name) {
    const ListAdd r = AddListName(rec.inclusionList, sizeof rec.inclusionList, name);
    // A name already present, a bad name or a full list leaves the count alone, so it follows the
    // number of entries really written.
    if (r == ListAdd::kAdded) ++rec.inclusionCount;
    return r;
}

void RemoveInclusion(OptionsRecord& rec, const std::string& name) {
    // The count drops only when a name was really taken out. The test for zero keeps it from
    // wrapping when the record held a count lower than its list.
    if (RemoveListName(rec.inclusionList, sizeof rec.inclusionList, name) && rec.inclusionCount > 0) {
        --rec.inclusionCount;
    }
}

// The directory as the Virus page keeps it: one trailing backslash dropped, a
// bare drive ("C:") given its root backslash.
std::string SamplesDirectory(std::string dir) {
    // The order matters for a root: "C:\" first loses its backslash and becomes "C:", then gets it
    // back. "C:\DIR\" simply becomes "C:\DIR".
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    if (dir.size() == 2) dir += '\\';
    return dir;
}

// The month count as the page reads it: a whole decimal number from 0 to
// 32767, blanks around it allowed; false for anything else (the count is a
// signed 16-bit field, so a larger number would wrap).
bool MonthCountValue(const std::string& text, int16_t* months) {
    // Only blanks at the two ends are skipped. One between digits, as in "1 2", reaches the digit
    // test and refuses the text, as does a sign.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const size_t last = text.find_last_not_of(' ');
    long value = 0;
    for (size_t i = first; i <= last; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Tested after each digit, not once at the end, so a very long row of digits stops early
        // and can't overflow the long.
        if (value > kMonthCountMax) return false;
    }
    *months = int16_t(value);
    return true;
}

}  // namespace

// ---- List fields ----

std::vector<std::string> ListNames(const char* list, size_t fieldSize) {
    // An empty name closes the list, so bytes behind it are never looked at. The other list
    // functions all read through this one and therefore agree on where a list ends.
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < fieldSize && list[pos]) {
        const void* end = std::memchr(list + pos, 0, fieldSize - pos);
        if (!end) break;  // not terminated inside the field: ends the list
        const size_t length = static_cast<const char*>(end) - (list + pos);
        names.emplace_back(list + pos, length);
        pos += length + 1;
    }
    return names;
}

bool ListHasName(const char* list, size_t fieldSize, const std::string& name) {
    for (const std::string& n : ListNames(list, fieldSize)) {
        if (SameName(n, name)) return true;
    }
    return false;
}

// Appends the name behind the last one and closes the list again. Nothing is written unless the
// result is kAdded, so the caller can go on using the old list after any other answer.
ListAdd AddListName(char* list, size_t fieldSize, const std::string& name) {
    if (name.empty() || name.size() > kOptionsListNameMax) return ListAdd::kBadName;
    size_t used = 0;  // bytes of the names and their terminators
    for (const std::string& n : ListNames(list, fieldSize)) {
        if (SameName(n, name) || n.size() > kOptionsListNameMax) return ListAdd::kPresent;
        used += n.size() + 1;
    }
    // The name, its terminator and the closing empty name.
    if (used + name.size() + 2 > fieldSize) return ListAdd::kNoRoom;
    std::memcpy(list + used, name.c_str(), name.size() + 1);
    list[used + name.size() + 1] = 0;
    return ListAdd::kAdded;
}

// Takes out the first entry with this name, whatever its case, and moves the later ones up. A
// second entry of the same name stays.
bool RemoveListName(char* list, size_t fieldSize, const std::string& name) {
    const std::vector<std::string> names = ListNames(list, fieldSize);
    bool removed = false;
    std::vector<std::string> kept;
    for (const std::string& n : names) {
        if (!removed && SameName(n, name)) {
            removed = true;
            continue;
        }
        kept.push_back(n);
    }
    if (!removed) return false;
    // The whole field is cleared before the kept names go back. They need fewer bytes than before,
    // so at least one zero is left behind them to close the list.
    std::memset(list, 0, fieldSize);
    size_t pos = 0;
    for (const std::string& n : kept) {
        std::memcpy(list + pos, n.c_str(), n.size() + 1);
        pos += n.size() + 1;
    }
    return true;
}

// Turns typed text into list names, with blanks, semicolons and commas as separators: "doc;x.txt"
// gives "*.DOC" and "X.TXT" when upper is set. Rows of separators give no empty names.
std::vector<std::string> OtherTypeNames(const std::string& text, bool upper) {
    std::string spaced = text;
    for (char& c : spaced) {
        if (c == ';' || c == ',') c = ' ';
    }
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < spaced.size()) {
        const size_t start = spaced.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        size_t end = spaced.find(' ', start);
        if (end == std::string::npos) end = spaced.size();
        std::string name = spaced.substr(start, end - start);
        pos = end;
        // A name keeps what fits in a list entry, "*." included.
        if (name.find('.') == std::string::npos) {
            // The text is cut by the length of "*." before that is put in front, so the whole name
            // still has a length AddListName takes.
            name = "*." + name.substr(0, kOptionsListNameMax - kWildPrefixLength);
        } else {
            name = name.substr(0, kOptionsListNameMax);
        }
        names.push_back(upper ? Upper(name) : name);
    }
    return names;
}

// ---- Virus page ----

void FillVirusPage(const OptionsRecord& rec, PageControls& page) {
    // Each radio is set from its own comparison, so a stored value that equals none of them leaves
    // its group without a choice.
    CheckRadio(page, IDC_ACTION_ASK, rec.virusAction == kVirusAsk);
    CheckRadio(page, IDC_ACTION_REPORT, rec.virusAction == kVirusReport);
    CheckRadio(page, IDC_ACTION_REMOVE, rec.virusAction == kVirusRemove);
    CheckRadio(page, IDC_ACTION_DELETE, rec.virusAction == kVirusDelete);
    CheckRadio(page, IDC_FAILED_ASK, rec.cannotHandleAction == kCannotAsk);
    CheckRadio(page, IDC_FAILED_IGNORE, rec.cannotHandleAction == kCannotIgnore);
    CheckRadio(page, IDC_FAILED_DELETE, rec.cannotHandleAction == kCannotDelete);
    CheckRadio(page, IDC_SAMPLES_COPY, rec.samples == kSamplesCopy);
    CheckRadio(page, IDC_SAMPLES_NONE, rec.samples == kSamplesOff);
    // The directory is shown only while copying is on; otherwise the edit is emptied and hidden,
    // whatever the record still holds.
    page.SetText(IDC_SAMPLES_DIRECTORY, rec.samples == kSamplesCopy
                                            ? FieldText(rec.samplesDirectory, sizeof rec.samplesDirectory)
                                            : std::string());
    page.Show(IDC_SAMPLES_DIRECTORY, rec.samples == kSamplesCopy);
}

// Run when the user picks one of the two sample radios. The focus moves only after the edit has
// been shown.
void VirusSamplesChanged(PageControls& page) {
    const bool copy = page.IsChecked(IDC_SAMPLES_COPY);
    page.Show(IDC_SAMPLES_DIRECTORY, copy);
    if (copy) page.Focus(IDC_SAMPLES_DIRECTORY);
}

// Writes each choice twice, as a record value and as a cure word. The action word must be set
// before the sample part, because the copy bit lives in that same word and would be overwritten by
// a later assignment.
PageResult StoreVirusPage(OptionsRecord& rec, uint16_t* words, PageControls& page, PageEnvironment& env) {
    struct Choice {
        int id;
        uint8_t value;
        uint16_t word;
    };
    static constexpr Choice kActions[] = {{IDC_ACTION_ASK, kVirusAsk, kCureAsk},
                                          {IDC_ACTION_REPORT, kVirusReport, kCureNone},
                                          {IDC_ACTION_REMOVE, kVirusRemove, kCureRemove},
                                          {IDC_ACTION_DELETE, kVirusDelete, kCureDelete}};
    static constexpr Choice kFailed[] = {{IDC_FAILED_ASK, kCannotAsk, kCureAsk},
                                         {IDC_FAILED_IGNORE, kCannotIgnore, kCureNone},
                                         {IDC_FAILED_DELETE, kCannotDelete, kCureDelete}};
    for (const Choice& c : kActions) {
        if (page.IsChecked(c.id)) {
            rec.virusAction = c.value;
            words[kWordPreCure] = c.word;
        }
    }
    for (const Choice& c : kFailed) {
        if (page.IsChecked(c.id)) {
            rec.cannotHandleAction = c.value;
            words[kWordPostCure] = c.word;
        }
    }
    // Copying starts as off with no directory, and is turned on again further down only when its
    // radio is chosen. A leftover copy bit is cleared too, except in the ask word, where it is
    // part of the value.
    StoreText(rec.samplesDirectory, std::string());
    rec.samples = kSamplesOff;
    if (words[kWordPreCure] != kPreCureAsk) {
        words[kWordPreCure] = uint16_t(words[kWordPreCure] & ~kPreCureCopySample);
    }
    if (page.IsChecked(IDC_SAMPLES_NONE)) return PageResult{};
    // With neither sample radio set there is nothing to store, so the page is refused without a
    // message of its own.
    if (!page.IsChecked(IDC_SAMPLES_COPY)) return PageResult{false, 0};

    rec.samples = kSamplesCopy;
    std::string dir = page.GetText(IDC_SAMPLES_DIRECTORY, kPageTextMax);
    if (dir.empty()) return PageResult{false, IDS_NO_SAMPLES_DIRECTORY};
    dir = SamplesDirectory(dir);
    StoreText(rec.samplesDirectory, dir);
    if (!env.DirectoryExists(dir)) {
        // Here a declined offer to create the directory refuses the page with no message, since
        // the user has just answered the question.
        if (!env.AskCreateDirectory()) return PageResult{false, 0};
        if (!env.MakeDirectory(dir)) return PageResult{false, IDS_CREATE_DIRECTORY_FAILED};
    }
    // The bit is set last, once the directory is known to exist or has been made. Report becomes 0
    // | 4 = 4; ask stays 255, which holds the bit already.
    words[kWordPreCure] = uint16_t(words[kWordPreCure] | kPreCureCopySample);
    return PageResult{};
}

// ---- Scan page ----

void FillScanPage(OptionsRecord& rec, PageControls& page) {
    // Takes the names this page manages out of the inclusion list, so only those from elsewhere
    // stay. StoreScanPage adds back what is then ticked; without this step, a type the user
    // unticks would remain in the list. A fill therefore changes the record and needs a store to
    // follow.
    for (const char* name : {kAllFiles, kTypeExe, kTypeCom, kTypeOvl}) RemoveInclusion(rec, name);
    const std::string other = FieldText(rec.otherTypes, sizeof rec.otherTypes);
    // The names are left in the case they were typed in, which is enough because removal ignores
    // case.
    for (const std::string& name : OtherTypeNames(other, false)) RemoveInclusion(rec, name);

    page.SetChecked(IDC_OBJECTS_BOOT, (rec.objectsToScan & kObjectsBoot) != 0);
    page.SetChecked(IDC_OBJECTS_FILES, (rec.objectsToScan & kObjectsFiles) != 0);
    const bool fast = (rec.scanningMode & kModeFast) != 0;
    CheckRadio(page, IDC_FAST_SCAN, fast);
    // Fast wins when the record holds both mode bits, so the pair never shows two choices.
    CheckRadio(page, IDC_SECURE_SCAN, !fast && (rec.scanningMode & kModeSecure) != 0);
    const bool specific = rec.filesToScan == kFilesSpecific;
    CheckRadio(page, IDC_ALL_FILES, !specific);
    CheckRadio(page, IDC_SPECIFIC_FILES, specific);
    page.SetChecked(IDC_TYPE_EXE, (rec.specificTypes & kTypeBitExe) != 0);
    page.SetChecked(IDC_TYPE_COM, (rec.specificTypes & kTypeBitCom) != 0);
    page.SetChecked(IDC_TYPE_OVL, (rec.specificTypes & kTypeBitOvl) != 0);
    page.SetChecked(IDC_TYPE_OTHER, (rec.specificTypes & kTypeBitOther) != 0);
    page.SetText(IDC_OTHER_TYPES, (rec.specificTypes & kTypeBitOther) ? other : std::string());
    // Has to come last: it reads the radios and boxes set above to decide which type controls are
    // visible.
    ScanTypesChanged(page);
}

void ScanTypesChanged(PageControls& page) {
    const bool specific = page.IsChecked(IDC_SPECIFIC_FILES);
    for (int id : {IDC_TYPE_EXE, IDC_TYPE_COM, IDC_TYPE_OVL, IDC_TYPE_OTHER}) page.Show(id, specific);
    // The edit needs both conditions. A ticked Other box is itself hidden while all files are
    // chosen, and its edit must go with it.
    const bool other = specific && page.IsChecked(IDC_TYPE_OTHER);
    page.Show(IDC_OTHER_TYPES, other);
    if (other) page.Focus(IDC_OTHER_TYPES);
}

PageResult StoreScanPage(OptionsRecord& rec, uint16_t* words, PageControls& page) {
    SetBit(rec.objectsToScan, kObjectsBoot, page.IsChecked(IDC_OBJECTS_BOOT));
    SetBit(rec.objectsToScan, kObjectsFiles, page.IsChecked(IDC_OBJECTS_FILES));
    // If neither radio is set, the earlier mode and scan type stay as they were.
    if (page.IsChecked(IDC_FAST_SCAN)) {
        rec.scanningMode = kModeFast;
        words[kWordScanType] = 0;
    } else if (page.IsChecked(IDC_SECURE_SCAN)) {
        rec.scanningMode = kModeSecure;
        words[kWordScanType] = kScanTypeSecure;
    }
    if (!page.IsChecked(IDC_SPECIFIC_FILES)) {
        rec.filesToScan = kFilesAll;
        // Only a full list is an error. A "*.*" that is already there gives kPresent, which is as
        // good as adding it.
        if (AddInclusion(rec, kAllFiles) == ListAdd::kNoRoom) return PageResult{false, IDS_LIST_FULL};
        return PageResult{};
    }
    rec.filesToScan = kFilesSpecific;
    // The bits are built anew from the boxes. EXE ticked and "doc" typed under Other gives 0x01 |
    // 0x08 = 0x09, with "*.EXE" and "*.DOC" added to the inclusion list.
    rec.specificTypes = 0;
    struct Type {
        int id;
        uint8_t bit;
        const char* pattern;
    };
    static constexpr Type kTypes[] = {{IDC_TYPE_EXE, kTypeBitExe, kTypeExe},
                                      {IDC_TYPE_COM, kTypeBitCom, kTypeCom},
                                      {IDC_TYPE_OVL, kTypeBitOvl, kTypeOvl}};
    // A full list is only noted here, so the remaining names are still tried and the checks on the
    // typed text come first in the choice of message.
    bool full = false;
    for (const Type& t : kTypes) {
        if (!page.IsChecked(t.id)) continue;
        rec.specificTypes |= t.bit;
        full |= AddInclusion(rec, t.pattern) == ListAdd::kNoRoom;
    }
    // The other types count only while their box is ticked.
    const std::string other = page.IsChecked(IDC_TYPE_OTHER) ? page.GetText(IDC_OTHER_TYPES, kPageTextMax) : "";
    if (!other.empty()) {
        rec.specificTypes |= kTypeBitOther;
        // A colon or backslash means a drive or directory was typed where only name patterns
        // belong. The page is refused before the text reaches the record.
        if (other.find_first_of(":\\") != std::string::npos) {
            rec.specificTypes &= uint8_t(~kTypeBitOther);
            return PageResult{false, IDS_BAD_EXTENSIONS};
        }
        StoreText(rec.otherTypes, other);
        for (const std::string& name : OtherTypeNames(other, true)) {
            full |= AddInclusion(rec, name) == ListAdd::kNoRoom;
        }
    }
    // Also catches an Other box ticked over an empty edit, since such a box sets no bit.
    if (rec.specificTypes == 0) return PageResult{false, IDS_NO_SPECIFIC_TYPES};
    if (full) return PageResult{false, IDS_LIST_FULL};
    return PageResult{};
}

// ---- Logs page ----

void FillLogsPage(OptionsRecord& rec, PageControls& page, PageEnvironment& env) {
    page.SetChecked(IDC_REPORT_PRINTER, (rec.reportTo & kReportToPrinter) != 0);
    page.SetChecked(IDC_REPORT_FILE, (rec.reportTo & kReportToFile) != 0);
    // One radio of the pair: all objects when its bit is set, else infected
    // objects when theirs is (a record may hold both bits).
    const bool reportAll = (rec.whatToReport & kReportAll) != 0;
    CheckRadio(page, IDC_REPORT_ALL, reportAll);
    CheckRadio(page, IDC_REPORT_INFECTED, !reportAll && (rec.whatToReport & kReportInfected) != 0);
    page.SetChecked(IDC_REPORT_SUMMARY, (rec.whatToReport & kReportSummary) != 0);
    page.SetText(IDC_REPORT_DIRECTORY, FieldText(rec.reportDirectory, sizeof rec.reportDirectory));
    page.SetText(IDC_REPORT_NAME, FieldText(rec.reportFileName, sizeof rec.reportFileName));
    CheckRadio(page, IDC_REPORT_DATED, rec.reportNameMode == kReportNameDate);
    CheckRadio(page, IDC_REPORT_NAMED, rec.reportNameMode == kReportNameGiven);
    CheckRadio(page, IDC_REPORT_OVERWRITE, rec.existingReport == kReportOverwrite);
    CheckRadio(page, IDC_REPORT_APPEND, rec.existingReport == kReportAppend);
    if (!rec.reportDirectory[0]) {
        std::string dir = env.ProgramDirectory();
        if (!dir.empty() && dir.back() == '\\') dir.pop_back();
        StoreText(rec.reportDirectory, dir);
    }
    // Reads the file box and the name radios, so it can run only after they have been set from the
    // record.
    LogsFileChanged(page);
}

// The file settings stay visible but greyed while no file is wanted. The name edit is hidden
// instead, and appears only for a report to a file with a given name.
void LogsFileChanged(PageControls& page) {
    const bool file = page.IsChecked(IDC_REPORT_FILE);
    for (int id : {IDC_REPORT_DIRECTORY, IDC_REPORT_NAMED, IDC_REPORT_DATED, IDC_REPORT_OVERWRITE,
                   IDC_REPORT_APPEND}) {
        page.Enable(id, file);
    }
    page.Show(IDC_REPORT_NAME, file && page.IsChecked(IDC_REPORT_NAMED));
}

PageResult StoreLogsPage(OptionsRecord& rec, PageControls& page, PageEnvironment& env) {
    SetBit(rec.whatToReport, kReportAll, page.IsChecked(IDC_REPORT_ALL));
    SetBit(rec.whatToReport, kReportInfected, page.IsChecked(IDC_REPORT_INFECTED));
    SetBit(rec.whatToReport, kReportSummary, page.IsChecked(IDC_REPORT_SUMMARY));
    SetBit(rec.reportTo, kReportToPrinter, page.IsChecked(IDC_REPORT_PRINTER));
    // Cleared first, so an unticked file box can return at once. The directory, name and mode in
    // the record then keep their values for the next time file output is turned on.
    SetBit(rec.reportTo, kReportToFile, false);
    if (!page.IsChecked(IDC_REPORT_FILE)) return PageResult{};
    rec.reportTo |= kReportToFile;
    const std::string dir = page.GetText(IDC_REPORT_DIRECTORY, kPageTextMax);
    if (dir.empty()) return PageResult{false, IDS_NO_REPORT_DIRECTORY};
    StoreText(rec.reportDirectory, dir);
    // Each part runs only if the one before calls for it: the question is asked for a missing
    // directory, and creation is tried after a yes. Unlike on the Virus page, a declined offer
    // doesn't refuse the page; only a failed creation does.
    if (!env.DirectoryExists(dir) && env.AskCreateDirectory() && !env.MakeDirectory(dir)) {
        return PageResult{false, IDS_CREATE_DIRECTORY_FAILED};
    }
    if (page.IsChecked(IDC_REPORT_OVERWRITE)) rec.existingReport = kReportOverwrite;
    if (page.IsChecked(IDC_REPORT_APPEND)) rec.existingReport = kReportAppend;
    if (page.IsChecked(IDC_REPORT_DATED)) {
        // A dated report needs no typed name, so the stored one is left alone and the name checks
        // below are skipped.
        rec.reportNameMode = kReportNameDate;
        return PageResult{};
    }
    rec.reportNameMode = kReportNameGiven;
    const std::string name = page.GetText(IDC_REPORT_NAME, kPageTextMax);
    if (name.empty()) return PageResult{false, IDS_NO_REPORT_NAME};
    // The name joins the directory: a path would write the report elsewhere,
    // and the options file reader refuses such a name.
    if (!IsPlainFileName(name.c_str())) return PageResult{false, IDS_REPORT_NAME_NOT_PLAIN};
    StoreText(rec.reportFileName, name);
    return PageResult{};
}

// ---- Detection page ----

namespace {

// Pairs a check box with its bit in a record byte. Fill and store run over the same tables, so a
// box added to one of them is both shown and saved in the record; its option word still needs a
// line in StoreDetectionPage.
struct BitBox {
    int id;
    uint8_t bit;
};
constexpr BitBox kAlsoBoxes[] = {{IDC_DETECT_TROJANS, kAlsoTrojans},
                                 {IDC_DETECT_JOKES, kAlsoJokes},
                                 {IDC_DETECT_DROPPERS, kAlsoDroppers},
                                 {IDC_DETECT_REVIEWER, kAlsoReviewers}};
constexpr BitBox kMemoryBoxes[] = {{IDC_MEMORY_CONVENTIONAL, kMemoryConventional},
                                   {IDC_MEMORY_UPPER, kMemoryUpper},
                                   {IDC_MEMORY_EXTENDED, kMemoryExtended}};
constexpr BitBox kRigorousBoxes[] = {{IDC_RIGOROUS_THOROUGH, kRigorousThorough},
                                     {IDC_RIGOROUS_FILE, kRigorousAllFile},
                                     {IDC_RIGOROUS_BOOT, kRigorousAllBoot},
                                     {IDC_RIGOROUS_MEMORY, kRigorousAllMemory}};

}  // namespace

void FillDetectionPage(const OptionsRecord& rec, PageControls& page) {
    for (const BitBox& b : kAlsoBoxes) page.SetChecked(b.id, (rec.scanAlsoFor & b.bit) != 0);
    for (const BitBox& b : kMemoryBoxes) page.SetChecked(b.id, (rec.memoryToScan & b.bit) != 0);
    for (const BitBox& b : kRigorousBoxes) page.SetChecked(b.id, (rec.rigorous & b.bit) != 0);
    // Any stored value other than 1 shows as unticked, and storing the page then makes it 0.
    page.SetChecked(IDC_HEURISTIC, rec.heuristic == 1);
}

PageResult StoreDetectionPage(OptionsRecord& rec, uint16_t* words, PageControls& page) {
    for (const BitBox& b : kAlsoBoxes) SetBit(rec.scanAlsoFor, b.bit, page.IsChecked(b.id));
    for (const BitBox& b : kMemoryBoxes) SetBit(rec.memoryToScan, b.bit, page.IsChecked(b.id));
    for (const BitBox& b : kRigorousBoxes) SetBit(rec.rigorous, b.bit, page.IsChecked(b.id));
    rec.heuristic = page.IsChecked(IDC_HEURISTIC) ? 1 : 0;

    // The words have bit constants of their own, apart from those of the record bytes, so the
    // boxes are read a second time here. Bits that belong to other settings in the same words are
    // kept.
    SetWordBit(words[kWordVirusType], kVirusTypeTrojans, page.IsChecked(IDC_DETECT_TROJANS));
    SetWordBit(words[kWordVirusType], kVirusTypeJokes, page.IsChecked(IDC_DETECT_JOKES));
    SetWordBit(words[kWordVirusType], kVirusTypeDroppers, page.IsChecked(IDC_DETECT_DROPPERS));
    SetWordBit(words[kWordVirusType], kVirusTypeReviewers, page.IsChecked(IDC_DETECT_REVIEWER));
    SetWordBit(words[kWordScanningMode], kModeHeuristic, page.IsChecked(IDC_HEURISTIC));
    SetWordBit(words[kWordMemoryOptions], kMemoryWordConventional, page.IsChecked(IDC_MEMORY_CONVENTIONAL));
    SetWordBit(words[kWordMemoryOptions], kMemoryWordUpper, page.IsChecked(IDC_MEMORY_UPPER));
    SetWordBit(words[kWordMemoryOptions], kMemoryWordExtended, page.IsChecked(IDC_MEMORY_EXTENDED));
    // Set only, never cleared: the Scan page writes this word as well, and an unticked box must
    // not undo a secure scan chosen there. If StoreScanPage runs later with fast chosen, it writes
    // 0 over this value.
    if (page.IsChecked(IDC_RIGOROUS_THOROUGH)) words[kWordScanType] = kScanTypeSecure;
    SetWordBit(words[kWordObjectType], kObjectAllFile, page.IsChecked(IDC_RIGOROUS_FILE));
    SetWordBit(words[kWordObjectType], kObjectAllBoot, page.IsChecked(IDC_RIGOROUS_BOOT));
    SetWordBit(words[kWordObjectType], kObjectAllMemory, page.IsChecked(IDC_RIGOROUS_MEMORY));
    return PageResult{};
}

// ---- Templates page ----

namespace {

// The two list controls of one side and the record field behind them. The field pointer leads into
// the record, so writes through it change that record, and it must not outlive it.
struct Side {
    int list;
    int edit;
    char* field;
};

Side SideOf(OptionsRecord& rec, TemplateSide side) {
    if (side == TemplateSide::kExclusion) return Side{IDC_EXCLUDE_LIST, IDC_EXCLUDE_EDIT, rec.exclusionList};
    return Side{IDC_INCLUDE_LIST, IDC_INCLUDE_EDIT, rec.inclusionList};
}

void FillList(PageControls& page, int list, const char* field) {
    for (const std::string& name : ListNames(field, kOptionsListField)) {
        bool present = false;
        // The control's items are read again for each name, so a name that stands twice in the
        // field is shown once. This comparison does heed case.
        for (const std::string& item : page.ListItems(list)) present |= item == name;
        if (!present) page.AddListItem(list, name);
    }
}

}  // namespace

void FillTemplatesPage(const OptionsRecord& rec, PageControls& page) {
    // Both lists are emptied first; otherwise names from an earlier fill that have since left the
    // record would stay on show.
    page.ClearList(IDC_EXCLUDE_LIST);
    page.ClearList(IDC_INCLUDE_LIST);
    FillList(page, IDC_EXCLUDE_LIST, rec.exclusionList);
    FillList(page, IDC_INCLUDE_LIST, rec.inclusionList);
}

TemplateSide AddSide(const PageControls& page) {
    // The side follows from which button has the focus. Anything other than the exclusion button,
    // even a control that is no button at all, means inclusion.
    return page.FocusedControl() == IDC_EXCLUDE_ADD ? TemplateSide::kExclusion : TemplateSide::kInclusion;
}

TemplateSide DeleteSide(const PageControls& page) {
    return page.FocusedControl() == IDC_EXCLUDE_DELETE ? TemplateSide::kExclusion : TemplateSide::kInclusion;
}

// Adds the typed name to the record field and then to the list control, in that order, so a name
// the field can't take never shows up. Returns true only when both have it; message is optional
// and is set to an id only for a full list.
bool TemplatesAdd(OptionsRecord& rec, PageControls& page, TemplateSide which, uint16_t* message) {
    if (message) *message = 0;
    const Side side = SideOf(rec, which);
    const std::string typed = page.GetText(side.edit, kTemplateNameMax);
    if (typed.empty()) return false;
    // The edit is emptied before the name is checked, so a name that is already listed simply
    // disappears from it.
    page.SetText(side.edit, std::string());
    const std::string name = Upper(typed);
    for (const std::string& item : page.ListItems(side.list)) {
        if (item == name) return false;
    }
    // Catches what the loop above misses: an entry that differs only in case is kPresent here.
    const ListAdd added = AddListName(side.field, kOptionsListField, name);
    if (added == ListAdd::kNoRoom) {
        // The list field is full: the user keeps the text and hears why.
        page.SetText(side.edit, typed);
        if (message) *message = IDS_LIST_FULL;
        return false;
    }
    if (added != ListAdd::kAdded) return false;
    page.AddListItem(side.list, name);
    return true;
}

// Removes the selected name from both the field and the control. The counts in the record are left
// as they are until StoreTemplatesPage takes them from the controls.
bool TemplatesDelete(OptionsRecord& rec, PageControls& page, TemplateSide which) {
    const Side side = SideOf(rec, which);
    const int index = page.SelectedItem(side.list);
    const std::vector<std::string> items = page.ListItems(side.list);
    // No selection, or an index outside the list, changes nothing.
    if (index < 0 || index >= int(items.size())) return false;
    RemoveListName(side.field, kOptionsListField, items[size_t(index)]);
    page.DeleteListItem(side.list, index);
    const int left = int(items.size()) - 1;
    if (left == 0) {
        page.Focus(side.edit);
    } else {
        page.Focus(side.list);
        // The selection stays at the same place, or moves to the new last item. Of three items,
        // deleting index 0 selects 0 again, while deleting index 2 leaves two and selects 1.
        page.SelectItem(side.list, index < left ? index : left - 1);
    }
    return true;
}

// Works the Scan page's settings out of the inclusion list, so both pages tell the same story.
// "*.EXE", "*.DOC" and "X.TXT" give the bits 0x01 | 0x08 = 0x09 and the other types "DOC X.TXT".
PageResult StoreTemplatesPage(OptionsRecord& rec, PageControls& page) {
    rec.exclusionCount = uint16_t(page.ListItems(IDC_EXCLUDE_LIST).size());
    rec.inclusionCount = uint16_t(page.ListItems(IDC_INCLUDE_LIST).size());
    const std::vector<std::string> names = ListNames(rec.inclusionList, sizeof rec.inclusionList);
    rec.specificTypes = 0;
    rec.filesToScan = kFilesSpecific;
    std::string other;
    for (const std::string& name : names) {
        // With all files included the remaining names no longer matter for these settings, so the
        // loop ends here. They do stay in the list itself.
        if (name == kAllFiles) {
            rec.filesToScan = kFilesAll;
            break;
        }
        if (name == kTypeExe) {
            rec.specificTypes |= kTypeBitExe;
        } else if (name == kTypeCom) {
            rec.specificTypes |= kTypeBitCom;
        } else if (name == kTypeOvl) {
            rec.specificTypes |= kTypeBitOvl;
        } else {
            rec.specificTypes |= kTypeBitOther;
            // rfind from position 0 tests for the prefix only. The "*." is dropped because
            // OtherTypeNames puts it back in front of a name without a dot.
            const std::string bare = name.rfind("*.", 0) == 0 ? name.substr(kWildPrefixLength) : name;
            const std::string joined = other.empty() ? bare : other + " " + bare;
            // The strict comparison keeps a byte for the terminator. A name that would not fit is
            // left out whole, so the text never ends in half a pattern, and a shorter one after it
            // may still go in.
            if (joined.size() < sizeof rec.otherTypes) other = joined;
        }
    }
    StoreText(rec.otherTypes, other);
    // An empty inclusion list is refused because it names no file type at all. The fields above
    // have been written by then.
    if (names.empty()) return PageResult{false, IDS_NO_FILE_TYPES};
    return PageResult{};
}

// ---- Alarm page ----

void FillAlarmPage(const OptionsRecord& rec, PageControls& page) {
    page.SetChecked(IDC_ALARM_REBOOT, (rec.alarm & kAlarmReboot) != 0);
    page.SetChecked(IDC_ALARM_BEEP, (rec.alarm & kAlarmBeep) != 0);
    page.SetChecked(IDC_ALARM_MESSAGE, (rec.alarm & kAlarmMessage) != 0);
    page.SetText(IDC_ALARM_TEXT, (rec.alarm & kAlarmMessage)
                                     ? FieldText(rec.customMessage, sizeof rec.customMessage)
                                     : std::string());
    AlarmMessageChanged(page);
}

void AlarmMessageChanged(PageControls& page) { page.Show(IDC_ALARM_TEXT, page.IsChecked(IDC_ALARM_MESSAGE)); }

PageResult StoreAlarmPage(OptionsRecord& rec, PageControls& page) {
    // Built from zero, so bits in the stored byte that have no box on this page are dropped.
    uint8_t alarm = 0;
    if (page.IsChecked(IDC_ALARM_REBOOT)) alarm |= kAlarmReboot;
    if (page.IsChecked(IDC_ALARM_BEEP)) alarm |= kAlarmBeep;
    if (page.IsChecked(IDC_ALARM_MESSAGE)) alarm |= kAlarmMessage;
    rec.alarm = alarm;
    // Without the message box the stored text is left alone, though the page shows an empty edit
    // while the bit is off.
    if (!(alarm & kAlarmMessage)) return PageResult{};
    const std::string message = page.GetText(IDC_ALARM_TEXT, kCustomMessageMax);
    if (message.empty()) {
        // An empty text takes the message bit back, so the record never asks for a message it
        // doesn't have. Reboot and beep keep their setting.
        rec.alarm &= uint8_t(~kAlarmMessage);
        return PageResult{false, IDS_NO_CUSTOM_MESSAGE};
    }
    StoreText(rec.customMessage, message);
    return PageResult{};
}

// ---- Other page ----

void FillOtherPage(const OptionsRecord& rec, PageControls& page) {
    page.SetChecked(IDC_OUTDATED_WARN, (rec.other & kOtherWarnOldData) != 0);
    char months[16];
    // A negative count is shown with its sign, and MonthCountValue refuses it until the user types
    // another number.
    std::snprintf(months, sizeof months, "%d", int(rec.monthCount));
    page.SetText(IDC_OUTDATED_MONTHS, months);
}

PageResult StoreOtherPage(OptionsRecord& rec, PageControls& page) {
    rec.other = page.IsChecked(IDC_OUTDATED_WARN) ? kOtherWarnOldData : 0;
    int16_t months = 0;
    // The count is checked even when the warning is unticked. On a bad text the focus goes to the
    // edit and the old count stays in the record.
    if (!MonthCountValue(page.GetText(IDC_OUTDATED_MONTHS, kPageTextMax), &months)) {
        page.Focus(IDC_OUTDATED_MONTHS);
        return PageResult{false, IDS_BAD_MONTH_COUNT};
    }
    rec.monthCount = months;
    return PageResult{};
}

// ---- Any page by its index ----

void FillOptionsPage(int index, OptionsRecord& rec, PageControls& page, PageEnvironment& env) {
    switch (index) {
    case kPageVirus: FillVirusPage(rec, page); break;
    case kPageScan: FillScanPage(rec, page); break;
    case kPageLogs: FillLogsPage(rec, page, env); break;
    case kPageDetection: FillDetectionPage(rec, page); break;
    case kPageAlarm: FillAlarmPage(rec, page); break;
    case kPageOther: FillOtherPage(rec, page); break;
    default: break;
    }
}

PageResult StoreOptionsPage(int index, OptionsRecord& rec, uint16_t* words, PageControls& page,
                            PageEnvironment& env) {
    switch (index) {
    case kPageVirus: return StoreVirusPage(rec, words, page, env);
    case kPageScan: return StoreScanPage(rec, words, page);
    case kPageLogs: return StoreLogsPage(rec, page, env);
    case kPageDetection: return StoreDetectionPage(rec, words, page);
    case kPageTemplates: return StoreTemplatesPage(rec, page);
    case kPageAlarm: return StoreAlarmPage(rec, page);
    case kPageOther: return StoreOtherPage(rec, page);
    // An unknown index counts as accepted, since there is nothing to store or to complain about.
    default: return PageResult{};
    }
}

// Reacts only to controls that decide whether others are shown or enabled. Both radios of a pair
// are listed where either choice changes the view; a click on anything else needs no work until
// the page is stored.
void OptionsPageControlClicked(int index, int control, PageControls& page) {
    switch (index) {
    case kPageVirus:
        if (control == IDC_SAMPLES_NONE || control == IDC_SAMPLES_COPY) VirusSamplesChanged(page);
        break;
    case kPageScan:
        if (control == IDC_ALL_FILES || control == IDC_SPECIFIC_FILES || control == IDC_TYPE_OTHER) {
            ScanTypesChanged(page);
        }
        break;
    case kPageLogs:
        if (control == IDC_REPORT_FILE || control == IDC_REPORT_NAMED || control == IDC_REPORT_DATED) {
            LogsFileChanged(page);
        }
        break;
    case kPageAlarm:
        if (control == IDC_ALARM_MESSAGE) AlarmMessageChanged(page);
        break;
    default: break;
    }
}

}  // namespace av::desk
