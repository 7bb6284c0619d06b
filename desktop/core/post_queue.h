// The frame's PostQueue: the first-in first-out queue through which the scan
// windows post their scan steps (PostAndPump), so that the steps of several
// running scans alternate and one step never runs inside another. A scan
// running alone takes its steps in slices (MayStepAgain).
//
// PostAndPump (window, message) lets the application pump its waiting
// messages, appends the request, and, unless the queue is already being
// emptied further up the stack, empties it: for each request in arrival
// order it posts the message to the window when that window still exists,
// then pumps the frame's messages (which runs the step, which appends the
// window's next step). A call made while the queue is being emptied only
// appends.
//
// Lifetime: the queue is shared (std::shared_ptr). A PostAndPump that is
// emptying the queue holds its own reference, so the frame may let go of the
// queue, or be destroyed, from inside a step: the frame calls Close() when it
// goes, which drops every request and ends the emptying at its next turn
// without another call into the message loop. DropWindow removes the
// requests of a window that is being destroyed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

namespace av::desk {

// The window message of a scan step (below WM_USER).
constexpr uint32_t kScanStepMessage = 0x99;

// The message loop as the queue uses it; the frame implements it.
class MessageLoop {
public:
    virtual ~MessageLoop() = default;
    // The application's own waiting messages (the class library's
    // PumpWaitingMessages).
    virtual void PumpWaitingMessages() = 0;
    virtual bool WindowExists(uintptr_t window) = 0;
    // PostMessage(window, message, 0, 0). (The names here avoid the Win32
    // API names that <windows.h> turns into macros.)
    virtual void PostStep(uintptr_t window, uint32_t message) = 0;
    // The frame's PumpMessages: runs waiting messages until there are none
    // or the frame window no longer exists.
    virtual void PumpMessages() = 0;
    // A millisecond count (any origin; it wraps).
    virtual uint32_t Milliseconds() = 0;
};

class PostQueue : public std::enable_shared_from_this<PostQueue> {
public:
    static std::shared_ptr<PostQueue> Create(MessageLoop& loop);

    void PostAndPump(uintptr_t window, uint32_t message);

    // Step slices. A trip through the message queue costs more than a small
    // file's scan, so a scan window whose step message came may take further
    // steps at once, for a slice of kStepSliceMs, while no other window's
    // request waits: the program's messages (a click, a paint) still run
    // every slice, and several scans still alternate step by step.
    // SliceStart is taken when the step message is handled; MayStepAgain
    // says whether the next step may follow at once.
    static constexpr uint32_t kStepSliceMs = 30;
    uint32_t SliceStart() const { return loop_ ? loop_->Milliseconds() : 0; }
    bool MayStepAgain(uint32_t sliceStart) const {
        return loop_ && requests_.empty() && loop_->Milliseconds() - sliceStart < kStepSliceMs;
    }
    // Forgets the requests of a window.
    void DropWindow(uintptr_t window);
    // The frame is going: no request is kept or posted any more.
    void Close();

    bool Empty() const { return requests_.empty(); }
    bool Running() const { return running_; }
    bool Closed() const { return loop_ == nullptr; }
    size_t Size() const { return requests_.size(); }

private:
    explicit PostQueue(MessageLoop& loop) : loop_(&loop) {}

    MessageLoop* loop_;
    std::deque<std::pair<uintptr_t, uint32_t>> requests_;
    bool running_ = false;
};

}  // namespace av::desk
