#include "guardmon_program.h"

#include <cstdio>

namespace guardmon {

namespace {

constexpr int kStringBufferSize = 1024;
constexpr AvU16 kMonitorWords[AV_HOST_FLAG_WORDS] = {1, 0, 0, 0, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20, 0, 0, 0};

Program g_program;

}  // namespace

Program& TheProgram() {
    return g_program;
}

HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

std::string DataDirectory() {
    std::string dir = g_program.directory;
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir;
}

void SetMonitorOptionWords(av::AvFlags& words) {
    for (int i = 0; i < AV_HOST_FLAG_WORDS; ++i) words.words[i] = kMonitorWords[i];
}

void ApplyPreCure(AvU16 action) {
    g_program.words.words[kPreCureWord] = action;
    av::ApplyAvFlags(g_program.engine, g_program.handle, &g_program.words);
}

void SoundAlarm(int kind, const char* name, const char* object) {
    if (g_program.sound.alarm) g_program.sound.alarm(kind, name, object, 0);
}

void SoundArm() {
    if (g_program.sound.arm) g_program.sound.arm(0, 0, 0);
}

void SoundDisarm() {
    if (g_program.sound.disarm) g_program.sound.disarm(0);
}

const char* LoadMonitorString(int id) {
    static char buffer[kStringBufferSize];
    if (LoadStringA(Instance(), UINT(id), buffer, sizeof buffer) > 0) return buffer;
    char text[64];
    std::snprintf(text, sizeof text, "Cannot find resource: %i", id);
    MessageBoxA(GetActiveWindow(), text, g_program.title, MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
}

}  // namespace guardmon
