/*
 * Keeps the single Program and the operations on its engine handle, option words and sound
 * entries. NoteLoadedData records which VIRSIG.DAT is in use; RefreshEngineData compares the file
 * with that record before a scan and swaps the handle when it has changed. The option words stay
 * in Program so that a replacement handle gets the same ones, including the action last set by
 * ApplyPreCure.
 */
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

namespace {

// Leaves both parts 0 when the file cannot be examined, which RefreshEngineData takes as no
// change.
void DataStamp(uint64_t stamp[2]) {
    stamp[0] = stamp[1] = 0;
    WIN32_FILE_ATTRIBUTE_DATA a;
    const std::string path = std::string(g_program.directory) + "VIRSIG.DAT";
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return;
    stamp[0] = (uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
    stamp[1] = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

}  // namespace

void NoteLoadedData() {
    DataStamp(g_program.dataStamp);
}

void RefreshEngineData() {
    Program& p = g_program;
    if (!p.handle || !p.engine._DllAvInitialize) return;
    uint64_t now[2];
    DataStamp(now);
    if (now[0] == 0 || (now[0] == p.dataStamp[0] && now[1] == p.dataStamp[1])) return;
    // A file refused once is not tried again until its time or size changes; otherwise each scan
    // would repeat the failed load.
    if (now[0] == p.refusedDataStamp[0] && now[1] == p.refusedDataStamp[1]) return;
    AvBuffer* fresh = nullptr;
    if (p.engine._DllAvInitialize(&fresh) != AV_OK || !fresh) return;
    p.engine._DllAvDllSetWindowHandle(fresh, AvWindow(0), DataDirectory().c_str());
    av::ApplyAvFlags(p.engine, fresh, &p.words);
    p.engine._DllAvDllEnableDisableMessages(fresh, 0);
    if (p.engine._DllAvLoadData(fresh) != AV_OK) {
        p.engine._DllAvTerminate(fresh);
        p.refusedDataStamp[0] = now[0];
        p.refusedDataStamp[1] = now[1];
        return;
    }
    // The old handle goes only now that the new one is complete, so the earlier returns leave
    // p.handle as it was.
    p.engine._DllAvUnloadData(p.handle);
    p.engine._DllAvTerminate(p.handle);
    p.handle = fresh;
    p.dataStamp[0] = now[0];
    p.dataStamp[1] = now[1];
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
    // LoadStringA gives 0 for an empty string as well, so that too is reported as missing; a
    // longer string is cut to 1,023 characters.
    if (LoadStringA(Instance(), UINT(id), buffer, sizeof buffer) > 0) return buffer;
    char text[64];
    std::snprintf(text, sizeof text, "Cannot find resource: %i", id);
    MessageBoxA(GetActiveWindow(), text, g_program.title, MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
}

}  // namespace guardmon
