// The desktop benchmark's bare host (bench/run-desk): a Windows program with
// one window that receives every notification of the engine and answers 0,
// walking a directory the way scandesk does (the step walk, one step at a
// time with the waiting messages handled between steps) with the desktop's
// default option words and no display at all. It prints
//     files scanned, the walk's seconds, notifications received
// so bench/run-desk can set scandesk's own elapsed time beside it.
//
//     hostwalk.exe PROGRAM_DIRECTORY DIRECTORY
// (SCANENG.DLL and VIRSIG.DAT are taken from PROGRAM_DIRECTORY.)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "av_flags.h"
#include "engine_binder.h"

namespace {

constexpr AvU16 kTotalFilesScanned = 16;

unsigned long g_notifications = 0;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == AV_NOTIFY_MESSAGE) {
        ++g_notifications;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void PumpWaiting() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostwalk PROGRAM_DIRECTORY DIRECTORY\n");
        return 2;
    }
    std::string programDirectory = argv[1];
    if (!programDirectory.empty() && programDirectory.back() == '\\') programDirectory.pop_back();
    av::EngineBinding engine{};
    if (!av::BindEngineLibrary(engine, (programDirectory + "\\SCANENG.DLL").c_str())) {
        std::fprintf(stderr, "hostwalk: cannot load %s\\SCANENG.DLL\n", programDirectory.c_str());
        return 1;
    }
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "HostWalkWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("HostWalkWindow", "hostwalk", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    AvBuffer* handle = nullptr;
    if (engine._DllAvInitialize(&handle) == 10 || !handle) return 1;
    engine._DllAvDllSetWindowHandle(handle, reinterpret_cast<AvUPtr>(window), programDirectory.c_str());
    av::AvFlags flags;
    av::SetDefaultAvFlags(&flags);
    if (av::ApplyAvFlags(engine, handle, &flags) != 0) return 1;
    if (engine._DllAvLoadData(handle) != 0) {
        std::fprintf(stderr, "hostwalk: the data did not load\n");
        return 1;
    }
    char path[512] = {};
    std::snprintf(path, sizeof path, "%s", argv[2]);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    AvU16 status = engine._DllAvScanDirectoryFirst(handle, path);
    while (status != AV_WALK_DONE && status != AV_ERR_FAILED && !(status & AV_STATUS_STOPPED)) {
        PumpWaiting();
        status = engine._DllAvScanDirectoryNext(handle, path);
    }
    QueryPerformanceCounter(&end);
    const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    std::printf("%lu %.3f %lu\n", static_cast<unsigned long>(engine._DllAvGetTotals(handle, kTotalFilesScanned)),
                seconds, g_notifications);
    engine._DllAvUnloadData(handle);
    engine._DllAvTerminate(handle);
    DestroyWindow(window);
    av::UnloadEngineLibrary(engine);
    return 0;
}
