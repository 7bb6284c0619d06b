// Shared pieces of the owl tests: the one application object, a counter of
// live window objects, and a hook that answers modal windows.
#pragma once

#include <windows.h>

#include <functional>

#include "owl.h"

namespace owl_test {

// Resources of owl_test.rc.
constexpr int kTestDialog = 200;
constexpr int kOldFormDialog = 210;
constexpr int kClientDialog = 300;
constexpr int kTestMenu = 400;
constexpr int kTestAccelerators = 500;
constexpr int kFirstPage = 600;
constexpr int kSecondPage = 610;
constexpr int kApply = 201;
constexpr int kFirstEdit = 202;
constexpr int kSecondEdit = 203;
constexpr int kListBox = 204;
constexpr int kScrollBar = 205;
constexpr int kDoCommand = 401;
constexpr int kGreyCommand = 402;
constexpr int kF5Command = 501;

// The test program's application: its hooks can be set per test.
class TestApp : public owl::Application {
public:
    TestApp() : owl::Application("OWLTEST") {}

    std::function<bool(MSG&)> onMessage;
    std::function<bool(long)> onIdle;

    bool ProcessAppMsg(MSG& msg) override
    {
        if (onMessage && onMessage(msg)) {
            return true;
        }
        return owl::Application::ProcessAppMsg(msg);
    }
    bool IdleAction(long idleCount) override
    {
        if (onIdle) {
            return onIdle(idleCount);
        }
        return owl::Application::IdleAction(idleCount);
    }
};

// The application, made on first use and kept for the whole test program.
TestApp& App();

// Every test window object counts itself while it lives.
extern int g_liveWindows;
struct Counted {
    Counted() { ++g_liveWindows; }
    ~Counted() { --g_liveWindows; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

// While it lives, every window activated (a modal dialog, a property sheet)
// is answered by `answer`, called with the activated window.
class ActivationAnswer {
public:
    explicit ActivationAnswer(std::function<void(HWND)> answer);
    ~ActivationAnswer();
    ActivationAnswer(const ActivationAnswer&) = delete;
    ActivationAnswer& operator=(const ActivationAnswer&) = delete;

private:
    HHOOK hook_;
};

// Dispatches what is queued (the application's pump) and deletes condemned
// windows, as the main loop would between messages.
void Settle();

}  // namespace owl_test
