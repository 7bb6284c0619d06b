/*
 * Sets or kills a window timer; setting the same id again replaces the running timer, which
 * SetInterval relies on.
 */
#include "timer.h"

namespace vcl {

void Timer::SetEnabled(bool enabled) {
    if (enabled && owner_)
        SetTimer(owner_, id_, interval_ ? interval_ : 1, nullptr);
    else if (enabled_ && owner_ && IsWindow(owner_))
        KillTimer(owner_, id_);
    enabled_ = enabled;
}

void Timer::SetInterval(unsigned milliseconds) {
    interval_ = milliseconds;
    if (enabled_) SetEnabled(true);
}

}  // namespace vcl
