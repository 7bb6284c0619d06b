// The engine binder: the programs load the engine library at run time and
// fetch its 58 operations by ordinal into an EngineBinding, always in the
// order of SCANENG_EXPORTS (scaneng.h). A library lacking any operation is
// refused as a whole.
//
// A binding is a plain record, so a program may hold more than one: the
// updater binds "SCANENG._DW" by path while "SCANENG.DLL" is bound. The
// binder shows nothing; each program reports a failure its own way.
//
// Typical use (a desktop program):
//     av::EngineBinding engine{};
//     if (!av::LoadEngineLibrary(engine)) {
//         ... show "Error loading %s" with "SCANENG" ...
//         av::UnloadEngineLibrary(engine);
//         return;
//     }
//     AvBuffer* handle = nullptr;
//     engine._DllAvInitialize(&handle);
//     ...
//     engine._DllAvTerminate(handle);
//     av::UnloadEngineLibrary(engine);
#pragma once

#include <cstddef>

#include "scaneng.h"

namespace av {

struct EngineBinding {
    void* module = nullptr;    // HMODULE of the library; null when not loaded
    int boundCount = 0;        // operations fetched by the last bind
    AvU16 missingOrdinal = 0;  // the ordinal that stopped the last bind, or 0
#define AV_BINDING_MEMBER(ordinal, ret, name, params) AvFn##name name = nullptr;
    SCANENG_EXPORTS(AV_BINDING_MEMBER)
#undef AV_BINDING_MEMBER
};

// The ordinals in binding order, from SCANENG_EXPORTS.
extern const AvU16 kEngineBindingOrder[SCANENG_EXPORT_COUNT];

// A generic function address; the binder casts it to each operation's type.
typedef void (*EngineProc)();
// Looks up one ordinal; null when the library lacks it.
typedef EngineProc (*EngineResolver)(void* context, AvU16 ordinal);

// Fetches the operations in binding order through `resolve`. Stops at the
// first ordinal that resolves to null and returns false: the operations
// fetched before it stay set (boundCount says how many), the rest are null,
// and missingOrdinal names the one lacking. True when all 58 resolve. The
// module field is not touched.
bool BindEngineTable(EngineBinding& binding, EngineResolver resolve, void* context);

// Clears every operation and the counters (not the module).
void ClearEngineTable(EngineBinding& binding);

#if defined(_WIN32)
// Loads the library (a bare name follows the system's search order; a path is
// taken as it is, whatever its extension, e.g. "C:\AV\SCANENG._DW") and binds
// it. On a missing ordinal false is returned and the library stays loaded:
// the caller unloads it with UnloadEngineLibrary. A binding that holds a
// library already is unloaded first.
bool BindEngineLibrary(EngineBinding& binding, const char* fileName);

// BindEngineLibrary(binding, "SCANENG.DLL").
bool LoadEngineLibrary(EngineBinding& binding);

// Frees the library when one is loaded and clears the binding.
void UnloadEngineLibrary(EngineBinding& binding);
#else
// Native hosts link the engine: binds the linked operations (always true).
bool BindLinkedEngine(EngineBinding& binding);
#endif

}  // namespace av
