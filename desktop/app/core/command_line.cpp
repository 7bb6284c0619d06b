/*
 * Turns the argument array into a CommandLine record and prepares the names shown in the usage
 * texts. Parsing is one pass from left to right in which later file names overwrite earlier ones,
 * while the two scan flags can be set but not cleared. The functions keep no state between calls.
 */
#include "command_line.h"

#include <cstring>

namespace av {

namespace {

bool IsSwitchCharacter(char c) { return c == '-' || c == '/'; }

// `name`, with `extension` appended when the name holds no dot.
std::string WithDefaultExtension(const char* name, const char* extension) {
    std::string out(name);
    if (out.find('.') == std::string::npos) out += extension;
    return out;
}

void ApplySwitch(const char* argument, CommandLine& out) {
    // For a lone "-" or "/" this reads the ending zero, which falls to the default case.
    switch (argument[1]) {
    case 'O':
    case 'o':
        out.optionsFile = WithDefaultExtension(argument + 2, kOptionsExtension);
        break;
    case 'S':
    case 's':
        out.startScan = true;
        break;
    case 'X':
    case 'x':
        out.exitAfterScan = true;
        break;
    default:  // another letter, or the switch character alone
        break;
    }
}

}  // namespace

bool HasUsageSwitch(int argc, const char* const argv[]) {
    if (!argv) return false;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::strstr(argv[i], kUsageSwitch)) return true;
    }
    return false;
}

CommandLine ParseCommandLine(int argc, const char* const argv[]) {
    CommandLine out;
    if (!argv || argc < 1) return out;
    const char* programPath = argv[0] ? argv[0] : "";
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // The argument is searched for in the path, not the reverse: with "C:\A-S\SCANDESK.EXE",
        // "-S" is dropped before it can act as a switch. An empty argument matches here too, so
        // argument[0] below is a real character.
        if (!argument || std::strstr(programPath, argument)) continue;
        if (IsSwitchCharacter(argument[0])) {
            ApplySwitch(argument, out);
        } else {
            out.scanListFile = WithDefaultExtension(argument, kScanListExtension);
        }
    }
    return out;
}

std::string ProgramBaseName(const char* programPath) {
    if (!programPath) return std::string();
    const char* slash = std::strrchr(programPath, '\\');
    std::string name(slash ? slash + 1 : programPath);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::string ReplaceProgramWord(const std::string& text, const std::string& baseName) {
    size_t at = text.find(kProgramWord);
    if (at == std::string::npos) return text;
    std::string out = text;
    out.replace(at, std::strlen(kProgramWord), baseName);
    return out;
}

}  // namespace av
