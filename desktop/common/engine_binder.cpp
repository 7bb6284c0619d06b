/*
 * Expands the one export list into an ordinal array, a clearing pass and a fetching pass, so the
 * three agree in order and content. A bind clears the table, then asks the caller's resolver for
 * one ordinal after another.
 */
#include "engine_binder.h"

namespace av {

#define AV_BINDING_ORDINAL(ordinal, ret, name, params) ordinal,
const AvU16 kEngineBindingOrder[SCANENG_EXPORT_COUNT] = {SCANENG_EXPORTS(AV_BINDING_ORDINAL)};
#undef AV_BINDING_ORDINAL

void ClearEngineTable(EngineBinding& b) {
#define AV_BINDING_CLEAR(ordinal, ret, name, params) b.name = nullptr;
    SCANENG_EXPORTS(AV_BINDING_CLEAR)
#undef AV_BINDING_CLEAR
    b.boundCount = 0;
    b.missingOrdinal = 0;
}

bool BindEngineTable(EngineBinding& b, EngineResolver resolve, void* context) {
    // Without this, pointers from an earlier bind would survive behind a failed one.
    ClearEngineTable(b);
// The return leaves BindEngineTable itself: if the third ordinal fails, boundCount is 2.
#define AV_BINDING_FETCH(ordinal, ret, name, params)            \
    {                                                           \
        EngineProc proc = resolve(context, ordinal);            \
        if (!proc) {                                            \
            b.missingOrdinal = ordinal;                         \
            return false;                                       \
        }                                                       \
        b.name = reinterpret_cast<AvFn##name>(proc);            \
        ++b.boundCount;                                         \
    }
    SCANENG_EXPORTS(AV_BINDING_FETCH)
#undef AV_BINDING_FETCH
    return true;
}

}  // namespace av
