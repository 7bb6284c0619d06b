// KLANG32.DLL: the alarm sound of the monitor (klang.h).
#include <windows.h>

#include <cstdio>

#include "klang.h"

namespace {

constexpr DWORD kLogPathSize = MAX_PATH;
constexpr int kArmed = 1;

// The library starts armed: a monitor that never calls ordinal 3 still
// hears its alarms.
LONG g_armed = kArmed;

void Log(const char* line) {
    char path[kLogPathSize];
    const DWORD n = GetEnvironmentVariableA(KLANG_LOG_VARIABLE, path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    FILE* f = std::fopen(path, "ab");
    if (!f) return;
    std::fputs(line, f);
    std::fputc('\n', f);
    std::fclose(f);
}

}  // namespace

extern "C" {

__declspec(dllexport) int __cdecl KlangAlarm(int kind, const char* name, const char* object, int) {
    char line[600];
    std::snprintf(line, sizeof line, "2 %d %.255s %.255s", kind, name ? name : "", object ? object : "");
    Log(line);
    if (InterlockedCompareExchange(&g_armed, kArmed, kArmed) == kArmed)
        MessageBeep(kind == KLANG_ALARM_BOOT ? MB_ICONHAND : MB_ICONEXCLAMATION);
    return 0;
}

__declspec(dllexport) int __cdecl KlangArm(int, int, int) {
    Log("3");
    InterlockedExchange(&g_armed, kArmed);
    return 0;
}

__declspec(dllexport) int __cdecl KlangDisarm(int) {
    Log("4");
    InterlockedExchange(&g_armed, 0);
    return 0;
}

}  // extern "C"
