// Our synthetic infections through _DllAvScanFile: every repairable one
// gives back its clean original byte for byte, and the detections agree
// with clamscan's on the same signatures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "port.h"
#include "scaneng.h"

namespace fs = std::filesystem;

namespace {

// Scans fixture files with the engine and checks what comes back: status, virus name and the bytes
// left in the file. The test class maps drive C to a scratch folder and works on copies there, so
// the fixtures themselves stay unchanged. ExpectedRows supplies the wanted results for the repair
// test; the other tests walk the fixture folders and compare against the source files, against
// scans on a new handle, or against clamscan. The environment variables AV_SOURCE_DIR and
// AV_BINARY_DIR must be set for the paths to resolve.
struct Row {
    std::string infected, virus, part, clean;
    AvU16 normal = 0, thorough = 0;
};

// An unset variable becomes an empty string, because a std::string must not be built from a null
// pointer.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A table that cannot be opened gives no rows, which the caller has to check for.
std::vector<Row> ExpectedRows() {
    std::vector<Row> rows;
    std::ifstream in(Env("AV_SOURCE_DIR") + "/tests/fixtures/expected.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        Row r;
        std::string normal, thorough;
        // Fields are split at white space, so none may contain a blank, and both statuses come
        // before the clean name.
        s >> r.infected >> r.virus >> r.part >> normal >> thorough >> r.clean;
        // Statuses are hexadecimal: the text 101 becomes 0x101, which is 257. A line too short to
        // hold both makes stoul throw.
        r.normal = AvU16(std::stoul(normal, nullptr, 16));
        r.thorough = AvU16(std::stoul(thorough, nullptr, 16));
        rows.push_back(r);
    }
    return rows;
}

// Binary mode keeps every byte as stored; a file that cannot be opened reads as empty.
std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// "same", or where two files first differ (their bytes are not printed).
std::string Difference(const std::string& a, const std::string& b) {
    if (a == b) return "same";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // For "ab" and "abc" this gives "sizes 2/3, first difference at 2": when one is a prefix of
    // the other, the place is the shorter length.
    return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i);
}

// GoogleTest makes a new object for each test, so every test gets its own handle and scratch
// folder.
class Fixtures : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures = fs::path(Env("AV_BINARY_DIR")) / "fixtures";
        ASSERT_TRUE(fs::exists(fixtures / "infected")) << "build the fixtures target";
        // mkdtemp overwrites the six X in place, so this must be a writable array and not a string
        // literal.
        char tmpl[] = "/tmp/avroundtripXXXXXX";
        scratch = mkdtemp(tmpl);
        av::PortSetNativeDrive('C', scratch.c_str(), AV_DRIVE_FIXED);
        av::PortSetNativeDrive('D', (fs::path(Env("AV_BINARY_DIR")) / "bin").c_str(), AV_DRIVE_FIXED);
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        _DllAvDllSetWindowHandle(h, 0, "D:\\");
        // A constant, 2024 * 16 + 1 = 32385, which fits in 16 bits; it is set before the data is
        // loaded, and renew repeats the same order.
        h->todayOverride = AvU16(2024 * 16 + 1);
        ASSERT_EQ(_DllAvLoadData(h), 0);
    }
    void TearDown() override {
        // The handle ends while its drives are still mapped and the folder still exists. The
        // mappings take no handle, so they are cleared separately.
        _DllAvTerminate(h);
        av::PortSetNativeDrive('C', nullptr, 0);
        av::PortSetNativeDrive('D', nullptr, 0);
        fs::remove_all(scratch);
    }
    // Scans a copy of a fixture with the repair action; the status.
    AvU16 ScanCopy(const fs::path& from, const std::string& name, bool thorough, AvU16 action) {
        // Overwriting matters: a row is scanned twice under one name, and the first scan may
        // already have repaired the copy.
        fs::copy_file(from, fs::path(scratch) / name, fs::copy_options::overwrite_existing);
        // Words 0 and 11 are the two that vary between scans; the others are the same for each
        // call.
        AvU16 w[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 1, 1, 20, 2, 0, 0};
        w[0] = thorough ? 2 : 0;
        w[11] = action;
        _DllAvSetFlags(h, w, 17);
        return _DllAvScanFile(h, ("C:\\" + name).c_str(), AV_NO_FILE);
    }
    fs::path fixtures;
    std::string scratch;
    AvBuffer* h = nullptr;
};

TEST_F(Fixtures, RepairsGiveBackTheCleanOriginal) {
    const std::vector<Row> rows = ExpectedRows();
    // Without this an empty table would pass, as the loop would check nothing.
    ASSERT_GT(rows.size(), 20u);
    for (const Row& r : rows) {
        for (bool thorough : {false, true}) {
            SCOPED_TRACE(r.infected + (thorough ? " thorough" : " normal"));
            // The "emulation" rows: the 16-bit emulator follows the jump to
            // the body in a normal scan, the whole-file pass in a thorough one.
            const AvU16 expected = thorough ? r.thorough : r.normal;
            const AvU16 status = ScanCopy(fixtures / "infected" / r.infected, r.infected, thorough, 1);
            EXPECT_EQ(status, expected);
            // 0x101 is the status of a repaired file, so its bytes are compared. Another nonzero
            // status has its virus name checked instead.
            if (expected == 0x101) {
                EXPECT_EQ(Difference(ReadAll(fs::path(scratch) / r.infected), ReadAll(fixtures / "clean" / r.clean)),
                          "same");
            } else if (expected != 0) {
                EXPECT_STREQ(_DllAvGetVirusName(h), r.virus.c_str());
            }
        }
    }
}

