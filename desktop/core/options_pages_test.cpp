/*
 * Exercises the portable page logic without a window or a disk: maps stand in for a page's
 * controls, and a set of paths stands in for the file system. A typical test builds a default
 * record, lets a page fill the fake controls, changes some of them the way a user would, stores
 * the page, and then checks the record, the option words and the message. Filling comes first
 * because storing reads whatever the controls hold, and the Scan page's fill also takes names out
 * of the record. The two bit and radio tables go through the index-based entry points, while most
 * page-specific tests call the page functions directly. The list field tests at the end work on
 * bare character arrays.
 */
#include "options_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "resource.h"

namespace av::desk {
namespace {

// The controls of one page, by id.
class FakePage : public PageControls {
public:
    // A control no one has set reads as unchecked, so a test only has to name the boxes it ticks.
    // The lookup uses count and at because operator[] would insert an entry and cannot be used in
    // a const method.
    bool IsChecked(int id) const override { return checked.count(id) ? checked.at(id) : false; }
    void SetChecked(int id, bool on) override { checked[id] = on; }
    std::string GetText(int id, size_t maxChars) const override {
        const std::string t = texts.count(id) ? texts.at(id) : "";
        // The cut at maxChars imitates an edit field's limit, so the limit a page passes takes
        // effect here too: with 11, "verylongname.x" comes back as "verylongnam".
        return t.substr(0, maxChars);
    }
    void SetText(int id, const std::string& text) override { texts[id] = text; }
    // An id enters this map once a page shows or hides it. Reading it with shown[id] in a test
    // inserts false, so an expected false also passes for a control that was never touched; use
    // count where that difference matters.
    void Show(int id, bool show) override { shown[id] = show; }
    void Enable(int id, bool enable) override { enabled[id] = enable; }
    void Focus(int id) override { focus = id; }
    std::vector<std::string> ListItems(int id) const override { return lists.count(id) ? lists.at(id) : std::vector<std::string>{}; }
    void ClearList(int id) override { lists[id].clear(); }
    void AddListItem(int id, const std::string& text) override { lists[id].push_back(text); }
    // The index must name an existing item, since erasing outside the vector is undefined. A page
    // therefore has to rule out the selection -1 before it deletes.
    void DeleteListItem(int id, int index) override { lists[id].erase(lists[id].begin() + index); }
    // The selection is independent of the items: deleting or clearing items leaves the old index
    // in place until the page calls SelectItem.
    int SelectedItem(int id) const override { return selection.count(id) ? selection.at(id) : -1; }
    void SelectItem(int id, int index) override { selection[id] = index; }
    // Shares one field with Focus, so a test can put the focus on a button before the call and
    // read afterwards where the page moved it.
    int FocusedControl() const override { return focus; }

    // Checks one radio of a group and clears the others.
    void Radio(std::initializer_list<int> group, int on) {
        // Passing an `on` that is not in the group, such as 0, clears the whole group; the Virus
        // test uses this for "neither radio".
        for (int id : group) checked[id] = id == on;
    }

    std::map<int, bool> checked, shown, enabled;
    std::map<int, std::string> texts;
    std::map<int, std::vector<std::string>> lists;
    std::map<int, int> selection;
    int focus = 0;
};

class FakeEnvironment : public PageEnvironment {
public:
    // Paths are compared as exact strings, so "D:\SAMPLES" and "D:\SAMPLES\" are different
    // directories here. Tests use this to check that a page asks about the normalised path.
    bool DirectoryExists(const std::string& path) override { return existing.count(path) > 0; }
    bool MakeDirectory(const std::string& path) override {
        // The attempt is recorded before it can fail, so `made` counts attempts. An empty `made`
        // means the page never tried.
        made.push_back(path);
        if (!canMake) return false;
        // A created directory exists from then on, so a later store with the same path raises no
        // question.
        existing.insert(path);
        return true;
    }
    bool AskCreateDirectory() override {
        // The count lets a test tell a question answered with Yes from no question at all.
        ++questions;
        return answerYes;
    }
    std::string ProgramDirectory() override { return "C:\\ZORV\\"; }

