// Small text helpers of the scan-target tree: ASCII case rules, names of
// nodes and their checks.
#pragma once

#include <cstddef>
#include <string>

namespace av::desk {

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// ASCII comparison ignoring case: <0, 0, >0.
int CompareNoCase(const char* a, const char* b);
inline bool EqualNoCase(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }
std::string UpperName(const char* name);

// Copies `name` into a buffer of `size` bytes, cut to size - 1 characters.
void CopyName(char* out, size_t size, const char* name);

// True when `name` can be one component of a path: not empty, no '\\', '/',
// ':', '*', '?', '"', '<', '>', '|' or control character, and not made only
// of dots and blanks (so not "." or "..").
bool IsPlainNodeName(const char* name);

// True when `name` is a drive name: a letter and ':'.
bool IsDriveName(const char* name);

}  // namespace av::desk
