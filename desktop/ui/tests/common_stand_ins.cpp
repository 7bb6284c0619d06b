// Stand-ins for the two helpers of the desktop's common module that the
// dialog layer calls, for trees built without that module.
#include <cstring>

#include "common_calls.h"

namespace av {

char* GetProgramDirectory(char* buffer)
{
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (char* last = std::strrchr(path, '\\')) {
        last[1] = '\0';
    }
    std::strcpy(buffer, path);
    return buffer;
}

HFONT CreateLabelFont(int height, int width, int weight)
{
    return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "MS Sens Serif");
}

}  // namespace av