    std::set<std::string> existing;
    std::vector<std::string> made;
    bool canMake = true;
    bool answerYes = true;
    int questions = 0;
};

// A fresh default record for each case, so cases do not influence one another. Tests depend on
// some of its contents: "*.*" as the only inclusion, samples not copied, and the beep set in the
// alarm byte.
OptionsRecord Defaults() {
    OptionsRecord rec;
    SetDefaultOptions(rec, "C:\\ZORV\\", 1);
    return rec;
}

// sizeof gives the whole field's size only because the record member is an array; through a char
// pointer it would give the pointer's size.
std::vector<std::string> Inclusions(const OptionsRecord& rec) {
    return ListNames(rec.inclusionList, sizeof rec.inclusionList);
}

// ---- The mapping of every check box and radio button to its record bits ----

// A control and the bit of a record byte it shows and sets.
struct BitCase {
    int page;
    int control;
    // A pointer to member lets one table row name a byte of the record; `rec.*c.field` then reads
    // or writes that byte in whichever record is at hand.
    uint8_t OptionsRecord::*field;
    uint8_t bit;
};

// Goes through the dispatcher by page index, so the tables below also check that each index they
// use reaches the right page.
void FillPage(int page, OptionsRecord& rec, FakePage& controls, FakeEnvironment& env) {
    FillOptionsPage(page, rec, controls, env);
}

PageResult StorePage(int page, OptionsRecord& rec, uint16_t* words, FakePage& controls, FakeEnvironment& env) {
    return StoreOptionsPage(page, rec, words, controls, env);
}

// Each box is tested in both directions and from both states: the record bit must appear in the
// control, and the flipped control must flip the bit.
TEST(OptionsPages, EveryBoxShowsAndStoresItsBit) {
    // The kReportInfected row needs defaults without kReportAll, because the page shows just the
    // all-objects radio when both bits are set.
    const BitCase cases[] = {
        {kPageScan, IDC_OBJECTS_BOOT, &OptionsRecord::objectsToScan, kObjectsBoot},
        {kPageScan, IDC_OBJECTS_FILES, &OptionsRecord::objectsToScan, kObjectsFiles},
        {kPageLogs, IDC_REPORT_PRINTER, &OptionsRecord::reportTo, kReportToPrinter},
        {kPageLogs, IDC_REPORT_SUMMARY, &OptionsRecord::whatToReport, kReportSummary},
        {kPageLogs, IDC_REPORT_ALL, &OptionsRecord::whatToReport, kReportAll},
        {kPageLogs, IDC_REPORT_INFECTED, &OptionsRecord::whatToReport, kReportInfected},
        {kPageDetection, IDC_DETECT_TROJANS, &OptionsRecord::scanAlsoFor, kAlsoTrojans},
        {kPageDetection, IDC_DETECT_JOKES, &OptionsRecord::scanAlsoFor, kAlsoJokes},
        {kPageDetection, IDC_DETECT_DROPPERS, &OptionsRecord::scanAlsoFor, kAlsoDroppers},
        {kPageDetection, IDC_DETECT_REVIEWER, &OptionsRecord::scanAlsoFor, kAlsoReviewers},
        {kPageDetection, IDC_MEMORY_CONVENTIONAL, &OptionsRecord::memoryToScan, kMemoryConventional},
        {kPageDetection, IDC_MEMORY_UPPER, &OptionsRecord::memoryToScan, kMemoryUpper},
        {kPageDetection, IDC_MEMORY_EXTENDED, &OptionsRecord::memoryToScan, kMemoryExtended},
        {kPageDetection, IDC_RIGOROUS_THOROUGH, &OptionsRecord::rigorous, kRigorousThorough},
        {kPageDetection, IDC_RIGOROUS_FILE, &OptionsRecord::rigorous, kRigorousAllFile},
        {kPageDetection, IDC_RIGOROUS_BOOT, &OptionsRecord::rigorous, kRigorousAllBoot},
        {kPageDetection, IDC_RIGOROUS_MEMORY, &OptionsRecord::rigorous, kRigorousAllMemory},
        {kPageAlarm, IDC_ALARM_REBOOT, &OptionsRecord::alarm, kAlarmReboot},
        {kPageAlarm, IDC_ALARM_BEEP, &OptionsRecord::alarm, kAlarmBeep},
        {kPageOther, IDC_OUTDATED_WARN, &OptionsRecord::other, kOtherWarnOldData},
    };
    // Passed only because storing needs an array of kOptionWordCount entries; the words are not
    // checked in this test.
    uint16_t words[kOptionWordCount] = {};
    for (const BitCase& c : cases) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(testing::Message() << "control " << c.control << (on ? " on" : " off"));
            OptionsRecord rec = Defaults();
            // Changes one bit and keeps the rest of the default byte. The casts are needed because
            // | and ~ work on int.
            rec.*c.field = on ? uint8_t(rec.*c.field | c.bit) : uint8_t(rec.*c.field & ~c.bit);
            FakePage page;
            FakeEnvironment env;
            // Written without the trailing backslash, the form in which a report directory is
            // stored, so the Logs rows meet an existing directory.
            env.existing.insert("C:\\ZORV");
            FillPage(c.page, rec, page, env);
            EXPECT_EQ(page.IsChecked(c.control), on);

            // The opposite state stored from the control.
            page.checked[c.control] = !on;
            // The copy still holds the bit in its old state, so the store has to change it. With
            // `on` true the bit starts set, the control is unchecked, and the bit must end up 0.
            OptionsRecord stored = rec;
            EXPECT_TRUE(StorePage(c.page, stored, words, page, env).valid);
            EXPECT_EQ((stored.*c.field & c.bit) != 0, !on);
        }
    }
}

// A radio button and the value of its record byte.
struct RadioCase {
    int page;
    int control;
    uint8_t OptionsRecord::*field;
    uint8_t value;
    // The wordValue beside it is compared only when this is 0 or more; the Logs rows use -1
    // because that page's store takes no option words.
    int word;       // option word the page sets with it, -1 none
    uint16_t wordValue;
};

