/*
 * Checks the chain of lookups with profiles held in text, and the fallback for a missing key, an
 * unopened file and an empty first profile.
 */
#include "service_path.h"

#include <gtest/gtest.h>

namespace {

TEST(ServicePath, FromTheClientsSettingsOrTheDefault) {
    av::TextProfile wincim("[General Preferences]\nDownload-Directory=D:\\DOWN\n");
    av::TextProfile noKey("[General Preferences]\n");
    std::string asked;
    // Builds an opener that returns the given profile for any path and records the path it was
    // asked for.
    auto open = [&](av::TextProfile* ini) {
        return [&asked, ini](const std::string& path) -> av::ProfileReader* {
            asked = path;
            return ini;
        };
    };
    av::TextProfile cserve("[General]\nCserve=E:\\CSERVE\n");
    EXPECT_EQ(updater::ServicePackagePath(cserve, open(&wincim)), "D:\\DOWN\\AVCSRV.DNL");
    EXPECT_EQ(asked, "E:\\CSERVE\\WINCIM\\WINCIM.INI");
    EXPECT_EQ(updater::ServicePackagePath(cserve, open(&noKey)), "C:\\CSERVE\\DOWNLOAD\\AVCSRV.DNL");
    EXPECT_EQ(updater::ServicePackagePath(cserve, open(nullptr)), "C:\\CSERVE\\DOWNLOAD\\AVCSRV.DNL");
    av::TextProfile empty("");
    asked.clear();
    EXPECT_EQ(updater::ServicePackagePath(empty, open(&wincim)), "C:\\CSERVE\\DOWNLOAD\\AVCSRV.DNL");
    // Still empty: without "Cserve" the second file is not even requested.
    EXPECT_EQ(asked, "");
}

}  // namespace
