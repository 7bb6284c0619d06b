// The StartupPatternTable: start-up code of compilers' run-time libraries.
// A program that starts with one of them is a compiled program, not a virus
// decoder, and its emulation ends early.
#pragma once

#include "pattern.h"

namespace av {

constexpr AvU16 kStartupPatternCount = 15;
// Bytes of code the table's patterns look at, at most.
constexpr AvU16 kStartupCodeBytes = 48;

const MagicEntry* StartupPatternTable();

}  // namespace av