TEST(OptionsPages, EveryRadioShowsAndStoresItsValue) {
    const RadioCase cases[] = {
        {kPageVirus, IDC_ACTION_ASK, &OptionsRecord::virusAction, kVirusAsk, kWordPreCure, 255},
        {kPageVirus, IDC_ACTION_REPORT, &OptionsRecord::virusAction, kVirusReport, kWordPreCure, 0},
        {kPageVirus, IDC_ACTION_REMOVE, &OptionsRecord::virusAction, kVirusRemove, kWordPreCure, 1},
        {kPageVirus, IDC_ACTION_DELETE, &OptionsRecord::virusAction, kVirusDelete, kWordPreCure, 2},
        {kPageVirus, IDC_FAILED_ASK, &OptionsRecord::cannotHandleAction, kCannotAsk, kWordPostCure, 255},
        {kPageVirus, IDC_FAILED_IGNORE, &OptionsRecord::cannotHandleAction, kCannotIgnore, kWordPostCure, 0},
        {kPageVirus, IDC_FAILED_DELETE, &OptionsRecord::cannotHandleAction, kCannotDelete, kWordPostCure, 2},
        {kPageScan, IDC_FAST_SCAN, &OptionsRecord::scanningMode, kModeFast, kWordScanType, 0},
        {kPageScan, IDC_SECURE_SCAN, &OptionsRecord::scanningMode, kModeSecure, kWordScanType, 2},
        {kPageLogs, IDC_REPORT_DATED, &OptionsRecord::reportNameMode, kReportNameDate, -1, 0},
        {kPageLogs, IDC_REPORT_NAMED, &OptionsRecord::reportNameMode, kReportNameGiven, -1, 0},
        {kPageLogs, IDC_REPORT_OVERWRITE, &OptionsRecord::existingReport, kReportOverwrite, -1, 0},
        {kPageLogs, IDC_REPORT_APPEND, &OptionsRecord::existingReport, kReportAppend, -1, 0},
    };
    for (const RadioCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "radio " << c.control);
        OptionsRecord rec = Defaults();
        // Replaces the whole byte, unlike the box test, because a radio group stores one value and
        // not separate bits.
        rec.*c.field = c.value;
        rec.reportTo = kReportToFile;  // the Logs radios count with "To a file."
        FakePage page;
        FakeEnvironment env;
        env.existing.insert("C:\\ZORV");
        FillPage(c.page, rec, page, env);
        EXPECT_TRUE(page.IsChecked(c.control));

        OptionsRecord stored = Defaults();
        // The field starts at 0 in a second record, so a nonzero result can only have come from
        // the controls.
        stored.*c.field = 0;
        uint16_t words[kOptionWordCount] = {};
        // The filler 0x5555 differs from the expected values 0, 1, 2 and 255 in both bytes, so a
        // word left alone or only partly written fails the comparison.
        for (uint16_t& w : words) w = 0x5555;
        EXPECT_TRUE(StorePage(c.page, stored, words, page, env).valid);
        EXPECT_EQ(stored.*c.field, c.value);
        if (c.word >= 0) {
            EXPECT_EQ(words[c.word], c.wordValue);
        }
    }
}

// Ticks everything, then clears everything, to show which parts of each word the page owns and
// which it must leave as they were.
TEST(OptionsPages, DetectionSetsTheOptionWordsAtOnce) {
    OptionsRecord rec = Defaults();
    FakePage page;
    FillDetectionPage(rec, page);
    for (int id : {IDC_DETECT_TROJANS, IDC_DETECT_JOKES, IDC_DETECT_DROPPERS, IDC_DETECT_REVIEWER, IDC_HEURISTIC,
                   IDC_MEMORY_CONVENTIONAL, IDC_MEMORY_UPPER, IDC_MEMORY_EXTENDED, IDC_RIGOROUS_THOROUGH,
                   IDC_RIGOROUS_FILE, IDC_RIGOROUS_BOOT, IDC_RIGOROUS_MEMORY}) {
        page.checked[id] = true;
    }
    uint16_t words[kOptionWordCount] = {};
    words[kWordVirusType] = 0x100;  // bits the page does not decide stay
    ASSERT_TRUE(StoreDetectionPage(rec, words, page).valid);
    // 0x100 was there before and the four detection kinds add 0x0F, giving 0x10F. The page must
    // merge its bits in and not assign the word.
    EXPECT_EQ(words[kWordVirusType], 0x10F);
    EXPECT_EQ(words[kWordScanningMode], 0x02);
    EXPECT_EQ(words[kWordMemoryOptions], 0x13);
    // The same value that the secure scan radio gives this word: thorough detection on this page
    // raises the scan type as well, so two pages write one word.
    EXPECT_EQ(words[kWordScanType], 2);
    EXPECT_EQ(words[kWordObjectType], 0x37);
    EXPECT_EQ(rec.heuristic, 1u);

    // The binding is by reference, so this clears the boxes inside the map itself.
    for (auto& [id, on] : page.checked) on = false;
    ASSERT_TRUE(StoreDetectionPage(rec, words, page).valid);
    // Only the low four bits go; 0x100 survives clearing as it survived setting.
    EXPECT_EQ(words[kWordVirusType], 0x100);
    EXPECT_EQ(words[kWordObjectType], 0);
    EXPECT_EQ(words[kWordMemoryOptions], 0);
    EXPECT_EQ(words[kWordScanType], 2);  // thoroughness off leaves the scan type alone
    EXPECT_EQ(rec.heuristic, 0u);
}

// ---- Virus page ----

