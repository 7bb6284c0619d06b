// Whole transfers on the stand-in's pipe, for its client (the monitor-driver
// interface) and its server (monitor/guarddrv): a byte-mode pipe may move a
// message in pieces, so both loop until every byte is through.
#pragma once

#include <windows.h>

namespace av {

// False when the pipe fails or closes before `n` bytes are through.
bool StandinPipeRead(HANDLE pipe, void* data, DWORD n);
bool StandinPipeWrite(HANDLE pipe, const void* data, DWORD n);

}  // namespace av
