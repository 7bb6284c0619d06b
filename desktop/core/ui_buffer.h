// The desktop's UIBuffer: the record every engine handle of the desktop has
// (the frame's own for the start-up memory scan, one per scan window). The
// engine keeps only its address; the desktop's engine callback and scan
// windows read and write it, and the dialogs write their answers into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaneng.h"

namespace av::desk {

// Scan states of a scan window's record.
constexpr uint16_t kScanStateNextTarget = 160;  // take the next scan target
constexpr uint16_t kScanStateWalking = 161;     // a directory walk is under way

// Answers the dialogs write.
constexpr uint32_t kAnswerGoOn = 0;
constexpr uint32_t kAnswerCancel = 0x8000;  // the progress boxes' Cancel
constexpr uint32_t kAnswerStop = 0xFFFF;    // the scanning dialog's Stop and the dialogs' Stop
constexpr uint32_t kAnswerRepair = 1;
constexpr uint32_t kAnswerDelete = 2;

// Flags.
constexpr uint32_t kUiFlagMemoryScan = 1;  // memory is being scanned

constexpr size_t kUiPathSize = 512;

// The progress dialog of a scan (the ScanningDialog): the texts the callback
// and the scan window change. The window layer implements it; once its
// window is gone the operations change nothing.
class ProgressDialog {
public:
    virtual ~ProgressDialog() = default;
    virtual void SetDirectoryText(const char* path) = 0;
    virtual void SetFileText(const char* path) = 0;  // shows the part after the last backslash
    virtual void SetLastVirusText(const char* text) = 0;
    virtual void ToggleActivityText() = 0;
    // A dialog may hold texts back to keep its pace (ProgressPacer).
    // Refresh comes with every notification of the scan and shows them once
    // their interval has passed; ShowHeldTexts shows them now (before a
    // detection or a question).
    virtual void Refresh() {}
    virtual void ShowHeldTexts() {}
};

class ScanResults;

// The scan window whose scan a record belongs to, as the engine callback
// sees it.
class ScanOwner {
public:
    virtual ~ScanOwner() = default;
    // The window's target tree accepts the file (its masks).
    virtual bool OwnerAcceptsFile(const char* path) = 0;
    // The window's object results of the running scan.
    virtual ScanResults& OwnerResults() = 0;
};

struct UIBuffer {
    uint16_t scanState = 0;
    ScanOwner* owner = nullptr;                // none in the frame's record
    ProgressDialog* progressDialog = nullptr;  // none in the frame's record
    char path[kUiPathSize] = {};
    AvBuffer* engineHandle = nullptr;
    uint32_t answer = 0;
    uint32_t flags = 0;
};

}  // namespace av::desk
