/*
 * Gives the dialog tests one shared application object and two scoped helpers that redirect system
 * activity while they live. Windows calls AnswerHook and RecordHelp as plain functions, so both
 * reach the running test through file-level lists, which the helpers' constructors and destructors
 * fill and empty.
 */
#include "ui_test_support.h"

#include "help.h"
#include "zorv_message_box.h"

namespace ui_test {

// The result points into text_, so the next call overwrites it; a caller that needs two strings
// must copy the first. Text beyond 511 characters is cut.
const char* TestApp::GetString(UINT id)
{
    if (LoadStringA(GetInstance(), id, text_, sizeof text_) <= 0) {
        return nullptr;
    }
    return text_;
}

int TestApp::ShowMessageBox(const char* caption, const char* text, int type, owl::Window* parent, bool beep)
{
    return av::ShowZorvMessageBox(caption, text, type, parent, beep);
}

void TestApp::Reset()
{
    helpContext = 0;
    helpFile.clear();
    hasHelpFile = false;
    statusWindow = nullptr;
    helpKeys = 0;
    contextHelpKeys = 0;
    countContextHelpOnly = false;
    clearedStatus = 0;
}

TestApp& App()
{
    // Never deleted, so the base destructor does not run during program exit.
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

std::vector<HelpCall> g_helpCalls;

// A null file name is recorded as "", since std::string cannot be built from null.
BOOL RecordHelp(HWND window, const char* file, UINT command, ULONG_PTR data)
{
    g_helpCalls.push_back(HelpCall{window, file ? file : "", command, data});
    return TRUE;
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
    // Removes the newest answer, so nested objects must end in reverse order of creation.
    g_answers.pop_back();
}

HelpRecorder::HelpRecorder()
{
    g_helpCalls.clear();
    av::SetWinHelpFunction(RecordHelp);
}

HelpRecorder::~HelpRecorder()
{
    av::SetWinHelpFunction(nullptr);
    g_helpCalls.clear();
}

const std::vector<HelpCall>& HelpRecorder::Calls() const
{
    return g_helpCalls;
}

void Settle()
{
    // Messages go first, because handling them may condemn further windows.
    App().PumpWaitingMessages();
    owl::DeleteCondemnedWindows();
}

std::string LoadText(UINT id)
{
    char text[1024] = {};
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

}  // namespace ui_test
