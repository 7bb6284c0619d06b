// The engine calls the desktop's scan cores make, behind an interface so
// that tests can script the engine. The window layer gives the cores a
// FunctionScanEngine over the ordinals its engine binder bound;
// every call through a missing function fails softly (0xFFFF, 0, null).
#pragma once

#include "scaneng.h"

namespace av::desk {

class ScanEngine {
public:
    virtual ~ScanEngine() = default;
    virtual AvU16 DupAvBuffer(AvBuffer** duplicate, AvBuffer* source) = 0;
    virtual AvU16 FreeDupAvBuffer(AvBuffer* duplicate) = 0;
    virtual AvU16 SetUIBuffer(AvBuffer* handle, void* uiBuffer) = 0;
    virtual void* GetUIBuffer(AvBuffer* handle) = 0;
    virtual AvU16 ResetTotals(AvBuffer* handle) = 0;
    virtual AvU32 GetTotals(AvBuffer* handle, AvU16 code) = 0;
    virtual AvU16 ScanFile(AvBuffer* handle, const char* path, AvFileHandle file) = 0;
    // The path buffer holds the directory (ending in a backslash) and the
    // current path after every step; it stays valid for the whole walk.
    virtual AvU16 ScanDirectoryFirst(AvBuffer* handle, char* pathBuffer) = 0;
    virtual AvU16 ScanDirectoryNext(AvBuffer* handle, char* pathBuffer) = 0;
    virtual AvU16 ScanBoot(AvBuffer* handle, char driveLetter) = 0;
    virtual AvU16 NewDrive(AvBuffer* handle, AvU16 driveType) = 0;
    virtual AvU16 GetEngineVersions(AvBuffer* handle, AvU16* engineVersion, AvU16* dataVersion,
                                    AvU16* engineDate, AvU16* dataDate) = 0;
    // Getters, callable from inside a notification of the same handle.
    virtual AvU16 GetVirusFlags(AvBuffer* handle) = 0;
    virtual const char* DllGetFileName(AvBuffer* handle) = 0;
    virtual const char* DllGetVirusName(AvBuffer* handle) = 0;
    virtual const char* DllGetPathName(AvBuffer* handle) = 0;
    virtual AvUPtr DllGetExtraLParam(AvBuffer* handle) = 0;
};

// The exports the cores use, as the binder hands them out.
struct ScanEngineFunctions {
    AvFn_DllAvDupAvBuffer dupAvBuffer = nullptr;
    AvFn_DllAvFreeDupAvBuffer freeDupAvBuffer = nullptr;
    AvFn_DllAvSetUIBuffer setUIBuffer = nullptr;
    AvFn_DllAvGetUIBuffer getUIBuffer = nullptr;
    AvFn_DllAvResetTotals resetTotals = nullptr;
    AvFn_DllAvGetTotals getTotals = nullptr;
    AvFn_DllAvScanFile scanFile = nullptr;
    AvFn_DllAvScanDirectoryFirst scanDirectoryFirst = nullptr;
    AvFn_DllAvScanDirectoryNext scanDirectoryNext = nullptr;
    AvFn_DllAvScanBoot scanBoot = nullptr;
    AvFn_DllAvNewDrive newDrive = nullptr;
    AvFn_DllAvGetEngineVersions getEngineVersions = nullptr;
    AvFn_DllAvGetVirusFlags getVirusFlags = nullptr;
    AvFn_DllAvDllGetFileName dllGetFileName = nullptr;
    AvFn_DllAvDllGetVirusName dllGetVirusName = nullptr;
    AvFn_DllAvDllGetPathName dllGetPathName = nullptr;
    AvFn_DllAvDllGetExtraLParam dllGetExtraLParam = nullptr;
};

class FunctionScanEngine : public ScanEngine {
public:
    explicit FunctionScanEngine(const ScanEngineFunctions& f) : f_(f) {}
    AvU16 DupAvBuffer(AvBuffer** duplicate, AvBuffer* source) override;
    AvU16 FreeDupAvBuffer(AvBuffer* duplicate) override;
    AvU16 SetUIBuffer(AvBuffer* handle, void* uiBuffer) override;
    void* GetUIBuffer(AvBuffer* handle) override;
    AvU16 ResetTotals(AvBuffer* handle) override;
    AvU32 GetTotals(AvBuffer* handle, AvU16 code) override;
    AvU16 ScanFile(AvBuffer* handle, const char* path, AvFileHandle file) override;
    AvU16 ScanDirectoryFirst(AvBuffer* handle, char* pathBuffer) override;
    AvU16 ScanDirectoryNext(AvBuffer* handle, char* pathBuffer) override;
    AvU16 ScanBoot(AvBuffer* handle, char driveLetter) override;
    AvU16 NewDrive(AvBuffer* handle, AvU16 driveType) override;
    AvU16 GetEngineVersions(AvBuffer* handle, AvU16* engineVersion, AvU16* dataVersion,
                            AvU16* engineDate, AvU16* dataDate) override;
    AvU16 GetVirusFlags(AvBuffer* handle) override;
    const char* DllGetFileName(AvBuffer* handle) override;
    const char* DllGetVirusName(AvBuffer* handle) override;
    const char* DllGetPathName(AvBuffer* handle) override;
    AvUPtr DllGetExtraLParam(AvBuffer* handle) override;

private:
    ScanEngineFunctions f_;
};

}  // namespace av::desk
