// The whole pay-line road against a stand-in server: a shell script plays
// the modem (answers "OK" to AT commands), gives a login prompt once
// dialled, reads the login name and hands the line to lrzsz's sz, which
// sends the files, among them one the road must refuse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "line900_road.h"
#include "pay_line_receive.h"
#include "peer_process.h"
#include "test_fakes.h"

namespace {

namespace fs = std::filesystem;

class PosixFiles : public updater_test::FakeFiles {
public:
    bool CanRead(const char* path) override { return fs::exists(path); }
    bool Remove(const char* path) override { return fs::remove(path); }
    bool Replace(const char* from, const char* to) override {
        std::error_code ec;
        fs::rename(from, to, ec);
        return !ec;
    }
};

class SleepingPauser : public commlib::Pauser {
public:
    void Pause(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PayLinePeer, RoadReceivesFromSzBehindAModem) {
    if (!commlib_test::HavePeer("/usr/bin/sz") || !commlib_test::HavePeer("/bin/bash")) GTEST_SKIP() << "no sz or bash";
    const fs::path root = fs::temp_directory_path() / ("payline_peer_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "server");
    fs::create_directories(root / "program");
    std::string sig(30000, '\0'), eng(90000, '\0');
    for (size_t i = 0; i < sig.size(); ++i) sig[i] = char(i * 7);
    for (size_t i = 0; i < eng.size(); ++i) eng[i] = char(i * 13 + 1);
    std::ofstream(root / "server" / "virsig.dw_", std::ios::binary) << sig;
    std::ofstream(root / "server" / "SCANENG.DW_", std::ios::binary) << eng;
    std::ofstream(root / "server" / "EVIL.EXE", std::ios::binary) << "MZ";
    std::ofstream(root / "program" / "VIRSIG._DW", std::ios::binary) << "older";

    const std::string script =
        "while IFS= read -r -d $'\\r' line; do\n"
        "  case \"$line\" in\n"
        "    *ATDT*) break ;;\n"
        "    *AT*) printf '\\r\\nOK\\r\\n' ;;\n"
        "  esac\n"
        "done\n"
        "sleep 1; printf 'CONNECT 19200\\r\\n\\r\\nzOrV update server\\r\\nlogin: '\n"
        "IFS= read -r -d $'\\r' name\n"
        "[ \"$name\" = zorv3 ] || exit 3\n"
        "exec /usr/bin/sz -q -b virsig.dw_ EVIL.EXE SCANENG.DW_\n";
    commlib_test::PeerProcess server({"/bin/bash", "-c", script}, (root / "server").string());
    ASSERT_TRUE(server.Started());

    updater_test::FakeView view;
    updater_test::FakeIni ini;
    PosixFiles files;
    SleepingPauser pauser;
    updater::RoadState state;
    updater::PayLineSetup setup;
    setup.payLineNumber = "1-900-555-0199";
    setup.loginName = "zorv3\r";
    setup.programDirectory = (root / "program").string() + "/";
    updater::Line900Road road(state, view, server, commlib::SystemClock(), pauser, ini, files, setup,
                              updater::MakePayLineReceive(server, commlib::SystemClock(), setup.programDirectory));
    EXPECT_TRUE(road.Run());
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(server.Finish(5000), 0);

    EXPECT_EQ(ReadAll(root / "program" / "VIRSIG._DW"), sig);
    EXPECT_EQ(ReadAll(root / "program" / "SCANENG._DW"), eng);
    EXPECT_FALSE(fs::exists(root / "program" / "EVIL.EXE"));
    EXPECT_FALSE(fs::exists(root / "program" / "VIRSIG.DW_"));
    EXPECT_EQ(view.items[updater::kItemFile].substr(0, 11), "SCANENG.DW_");
    fs::remove_all(root);
}

}  // namespace
