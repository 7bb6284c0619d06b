// Native builds link the engine: the "library" is the linked functions,
// looked up by ordinal in a table made from the same export list.
#include "engine_binder.h"

namespace av {

namespace {

struct LinkedExport {
    AvU16 ordinal;
    EngineProc proc;
};

#define AV_LINKED_EXPORT(ordinal, ret, name, params) {ordinal, reinterpret_cast<EngineProc>(&::name)},
const LinkedExport kLinked[] = {SCANENG_EXPORTS(AV_LINKED_EXPORT)};
#undef AV_LINKED_EXPORT

EngineProc ResolveLinked(void*, AvU16 ordinal) {
    for (const LinkedExport& e : kLinked)
        if (e.ordinal == ordinal) return e.proc;
    return nullptr;
}

}  // namespace

bool BindLinkedEngine(EngineBinding& b) { return BindEngineTable(b, ResolveLinked, nullptr); }

}  // namespace av
