// What the monitor does with a detection: it drops repeats, counts the
// event, sounds the alarm and acts by the configured mode ("How to handle
// virus": 1 ask the user, 2 delete, 3 cure, 4 ignore).
//
// Handling nests: every prompt and message box runs a message loop, and the
// driver's next detection is handled inside it. The pending list (events
// being handled now; the same virus in the same object, compared without
// case, is handled once at a time) and the prompt counter (at most 20
// prompts open; the 21st event gets one "too many" box, events during that
// box get no prompt) keep the nesting bounded. Everything runs on the
// window's one thread.
#pragma once

#include <cstdint>
#include <string>

#include "detection.h"
#include "text_format.h"

namespace mon {

// The modes and the prompt's answers.
enum : uint32_t {
    kModePrompt = 1,
    kModeDelete = 2,
    kModeCure = 3,
    kModeIgnore = 4,
};
enum : int {
    kAnswerNone = 0,  // the prompt could not run
    kAnswerDelete = 2,
    kAnswerCure = 3,
    kAnswerIgnore = 4,
};

inline constexpr int kMaxPrompts = 20;
// The engine's action word (option word 11) for each action.
inline constexpr uint16_t kPreCureRepair = 1;
inline constexpr uint16_t kPreCureDelete = 2;
// Sound library ordinal 2's first argument.
inline constexpr int kAlarmBoot = 8;
inline constexpr int kAlarmFile = 2;
inline constexpr size_t kLastTextSize = 256;  // last name and object: 255 characters

// String ids of the texts the handler shows.
enum : int {
    kStrDeleted = 194,
    kStrDeleteFailed = 195,
    kStrCureFailed = 196,
    kStrCured = 197,
    kStrBootRestoreFailed = 203,
    kStrBootRestored = 204,
    kStrBootCureFailed = 205,
    kStrBootCured = 206,
    kStrBootCannotCure = 207,
};

// The window side of the handler. Every call may run a message loop (and so
// nest another Handle) unless said otherwise.
class DetectionHost : public TextSource {
public:
    virtual ~DetectionHost() = default;
    // Sound library ordinal 2 with (kind, name, object, 0), when bound.
    virtual void SoundAlarm(int alarmKind, const char* name, const char* object) = 0;
    // The prompt for the record: kAnswerDelete, kAnswerCure, kAnswerIgnore,
    // or kAnswerNone when it could not run.
    virtual int AskUser(const DetectionRecord& record) = 0;
    // The "too many viruses" box (string 224).
    virtual void ShowTooMany() = 0;
    // The owner of the window that has the focus now, 0 for none; and giving
    // such a window the focus again. Neither runs a loop.
    virtual uintptr_t FocusOwner() = 0;
    virtual void RestoreFocus(uintptr_t window) = 0;
    // Sets option word 11 and applies the option words to the engine.
    virtual void SetPreCure(uint16_t action) = 0;
    virtual void PauseDriver() = 0;
    virtual void ResumeDriver() = 0;
    // Removes the file's read-only attribute; true when it had one. When
    // the scan leaves the file in place, RestoreReadOnly gives it back.
    virtual bool ClearReadOnly(const char* path) = 0;
    virtual void RestoreReadOnly(const char* path) = 0;
    // The engine's scans; the result is the object status word.
    virtual uint16_t ScanFile(const char* path) = 0;
    virtual uint16_t ScanBoot(char drive) = 0;
    // The result box with the text.
    virtual void ShowResult(const std::string& text) = 0;
    // The box that names a written file the driver could not scan (`path`
    // in UTF-8).
    virtual void ShowUnscannable(const char* path) = 0;
    // The counters changed (the window repaints). Runs no loop.
    virtual void StatusChanged() = 0;
};

class DetectionHandler {
public:
    explicit DetectionHandler(DetectionHost& host) : host_(host) {}
    ~DetectionHandler();
    DetectionHandler(const DetectionHandler&) = delete;
    DetectionHandler& operator=(const DetectionHandler&) = delete;

    // True when the same event is being handled right now (its prompt or
    // result box is open; never in mode 4): the event is not taken, and the
    // driver delivers it again later (the block's status 4). Once that
    // handling ends, the file, if still there and infected, comes again.
    bool BusyWith(const DetectionRecord& record, uint32_t mode);

    // Handles one event in `mode`. The mode is taken once: a change made
    // while the event is handled (the property sheet, inside a prompt)
    // applies to the next event. `again`: the driver delivers an event
    // that BusyWith turned away; when the handling it waited for was
    // answered Ignore, the Ignore covers it (it was written while the
    // prompt was open) and it is dropped. A file written afterwards is
    // asked about again.
    void Handle(const DetectionRecord& record, uint32_t mode, bool again = false);

    // Adds a copy of the record to the pending list: false when a record of
    // the same name and object (without case) is pending, or no memory is
    // left. `id` names the entry for RemovePending.
    bool AddPending(const DetectionRecord& record, uint32_t* id);
    void RemovePending(uint32_t id);
    size_t PendingCount() const;

    uint16_t Count() const { return count_; }
    const char* LastName() const { return lastName_; }
    const char* LastObject() const { return lastObject_; }
    // 1 boot, 2 file, 0 before the first event.
    int LastKind() const { return lastKind_; }
    int PromptsOpen() const { return prompts_; }

private:
    struct Pending {
        DetectionRecord record;
        uint32_t id;
        Pending* next;
        bool repeated = false;  // the same event came again meanwhile (BusyWith)
    };
    // Events answered Ignore that came again while their prompt was open.
    static constexpr size_t kIgnoredCapacity = 64;
    struct Ignored {
        char name[kRecordNameSize];
        char object[kRecordObjectSize];
    };

    int Act(const DetectionRecord& record, uint32_t mode);
    void HandleUnscannable(const DetectionRecord& record);
    bool TakeIgnored(const DetectionRecord& record);
    void TakeAction(const DetectionRecord& record, int action);
    std::string ResultText(const DetectionRecord& record, int action, uint16_t status);

    DetectionHost& host_;
    Pending* pending_ = nullptr;
    uint32_t nextId_ = 1;
    int prompts_ = 0;
    uint16_t count_ = 0;
    char lastName_[kLastTextSize] = {};
    char lastObject_[kLastTextSize] = {};
    int lastKind_ = 0;
    Ignored ignored_[kIgnoredCapacity] = {};
    size_t ignoredCount_ = 0;
};

// Whether an engine scan that was to delete (kPreCureDelete) or repair
// (kPreCureRepair) the object did so: the action's bit (0x200 deleted,
// 0x100 repaired) is set and no failure bit (0x4070) is. A scan that found
// nothing has done nothing.
bool ActionSucceeded(uint16_t preCure, uint16_t status);

}  // namespace mon
