// Dialog templates: reading and editing the header of a DLGTEMPLATE or
// DLGTEMPLATEEX resource, so a dialog can be made with another window class
// or another style than its template names (a dialog used as a frame's client
// window becomes a child window; a dialog class overriding its window class
// gets its own class).
//
// The header is read field by field (little-endian, as the resource compiler
// writes it): the fixed part, the menu, the class and the title (each a
// 0x0000 "none", 0xFFFF plus an ordinal, or a null-terminated UTF-16 string),
// and the font when the style has DS_SETFONT. The controls follow at the next
// 4-byte boundary and are copied unchanged.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace owl {

struct DialogTemplateInfo {
    bool extended = false;  // DLGTEMPLATEEX
    DWORD style = 0;
    DWORD exStyle = 0;
    size_t classOffset = 0;  // where the class field starts
    size_t classEnd = 0;     // where the class field ends
    size_t headerEnd = 0;    // end of title and font, before padding
    size_t itemsOffset = 0;  // first control, 4-byte aligned
};

// Reads the header; none when the template is truncated or malformed.
std::optional<DialogTemplateInfo> ReadDialogTemplate(std::span<const uint8_t> bytes);

struct DialogTemplateEdit {
    std::optional<DWORD> style;
    std::optional<DWORD> exStyle;
    std::optional<std::string> className;  // ASCII class name
};

// Returns a copy of the template with the edits applied; an empty vector when
// the template cannot be read. The copy is meant for
// CreateDialogIndirectParam, which needs it 4-byte aligned (vector storage
// is).
std::vector<uint8_t> EditDialogTemplate(std::span<const uint8_t> bytes, const DialogTemplateEdit& edit);

}  // namespace owl
