/*
 * Wraps the engine's duplicate and free calls around a caller's handle variable, cleared before
 * the one and after the other, and cuts the program's path to its directory.
 */
#include "engine_buffers.h"

#include <windows.h>

#include <cstring>

namespace av {

bool DupEngineBuffer(AvFn_DllAvDupAvBuffer dup, AvBuffer** duplicate, AvBuffer* origin)
{
    if (!duplicate) {
        return false;
    }
    *duplicate = nullptr;
    if (!dup) {
        return false;
    }
    return dup(duplicate, origin) == 0;
}

void FreeEngineBuffer(AvFn_DllAvFreeDupAvBuffer freeDup, AvBuffer** duplicate)
{
    if (!duplicate || !*duplicate || !freeDup) {
        return;
    }
    freeDup(*duplicate);
    *duplicate = nullptr;
}

void GetExeDirectory(char* buffer, size_t length)
{
    if (!buffer || length == 0) {
        return;
    }
    char path[MAX_PATH + 1] = {};
    const DWORD size = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A size of MAX_PATH means the path was cut; a size equal to length leaves no room for the
    // terminating null.
    if (size == 0 || size >= MAX_PATH || size >= length) {
        return;
    }
    std::memcpy(buffer, path, size + 1);
    if (char* last = std::strrchr(buffer, '\\')) {
        *last = '\0';
    }
}

}  // namespace av