TEST(OptionsPages, VirusPageSamplesDirectory) {
    struct Case {
        const char* typed;
        bool exists;
        bool answerYes;
        bool canMake;
        bool valid;
        uint16_t message;
        // What the record holds after the call, even when the page is refused: the path is stored
        // before the directory is checked.
        const char* stored;
        bool copyBit;
    };
    // The columns are typed, exists, answerYes, canMake, valid, message, stored, copyBit. The
    // trailing backslash is dropped from "D:\SAMPLES\" but added to "D:", because a drive without
    // one means its current directory and not its root.
    const Case cases[] = {
        {"D:", true, true, true, true, 0, "D:\\", true},           // a bare drive gets its root
        {"D:\\SAMPLES\\", true, true, true, true, 0, "D:\\SAMPLES", true},
        {"", true, true, true, false, IDS_NO_SAMPLES_DIRECTORY, "", false},
        {"D:\\NEW", false, false, true, false, 0, "D:\\NEW", false},  // No: refused silently
        {"D:\\NEW", false, true, false, false, IDS_CREATE_DIRECTORY_FAILED, "D:\\NEW", false},
        {"D:\\NEW", false, true, true, true, 0, "D:\\NEW", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        OptionsRecord rec = Defaults();
        FakePage page;
        FillVirusPage(rec, page);
        EXPECT_FALSE(page.shown[IDC_SAMPLES_DIRECTORY]);
        page.Radio({IDC_SAMPLES_NONE, IDC_SAMPLES_COPY}, IDC_SAMPLES_COPY);
        VirusSamplesChanged(page);
        EXPECT_TRUE(page.shown[IDC_SAMPLES_DIRECTORY]);
        EXPECT_EQ(page.focus, IDC_SAMPLES_DIRECTORY);
        page.texts[IDC_SAMPLES_DIRECTORY] = c.typed;
        // Remove gives the word 1, so bit 4 shows up separately when samples are copied (1 + 4 =
        // 5). With Ask the word is 255, which contains bit 4 already and would hide the result.
        page.Radio({IDC_ACTION_ASK, IDC_ACTION_REPORT, IDC_ACTION_REMOVE, IDC_ACTION_DELETE}, IDC_ACTION_REMOVE);
        FakeEnvironment env;
        // The directory is registered under the normalised path. If the page looked up the typed
        // "D:" and not "D:\", it would not be found and the question count below would be 1.
        if (c.exists) env.existing.insert(c.stored);
        env.answerYes = c.answerYes;
        env.canMake = c.canMake;
        uint16_t words[kOptionWordCount] = {};
        const PageResult r = StoreVirusPage(rec, words, page, env);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.message, c.message);
        EXPECT_STREQ(rec.samplesDirectory, c.stored);
        // The samples choice is stored before the path is checked, so it is set for the refused
        // rows too; the options window's Cancel has to undo it.
        EXPECT_EQ(rec.samples, kSamplesCopy);
        // The copy bit reaches the word only when the page is accepted, so a scan running
        // meanwhile does not pick up a samples directory that was refused.
        EXPECT_EQ((words[kWordPreCure] & 4) != 0, c.copyBit);
        // An empty path is refused before the existence check, so the user is asked only about a
        // path that was typed and not found.
        EXPECT_EQ(env.questions, c.exists || !c.typed[0] ? 0 : 1);
    }

    // "Do not copy" empties the directory; neither radio refuses silently.
    OptionsRecord rec = Defaults();
    rec.samples = kSamplesCopy;
    std::strcpy(rec.samplesDirectory, "D:\\OLD");
    FakePage page;
    FillVirusPage(rec, page);
    EXPECT_EQ(page.texts[IDC_SAMPLES_DIRECTORY], "D:\\OLD");
    page.Radio({IDC_SAMPLES_NONE, IDC_SAMPLES_COPY}, IDC_SAMPLES_NONE);
    FakeEnvironment env;
    uint16_t words[kOptionWordCount] = {};
    words[kWordPreCure] = 0xFF;
    EXPECT_TRUE(StoreVirusPage(rec, words, page, env).valid);
    EXPECT_EQ(rec.samples, kSamplesOff);
    EXPECT_STREQ(rec.samplesDirectory, "");
    EXPECT_EQ(words[kWordPreCure], 255);  // "ask" keeps its whole word
    page.Radio({IDC_ACTION_ASK, IDC_ACTION_REPORT, IDC_ACTION_REMOVE, IDC_ACTION_DELETE}, IDC_ACTION_DELETE);
    // All low bits are set beforehand, so the result 2 shows that the word is replaced and an old
    // copy bit 4 does not linger.
    words[kWordPreCure] = 0xFF;
    EXPECT_TRUE(StoreVirusPage(rec, words, page, env).valid);
    EXPECT_EQ(words[kWordPreCure], 2);
    page.Radio({IDC_SAMPLES_NONE, IDC_SAMPLES_COPY}, 0);
    const PageResult r = StoreVirusPage(rec, words, page, env);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.message, 0);
}

// ---- Scan and Templates pages ----

TEST(OptionsPages, OtherTypesGoIntoTheInclusionListAndBackThroughTemplates) {
    OptionsRecord rec = Defaults();
    FakePage scan;
    FillScanPage(rec, scan);
    // Filling changes the record, not just the controls: until the page is stored, the record has
    // no inclusions at all.
    EXPECT_TRUE(Inclusions(rec).empty());  // "*.*" taken out while the page is shown
    EXPECT_FALSE(scan.shown[IDC_TYPE_EXE]);

    scan.Radio({IDC_ALL_FILES, IDC_SPECIFIC_FILES}, IDC_SPECIFIC_FILES);
    scan.checked[IDC_TYPE_OTHER] = true;
    ScanTypesChanged(scan);
    EXPECT_TRUE(scan.shown[IDC_TYPE_EXE]);
    EXPECT_TRUE(scan.shown[IDC_OTHER_TYPES]);
    EXPECT_EQ(scan.focus, IDC_OTHER_TYPES);
    scan.texts[IDC_OTHER_TYPES] = "doc; xls,rtf";
    uint16_t words[kOptionWordCount] = {};
    ASSERT_TRUE(StoreScanPage(rec, words, scan).valid);
    // The semicolon and the comma count as blanks, which gives three names; each has no dot, so
    // "*." goes in front, and all are upper-cased.
    EXPECT_EQ(Inclusions(rec), (std::vector<std::string>{"*.DOC", "*.XLS", "*.RTF"}));
    // The count is a separate field that must follow the list whenever a page stores it.
    EXPECT_EQ(rec.inclusionCount, 3);
    EXPECT_EQ(rec.filesToScan, kFilesSpecific);
    // 0x08 is the bit for other types; none of the three fixed patterns is ticked, so nothing else
    // is set.
    EXPECT_EQ(rec.specificTypes, 0x08);

    FakePage templates;
    FillTemplatesPage(rec, templates);
    EXPECT_EQ(templates.lists[IDC_INCLUDE_LIST], Inclusions(rec));
    // Item 1 is "*.XLS", the middle name, so the deletion has to move a name up.
    templates.SelectItem(IDC_INCLUDE_LIST, 1);
    templates.focus = IDC_INCLUDE_DELETE;
    ASSERT_TRUE(TemplatesDelete(rec, templates, DeleteSide(templates)));
    EXPECT_EQ(templates.focus, IDC_INCLUDE_LIST);
    // The selection stays at position 1, which is now "*.RTF", so the delete button can be pressed
    // repeatedly.
    EXPECT_EQ(templates.selection[IDC_INCLUDE_LIST], 1);
    ASSERT_TRUE(StoreTemplatesPage(rec, templates).valid);
    // The other-types text is rebuilt from the list: "*." is taken off and the names are joined
    // with single blanks.
    EXPECT_STREQ(rec.otherTypes, "DOC RTF");
    EXPECT_EQ(rec.inclusionCount, 2);

    // Back on the Scan page the two names show as other types again and are
    // taken out of the list until the page stores them.
    FakePage again;
    FillScanPage(rec, again);
    EXPECT_EQ(again.texts[IDC_OTHER_TYPES], "DOC RTF");
    EXPECT_TRUE(Inclusions(rec).empty());
    // No control is touched between fill and store, so this checks that opening and leaving the
    // page puts back the names the fill took out.
    ASSERT_TRUE(StoreScanPage(rec, words, again).valid);
    EXPECT_EQ(Inclusions(rec), (std::vector<std::string>{"*.DOC", "*.RTF"}));
}

