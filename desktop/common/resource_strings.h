// String resources with a fixed failure box.
#pragma once

#include <windows.h>

namespace av {

constexpr int kResourceStringSize = 512;

// Loads string `id` of `instance` into this loader's static buffer of 512
// characters and returns it; the text stays valid until the next call of
// the same loader (callers that keep it copy it). On failure formats
// "Cannot Load string (resource id: %i)" into the buffer, shows it in a
// message box without owner ("SEVERE ERROR !", exclamation, OK) and returns
// null. A call made while that box is up (a window procedure asking for
// another missing string) returns the buffer at once, without a second box.
const char* LoadResourceString(HINSTANCE instance, UINT id);

// The same with a buffer of its own; its failure box is system-modal and
// owned by the active window, and it has no re-entry guard.
const char* LoadResourceStringModal(HINSTANCE instance, UINT id);

}  // namespace av
