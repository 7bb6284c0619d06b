/*
 * Fetches four 16-bit words with one engine call and turns them into two version texts and two
 * date texts in the caller's buffers.
 */
#include "engine_versions.h"

namespace av {

bool FormatEngineVersions(const EngineBinding& engine, AvBuffer* handle, char* engineVersion,
                          char* dataVersion, char* engineDate, char* dataDate, int versionOffset,
                          int iDate) {
    // Emptied before the binding is tested, so the buffers hold valid strings even on false.
    engineVersion[0] = dataVersion[0] = engineDate[0] = dataDate[0] = 0;
    if (!engine._DllAvGetEngineVersions) return false;
    AvU16 ev = 0, dv = 0, ed = 0, dd = 0;
    // The result carries nothing; the words stay 0 for a bad handle.
    engine._DllAvGetEngineVersions(handle, &ev, &dv, &ed, &dd);
    FormatVersionWord(ev, versionOffset, engineVersion, kVersionTextSize);
    FormatVersionWord(dv, versionOffset, dataVersion, kVersionTextSize);
    FormatDosDate(ed, iDate, engineDate, kVersionTextSize);
    FormatDosDate(dd, iDate, dataDate, kVersionTextSize);
    return true;
}

}  // namespace av
