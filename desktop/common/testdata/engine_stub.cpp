// A stand-in engine library for the binder's tests: every export of
// SCANENG_EXPORTS as a function that returns zero; its .def file (made by
// the build from engine/scaneng.def) leaves ordinal 67 out.
#include "scaneng.h"

namespace {
template <typename T>
T Zero() {
    return T();
}
}  // namespace

#define AV_STUB_EXPORT(ordinal, ret, name, params) \
    extern "C" ret AVAPI Stub##name params { return Zero<ret>(); }
SCANENG_EXPORTS(AV_STUB_EXPORT)
#undef AV_STUB_EXPORT
