// Helpers of the scan tests: a scratch tree mapped to drive C:, signature
// data compiled from text, and an engine whose notifications are recorded
// with their payloads and answered by a script.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "context.h"
#include "port.h"
#include "scaneng.h"
#include "sigtest_util.h"

namespace av::test {

// The test viruses: markers of 16 bytes each.
inline const char* kScanTestSignatures = R"(
version 2216
min-engine 2216
date 2024-01-01

virus "Test.Com"
  categories com
  signature 5A 4F 52 56 2D 54 45 53 54 2D 43 4F 4D 2F 41 21
end

virus "Test.Any"
  categories files
  signature 5A 4F 52 56 2D 41 4E 59 2D 46 49 4C 45 2F 41 21
end

virus "Test.Destructive"
  categories files
  signature 5A 4F 52 56 2D 44 45 53 54 52 55 43 54 2F 41 21
  repair none
end

virus "Test.Boot"
  categories boot
  signature 5A 4F 52 56 2D 42 4F 4F 54 2D 49 4E 46 4C 2F 21
end

virus "Test.Appender"
  categories com
  signature 5A 4F 52 56 2D 41 50 50 45 4E 44 45 52 2F 41 21
  repair
    com restore hit+0x10 hit+0x0 3
  end
end

virus "Test.Stubborn"
  categories com
  signature 5A 4F 52 56 2D 53 54 55 42 42 4F 52 4E 2F 41 21
  repair
    com nop abs:0 abs:0 0
  end
end

virus "Test.Trojan"
  categories files trojan
  signature 5A 4F 52 56 2D 54 52 4F 4A 41 4E 2D 48 4F 52 53
end
)";

inline const std::string kComMarker = "ZORV-TEST-COM/A!";
inline const std::string kAnyMarker = "ZORV-ANY-FILE/A!";
inline const std::string kDestructiveMarker = "ZORV-DESTRUCT/A!";
inline const std::string kBootMarker = "ZORV-BOOT-INFL/!";
inline const std::string kTrojanMarker = "ZORV-TROJAN-HORS";
inline const std::string kAppenderMarker = "ZORV-APPENDER/A!";
inline const std::string kStubbornMarker = "ZORV-STUBBORN/A!";

// A COM program infected by an appender: a jump to the body at the end,
// the body the marker and the program's first three bytes.
inline std::string AppendInfect(const std::string& program) {
    const size_t body = program.size();
    std::string s = program;
    s[0] = char(0xE9);
    s[1] = char((body - 3) & 0xFF);
    s[2] = char((body - 3) >> 8);
    return s + kAppenderMarker + program.substr(0, 3);
}

// A notification as the host saw it, with the texts of its payload.
struct Seen {
    AvU16 code;
    AvUPtr value;
    std::string object, virus, path;
};

// A scratch tree on drive C: with signature data, and a loaded engine.
class ScanFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PortSetNativeDrive('C', dir.path.c_str(), AV_DRIVE_FIXED);
        dir.Write("VIRSIG.DAT", CompileText(Signatures()));
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        window.proc = &Proc;
        window.user = this;
        _DllAvDllSetWindowHandle(h, reinterpret_cast<AvWindow>(&window), "C:\\");
        h->todayOverride = AvU16(2024 * 16 + 1);
        SetWords({});
        ASSERT_EQ(_DllAvLoadData(h), 0);
        seen.clear();
    }
    void TearDown() override {
        _DllAvTerminate(h);
        PortSetNativeDrive('C', nullptr, 0);
    }
    virtual std::string Signatures() const { return kScanTestSignatures; }

    // The desktop's defaults with changes {word, value}.
    void SetWords(std::initializer_list<std::pair<int, AvU16>> changes) {
        AvU16 w[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
        for (auto& c : changes) w[c.first] = c.second;
        ASSERT_EQ(_DllAvSetFlags(h, w, 17), 0);
    }

    // A host path in the tree for a DOS-style relative name.
    std::filesystem::path Host(std::string rel) const {
        for (char& c : rel)
            if (c == '\\') c = '/';
        return std::filesystem::path(dir.path) / rel;
    }
    void Write(const std::string& rel, const std::string& bytes) {
        std::filesystem::path p = Host(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& rel) const {
        std::ifstream f(Host(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(Host(rel)); }

    // Bytes that hold a marker at an offset, filler elsewhere.
    static std::string With(const std::string& marker, size_t offset, size_t size, char fill = 'x') {
        std::string s(size, fill);
        s.replace(offset, marker.size(), marker);
        return s;
    }

    AvU16 Scan(const std::string& dosPath) { return _DllAvScanFile(h, dosPath.c_str(), AV_NO_FILE); }

    std::vector<Seen> Codes(AvU16 code) const {
        std::vector<Seen> r;
        for (const Seen& s : seen)
            if (s.code == code) r.push_back(s);
        return r;
    }
    AvU32 Total(AvU16 code) { return _DllAvGetTotals(h, code); }

    static AvUPtr Proc(AvNativeWindow* self, AvU32, AvUPtr code, AvUPtr lParam) {
        auto* f = static_cast<ScanFixture*>(self->user);
        auto* ctx = reinterpret_cast<AvBuffer*>(lParam);
        f->seen.push_back({AvU16(code), _DllAvDllGetExtraLParam(ctx), _DllAvDllGetFileName(ctx),
                           _DllAvDllGetVirusName(ctx), _DllAvDllGetPathName(ctx)});
        return f->answer ? f->answer(AvU16(code)) : 0;
    }

    ScratchDir dir;
    AvBuffer* h = nullptr;
    AvNativeWindow window{};
    std::vector<Seen> seen;
    std::function<AvUPtr(AvU16 code)> answer;
};

}  // namespace av::test
