/*
 * Creates, copies and frees option records and hands their words to the engine through its
 * binding, with failures reported as -1.
 */
#include "av_flags.h"

#include <new>

namespace av {

const AvFlags kDefaultAvFlags = {{0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255}};

int NewAvFlags(AvFlags** out) {
    *out = new (std::nothrow) AvFlags{};
    return *out ? 0 : -1;
}

int DeleteAvFlags(AvFlags** variable) {
    if (variable && *variable) {
        delete *variable;
        *variable = nullptr;
    }
    return 0;
}

int CopyAvFlags(AvFlags* destination, const AvFlags* source) {
    if (!destination || !source) return -1;
    *destination = *source;
    return 0;
}

void SetDefaultAvFlags(AvFlags* flags) {
    if (flags) *flags = kDefaultAvFlags;
}

int ApplyAvFlags(const EngineBinding& engine, AvBuffer* handle, const AvFlags* flags) {
    if (!flags || !engine._DllAvSetFlags) return -1;
    // The engine gets a pointer to this local copy, so nothing it writes there can reach the
    // caller's const record.
    AvFlags copy = *flags;
    return engine._DllAvSetFlags(handle, copy.words, AV_HOST_FLAG_WORDS) == AV_OK ? 0 : -1;
}

}  // namespace av
