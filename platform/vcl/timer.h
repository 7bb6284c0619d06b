// Timer: an interval timer on a form's window (WM_TIMER with the timer's
// id reaches the form's OnTimer). Changing the interval of a running timer
// starts the interval again.
#pragma once

#include <windows.h>

namespace vcl {

class Timer {
public:
    Timer(HWND owner, UINT_PTR id) : owner_(owner), id_(id) {}
    ~Timer() { SetEnabled(false); }
    UINT_PTR Id() const { return id_; }
    bool Enabled() const { return enabled_; }
    unsigned Interval() const { return interval_; }
    void SetEnabled(bool enabled);
    void SetInterval(unsigned milliseconds);

private:
    HWND owner_;
    UINT_PTR id_;
    unsigned interval_ = 1000;
    bool enabled_ = false;
};

}  // namespace vcl
