/*
 * Turns each engine notification into the answer word the engine acts on. Notify looks up the
 * record attached to the handle, lets its progress dialog catch up, then hands the code to one
 * handler. The handlers share that record: dialogs, and messages run during a pump, write its
 * answer word, and later notifications read it back, which is how one Stop carries through the
 * rest of a scan. A handle may have no record, so every handler that takes one copes with null.
 */
#include "engine_callback.h"

#include "result_list.h"
#include "samples.h"

namespace av::desk {

namespace {

constexpr uint32_t kPercent = 100;
// Both stop values carry this bit, 0x8000 for cancel and 0xFFFF for Stop, so testing it catches
// either.
constexpr uint32_t kStopBit = 0x8000;
constexpr uint32_t kBackupAsked = 4;  // AvAction back-up bit added to every action answer

// Keeps the toolbar's Exit button disabled while a dialog runs.
class ExitDisabled {
public:
    explicit ExitDisabled(NotifyUi& ui) : ui_(ui) { ui_.SetExitEnabled(false); }
    // Switches the button on without restoring an earlier state, so two of these must not overlap.
    ~ExitDisabled() { ui_.SetExitEnabled(true); }

private:
    NotifyUi& ui_;
};

}  // namespace

uint32_t EngineCallback::Notify(uint16_t code, AvBuffer* handle) {
    auto* ui = static_cast<UIBuffer*>(engine_.GetUIBuffer(handle));
    if (ui && ui->progressDialog) {
        switch (code) {
            case AvNotifyAskAction:
            case AvNotifyHandlingError:
            case AvNotifyFileError:
            case AvNotifyVirusFound: ui->progressDialog->ShowHeldTexts(); break;
            default: ui->progressDialog->Refresh(); break;
        }
    }
    switch (code) {
        case AvNotifyLoadProgress: return LoadProgress(handle);
        case AvNotifyMemoryProgress:
        case AvNotifyIntegrityProgress: return BoxProgress(handle, ui);
        case AvNotifyScanDirectory: return ScanDirectory(handle, ui);
        case AvNotifyScanFile: return ScanFileNotice(handle, ui);
        case AvNotifyAskAction:
        case AvNotifyHandlingError:
        case AvNotifyFileError: return Question(code, handle, ui);
        case AvNotifyVirusFound: return VirusFound(handle, ui);
        case AvNotifyBackupFile: return BackupFile(handle);
        case AvNotifyDumpSector: return DumpSector(handle);
        case AvNotifyObjectResult: return ObjectResult(handle, ui);
        case AvNotifyIdle: return Idle(ui);
        default: return kReplyNone;
    }
}

uint32_t EngineCallback::Idle(UIBuffer* ui) {
    // The engine polls here during long work (every few megabytes of a
    // large file, every round of an emulation): the program's messages run,
    // so Stop, or a scan window closed meanwhile, is answered at this poll.
    ui_.PumpDuringScan();
    if (!ui) return 0;
    // The dialog pointer is read only after the pump, because the messages just run may have
    // cleared it.
    if (ui->progressDialog) ui->progressDialog->ToggleActivityText();
    // The engine ends its long operation only on 0x8000 here; the dialogs
    // write 0xFFFF for Stop, and other answer bits mean nothing to a poll.
    return (ui->answer & kStopBit) ? kAnswerCancel : 0;
}

uint32_t EngineCallback::LoadProgress(AvBuffer* handle) {
    const uint32_t value = uint32_t(engine_.DllGetExtraLParam(handle));
    // The value packs two 16-bit counts: 0x00030006 is 3 of 6 and gives 50 percent. A total of
    // zero skips the bar, which also avoids a division by zero.
    const uint32_t done = value >> 16, total = value & 0xFFFF;
    if (total != 0 && ui_.HasProgressBox()) ui_.SetProgressBar(done * kPercent / total);
    ui_.PumpFrame();
    return 0;
}

uint32_t EngineCallback::BoxProgress(AvBuffer* handle, UIBuffer* ui) {
    if (ui_.HasProgressBox()) {
        // Unlike load progress, the value goes to the bar unscaled.
        ui_.SetProgressBar(uint32_t(engine_.DllGetExtraLParam(handle)));
        // A box whose window went away while the messages ran cancels.
        if (!ui_.PumpProgressBox()) return kAnswerCancel;
    }
    // Compares the whole word, not the stop bit: 0x8000 cancels here, while 0xFFFF answers 0.
    return (ui && ui->answer == kAnswerCancel) ? kAnswerCancel : 0;
}

uint32_t EngineCallback::ScanDirectory(AvBuffer* handle, UIBuffer* ui) {
    std::string name = Text(engine_.DllGetFileName(handle));
    // Tested before the record is, so the samples directory is skipped even for a handle without
    // one.
    if (options_.Samples() == kSamplesOn &&
        InSamplesDirectory(options_.SamplesDirectory().c_str(), name.c_str())) {
        return kAnswerSkip;
    }
    if (!ui) return 0;
    if (ui->progressDialog) ui->progressDialog->SetDirectoryText(name.c_str());
    return ui->answer;
}

uint32_t EngineCallback::ScanFileNotice(AvBuffer* handle, UIBuffer* ui) {
    std::string name = Text(engine_.DllGetFileName(handle));
    // A refused file returns before the dialog is touched, so its name never appears there.
    if (ui && ui->owner && !ui->owner->OwnerAcceptsFile(name.c_str())) return kAnswerSkip;
    if (!ui) return 0;
    if (ui->progressDialog) {
        ui->progressDialog->ToggleActivityText();
        ui->progressDialog->SetFileText(name.c_str());
    }
    return ui->answer;
}

bool EngineCallback::InStartupMemoryScan(const UIBuffer* ui) {
    return ui && (ui->flags & kUiFlagMemoryScan) && !ui_.StartupDone();
}

uint32_t EngineCallback::Question(uint16_t code, AvBuffer* handle, UIBuffer* ui) {
    // Taken before the answer word is cleared below; otherwise an earlier Stop would be lost and
    // the user asked again.
    const bool stopPending = ui && (ui->answer & kStopBit);
    if (!stopPending) {
        VirusDialogTexts texts;
        texts.virusName = Text(engine_.DllGetVirusName(handle));
        texts.fileName = Text(engine_.DllGetFileName(handle));
        texts.virusFlags = engine_.GetVirusFlags(handle);
        // Stays the choice for a file error, whatever the file name or memory flag says.
        VirusDialog dialog = VirusDialog::kFinalError;
        if (code != AvNotifyFileError) {
            const bool ask = code == AvNotifyAskAction;
            // Comes before the file name test, so a start-up memory scan gets the memory dialogs
            // even when a name is present. After that, an empty name means a boot object.
            if (InStartupMemoryScan(ui)) {
                dialog = ask ? VirusDialog::kInMemory : VirusDialog::kErrorInMemory;
            } else if (texts.fileName.empty()) {
                dialog = ask ? VirusDialog::kInBoot : VirusDialog::kErrorInBoot;
            } else {
                dialog = ask ? VirusDialog::kInFile : VirusDialog::kErrorInFile;
            }
        }
        if (ui) ui->answer = kAnswerGoOn;
        ExitDisabled exitDisabled(ui_);
        ui_.RunVirusDialog(dialog, texts, ui);
    }
    // Without a record the dialog has nowhere to write its answer, so the result is 0.
    uint32_t answer = ui ? ui->answer : 0;
    if (code == AvNotifyAskAction) {
        // With samples on, a dialog answer of 1 becomes 5; 0xFFFF already contains the bit and
        // stays unchanged. Any setting other than off adds it.
        return (options_.Samples() == kSamplesOff ? 0 : kBackupAsked) | answer;
    }
    return (answer & kStopBit) ? kStopBit : answer;
}

uint32_t EngineCallback::VirusFound(AvBuffer* handle, UIBuffer* ui) {
    if (options_.Alarm() & kAlarmBeep) ui_.Beep();
    options_.SetVirusFound();
    if (ui) {
        // Several handles can share one record, so the handle that reported the detection is kept.
        ui->engineHandle = handle;
        if (!InStartupMemoryScan(ui) && ui->progressDialog) {
            std::string virus = Text(engine_.DllGetVirusName(handle));
            ui->progressDialog->SetLastVirusText(virus.c_str());
        }
    }
    return 0;
}

uint32_t EngineCallback::BackupFile(AvBuffer* handle) {
    const uint8_t samples = options_.Samples();
    // Nothing is copied when samples are off, yet the answer is success, so the engine does not
    // see a failed back-up.
    if (samples == kSamplesOff) return kBackupDone;
    std::string path = Text(engine_.DllGetFileName(handle));
    // Here the extra value is the handle of the already open source file, not a number to display.
    auto source = static_cast<DeskHandle>(engine_.DllGetExtraLParam(handle));
    std::string dir = options_.SamplesDirectory();
    return CopySample(files_, samples, dir.c_str(), path.c_str(), source);
}

uint32_t EngineCallback::DumpSector(AvBuffer* handle) {
    const auto* sector = reinterpret_cast<const uint8_t*>(engine_.DllGetExtraLParam(handle));
    std::string virus = Text(engine_.DllGetVirusName(handle));
    std::string dir = options_.SamplesDirectory();
    // The counter is passed as a callable so that a number is used up only when a file name is
    // tried; a virus name without letters fails and leaves it unchanged. With samples off the
    // sector is still saved, under a BOOTnn name.
    return SaveBootSample(files_, options_.Samples(), dir.c_str(), virus.c_str(), sector,
                          [this] { return options_.TakeBootSampleNumber(); });
}

uint32_t EngineCallback::ObjectResult(AvBuffer* handle, UIBuffer* ui) {
    if (!ui || !ui->owner) return 0;
    const AvU16 status = AvU16(engine_.DllGetExtraLParam(handle));
    // Virus flags affect the text only for status 0x10, so other results pass 0. For example, 0x10
    // with flags 2 reads as no remove available.
    const AvU16 flags = status == 0x10 ? engine_.GetVirusFlags(handle) : 0;
    std::string statusText = strings_.Load(ResultStatusString(status, flags));
    std::string directory = Text(engine_.DllGetPathName(handle));
    std::string name = Text(engine_.DllGetFileName(handle));
    std::string virus = Text(engine_.DllGetVirusName(handle));
    ui->owner->OwnerResults().Add(files_, directory.c_str(), name.c_str(), virus.c_str(),
                                  statusText);
    return 0;
}

}  // namespace av::desk
