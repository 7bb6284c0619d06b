// The English description the engine composes for a virus without a stored
// text, from the record's infection flags, information byte and virus size.
//
// Alternative phrasings are chosen by a hash of the virus name, so the same
// virus always reads the same and different viruses read differently. The
// text is built part by part (infection, residence, in the wild, changing
// code, effects); a part that does not fit is dropped whole.
//
// Pure code: `text` holds textLength bytes plus a terminating zero, and
// nothing is ever written beyond it.
#pragma once

#include <cstdint>

#include "scaneng.h"

namespace av {

// Written when nothing better can be said; needs 65 bytes, and is cut to
// the caller's text length when that is shorter.
inline constexpr char kNoInformationText[] = "No further information about this virus is currently available.";

// The name hash: h = h * 7 + c over the name's bytes, c taken as signed.
AvU32 NameHash(const char* name);

// The phrase a name hash chooses among n alternatives (0 .. n-1) for the
// 16-bit constant of that choice.
AvU16 ChoosePhrase(AvU32 hash, AvU16 n, AvU16 constant);

// Appends a piece to the NUL-terminated text when the result stays within
// textLength characters: 1, or 0 (nothing appended).
int AppendPhrase(char* text, const char* piece, AvU16 textLength);

// kNoInformationText, cut to textLength characters.
void WriteNoInformationText(char* text, AvU16 textLength);

// Composes the description of the named virus (null counts as the empty
// name) into `text` (emptied first). 0 when every part fitted; AV_ERR_FAILED
// when the text was cut after the last part that fitted, or holds the
// no-information text because not even the first part fitted.
AvU16 ComposeDescription(const char* name, AvU16 infects, AvU8 info, AvU16 size, char* text, AvU16 textLength);

}  // namespace av
