/*
 * Forwards each engine call to the matching pointer in the function table that the constructor
 * copied, passing arguments and results through unchanged. The pointer is tested at every call, so
 * a table with gaps can still be used: a gap yields a failure value that fits the return type. The
 * table is the only state kept here, so the order of calls is left to the caller.
 */
#include "scan_engine.h"

namespace av::desk {

namespace {
// A caller cannot tell a missing function from an engine that itself returned this code.
constexpr AvU16 kFailed = AV_ERR_FAILED;
}

// The output pointer is cleared when the function is missing, so a caller that looks at it before
// the result does not find an uninitialised handle.
AvU16 FunctionScanEngine::DupAvBuffer(AvBuffer** duplicate, AvBuffer* source) {
    if (!f_.dupAvBuffer) {
        if (duplicate) *duplicate = nullptr;
        return kFailed;
    }
    return f_.dupAvBuffer(duplicate, source);
}
AvU16 FunctionScanEngine::FreeDupAvBuffer(AvBuffer* d) {
    return f_.freeDupAvBuffer ? f_.freeDupAvBuffer(d) : kFailed;
}
AvU16 FunctionScanEngine::SetUIBuffer(AvBuffer* h, void* ui) {
    return f_.setUIBuffer ? f_.setUIBuffer(h, ui) : kFailed;
}
void* FunctionScanEngine::GetUIBuffer(AvBuffer* h) { return f_.getUIBuffer ? f_.getUIBuffer(h) : nullptr; }
AvU16 FunctionScanEngine::ResetTotals(AvBuffer* h) { return f_.resetTotals ? f_.resetTotals(h) : kFailed; }
// A zero may be a real total or a missing function; the result alone does not tell which.
AvU32 FunctionScanEngine::GetTotals(AvBuffer* h, AvU16 code) {
    return f_.getTotals ? f_.getTotals(h, code) : 0;
}
// A missing function gives a scan status here, not kFailed, as the result is read as the outcome
// of a scan. ScanBoot does the same.
AvU16 FunctionScanEngine::ScanFile(AvBuffer* h, const char* path, AvFileHandle file) {
    return f_.scanFile ? f_.scanFile(h, path, file) : AvU16(AV_STATUS_SCAN_ERROR);
}
AvU16 FunctionScanEngine::ScanDirectoryFirst(AvBuffer* h, char* path) {
    return f_.scanDirectoryFirst ? f_.scanDirectoryFirst(h, path) : kFailed;
}
AvU16 FunctionScanEngine::ScanDirectoryNext(AvBuffer* h, char* path) {
    return f_.scanDirectoryNext ? f_.scanDirectoryNext(h, path) : kFailed;
}
AvU16 FunctionScanEngine::ScanBoot(AvBuffer* h, char letter) {
    return f_.scanBoot ? f_.scanBoot(h, letter) : AvU16(AV_STATUS_SCAN_ERROR);
}
AvU16 FunctionScanEngine::NewDrive(AvBuffer* h, AvU16 type) {
    return f_.newDrive ? f_.newDrive(h, type) : kFailed;
}
// With the function missing, the four output words stay untouched, so they may be read only after
// checking the result.
AvU16 FunctionScanEngine::GetEngineVersions(AvBuffer* h, AvU16* ev, AvU16* dv, AvU16* ed,
                                            AvU16* dd) {
    return f_.getEngineVersions ? f_.getEngineVersions(h, ev, dv, ed, dd) : kFailed;
}
AvU16 FunctionScanEngine::GetVirusFlags(AvBuffer* h) { return f_.getVirusFlags ? f_.getVirusFlags(h) : 0; }
const char* FunctionScanEngine::DllGetFileName(AvBuffer* h) {
    return f_.dllGetFileName ? f_.dllGetFileName(h) : nullptr;
}
const char* FunctionScanEngine::DllGetVirusName(AvBuffer* h) {
    return f_.dllGetVirusName ? f_.dllGetVirusName(h) : nullptr;
}
const char* FunctionScanEngine::DllGetPathName(AvBuffer* h) {
    return f_.dllGetPathName ? f_.dllGetPathName(h) : nullptr;
}
AvUPtr FunctionScanEngine::DllGetExtraLParam(AvBuffer* h) {
    return f_.dllGetExtraLParam ? f_.dllGetExtraLParam(h) : 0;
}

}  // namespace av::desk
