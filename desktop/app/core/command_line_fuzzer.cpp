// The command line parser on arbitrary arguments: the input is split into
// arguments at zero bytes, the first being the program path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back().push_back(char(data[i]));
        }
    }
    std::vector<const char*> argv;
    for (const std::string& p : parts) argv.push_back(p.c_str());
    const int argc = int(argv.size());
    av::HasUsageSwitch(argc, argv.data());
    av::CommandLine cl = av::ParseCommandLine(argc, argv.data());
    std::string base = av::ProgramBaseName(argv[0]);
    av::ReplaceProgramWord(cl.scanListFile, base);
    av::ReplaceProgramWord(base, cl.optionsFile);
    return 0;
}
