// The string resources the scan cores put into files (status texts of the
// result list, labels of the report). The window layer loads them from the
// program's string table; EnglishDeskStrings holds the same texts for tests
// and for hosts without resources.
#pragma once

#include <cstdint>
#include <string>

namespace av::desk {

// Status texts of object results.
constexpr uint16_t kStrClean = 12042;
constexpr uint16_t kStrCannotScan = 12043;
constexpr uint16_t kStrCopiedSample = 12044;
constexpr uint16_t kStrNoAction = 12045;
constexpr uint16_t kStrCopiedAndCleaned = 12046;
constexpr uint16_t kStrCleaned = 12047;
constexpr uint16_t kStrMoved = 12048;
constexpr uint16_t kStrDeleted = 12049;
constexpr uint16_t kStrLogicError = 12050;
constexpr uint16_t kStrCannotRemove = 12097;
constexpr uint16_t kStrNoRemoveAvailable = 12098;
constexpr uint16_t kStrDestructive = 12099;
constexpr uint16_t kStrCannotDelete = 12100;
constexpr uint16_t kStrCannotCopy = 12101;

// Report labels.
constexpr uint16_t kStrDashLine = 15001;
constexpr uint16_t kStrEngineVersion = 15002;
constexpr uint16_t kStrEngineDate = 15003;
constexpr uint16_t kStrDataVersion = 15004;
constexpr uint16_t kStrDataDate = 15005;
constexpr uint16_t kStrScanningDate = 15006;
constexpr uint16_t kStrScanningTime = 15007;
constexpr uint16_t kStrScanSummary = 15008;
constexpr uint16_t kStrTotalViruses = 15009;
constexpr uint16_t kStrInfectedBoot = 15010;
constexpr uint16_t kStrInfectedFiles = 15011;
constexpr uint16_t kStrBootScanned = 15012;
constexpr uint16_t kStrDirectoriesScanned = 15013;
constexpr uint16_t kStrFilesScanned = 15014;
constexpr uint16_t kStrTotalTime = 15017;

// Messages the scan window asks its window layer to show (ids only).
constexpr uint16_t kStrNoDriveSelected = 11059;
constexpr uint16_t kStrCannotSetFlags = 11047;
constexpr uint16_t kStrCannotCreateWindow = 12001;
constexpr uint16_t kStrScanResults = 11051;
constexpr uint16_t kStrReportOverwriteFailed = 12077;
constexpr uint16_t kStrReportAppendFailed = 12076;

class DeskStrings {
public:
    virtual ~DeskStrings() = default;
    // The text of the string; empty when there is none.
    virtual std::string Load(uint16_t id) const = 0;
};

class EnglishDeskStrings : public DeskStrings {
public:
    std::string Load(uint16_t id) const override;
};

}  // namespace av::desk
