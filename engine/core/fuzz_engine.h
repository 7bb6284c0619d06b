// What the engine's fuzzers share: our signatures compiled into a scratch
// directory, and a handle that has loaded them from there as drive C:.
// Each step aborts when it fails, since a fuzzer cannot run without it.
#pragma once

#include <string>

#include "context.h"

namespace av {

// Compiles `signatures` (the signature compiler's source text) into
// directory/VIRSIG.DAT.
void WriteFuzzSignatures(const char* signatures, const std::string& directory);

struct FuzzEngine {
    std::string root;  // the directory behind drive C:
    AvBuffer* ctx = nullptr;
};

// A new directory /tmp/<prefix>XXXXXX as fixed drive C:, a handle working
// on C:\ and, when `signatures` is not null, those signatures compiled there
// and loaded (dated so that the data never counts as old).
FuzzEngine OpenFuzzEngine(const char* prefix, const char* signatures);

}  // namespace av