TEST(OptionsPages, ScanPageRefusals) {
    struct Case {
        std::initializer_list<int> types;
        const char* other;
        bool valid;
        uint16_t message;
        std::vector<std::string> inclusions;
    };
    // A colon or a backslash makes the text a path and not a type, so it is refused. In the last
    // row "abcdefghijklmn" has no dot and is cut to 10 characters, which with "*." makes 12;
    // "longname.docx" has a dot and loses only its thirteenth character.
    const Case cases[] = {
        {{}, "", false, IDS_NO_SPECIFIC_TYPES, {}},
        {{IDC_TYPE_OTHER}, "C:\\DOC", false, IDS_BAD_EXTENSIONS, {}},
        {{IDC_TYPE_OTHER}, "DOC:", false, IDS_BAD_EXTENSIONS, {}},
        {{IDC_TYPE_EXE, IDC_TYPE_OVL}, "", true, 0, {"*.EXE", "*.OV?"}},
        // Unticked other types do not count, whatever the hidden edit holds.
        {{IDC_TYPE_COM}, "DOC", true, 0, {"*.COM"}},
        // Names keep at most 12 characters, "*." included.
        {{IDC_TYPE_OTHER}, "abcdefghijklmn longname.docx", true, 0, {"*.ABCDEFGHIJ", "LONGNAME.DOC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        OptionsRecord rec = Defaults();
        FakePage page;
        FillScanPage(rec, page);
        page.Radio({IDC_ALL_FILES, IDC_SPECIFIC_FILES}, IDC_SPECIFIC_FILES);
        for (int id : c.types) page.checked[id] = true;
        page.texts[IDC_OTHER_TYPES] = c.other;
        uint16_t words[kOptionWordCount] = {};
        const PageResult r = StoreScanPage(rec, words, page);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.message, c.message);
        // For refused rows the list stays empty: the fill took "*.*" out and nothing was put back.
        EXPECT_EQ(Inclusions(rec), c.inclusions);
        // The other-types bit must not remain set for a text that was refused, although the box is
        // still ticked.
        if (c.message == IDS_BAD_EXTENSIONS) {
            EXPECT_EQ(rec.specificTypes & 0x08, 0);
        }
    }
}

TEST(OptionsPages, TemplatesAddDeleteAndStore) {
    OptionsRecord rec = Defaults();
    FakePage page;
    FillTemplatesPage(rec, page);
    EXPECT_EQ(page.lists[IDC_INCLUDE_LIST], (std::vector<std::string>{"*.*"}));

    // The exclusion side when its button has the focus; names upper-cased,
    // at most 11 characters, never twice.
    page.focus = IDC_EXCLUDE_ADD;
    page.texts[IDC_EXCLUDE_EDIT] = "setup.exe";
    // The side comes from the focus at the time of the call, so the focus has to be on the button
    // before AddSide is asked.
    EXPECT_TRUE(TemplatesAdd(rec, page, AddSide(page)));
    EXPECT_EQ(page.texts[IDC_EXCLUDE_EDIT], "");
    page.texts[IDC_EXCLUDE_EDIT] = "SETUP.EXE";
    // Differs from the listed name only in case as typed; names are upper-cased, so it counts as a
    // duplicate.
    EXPECT_FALSE(TemplatesAdd(rec, page, AddSide(page)));
    page.texts[IDC_EXCLUDE_EDIT] = "verylongname.x";
    // Cut to the 11 characters the edit allows, so the dot and the extension are lost. The list
    // field itself would take 12.
    EXPECT_TRUE(TemplatesAdd(rec, page, AddSide(page)));
    EXPECT_EQ(ListNames(rec.exclusionList, sizeof rec.exclusionList),
              (std::vector<std::string>{"SETUP.EXE", "VERYLONGNAM"}));
    page.focus = IDC_INCLUDE_EDIT;  // Enter in an edit: the inclusion side
    page.texts[IDC_INCLUDE_EDIT] = "*.doc";
    EXPECT_TRUE(TemplatesAdd(rec, page, AddSide(page)));

    ASSERT_TRUE(StoreTemplatesPage(rec, page).valid);
    EXPECT_EQ(rec.exclusionCount, 2);
    EXPECT_EQ(rec.inclusionCount, 2);
    EXPECT_EQ(rec.filesToScan, kFilesAll);  // "*.*" first: the rest is not looked at
    EXPECT_STREQ(rec.otherTypes, "");

    // Deleting the last name of a side focuses its edit; an empty inclusion
    // list is refused.
    page.focus = IDC_INCLUDE_DELETE;
    // The list holds "*.*" and "*.DOC"; deleting item 0 twice empties it.
    page.SelectItem(IDC_INCLUDE_LIST, 0);
    ASSERT_TRUE(TemplatesDelete(rec, page, DeleteSide(page)));
    page.SelectItem(IDC_INCLUDE_LIST, 0);
    ASSERT_TRUE(TemplatesDelete(rec, page, DeleteSide(page)));
    EXPECT_EQ(page.focus, IDC_INCLUDE_EDIT);
    EXPECT_FALSE(TemplatesDelete(rec, page, DeleteSide(page)));  // no selection left
    const PageResult r = StoreTemplatesPage(rec, page);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.message, IDS_NO_FILE_TYPES);

    // Types and other names rebuilt in list order.
    page.focus = IDC_INCLUDE_ADD;
    for (const char* name : {"*.com", "*.ov?", "readme.txt", "*.exe"}) {
        page.texts[IDC_INCLUDE_EDIT] = name;
        EXPECT_TRUE(TemplatesAdd(rec, page, AddSide(page)));
    }
    ASSERT_TRUE(StoreTemplatesPage(rec, page).valid);
    EXPECT_EQ(rec.filesToScan, kFilesSpecific);
    // The three fixed patterns and the other-types bit 0x08 together give 0x0F.
    EXPECT_EQ(rec.specificTypes, 0x0F);
    // "README.TXT" does not start with "*.", so it is kept whole; the three fixed patterns are not
    // repeated here.
    EXPECT_STREQ(rec.otherTypes, "README.TXT");

    // A full list field: nothing added, the text stays, 12058 to show.
    uint16_t message = 0;
    page.focus = IDC_EXCLUDE_ADD;
    // The limit of 1000 only keeps a failing test from looping forever. In a field of 2,048 bytes,
    // with two names there already and these taking 7 to 9 bytes each, the room runs out near i =
    // 237.
    for (int i = 0; i < 1000 && message == 0; ++i) {
        page.texts[IDC_EXCLUDE_EDIT] = "N" + std::to_string(i) + ".EXE";
        TemplatesAdd(rec, page, AddSide(page), &message);
    }
    EXPECT_EQ(message, IDS_LIST_FULL);
    EXPECT_FALSE(page.texts[IDC_EXCLUDE_EDIT].empty());
    EXPECT_GT(CountListNames(rec.exclusionList, sizeof rec.exclusionList), 100);
    // The record and the list box must stay in step: a name refused for lack of room may not
    // appear in the box either.
    EXPECT_EQ(size_t(CountListNames(rec.exclusionList, sizeof rec.exclusionList)), page.lists[IDC_EXCLUDE_LIST].size());
}

