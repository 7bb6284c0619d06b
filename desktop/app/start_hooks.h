// What differs between the shipped scandesk and its test build.
//
// The shipped program (shipped_hooks.cpp) installs nothing and checks
// downloaded programs against the key built into the suite. The test build
// (testing/test_hooks.cpp, program scandesk_testhooks.exe) reads two
// environment variables, which the shipped program never looks at:
//   SCANDESK_TEST_KEY    128 hex digits: the public key that downloaded
//                        programs are checked against, in place of the
//                        built-in one (the tests sign with keys of their own);
//   SCANDESK_TEST_CALLS  a file to which WinHelp, ShellExecute and
//                        ExitWindowsEx calls are appended, one line each,
//                        and the scan calls the scan windows make of the
//                        engine: "engine <call> <handle> <path>" for
//                        ScanFile, ScanDirectoryFirst and ScanDirectoryNext
//                        (the handle tells the scan windows apart), and
//                        "poll <handle>" for every poll of the engine
//                        (AvNotifyIdle) that reaches the frame.
// In the test build those three calls are always recorded, never made.
#pragma once

#include <memory>

#include "file_system.h"
#include "scan_engine.h"

namespace av {

// Called once, first thing in OwlMain.
void InstallStartHooks();

// The check of downloaded programs for the server update and the "._DW"
// files. Valid for the whole run.
const ProgramVerifier& StartVerifier();

// Sees every engine notification before the frame answers it.
void ObserveNotification(uint16_t code, AvBuffer* handle);

// The engine calls of the scan windows and the engine callback, over the
// bound operations.
std::unique_ptr<desk::ScanEngine> MakeDesktopScanEngine(const desk::ScanEngineFunctions& functions);

}  // namespace av
