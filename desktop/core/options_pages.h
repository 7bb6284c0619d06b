// The seven pages of the options window as portable logic: how each page
// fills its controls from the options record and how it checks and stores
// them back into the record and the current option words.
//
// A page's controls are reached through PageControls (by control id, the ids
// of resources/scandesk/resource.h); the window layer implements it over the
// page dialog, the tests over a map. What a page needs of the system
// (whether a directory exists, making one, the question before making it,
// the program directory) comes through PageEnvironment.
//
// Storing gives a PageResult: valid, or refused with the message to show
// (0: refused without a message). A refusal may leave fields stored before
// the check failed; the options window's Cancel puts the record back.
//
// The option words are the 17 words of desktop/common av_flags.h (`words`
// has kOptionWordCount entries): the pages set the words their fields decide
// at once, so a scan started while the window is open sees them.
//
// List fields (inclusion and exclusion lists) hold names of at most 12
// characters, each zero-terminated, closed by an empty name, in 2,048 bytes;
// the helpers below never write past the field and never leave a name the
// options file reader would refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options_record.h"

namespace av::desk {

// The page list: list text, page template, caption and help context of each
// page, in list order.
struct OptionsPageInfo {
    uint16_t listText;  // string id (11076 ..)
    int pageTemplate;   // dialog template of the page
    uint16_t caption;   // string id of the Options caption while it is shown
    uint32_t helpContext;
};
constexpr int kOptionsPageCount = 7;
extern const OptionsPageInfo kOptionsPages[kOptionsPageCount];
enum OptionsPage : int {
    kPageVirus = 0, kPageScan, kPageLogs, kPageDetection, kPageTemplates, kPageAlarm, kPageOther
};

// Option word numbers the pages write.
constexpr int kWordScanType = 0;
constexpr int kWordObjectType = 1;
constexpr int kWordVirusType = 2;
constexpr int kWordScanningMode = 3;
constexpr int kWordMemoryOptions = 9;
constexpr int kWordPreCure = 11;
constexpr int kWordPostCure = 16;

// The largest month count the Other page takes (the field is signed 16-bit).
constexpr long kMonthCountMax = 32767;

// Longest texts the pages read from their edit fields.
constexpr size_t kPageTextMax = 511;
constexpr size_t kTemplateNameMax = 11;

class PageControls {
public:
    virtual ~PageControls() = default;
    virtual bool IsChecked(int id) const = 0;
    virtual void SetChecked(int id, bool on) = 0;
    // At most `maxChars` characters of the control's text.
    virtual std::string GetText(int id, size_t maxChars) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual void Show(int id, bool show) = 0;
    virtual void Enable(int id, bool enable) = 0;
    virtual void Focus(int id) = 0;
    // List boxes: items in order, the selection (-1 none).
    virtual std::vector<std::string> ListItems(int id) const = 0;
    virtual void ClearList(int id) = 0;
    virtual void AddListItem(int id, const std::string& text) = 0;
    virtual void DeleteListItem(int id, int index) = 0;
    virtual int SelectedItem(int id) const = 0;
    virtual void SelectItem(int id, int index) = 0;
    // The control that has the keyboard focus (0: none of the page's).
    virtual int FocusedControl() const = 0;
};

class PageEnvironment {
public:
    virtual ~PageEnvironment() = default;
    virtual bool DirectoryExists(const std::string& path) = 0;
    virtual bool MakeDirectory(const std::string& path) = 0;
    // Question 12068 ("... Do you wish to create that directory?"): true for
    // Yes.
    virtual bool AskCreateDirectory() = 0;
    // With its trailing backslash.
    virtual std::string ProgramDirectory() = 0;
};

struct PageResult {
    bool valid = true;
    uint16_t message = 0;  // string to show when refused; 0 none
};

// ---- Virus page ----
void FillVirusPage(const OptionsRecord& rec, PageControls& page);
// A samples radio was clicked: shows the directory edit (and focuses it)
// exactly when "Copy to a directory" is checked.
void VirusSamplesChanged(PageControls& page);
PageResult StoreVirusPage(OptionsRecord& rec, uint16_t* words, PageControls& page, PageEnvironment& env);

// ---- Scan page ----
// Takes "*.*", the three type patterns and the other types out of the
// inclusion list (storing puts back what the page then says).
void FillScanPage(OptionsRecord& rec, PageControls& page);
// Shows the type boxes with "Scan specific files.", the other-types edit
// when "Other types:" is checked too (focusing it).
void ScanTypesChanged(PageControls& page);
PageResult StoreScanPage(OptionsRecord& rec, uint16_t* words, PageControls& page);

// ---- Logs page ----
void FillLogsPage(OptionsRecord& rec, PageControls& page, PageEnvironment& env);
// "To a file." enables the directory and the four radios; the name edit is
// shown with "To a file." and "Report file name:".
void LogsFileChanged(PageControls& page);
PageResult StoreLogsPage(OptionsRecord& rec, PageControls& page, PageEnvironment& env);

// ---- Detection page ----
void FillDetectionPage(const OptionsRecord& rec, PageControls& page);
PageResult StoreDetectionPage(OptionsRecord& rec, uint16_t* words, PageControls& page);

// ---- Templates page ----
void FillTemplatesPage(const OptionsRecord& rec, PageControls& page);
enum class TemplateSide { kExclusion, kInclusion };
// The side whose add or delete button has the focus (the exclusion buttons
// name the exclusion side; everything else the inclusion side).
TemplateSide AddSide(const PageControls& page);
TemplateSide DeleteSide(const PageControls& page);
// Adds the edit's name: false when nothing was added because the edit was
// empty, the name is listed already, or the list field has no room. When
// there is no room the typed text stays in the edit and `message` (when
// given) receives the string to show (12058); otherwise it is set to 0.
bool TemplatesAdd(OptionsRecord& rec, PageControls& page, TemplateSide side, uint16_t* message = nullptr);
// Deletes the list box's selected name from the list and the record.
bool TemplatesDelete(OptionsRecord& rec, PageControls& page, TemplateSide side);
PageResult StoreTemplatesPage(OptionsRecord& rec, PageControls& page);

// ---- Alarm page ----
void FillAlarmPage(const OptionsRecord& rec, PageControls& page);
void AlarmMessageChanged(PageControls& page);
PageResult StoreAlarmPage(OptionsRecord& rec, PageControls& page);

// ---- Other page ----
void FillOtherPage(const OptionsRecord& rec, PageControls& page);
PageResult StoreOtherPage(OptionsRecord& rec, PageControls& page);

// ---- Any page by its index (kPageVirus ..) ----
// Fill: the page's EvInitDialog (the Templates page fills on its own
// message, so Fill does nothing for it). Store: the page's CloseWindow.
void FillOptionsPage(int index, OptionsRecord& rec, PageControls& page, PageEnvironment& env);
PageResult StoreOptionsPage(int index, OptionsRecord& rec, uint16_t* words, PageControls& page,
                            PageEnvironment& env);
// A check box or radio `control` of the page was clicked: the controls that
// depend on it are shown, hidden, enabled or disabled.
void OptionsPageControlClicked(int index, int control, PageControls& page);

// ---- List fields ----
enum class ListAdd { kAdded, kPresent, kNoRoom, kBadName };
// The names of a list field before its closing empty name.
std::vector<std::string> ListNames(const char* list, size_t fieldSize);
// Whether the list holds the name (compared without regard to case).
bool ListHasName(const char* list, size_t fieldSize, const std::string& name);
// Appends the name unless the list holds it already (without regard to case)
// or holds a name longer than 12 characters before it; kNoRoom when it would
// not fit with its terminator and the closing empty name (the list is left
// as it was); kBadName for an empty name or one longer than 12 characters.
ListAdd AddListName(char* list, size_t fieldSize, const std::string& name);
// Deletes the first occurrence (without regard to case); the names behind it
// move up. False when the list does not hold it.
bool RemoveListName(char* list, size_t fieldSize, const std::string& name);

// The names of an other-types text: ";" and "," act as blanks; each name is
// cut and, without a dot, gets "*." in front, so that it has at most 12
// characters; `upper` upper-cases them.
std::vector<std::string> OtherTypeNames(const std::string& text, bool upper);

}  // namespace av::desk