// ---- Logs, Alarm and Other pages ----

TEST(OptionsPages, LogsPageDirectoryAndName) {
    OptionsRecord rec = Defaults();
    // An empty directory makes the fill fall back on the program directory.
    rec.reportDirectory[0] = 0;
    FakePage page;
    FakeEnvironment env;
    FillLogsPage(rec, page, env);
    // The trailing backslash of ProgramDirectory is dropped on the way into the record.
    EXPECT_STREQ(rec.reportDirectory, "C:\\ZORV");  // the record gets the program directory ...
    EXPECT_EQ(page.texts[IDC_REPORT_DIRECTORY], "");  // ... the edit stays empty
    EXPECT_FALSE(page.enabled[IDC_REPORT_DIRECTORY]);
    EXPECT_FALSE(page.shown[IDC_REPORT_NAME]);
    page.checked[IDC_REPORT_FILE] = true;
    LogsFileChanged(page);
    EXPECT_TRUE(page.enabled[IDC_REPORT_APPEND]);
    EXPECT_TRUE(page.shown[IDC_REPORT_NAME]);

    struct Case {
        const char* dir;
        const char* name;
        bool dated;
        bool valid;
        uint16_t message;
    };
    // The directory is checked before the name, and the name only when it is going to be used: an
    // empty name is refused for a named report but accepted for a dated one. A name with path
    // parts would leave the report directory, so it is refused too.
    const Case cases[] = {
        {"", "REP", false, false, IDS_NO_REPORT_DIRECTORY},
        {"C:\\LOGS", "", false, false, IDS_NO_REPORT_NAME},
        {"C:\\LOGS", "..\\..\\AUTOEXEC.BAT", false, false, IDS_REPORT_NAME_NOT_PLAIN},
        {"C:\\LOGS", "SCAN.LOG", false, true, 0},
        {"C:\\LOGS", "", true, true, 0},
    };
    // The record, page and environment carry over from row to row, so the order of the rows
    // matters for the checks after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.texts[IDC_REPORT_DIRECTORY] = c.dir;
        page.texts[IDC_REPORT_NAME] = c.name;
        page.Radio({IDC_REPORT_DATED, IDC_REPORT_NAMED}, c.dated ? IDC_REPORT_DATED : IDC_REPORT_NAMED);
        env.existing.insert("C:\\LOGS");
        const PageResult r = StoreLogsPage(rec, page, env);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.message, c.message);
        // The "To a file." choice is stored before the checks, so it is set after a refusal as
        // well.
        EXPECT_EQ(rec.reportTo & kReportToFile, kReportToFile);
    }
    // The last row was dated with an empty name edit. The mode changes, but the name from the row
    // before is kept and not overwritten with the empty text.
    EXPECT_EQ(rec.reportNameMode, kReportNameDate);
    EXPECT_STREQ(rec.reportFileName, "SCAN.LOG");

    // A missing directory: No goes on with it as given.
    env.answerYes = false;
    page.texts[IDC_REPORT_DIRECTORY] = "C:\\NEW";
    // Unlike the samples directory, where No refuses the page, a missing report directory is
    // accepted as typed.
    EXPECT_TRUE(StoreLogsPage(rec, page, env).valid);
    EXPECT_TRUE(env.made.empty());
    EXPECT_STREQ(rec.reportDirectory, "C:\\NEW");
    page.checked[IDC_REPORT_FILE] = false;
    EXPECT_TRUE(StoreLogsPage(rec, page, env).valid);
    EXPECT_EQ(rec.reportTo & kReportToFile, 0);
}

