/*
 * Drains window messages one at a time: the outermost PostAndPump owns the loop over requests_,
 * and calls nested inside its pumping only append. Either pump may run code that calls Close, so
 * loop_ is tested again after each.
 */
#include "post_queue.h"

#include <algorithm>

namespace av::desk {

std::shared_ptr<PostQueue> PostQueue::Create(MessageLoop& loop) {
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<PostQueue>(new PostQueue(loop));
}

void PostQueue::PostAndPump(uintptr_t window, uint32_t message) {
    std::shared_ptr<PostQueue> self = shared_from_this();  // alive until this call returns
    if (!loop_) return;
    loop_->PumpWaitingMessages();
    if (!loop_) return;
    requests_.emplace_back(window, message);
    if (running_) return;  // the call further up the stack posts it
    running_ = true;
    while (loop_ && !requests_.empty()) {
        // A copy, since pop_front destroys the front element.
        auto [target, msg] = requests_.front();
        requests_.pop_front();
        if (loop_->WindowExists(target)) loop_->PostStep(target, msg);
        if (!loop_) break;
        loop_->PumpMessages();
    }
    running_ = false;
}

void PostQueue::DropWindow(uintptr_t window) {
    requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                   [window](const auto& r) { return r.first == window; }),
                    requests_.end());
}

void PostQueue::Close() {
    loop_ = nullptr;
    requests_.clear();
}

}  // namespace av::desk
