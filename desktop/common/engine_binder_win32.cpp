/*
 * Loads a DLL, keeps its handle in the binding and passes GetProcAddress to BindEngineTable as the
 * resolver.
 */
#include <windows.h>

#include <cstdint>

#include "engine_binder.h"

namespace av {

namespace {

// LoadLibrary results below this value are old-style error codes.
constexpr uintptr_t kFirstValidModule = 32;

EngineProc ResolveFromModule(void* module, AvU16 ordinal) {
    // MAKEINTRESOURCEA makes GetProcAddress look up by number instead of by name.
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal));
    return reinterpret_cast<EngineProc>(proc);
}

}  // namespace

bool BindEngineLibrary(EngineBinding& b, const char* fileName) {
    UnloadEngineLibrary(b);
    if (!fileName) return false;
    HMODULE module = LoadLibraryA(fileName);
    if (reinterpret_cast<uintptr_t>(module) < kFirstValidModule) return false;
    // Stored before the bind, so UnloadEngineLibrary can still free the library after a missing
    // ordinal.
    b.module = module;
    return BindEngineTable(b, ResolveFromModule, module);
}

bool LoadEngineLibrary(EngineBinding& b) { return BindEngineLibrary(b, "SCANENG.DLL"); }

void UnloadEngineLibrary(EngineBinding& b) {
    if (b.module) FreeLibrary(static_cast<HMODULE>(b.module));
    b.module = nullptr;
    ClearEngineTable(b);
}

}  // namespace av
