/*
 * Loads string resources into one static buffer per loader and reuses that buffer for the failure
 * text when loading fails.
 */
#include <cstdio>

#include "resource_strings.h"

namespace av {

namespace {

constexpr const char* kFailureFormat = "Cannot Load string (resource id: %i)";
constexpr const char* kFailureCaption = "SEVERE ERROR !";

char gText[kResourceStringSize];
char gModalText[kResourceStringSize];
bool gShowingFailure = false;

}  // namespace

const char* LoadResourceString(HINSTANCE instance, UINT id) {
    // MessageBoxA below dispatches messages, so a window procedure can call in again before it
    // returns. gText then holds the text being shown and is left alone.
    if (gShowingFailure) return gText;
    // LoadStringA returns the character count, so an empty string counts as a failure too.
    if (LoadStringA(instance, id, gText, kResourceStringSize) > 0) return gText;
    std::snprintf(gText, sizeof gText, kFailureFormat, int(id));
    gShowingFailure = true;
    MessageBoxA(nullptr, gText, kFailureCaption, MB_ICONEXCLAMATION | MB_OK);
    gShowingFailure = false;
    return nullptr;
}

const char* LoadResourceStringModal(HINSTANCE instance, UINT id) {
    if (LoadStringA(instance, id, gModalText, kResourceStringSize) > 0) return gModalText;
    std::snprintf(gModalText, sizeof gModalText, kFailureFormat, int(id));
    MessageBoxA(GetActiveWindow(), gModalText, kFailureCaption, MB_SYSTEMMODAL | MB_ICONEXCLAMATION);
    return nullptr;
}

}  // namespace av
