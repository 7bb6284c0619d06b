// The desktop's answers to the engine's notifications: the logic of the
// frame's AvNotifyMessage handler. The frame window receives the
// notifications of every engine handle the desktop owns (its own and the scan
// windows' duplicates) and passes (code, handle) to EngineCallback::Notify;
// the result is the window procedure's result (the engine keeps its low 16
// bits).
//
// Everything visible goes through NotifyUi (the frame's progress box, the
// virus-found dialogs, the toolbar's Exit button, the beep) and the record's
// ProgressDialog; the options the answers depend on come through
// CallbackOptions. The answer table, with `a` the record's answer word:
//
//  code                       does                                 answer
//   1 load progress           bar = done*100/total when the frame    0
//                             has a progress box; pump the frame
//   2 memory progress         bar = value and pump, when the box     0x8000 when a == 0x8000
//                             exists
//   3 scan directory          skip the samples directory; else the   0x8000 for the skip, else a
//                             directory in the progress dialog
//   4 scan file               masks of the owner's tree (name part); a, or 0x8000 (skip)
//                             file name and activity in the dialog
//   5 ask action              a virus-found dialog (Exit disabled)   4 (samples not off) | a
//   6 virus found             beep (alarm bit 2), virus-found flag,  0
//                             handle into the record, virus name
//                             in the dialog (not in the start-up
//                             memory scan)
//   7 integrity progress      bar = value and pump, when the box     0x8000 when a == 0x8000
//                             exists
//  14 back up file            sample copy                            0 done, 0xFFFF failed
//  15 handling error          an error dialog (Exit disabled)        a, Stop as 0x8000
//  16 dump sector             boot sample                            0 saved, 0xFFFF failed
//  18 object result           result line of the owner               0
//  19 file error              the final-error dialog (Exit disabled) a, Stop as 0x8000
//  20 idle                    the program's waiting messages (a      0x8000 when a has bit 15
//                             Stop click is seen here), activity     (Stop), else 0
//  any other                                                         0xEEEE
//
// Every notification that reaches a scan's progress dialog lets it show the
// texts its pace held back (ProgressDialog::Refresh); detections and
// questions show them at once, so the screen is current when the user is
// told or asked something.
//
// Questions (5, 15, 19): when the record already holds a stop or cancel
// (bit 15 of the answer word), nothing is asked and that answer is given;
// otherwise the answer word is cleared before the dialog runs, so a dialog
// that does not open answers 0 (leave the object). The dialogs write 0xFFFF
// for Stop; codes 15, 19 and 20 stop only on exactly 0x8000, so the callback
// gives 0x8000 there for any answer with bit 15 set.
#pragma once

#include <cstdint>
#include <string>

#include "desk_files.h"
#include "desk_strings.h"
#include "scan_engine.h"
#include "ui_buffer.h"

namespace av::desk {

// The virus-found dialogs and their templates.
enum class VirusDialog {
    kInMemory = 18,       // VirusInMemFoundDialog, owned by the frame
    kInFile = 19,         // VirusInFileFoundDialog, owned by the progress dialog
    kInBoot = 20,         // VirusInBootFoundDialog, owned by the progress dialog
    kErrorInMemory = 28,  // ErrVirusInMemFoundDialog, owned by the frame
    kErrorInFile = 29,    // ErrVirusInFileFoundDialog
    kErrorInBoot = 30,    // ErrVirusInBootFoundDialog
    kFinalError = 31,     // FinalErrHandlingVirusDialog, owned by the progress dialog
};

struct VirusDialogTexts {
    std::string virusName;
    std::string fileName;     // the file dialogs only
    uint16_t virusFlags = 0;  // AvVirusFlags (the low two bits matter)
};

class NotifyUi {
public:
    virtual ~NotifyUi() = default;
    // The frame's current progress box (a ZorvProcessBar).
    virtual bool HasProgressBox() = 0;
    virtual void SetProgressBar(uint32_t percent) = 0;
    // Runs the waiting messages for the frame window or the progress box's
    // window; false when that window no longer exists.
    virtual bool PumpFrame() = 0;
    virtual bool PumpProgressBox() = 0;
    // Runs the program's waiting messages while the engine polls during a
    // scan (a Stop click, a window closed), at a pace that keeps frequent
    // polls cheap. Whatever the messages do, the records the engine is
    // using stay until its call returns.
    virtual void PumpDuringScan() = 0;
    // The toolbar's Exit button (when the toolbar is shown).
    virtual void SetExitEnabled(bool enabled) = 0;
    // Creates the dialog, runs it modally and deletes it. The dialog writes
    // its answer into ui->answer (when ui is not null). False when it could
    // not be created or run.
    virtual bool RunVirusDialog(VirusDialog dialog, const VirusDialogTexts& texts, UIBuffer* ui) = 0;
    virtual void Beep() = 0;  // MessageBeep(-1)
    // The frame's start-up-done flag.
    virtual bool StartupDone() = 0;
};

// The options the answers depend on and the in-memory fields they change.
class CallbackOptions {
public:
    virtual ~CallbackOptions() = default;
    virtual uint8_t Samples() = 0;                 // options byte 3: 1 on, 4 off
    virtual std::string SamplesDirectory() = 0;    // options text at byte 4
    virtual uint8_t Alarm() = 0;                   // options byte 2071
    virtual void SetVirusFound() = 0;              // the in-memory virus-found flag
    virtual uint16_t TakeBootSampleNumber() = 0;   // the sample counter, then raised
};

constexpr uint32_t kReplyNone = AV_REPLY_NONE;
constexpr uint32_t kAnswerSkip = 0x8000;
constexpr uint8_t kAlarmBeep = 0x02;

class EngineCallback {
public:
    EngineCallback(ScanEngine& engine, NotifyUi& ui, CallbackOptions& options, DeskFiles& files,
                   const DeskStrings& strings)
        : engine_(engine), ui_(ui), options_(options), files_(files), strings_(strings) {}

    // The answer to notification `code` of `handle`.
    uint32_t Notify(uint16_t code, AvBuffer* handle);

private:
    uint32_t LoadProgress(AvBuffer* handle);
    uint32_t BoxProgress(AvBuffer* handle, UIBuffer* ui);
    uint32_t ScanDirectory(AvBuffer* handle, UIBuffer* ui);
    uint32_t ScanFileNotice(AvBuffer* handle, UIBuffer* ui);
    uint32_t Question(uint16_t code, AvBuffer* handle, UIBuffer* ui);
    uint32_t VirusFound(AvBuffer* handle, UIBuffer* ui);
    uint32_t BackupFile(AvBuffer* handle);
    uint32_t DumpSector(AvBuffer* handle);
    uint32_t ObjectResult(AvBuffer* handle, UIBuffer* ui);
    uint32_t Idle(UIBuffer* ui);
    bool InStartupMemoryScan(const UIBuffer* ui);
    static std::string Text(const char* s) { return s ? s : ""; }

    ScanEngine& engine_;
    NotifyUi& ui_;
    CallbackOptions& options_;
    DeskFiles& files_;
    const DeskStrings& strings_;
};

}  // namespace av::desk
