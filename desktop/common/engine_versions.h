// The engine's and the data's versions and dates as texts, for the About box
// and the report file.
#pragma once

#include "engine_binder.h"
#include "version_text.h"

namespace av {

// Asks the engine (_DllAvGetEngineVersions) and writes each version word with
// FormatVersionWord (less `versionOffset`) and each date with FormatDosDate
// in the order `iDate` names. Each text is kVersionTextSize bytes. With an
// iDate other than 0, 1 or 2 the date texts are empty. False (all texts
// empty) when the operation is not bound.
bool FormatEngineVersions(const EngineBinding& engine, AvBuffer* handle, char* engineVersion,
                          char* dataVersion, char* engineDate, char* dataDate, int versionOffset,
                          int iDate);

}  // namespace av
