// Notification transcripts of a few scan scenarios, run by a native host
// (a callback window) and by a Windows host (a real window under Wine); both
// must give the same lines as the golden files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scaneng.h"

namespace avtranscript {

// What a host provides: a window value for the engine, the directory the
// scenario files live in (a DOS path ending in a backslash) and the host
// path of that directory, and a way to run code with the recorder's answer
// script installed.
struct Host {
    AvWindow window = 0;
    std::string dosRoot;   // e.g. "C:\" natively, "C:\users\...\tr\" on Windows
    std::string hostRoot;  // where the files are written
    std::string dataDir;   // DOS path of the directory holding VIRSIG.DAT
};

// Records a notification: called by the host's window procedure with the
// code and the handle; answers with the scenario's script.
AvUPtr Record(AvU16 code, AvBuffer* handle);

// Runs a named scenario and returns its transcript lines (the root of the
// scenario files masked as "<ROOT>\").
std::vector<std::string> RunScenario(const std::string& name, const Host& host);

// The scenario names.
std::vector<std::string> ScenarioNames();

// The golden transcript of a scenario (from tests/transcripts/golden).
std::vector<std::string> Golden(const std::string& name);

}  // namespace avtranscript
