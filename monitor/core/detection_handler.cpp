/*
 * Carries a reported detection from arrival to result text, calling the host for prompts, scans
 * and sounds. Handle filters repeats, records the event as the last one and lets Act choose an
 * action by mode; TakeAction then runs the scan and shows what ResultText makes of its status. The
 * pending list marks events still being worked on, so that the same event arriving meanwhile is
 * not started twice. BusyWith marks such an entry as repeated, and Handle reads that mark once the
 * user has answered.
 */
#include "detection_handler.h"

#include <new>

#include "text_format.h"

namespace mon {

namespace {

constexpr uint16_t kStatusFailures = 0x4070;
constexpr uint16_t kStatusRepaired = 0x0100;
constexpr uint16_t kStatusDeleted = 0x0200;
constexpr uint16_t kStatusClassMask = 0x0007;
constexpr uint16_t kClassNoRepairData = 2;
constexpr uint16_t kCountLimit = 0xFFFF;
constexpr int kLastKindBoot = 1;
constexpr int kLastKindFile = 2;

bool SameEvent(const DetectionRecord& a, const DetectionRecord& b) {
    return EqualNoCase(a.name, b.name) && EqualNoCase(a.object, b.object);
}

}  // namespace

// A failure bit outweighs success: 0x0110 fails although the repaired bit is set. The success bit
// must also match the request, so 0x0100 does not count for a delete.
bool ActionSucceeded(uint16_t preCure, uint16_t status) {
    if (status & kStatusFailures) return false;
    const uint16_t done = preCure == kPreCureDelete ? kStatusDeleted : kStatusRepaired;
    return (status & done) != 0;
}

DetectionHandler::~DetectionHandler() {
    while (pending_) {
        Pending* next = pending_->next;
        delete pending_;
        pending_ = next;
    }
}

// False means either a duplicate or a failed allocation, and callers drop the event in both cases.
// The id is written only on success.
bool DetectionHandler::AddPending(const DetectionRecord& record, uint32_t* id) {
    for (const Pending* p = pending_; p; p = p->next) {
        if (SameEvent(p->record, record)) return false;
    }
    Pending* entry = new (std::nothrow) Pending{record, nextId_++, pending_, false};
    if (!entry) return false;
    pending_ = entry;
    if (id) *id = entry->id;
    return true;
}

void DetectionHandler::RemovePending(uint32_t id) {
    // Walking the links instead of the entries lets the head be removed like any other entry. An
    // unknown id changes nothing.
    for (Pending** link = &pending_; *link; link = &(*link)->next) {
        if ((*link)->id == id) {
            Pending* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
}

size_t DetectionHandler::PendingCount() const {
    size_t n = 0;
    for (const Pending* p = pending_; p; p = p->next) ++n;
    return n;
}

bool DetectionHandler::BusyWith(const DetectionRecord& record, uint32_t mode) {
    if (mode == kModeIgnore || record.IsUnscannable()) return false;
    for (Pending* p = pending_; p; p = p->next) {
        if (SameEvent(p->record, record)) {
            p->repeated = true;
            return true;
        }
    }
    return false;
}

bool DetectionHandler::TakeIgnored(const DetectionRecord& record) {
    for (size_t i = 0; i < ignoredCount_; ++i) {
        if (EqualNoCase(ignored_[i].name, record.name) && EqualNoCase(ignored_[i].object, record.object)) {
            // The last entry fills the gap, so order is not kept: taking slot 0 of three moves
            // slot 2 there and leaves two.
            ignored_[i] = ignored_[--ignoredCount_];
            return true;
        }
    }
    return false;
}

void DetectionHandler::HandleUnscannable(const DetectionRecord& record) {
    uint32_t id = 0;
    // The entry stays for as long as the host shows the message, so the same file reported
    // meanwhile opens no second one.
    if (!AddPending(record, &id)) return;
    host_.ShowUnscannable(record.object);
    RemovePending(id);
}

void DetectionHandler::Handle(const DetectionRecord& record, uint32_t mode, bool again) {
    if (record.IsUnscannable()) {
        HandleUnscannable(record);
        return;
    }
    // An Ignore covers the file as it was while its prompt was open; a new
    // write of it is a new event.
    if (TakeIgnored(record) && again) return;
    uint32_t id = 0;
    if (mode != kModeIgnore) {
        // With an action to take, pending entries catch duplicates. In ignore mode only a direct
        // repeat of the last recorded event is dropped; A, B, A counts three times.
        if (!AddPending(record, &id)) return;
    } else if (count_ > 0 && EqualNoCase(record.name, lastName_) && EqualNoCase(record.object, lastObject_)) {
        return;
    }

    // The count stays at 65535 once it gets there. The fields below are filled before
    // StatusChanged, so the host finds the new event in place.
    if (count_ < kCountLimit) ++count_;
    CopyText(lastName_, sizeof lastName_, record.name);
    CopyText(lastObject_, sizeof lastObject_, record.object);
    lastKind_ = record.IsBoot() ? kLastKindBoot : kLastKindFile;
    host_.StatusChanged();

    host_.SoundAlarm(record.IsBoot() ? kAlarmBoot : kAlarmFile, record.name, record.object);

    if (mode != kModeIgnore) {
        // The record is used from a copy: the pending entry is only a marker.
        const int action = Act(record, mode);
        // Looked up by id only after Act, because BusyWith can set the mark while the prompt is
        // open, and before RemovePending deletes the entry.
        bool repeated = false;
        for (const Pending* p = pending_; p; p = p->next) {
            if (p->id == id) repeated = p->repeated;
        }
        RemovePending(id);
        // An Ignore is remembered only if the event came again during its prompt. When the table
        // is full it is not stored, and the next delivery is handled as new.
        if (action == kAnswerIgnore && repeated && ignoredCount_ < kIgnoredCapacity) {
            CopyText(ignored_[ignoredCount_].name, sizeof ignored_[ignoredCount_].name, record.name);
            CopyText(ignored_[ignoredCount_].object, sizeof ignored_[ignoredCount_].object, record.object);
            ++ignoredCount_;
        }
    }
}

int DetectionHandler::Act(const DetectionRecord& record, uint32_t mode) {
    // Taken before a prompt or result box can move the focus.
    const uintptr_t focus = host_.FocusOwner();
    int action = kAnswerNone;
    if (mode == kModePrompt) {
        // The first event over the limit shows the notice. Raising prompts_ above the limit
        // meanwhile makes further events return silently at the check below.
        if (prompts_ == kMaxPrompts) {
            prompts_ = kMaxPrompts + 1;
            host_.ShowTooMany();
            prompts_ = kMaxPrompts;
            return kAnswerNone;
        }
        if (prompts_ > kMaxPrompts) return kAnswerNone;
        ++prompts_;
        action = host_.AskUser(record);
        --prompts_;
    } else if (mode == kModeDelete) {
        action = kAnswerDelete;
    } else if (mode == kModeCure) {
        action = kAnswerCure;
    }
    // An unexpected answer or mode counts as no answer: nothing is scanned and the focus is not
    // restored.
    if (action != kAnswerDelete && action != kAnswerCure && action != kAnswerIgnore) return kAnswerNone;
    if (action != kAnswerIgnore) TakeAction(record, action);
    if (focus) host_.RestoreFocus(focus);
    return action;
}

void DetectionHandler::TakeAction(const DetectionRecord& record, int action) {
    const uint16_t preCure = action == kAnswerDelete ? kPreCureDelete : kPreCureRepair;
    // The pre-cure setting must be in place before the scan that carries it out. The driver is
    // paused just for the scan and resumed before the result box, which may stay open for long.
    host_.SetPreCure(preCure);
    host_.PauseDriver();
    uint16_t status;
    if (record.IsBoot()) {
        status = host_.ScanBoot(record.Drive());
    } else {
        const bool cleared = action == kAnswerDelete && host_.ClearReadOnly(record.object);
        status = host_.ScanFile(record.object);
        // A file the scan did not delete keeps its attribute.
        if (cleared) host_.RestoreReadOnly(record.object);
    }
    host_.ResumeDriver();
    const std::string text = ResultText(record, action, status);
    if (!text.empty()) host_.ShowResult(text);
}

std::string DetectionHandler::ResultText(const DetectionRecord& record, int action, uint16_t status) {
    const uint16_t preCure = action == kAnswerDelete ? kPreCureDelete : kPreCureRepair;
    const bool ok = ActionSucceeded(preCure, status);
    const char drive = record.Drive();
    if (record.IsBoot()) {
        if (action == kAnswerDelete) {
            const char* t = host_.Text(ok ? kStrBootRestored : kStrBootRestoreFailed);
            return t ? FormatText(t, {drive}) : std::string();
        }
        // Tested before the success text, so a cure with status 0x0102 reports "cannot cure"
        // despite its repaired bit. Deletes have returned above.
        if ((status & kStatusClassMask) == kClassNoRepairData) {
            const char* t = host_.Text(kStrBootCannotCure);
            return t ? FormatText(t, {record.name, drive}) : std::string();
        }
        const char* t = host_.Text(ok ? kStrBootCured : kStrBootCureFailed);
        return t ? FormatText(t, {drive}) : std::string();
    }
    int id;
    if (action == kAnswerDelete)
        id = ok ? kStrDeleted : kStrDeleteFailed;
    else
        id = ok ? kStrCured : kStrCureFailed;
    const char* t = host_.Text(id);
    // The object goes first here, the reverse of the boot text that takes the name and then the
    // drive. A missing template gives an empty string, and TakeAction then shows no box.
    return t ? FormatText(t, {record.object, record.name}) : std::string();
}

}  // namespace mon
