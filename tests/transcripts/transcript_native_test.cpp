// The transcripts from a native host: a callback window, a scratch tree on
// drive C: and the data compiled from data/ at build time on drive D:.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "port.h"
#include "transcript.h"

namespace {

// The handle arrives in lParam and the code is narrowed to 16 bits; Record's result goes back as
// the answer.
AvUPtr Proc(av::AvNativeWindow*, AvU32, AvUPtr code, AvUPtr lParam) {
    return avtranscript::Record(AvU16(code), reinterpret_cast<AvBuffer*>(lParam));
}

TEST(Transcripts, NativeHostMatchesTheGoldenFiles) {
    const char* bin = std::getenv("AV_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    for (const std::string& name : avtranscript::ScenarioNames()) {
        char tmpl[] = "/tmp/avtranscriptXXXXXX";
        // mkdtemp replaces the six X's in place, so the template is a writable array made afresh
        // for each scenario.
        const std::string root = mkdtemp(tmpl);
        av::PortSetNativeDrive('C', root.c_str(), AV_DRIVE_FIXED);
        av::PortSetNativeDrive('D', (std::string(bin) + "/bin").c_str(), AV_DRIVE_FIXED);
        av::AvNativeWindow window{&Proc, nullptr};
        avtranscript::Host host;
        host.window = reinterpret_cast<AvWindow>(&window);
        host.dosRoot = "C:\\";
        // Both roots name the same directory: with C: mapped to it, "C:\B\INF.COM" is the file
        // written at root + "/B/INF.COM".
        host.hostRoot = root + "/";
        host.dataDir = "D:\\";
        const std::vector<std::string> got = avtranscript::RunScenario(name, host);
        // In this mode the golden file is replaced before the comparison, which then reads back
        // the lines just written. AV_SOURCE_DIR must be set.
        if (std::getenv("AV_WRITE_GOLDEN")) {
            std::ofstream out(std::string(std::getenv("AV_SOURCE_DIR")) + "/tests/transcripts/golden/" + name + ".txt");
            for (const std::string& l : got) out << l << '\n';
        }
        EXPECT_EQ(got, avtranscript::Golden(name)) << name;
        std::filesystem::remove_all(root);
        av::PortSetNativeDrive('C', nullptr, 0);
        av::PortSetNativeDrive('D', nullptr, 0);
    }
}

}  // namespace