// Repair is switched on, so a false detection could show in the status or as changed bytes.
TEST_F(Fixtures, CleanOriginalsAreClean) {
    for (const auto& e : fs::directory_iterator(fixtures / "clean")) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(ScanCopy(e.path(), name, true, 1), 0) << name;
        EXPECT_EQ(Difference(ReadAll(fs::path(scratch) / name), ReadAll(e.path())), "same") << name;
    }
}

// Every fixture, infected or clean, gets the same verdict (status, virus
// name, virus flags) scanned alone on a new handle and on one handle right
// after each other fixture: the scans run in an order in which every file
// follows every other file once (an Euler circuit of all ordered pairs).
TEST_F(Fixtures, EachFileGetsTheSameVerdictWhateverWasScannedBefore) {
    std::vector<std::string> names;
    for (const char* kind : {"infected", "clean"}) {
        for (const auto& e : fs::directory_iterator(fixtures / kind)) {
            // Both folders are copied into one, so a name present in both would be overwritten by
            // the later copy.
            names.push_back(e.path().filename().string());
            fs::copy_file(e.path(), fs::path(scratch) / names.back(), fs::copy_options::overwrite_existing);
        }
    }
    ASSERT_GT(names.size(), 40u);
    struct Verdict {
        AvU16 status, flags;
        std::string name;
        bool operator==(const Verdict& o) const { return status == o.status && flags == o.flags && name == o.name; }
    };
    auto scan = [&](const std::string& name) {
        // Word 11 is 0, so files are not repaired: each copy is scanned many times and must stay
        // as it is.
        AvU16 w[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 0, 1, 20, 2, 0, 0};
        _DllAvSetFlags(h, w, 17);
        const AvU16 status = _DllAvScanFile(h, ("C:\\" + name).c_str(), AV_NO_FILE);
        const char* virus = status ? _DllAvGetVirusName(h) : nullptr;
        return Verdict{status, _DllAvGetVirusFlags(h), virus ? virus : ""};
    };
    // Repeats the handle steps of SetUp but keeps the drive mappings. It returns nothing, as
    // ASSERT_EQ requires.
    auto renew = [&] {
        _DllAvTerminate(h);
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        _DllAvDllSetWindowHandle(h, 0, "D:\\");
        h->todayOverride = AvU16(2024 * 16 + 1);
        ASSERT_EQ(_DllAvLoadData(h), 0);
    };
    std::vector<Verdict> alone;
    for (const std::string& name : names) {
        renew();
        alone.push_back(scan(name));
    }
    // Hierholzer's walk over the complete directed graph of the files.
    const size_t n = names.size();
    // next[v] is the next file to follow v. With three files the order comes out as 0 2 1 2 0 1 0,
    // and read backwards it holds all six ordered pairs once.
    std::vector<size_t> next(n, 0), stack{0}, order;
    while (!stack.empty()) {
        const size_t v = stack.back();
        // Skips the pair of a file with itself.
        if (next[v] == v) ++next[v];
        if (next[v] < n) {
            stack.push_back(next[v]++);
        } else {
            order.push_back(v);
            stack.pop_back();
        }
    }
    // One entry per ordered pair plus the start: 3 files give 3 * 2 + 1 = 7.
    ASSERT_EQ(order.size(), n * (n - 1) + 1);
    renew();
    // Nothing was scanned before this one on the new handle, so its verdict is not compared.
    scan(names[order.back()]);
    for (size_t k = order.size() - 1; k-- > 0;) {
        const size_t i = order[k], before = order[k + 1];
        const Verdict v = scan(names[i]);
        EXPECT_TRUE(v == alone[i]) << names[i] << " after " << names[before] << ": " << v.status << " " << v.name
                                   << ", alone " << alone[i].status << " " << alone[i].name;
    }
}

// The files clamscan reports as infected, with the same signatures.
std::set<std::string> ClamscanInfected(const fs::path& dir, const fs::path& work) {
    const std::string bin = Env("AV_BINARY_DIR") + "/bin";
    const std::string ndb = (work / "sigs.ndb").string();
    const std::string out = (work / "clamscan.out").string();
    std::string cmd = bin + "/sigc --ndb " + ndb + " " + Env("AV_SOURCE_DIR") + "/data/virsig.sig";
    // The marker matches no fixture name, so a failed conversion fails the comparison.
    if (std::system(cmd.c_str()) != 0) return {"<sigc failed>"};
    cmd = "clamscan --no-summary --infected -d " + ndb + " " + dir.string() + " > " + out + " 2>&1";
    // The exit status is not used: clamscan returns nonzero when it finds a virus.
    std::system(cmd.c_str());
    std::set<std::string> infected;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos && line.find(" FOUND") != std::string::npos)
            infected.insert(fs::path(line.substr(0, colon)).filename().string());
    }
    return infected;
}

TEST_F(Fixtures, DetectionsAgreeWithClamscan) {
    if (std::system("command -v clamscan > /dev/null 2>&1") != 0) GTEST_SKIP() << "clamscan is not installed";
    std::set<std::string> ours;
    for (const char* kind : {"clean", "infected"}) {
        for (const auto& e : fs::directory_iterator(fixtures / kind)) {
            const std::string name = e.path().filename().string();
            // A thorough scan that leaves infected files alone.
            const AvU16 status = ScanCopy(e.path(), name, true, 0);
            // Tests the low three bits only: 0x101 counts, 0x100 would not.
            if (status & 0x0007) ours.insert(name);
        }
    }
    std::set<std::string> theirs = ClamscanInfected(fixtures / "infected", scratch);
    const std::set<std::string> cleanTheirs = ClamscanInfected(fixtures / "clean", scratch);
    theirs.insert(cleanTheirs.begin(), cleanTheirs.end());
    // Set equality catches both a file only we detect and one only clamscan does.
    EXPECT_EQ(ours, theirs);
}

}  // namespace
