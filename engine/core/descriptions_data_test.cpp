// The data files the build ships beside the programs (VIRSIG.DAT and
// VIRINFO.DAT, from data/), browsed and described through the exported
// entries as a host does: natively and, in the Windows tree, under Wine
// with real Win32 file handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port.h"
#include "scaneng.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The directory of the test program, where the build puts the data files.
std::string ProgramDirectory() {
    // One byte of the zeroed buffer is kept back from the calls below. readlink writes no
    // terminating zero, so the last byte has to stay zero for strrchr to find an end.
    char path[4096] = {};
#if defined(_WIN32)
    GetModuleFileNameA(nullptr, path, sizeof path - 1);
    const char* cut = std::strrchr(path, '\\');
#else
    if (readlink("/proc/self/exe", path, sizeof path - 1) < 0) return ".";
    const char* cut = std::strrchr(path, '/');
#endif
    // The separator itself is dropped: "/opt/t/prog" gives "/opt/t". A path without a separator
    // gives the working directory.
    return cut ? std::string(path, size_t(cut - path)) : std::string(".");
}

// Gives a test an engine with the shipped signatures loaded and the description file open beside
// it. The order in SetUp matters: the data directory is set before the load, and the handle and
// size of the description file are kept here because they are passed in again with each
// description call.
struct ShippedData : ::testing::Test {
    AvBuffer* h = nullptr;
    AvFileHandle info = AV_NO_FILE;
    AvU32 infoSize = 0;
    std::string dataDir;

    void SetUp() override {
#if defined(_WIN32)
        dataDir = ProgramDirectory();
        const std::string infoPath = dataDir + "\\VIRINFO.DAT";
#else
        // The paths below name a drive, so the program's directory is mounted as D: before the
        // first of them is used.
        av::PortSetNativeDrive('D', ProgramDirectory().c_str(), AV_DRIVE_FIXED);
        dataDir = "D:\\";
        const std::string infoPath = "D:\\VIRINFO.DAT";
#endif
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        _DllAvDllSetWindowHandle(h, 0, dataDir.c_str());
        // The value comes to 32,385 on every run, and it is set before the load.
        h->todayOverride = AvU16(2024 * 16 + 1);
        ASSERT_EQ(_DllAvLoadData(h), 0);
        info = av::PortOpenFileRead(infoPath.c_str());
        ASSERT_NE(info, AV_NO_FILE) << infoPath;
        infoSize = AvU32(av::PortGetFileSize(info));
    }
    // GoogleTest runs this even when an ASSERT ended SetUp early, so the description file may
    // never have been opened. It is closed before its drive is taken away.
    void TearDown() override {
        if (info != AV_NO_FILE) av::PortCloseFile(info);
        _DllAvTerminate(h);
#if !defined(_WIN32)
        av::PortSetNativeDrive('D', nullptr, 0);
#endif
    }
    // The text comes back as a copy, because the next call overwrites the static buffer. 1,025
    // bytes hold a text length of 1,024 and the terminating zero.
    std::string Describe(AvU16* result, AvU16* size, AvU16* flags, AvU16* version) {
        static char text[1025];
        static AvU8 work[1024];
        AvU16 infoByte = 0;
        *result = _DllAvMakeText(h, info, size, flags, &infoByte, text, work, 1024, 0, infoSize, 1, version);
        return text;
    }
};

TEST_F(ShippedData, ListsAndDescribesOurViruses) {
    AvU16 exact = 9, index = 0, count = 0;
    // "EICAR" is just the beginning of the listed name: the entry is found, but `exact` goes from
    // its preset 9 to 0.
    EXPECT_STREQ(_DllAvFindFirstVirusName(h, "EICAR", &exact, &index, &count, 0xFFFF), "EICAR-Test-File");
    EXPECT_EQ(exact, 0);
    EXPECT_EQ(index, 0);
    AvU16 result = 1, size = 0, flags = 0, version = 0;
    std::string text = Describe(&result, &size, &flags, &version);
    EXPECT_EQ(result, 0);
    // rfind from position 0 can match at the very start and nowhere else, so this is a "starts
    // with" test.
    EXPECT_EQ(text.rfind("EICAR-Test-File is not a virus.", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n\r\nIt contains no code"), std::string::npos);
    EXPECT_EQ(size, 68);
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(version, 100);

    AvU16 bits = 0;
    EXPECT_STREQ(_DllAvGetSomeVirusNameInfo(h, &size, &bits), "EICAR-Test-File");
    EXPECT_EQ(bits, 0x0001);

    // The whole name in lower case counts as an exact match, and the answer carries the spelling
    // of the list.
    EXPECT_STREQ(_DllAvFindFirstVirusName(h, "zorv.test.floppy", &exact, &index, &count, 0xFFFF), "Zorv.Test.Floppy");
    EXPECT_EQ(exact, 1);
    text = Describe(&result, &size, &flags, &version);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text.rfind("Zorv.Test.Floppy is a harmless synthetic boot virus", 0), 0u) << text;

    // Every listed virus has a stored description; the steps reach the
    // last name that position 65535 names.
    AvU16 listed = 0;
    const char* last = nullptr;
    for (const char* n = _DllAvFindFirstVirusName(h, "", &exact, &index, &count, 0xFFFF); n;
         n = _DllAvFindNextVirusName(h)) {
        ++listed;
        const std::string name = n;
        EXPECT_EQ(Describe(&result, &size, &flags, &version).empty(), false) << name;
        EXPECT_EQ(result, 0) << name;
        last = _DllAvGetSomeVirusNameInfo(h, &size, &bits);
    }
    EXPECT_EQ(listed, count);
    ASSERT_NE(last, nullptr);
    // Copied before the next engine call, so the comparison does not depend on how long the
    // returned pointer stays good.
    const std::string lastName = last;
    EXPECT_EQ(lastName, _DllAvGetLocVirusName(h, 65535));
    EXPECT_EQ(lastName, "Zorv.Test.Vxd");
}

// Without the description file the text is composed from the record's
// flags: the Windows-program test viruses infect EXE files.
TEST_F(ShippedData, ComposedTextsOfTheWindowsProgramViruses) {
    for (const char* name : {"Zorv.Test.Pe", "Zorv.Test.Ne", "Zorv.Test.Vxd"}) {
        SCOPED_TRACE(name);
        AvU16 exact = 9, index = 0, count = 0;
        ASSERT_STREQ(_DllAvFindFirstVirusName(h, name, &exact, &index, &count, 0xFFFF), name);
        char text[1025] = {};
        AvU8 work[1024];
        AvU16 size = 0, flags = 0, infoByte = 0, version = 0;
        // No handle and a size of 0 rule out a stored text, so the result 0 means that the
        // composed one was complete.
        EXPECT_EQ(_DllAvMakeText(h, AV_NO_FILE, &size, &flags, &infoByte, text, work, 1024, 0, 0, 1, &version), 0);
        EXPECT_EQ(flags, 0x0002);
        const std::string composed = text;
        EXPECT_NE(composed.find(" infects EXE files. "), std::string::npos) << composed;
        EXPECT_EQ(composed.find("document"), std::string::npos) << composed;
        EXPECT_NE(composed.find("programs"), std::string::npos) << composed;
    }
}

}  // namespace
