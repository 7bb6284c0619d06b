#include "test_support.h"

#include <vector>

namespace owl_test {

int g_liveWindows = 0;

TestApp& App()
{
    static TestApp* app = new TestApp;
    return *app;
}

namespace {

std::vector<std::function<void(HWND)>> g_answers;

LRESULT CALLBACK AnswerHook(int code, WPARAM wParam, LPARAM lParam)
{
    // Only this process's windows: under Wine the hook also hears about
    // other programs' windows, which a test must never answer.
    DWORD owner = 0;
    if (code == HCBT_ACTIVATE && !g_answers.empty() &&
        GetWindowThreadProcessId(reinterpret_cast<HWND>(wParam), &owner) && owner == GetCurrentProcessId()) {
        g_answers.back()(reinterpret_cast<HWND>(wParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

ActivationAnswer::ActivationAnswer(std::function<void(HWND)> answer)
{
    g_answers.push_back(std::move(answer));
    hook_ = SetWindowsHookExA(WH_CBT, AnswerHook, nullptr, GetCurrentThreadId());
}

ActivationAnswer::~ActivationAnswer()
{
    UnhookWindowsHookEx(hook_);
    g_answers.pop_back();
}

void Settle()
{
    App().PumpWaitingMessages();
    owl::DeleteCondemnedWindows();
}

}  // namespace owl_test
