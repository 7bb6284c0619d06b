// Fuzzes the report's reading of a result list file (a text file in the root
// of drive C: that anything may have changed).
#include <cstddef>
#include <cstdint>
#include <string>

#include "desk_fakes.h"
#include "report_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace av::desk;
    test::MemoryFiles files;
    test::FakeScanEngine engine;
    EnglishDeskStrings strings;
    files.files["C:\\VIRLST00.TXT"].assign(reinterpret_cast<const char*>(data), size);
    ReportSettings settings;
    settings.whatToReport = kReportSummary;
    ReportInputs inputs;
    inputs.results.listFileName = "C:\\VIRLST00.TXT";
    std::string report = BuildReport(settings, inputs, strings, files, engine, nullptr);
    if (report.size() < size / 2) __builtin_trap();  // every byte of a line is kept
    // The same bytes as in-memory result lines.
    inputs.results.listFileName.clear();
    inputs.results.lines.assign(1, std::string(reinterpret_cast<const char*>(data), size));
    BuildReport(settings, inputs, strings, files, engine, nullptr);
    for (size_t i = 0; i < inputs.results.lines.size(); ++i) DetailsText(inputs.results.lines, i);
    SplitPrintLine(inputs.results.lines[0]);
    return 0;
}
