// The options file and the custom message file on Windows file handles.
// The formats and their checks are in desktop/core/options_record.h.
#pragma once

#include <windows.h>

#include "options_record.h"

namespace av {

// Writes the 5-byte header and the 7,390 bytes of the record. True when all
// bytes were written.
bool WriteOptionsFile(HANDLE file, const OptionsRecord& current);

// Reads an options file from its current position: 5 header bytes, then up
// to 7,390 bytes (a shorter file fills the leading part). Anything but kOk
// leaves `current` as it was; the caller then shows string 12087 ("The file
// you have selected is not an AntiVirus options file.") in its exclamation
// box with caption string 11001.
OptionsFileStatus ReadOptionsFile(HANDLE file, OptionsRecord& current);

// Creates "<program directory><short name>.CST" (create always) and writes
// the message's characters; an empty message then clears the alarm's
// custom-message bit, also when the file could not be created.
void WriteCustomMessageFile(const char* programDirectory, const char* shortName, OptionsRecord& current);

// Reads at most 700 bytes of the custom message file into the message,
// keeping at most 699 characters; an empty file gives an empty message. A
// file that cannot be opened leaves the message the record holds (the one an
// options file brought). The alarm byte is not changed.
void ReadCustomMessageFile(const char* programDirectory, const char* shortName, OptionsRecord& current);

}  // namespace av
