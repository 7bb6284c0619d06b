/*
 * Holds the English texts of the desktop program in one constant table and looks them up by id.
 * Load returns a copy, so the caller does not depend on the table.
 */
#include "desk_strings.h"

#include <iterator>

namespace av::desk {

namespace {
struct Entry {
    uint16_t id;
    const char* text;
};
// Rows are found by id and not by position, so their order is free. Texts are stored as they are,
// and the %s of the window message is still there for the caller to fill in.
constexpr Entry kEnglish[] = {
    {kStrClean, "Clean"},
    {kStrCannotScan, "Cannot scan"},
    {kStrCopiedSample, "Copied sample"},
    {kStrNoAction, "No action"},
    {kStrCopiedAndCleaned, "Copied and cleaned"},
    {kStrCleaned, "Cleaned"},
    {kStrMoved, "Moved"},
    {kStrDeleted, "Deleted"},
    {kStrLogicError, "Logic Error"},
    {kStrCannotRemove, "Cannot remove the virus"},
    {kStrNoRemoveAvailable, "No Remove Available currently"},
    {kStrDestructive, "Destructive"},
    {kStrCannotDelete, "Cannot delete the object"},
    {kStrCannotCopy, "Cannot copy the object"},
    {kStrDashLine, "-------------------------------------------------------------------------------"},
    {kStrEngineVersion, "Engine version"},
    {kStrEngineDate, "Engine date"},
    {kStrDataVersion, "Data file version"},
    {kStrDataDate, "Data file date"},
    {kStrScanningDate, "Scanning date"},
    {kStrScanningTime, "Scanning time"},
    {kStrScanSummary, "Scan summary"},
    {kStrTotalViruses, "Total viruses found"},
    {kStrInfectedBoot, "Infected boot sector"},
    {kStrInfectedFiles, "Infected files"},
    {kStrBootScanned, "Boot sectors scanned"},
    {kStrDirectoriesScanned, "Directories scanned"},
    {kStrFilesScanned, "Files scanned"},
    {kStrTotalTime, "Total time of scanning"},
    {kStrNoDriveSelected, "No drive selected or the selected drive does not exist."},
    {kStrCannotSetFlags, "Cannot call AvSetFlags - Options module"},
    {kStrCannotCreateWindow, "Cannot create the %s window."},
    {kStrScanResults, "Scan Results"},
    {kStrReportOverwriteFailed, "Cannot open the report file to overwrite."},
    {kStrReportAppendFailed, "Cannot open the report file to append to."},
};
}  // namespace

std::string EnglishDeskStrings::Load(uint16_t id) const {
    // A linear search is enough for a table this short; if an id had two rows, the first would
    // win.
    for (const Entry& e : kEnglish) {
        if (e.id == id) return e.text;
    }
    // An id without a row gives an empty string and no error, so a forgotten row shows up as
    // missing text.
    return {};
}

}  // namespace av::desk
