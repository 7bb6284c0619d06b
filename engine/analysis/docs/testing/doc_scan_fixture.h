// The scan fixture of the document tests: our document test viruses, the
// documents written to drive C:, and the compound file's view of the
// result.
#pragma once

#include <string>

#include "doc_fixtures.h"
#include "doc_harness.h"
#include "scantest_util.h"

namespace av::testing {

// Markers of our document test viruses.
inline const std::string kDocMarker = "ZORV-TEST-DOC/A!";     // Test.Macro: removes every macro it finds
inline const std::string kAllMarker = "ZORV-MACRO-ALL/!";     // Test.MacroAll: removes all macros
inline const std::string kVbaMarker = "ZORV-TEST-VBA/A!";     // Test.Vba: removes the module
inline const std::string kBareMarker = "ZORV-NO-REPAIR/!";    // Test.Bare: no repair data
inline const std::string kInPlaceMarker = "ZORV-IN-PLACE/A!"; // Test.InPlace: a COM repair in place

inline const char* kDocSignatures = R"(
version 2216
min-engine 2216
date 2024-01-01

virus "Test.Macro"
  categories document
  signature 5A 4F 52 56 2D 54 45 53 54 2D 44 4F 43 2F 41 21
  repair
    document type=2
  end
end

virus "Test.MacroAll"
  categories document
  signature 5A 4F 52 56 2D 4D 41 43 52 4F 2D 41 4C 4C 2F 21
  repair
    document type=3
    document type=4
  end
end

virus "Test.Vba"
  categories document
  signature 5A 4F 52 56 2D 54 45 53 54 2D 56 42 41 2F 41 21
  repair
    document type=5
  end
end

virus "Test.Bare"
  categories document
  signature 5A 4F 52 56 2D 4E 4F 2D 52 45 50 41 49 52 2F 21
end

virus "Test.Appender"
  categories com
  signature 5A 4F 52 56 2D 41 50 50 45 4E 44 45 52 2F 41 21
  repair
    com restore hit+0x10 hit+0x0 3
  end
end

virus "Test.InPlace"
  categories com
  signature 5A 4F 52 56 2D 49 4E 2D 50 4C 41 43 45 2F 41 21
  repair
    com copy hit+0x10 abs:0x0 3
  end
end
)";

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Adds the module "Module1" whose AutoOpen stores `marker` (a test virus).
inline void AddMarkedModule(VbaProjectBuild& p, const std::string& marker) {
    VbaModule m;
    m.stream = m.display = "Module1";
    PCode line;
    line.Str(marker).Store(p.ids.Of("x"));
    m.procedures.push_back({"AutoOpen", {line}});
    p.modules.push_back(m);
}

class DocScanTest : public test::ScanFixture {
protected:
    std::string Signatures() const override { return kDocSignatures; }
    void SetUp() override {
        test::ScanFixture::SetUp();
        answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyAskAction ? 1 : 0; };
    }
    void Put(const std::string& name, const Bytes& b) { Write(name, std::string(b.begin(), b.end())); }
    Bytes Get(const std::string& name) const {
        const std::string s = Read(name);
        return Bytes(s.begin(), s.end());
    }
    // Opens a scanned file again with our reader.
    void View(const std::string& name, DocHarness& h) { ASSERT_EQ(h.Open(Get(name)), 0); }
};

}  // namespace av::testing
