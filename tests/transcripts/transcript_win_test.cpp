// The transcripts from a real window under Windows: the scenario files in
// a temporary directory, the data beside the test program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "transcript.h"

namespace {

// Record's answer becomes the message result. Other messages, including those sent during window
// creation, need the default handling.
LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == AV_NOTIFY_MESSAGE) return LRESULT(avtranscript::Record(AvU16(wp), reinterpret_cast<AvBuffer*>(lp)));
    return DefWindowProcA(w, msg, wp, lp);
}

TEST(Transcripts, WindowHostMatchesTheGoldenFiles) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "AvTranscriptHost";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("AvTranscriptHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // This path has no trailing backslash, unlike the two roots below, to which scenarios append
    // names directly.
    std::string dataDir = std::filesystem::path(exe).parent_path().string();
    for (const std::string& name : avtranscript::ScenarioNames()) {
        std::filesystem::path root = std::filesystem::temp_directory_path() / ("avtr_" + name);
        // The directory name is the same on each run, so files left by an interrupted run are
        // cleared before they can be scanned again.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        avtranscript::Host host;
        host.window = reinterpret_cast<AvWindow>(window);
        // Files are written and scanned through the same path here. Write adds forward slashes
        // below it, which Windows accepts as separators.
        host.dosRoot = root.string() + "\\";
        host.hostRoot = root.string() + "\\";
        host.dataDir = dataDir;
        EXPECT_EQ(avtranscript::RunScenario(name, host), avtranscript::Golden(name)) << name;
        std::filesystem::remove_all(root);
    }
    DestroyWindow(window);
}

}  // namespace