TEST(OptionsPages, AlarmMessage) {
    OptionsRecord rec = Defaults();
    FakePage alarm;
    FillAlarmPage(rec, alarm);
    EXPECT_FALSE(alarm.shown[IDC_ALARM_TEXT]);
    alarm.checked[IDC_ALARM_MESSAGE] = true;
    AlarmMessageChanged(alarm);
    EXPECT_TRUE(alarm.shown[IDC_ALARM_TEXT]);
    PageResult r = StoreAlarmPage(rec, alarm);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.message, IDS_NO_CUSTOM_MESSAGE);
    // An empty message is refused, and the message bit is left clear so that the record never asks
    // for a message without text.
    EXPECT_EQ(rec.alarm & kAlarmMessage, 0);
    // Longer than kPageTextMax (511), so the stored length has to come from a limit and not from
    // what was typed.
    alarm.texts[IDC_ALARM_TEXT] = std::string(800, 'm');
    EXPECT_TRUE(StoreAlarmPage(rec, alarm).valid);
    EXPECT_EQ(std::strlen(rec.customMessage), kCustomMessageMax);
    // The beep comes from the defaults and has to survive: the page adds the message bit to the
    // byte.
    EXPECT_EQ(rec.alarm, kAlarmBeep | kAlarmMessage);
}

// The month count is a whole number from 0 to 32767: anything else is
// refused with the range, the focus on the edit, and the count stays (a
// wrapped or zero count would turn the data-age question on at every start).
TEST(OptionsPages, MonthCountIsAWholeNumberInItsRange) {
    struct Case {
        const char* typed;
        bool valid;
        int16_t months;  // stored when valid
    };
    // Blanks around the number are allowed, but not inside it, and neither is a sign. 32768 is one
    // past the signed 16-bit range, and the 20-digit number is too large even for a 64-bit
    // integer, so the range check must not rely on a wrapped value.
    const Case cases[] = {
        {"12", true, 12},        {"0", true, 0},          {"32767", true, 32767},
        {" 7 ", true, 7},        {"007", true, 7},        {"99999", false, 0},
        {"32768", false, 0},     {"abc", false, 0},       {"", false, 0},
        {"-3", false, 0},        {"12abc", false, 0},     {"1 2", false, 0},
        {"+5", false, 0},        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        OptionsRecord rec = Defaults();
        // None of the valid rows stores 9, so an unchanged 9 after a refusal shows that the count
        // was not written.
        rec.monthCount = 9;
        FakePage other;
        FillOtherPage(rec, other);
        EXPECT_EQ(other.texts[IDC_OUTDATED_MONTHS], "9");
        other.texts[IDC_OUTDATED_MONTHS] = c.typed;
        other.checked[IDC_OUTDATED_WARN] = true;
        const PageResult r = StoreOtherPage(rec, other);
        EXPECT_EQ(r.valid, c.valid);
        // The warning box is stored even when the month count is refused.
        EXPECT_EQ(rec.other, kOtherWarnOldData);
        if (c.valid) {
            EXPECT_EQ(rec.monthCount, c.months);
        } else {
            EXPECT_EQ(r.message, IDS_BAD_MONTH_COUNT);
            EXPECT_EQ(rec.monthCount, 9);
            EXPECT_EQ(other.focus, IDC_OUTDATED_MONTHS);
        }
    }
}

// A record byte may hold both "what to report" bits (0xFF from a file): the
// page shows one radio of the pair, all objects first.
TEST(OptionsPages, WhatToReportShowsOneRadio) {
    struct Case {
        uint8_t bits;
        bool all, infected;
    };
    // Bit 0x01 shows all objects and 0x02 shows infected. 0x0A is 0x02 plus 0x08, and 0x08 has no
    // part in the choice, so alone it leaves both radios unchecked.
    const Case cases[] = {{0xFF, true, false}, {0x03, true, false}, {0x01, true, false},
                          {0x02, false, true}, {0x0A, false, true}, {0x08, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bits));
        OptionsRecord rec = Defaults();
        rec.whatToReport = c.bits;
        FakePage page;
        FakeEnvironment env;
        FillLogsPage(rec, page, env);
        EXPECT_EQ(page.IsChecked(IDC_REPORT_ALL), c.all);
        EXPECT_EQ(page.IsChecked(IDC_REPORT_INFECTED), c.infected);
    }
}

// ---- List fields ----

