/*
 * Turns one fuzz input into one file scan: the first byte picks the options and the rest become
 * the file's contents. The first call opens an engine that later calls reuse, so the option words
 * are set again before each scan.
 */
#include "filescan_fuzz_body.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "port.h"
#include "scaneng.h"
#include "fuzz_engine.h"

namespace av {

namespace {

// Viruses with markers and repair sections of several kinds, so inputs that
// carry a marker reach the repair commands with the file's own bytes.
const char* kFuzzSignatures = R"(
version 2216
min-engine 2216
date 2024-01-01

virus "Fuzz.Com"
  categories com
  signature 5A 4F 52 56 2D 54 45 53 54 2D 43 4F 4D 2F 41 21
  repair
    com restore hit+0x10 hit+0x0 3
  end
end

virus "Fuzz.Exe"
  categories exe
  signature 5A 4F 52 56 2D 54 45 53 54 2D 45 58 45 2F 41 21
  repair
    exe ip-cs-cut hit+0x10 hit+0x0 0
  end
end

virus "Fuzz.Decode"
  categories files
  signature 5A 4F 52 56 2D 46 55 5A 5A 2D 44 45 43 2F 41 21
  repair
    program xor-word hit+0x10 hit+0x30 64
    program copy scratch:0 start-0x20 64
    program cut start+0 end-1 0
  end
end
)";

struct Setup {
    std::string root;
    AvBuffer* ctx = nullptr;

    Setup() {
        const FuzzEngine e = OpenFuzzEngine("avfuzzscan", kFuzzSignatures);
        root = e.root;
        ctx = e.ctx;
    }
};

}  // namespace

void FuzzFileScanOnce(const uint8_t* data, size_t size) {
    static Setup setup;
    // Without a control byte there is nothing to choose from, and size - 1 below would wrap
    // around.
    if (size == 0) return;
    const uint8_t control = data[0];
    static const char* const names[] = {"F.COM", "F.EXE", "F.SYS", "F.ZIP"};
    const std::string name = names[control & 3];
    static const AvU16 actions[] = {0, 1, 2, 5};
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 0};
    // Bit 2 picks the thorough scan, bits 3-4 the action, bit 5 the limit in word 10: 0x0D gives
    // F.EXE, thorough, action 1, limit 3.
    words[0] = (control & 4) ? 2 : 0;
    words[11] = actions[(control >> 3) & 3];
    words[10] = (control & 0x20) ? 0 : 3;
    _DllAvSetFlags(setup.ctx, words, 17);
    const std::string host = setup.root + "/" + name;
    // The temporary stream closes when this statement ends, so the bytes are written out before
    // the scan.
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    std::ofstream(setup.root + "/F.AVB", std::ios::binary);  // the windowless back-up needs the file
    const std::string dos = "C:\\" + name;
    _DllAvScanFile(setup.ctx, dos.c_str(), AV_NO_FILE);
    // The scan may have deleted the file already; remove then returns false instead of throwing.
    std::filesystem::remove(host);
}

}  // namespace av