TEST(OptionsPages, ListFieldsNeverOverflow) {
    char list[32] = {};
    EXPECT_EQ(AddListName(list, sizeof list, "*.EXE"), ListAdd::kAdded);
    EXPECT_EQ(AddListName(list, sizeof list, "*.exe"), ListAdd::kPresent);
    EXPECT_EQ(AddListName(list, sizeof list, ""), ListAdd::kBadName);
    EXPECT_EQ(AddListName(list, sizeof list, "ABCDEFGHIJKLM"), ListAdd::kBadName);
    // 6 + 13 = 19 bytes used of 32: a name of 12 would need 14 more (its
    // terminator and the closing empty name), one of 11 fills the field.
    EXPECT_EQ(AddListName(list, sizeof list, "ABCDEFGH.IJK"), ListAdd::kAdded);
    EXPECT_EQ(AddListName(list, sizeof list, "ABCDEFGHIJKL"), ListAdd::kNoRoom);
    EXPECT_EQ(AddListName(list, sizeof list, "ABCDEFGHIJK"), ListAdd::kAdded);
    // The three names end at byte 30 (6 + 13 + 12 = 31 bytes), so the last byte is the closing
    // empty name.
    EXPECT_EQ(list[31], 0);
    // Even one character needs a terminator of its own, and the only byte left is the closing one.
    EXPECT_EQ(AddListName(list, sizeof list, "A"), ListAdd::kNoRoom);
    EXPECT_EQ(CountListNames(list, sizeof list), 3);
    EXPECT_TRUE(RemoveListName(list, sizeof list, "*.Exe"));
    EXPECT_FALSE(RemoveListName(list, sizeof list, "*.EXE"));
    EXPECT_EQ(ListNames(list, sizeof list), (std::vector<std::string>{"ABCDEFGH.IJK", "ABCDEFGHIJK"}));
    // Removing "*.EXE" freed 6 bytes; "*.COM" needs exactly 6, so the field is full again.
    EXPECT_EQ(AddListName(list, sizeof list, "*.COM"), ListAdd::kAdded);
    EXPECT_EQ(CountListNames(list, sizeof list), 3);

    // A list with a name too long for the reader blocks additions after it.
    char odd[32] = "ABCDEFGHIJKLMNOP";
    // The 16-character name is over the limit, so nothing can be added behind it. The result is
    // kPresent although "X" is not listed: callers may read it as "nothing added" but not as proof
    // that the name is there.
    EXPECT_EQ(AddListName(odd, sizeof odd, "X"), ListAdd::kPresent);
    // An unterminated field is read up to where it stops.
    char raw[8];
    std::memset(raw, 'A', sizeof raw);
    // Eight letters with no zero byte: reading must stop at fieldSize, and the unfinished name is
    // not returned.
    EXPECT_TRUE(ListNames(raw, sizeof raw).empty());
}

}  // namespace
}  // namespace av::desk

namespace av::desk {
namespace {

// ---- Clicks on the pages' boxes and radios ----

TEST(OptionsPages, ClicksShowTheControlsThatDependOnThem) {
    struct Case {
        int page;
        std::vector<int> checked;  // checked before the click
        int clicked;
        int dependent;
        bool shown;     // Show() of the dependent control (or Enable() for the Logs directory)
        bool useEnable;
    };
    // The page reads the checked state and not the click itself, so each row sets the state as it
    // is after the click. The last Scan row needs both boxes ticked, because the edit depends on
    // both.
    const Case cases[] = {
        {kPageVirus, {IDC_SAMPLES_COPY}, IDC_SAMPLES_COPY, IDC_SAMPLES_DIRECTORY, true, false},
        {kPageVirus, {IDC_SAMPLES_NONE}, IDC_SAMPLES_NONE, IDC_SAMPLES_DIRECTORY, false, false},
        {kPageScan, {IDC_SPECIFIC_FILES}, IDC_SPECIFIC_FILES, IDC_TYPE_EXE, true, false},
        {kPageScan, {IDC_ALL_FILES, IDC_TYPE_OTHER}, IDC_ALL_FILES, IDC_OTHER_TYPES, false, false},
        {kPageScan, {IDC_SPECIFIC_FILES, IDC_TYPE_OTHER}, IDC_TYPE_OTHER, IDC_OTHER_TYPES, true, false},
        {kPageLogs, {IDC_REPORT_FILE}, IDC_REPORT_FILE, IDC_REPORT_DIRECTORY, true, true},
        {kPageLogs, {}, IDC_REPORT_FILE, IDC_REPORT_DIRECTORY, false, true},
        {kPageLogs, {IDC_REPORT_FILE, IDC_REPORT_NAMED}, IDC_REPORT_NAMED, IDC_REPORT_NAME, true, false},
        {kPageLogs, {IDC_REPORT_FILE, IDC_REPORT_DATED}, IDC_REPORT_DATED, IDC_REPORT_NAME, false, false},
        {kPageAlarm, {IDC_ALARM_MESSAGE}, IDC_ALARM_MESSAGE, IDC_ALARM_TEXT, true, false},
        {kPageAlarm, {}, IDC_ALARM_MESSAGE, IDC_ALARM_TEXT, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " click " << c.clicked);
        FakePage page;
        for (int id : c.checked) page.checked[id] = true;
        // The page is not filled first, so everything recorded in the maps comes from the click.
        OptionsPageControlClicked(c.page, c.clicked, page);
        const std::map<int, bool>& states = c.useEnable ? page.enabled : page.shown;
        // Tells a control that was hidden or disabled from one that was never touched, which a
        // plain lookup would also report as false.
        ASSERT_TRUE(states.count(c.dependent));
        EXPECT_EQ(states.at(c.dependent), c.shown);
    }
    // A click that nothing depends on changes nothing.
    FakePage page;
    OptionsPageControlClicked(kPageDetection, IDC_DETECT_TROJANS, page);
    OptionsPageControlClicked(kPageVirus, IDC_ACTION_ASK, page);
    // Empty maps mean no Show or Enable call at all, not even one repeating the current state.
    EXPECT_TRUE(page.shown.empty());
    EXPECT_TRUE(page.enabled.empty());
}

}  // namespace
}  // namespace av::desk
