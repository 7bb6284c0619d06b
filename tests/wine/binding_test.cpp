// A host binds SCANENG.DLL as the programs do: by name, all 58 operations by
// ordinal in the fixed order, stopping at the first one missing; then it
// drives a handle through the fixed calling order with a real window.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "scaneng.h"

namespace {

// Owns the loaded library and one typed pointer per entry of the export list. The members carry
// the export names, so b._DllAvInitialize(...) reads like a direct call.
struct Binding {
    HMODULE library = nullptr;
#define AV_BINDING_FIELD(ordinal, ret, name, params) AvFn##name name = nullptr;
    SCANENG_EXPORTS(AV_BINDING_FIELD)
#undef AV_BINDING_FIELD
    std::vector<int> order;  // ordinals in the order they were bound
    int missing = 0;

    // On failure, missing tells the cases apart: 0 means the library did not load, another value
    // is the first ordinal not found. Use one object per load, since a second call would overwrite
    // the module handle and extend order.
    bool Bind(const char* file) {
        library = LoadLibraryA(file);
        if (!library) return false;
// The return inside the macro leaves Bind itself, so nothing after the first gap is bound.
// MAKEINTRESOURCEA packs the number into the name argument, which makes GetProcAddress look up by
// ordinal.
#define AV_BIND_ONE(ordinal, ret, name, params)                                                 \
    name = reinterpret_cast<AvFn##name>(                                                        \
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal))));            \
    if (!name) {                                                                                \
        missing = ordinal;                                                                      \
        return false;                                                                           \
    }                                                                                           \
    order.push_back(ordinal);
        SCANENG_EXPORTS(AV_BIND_ONE)
#undef AV_BIND_ONE
        return true;
    }
    // Unloading leaves the bound pointers dangling, so handles must be ended while the object
    // lives. This also covers a Bind that stopped halfway.
    ~Binding() {
        if (library) FreeLibrary(library);
    }
};

TEST(Binding, AllFiftyEightOrdinalsInTheFixedOrder) {
    Binding b;
    ASSERT_TRUE(b.Bind("SCANENG.DLL")) << "missing ordinal " << b.missing;
    // The order is that of the export list, not ascending: 10 follows 34 and 57 follows 39. Nine
    // numbers from 1 to 67 are absent, and 67 - 9 gives the 58 operations.
    const std::vector<int> fixed = {2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24,
                                    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 10, 35, 36, 37, 38, 39, 57, 40, 54, 41,
                                    42, 43, 44, 45, 55, 47, 50, 51, 53, 52, 60, 61, 63, 62, 56, 65, 66, 67};
    EXPECT_EQ(b.order, fixed);
    // The unassigned ordinals stay empty.
    for (int empty : {1, 19, 20, 46, 48, 49, 58, 59, 64, 68})
        EXPECT_EQ(GetProcAddress(b.library, MAKEINTRESOURCEA(empty)), nullptr) << empty;
}

struct Seen {
    WPARAM code;
    LPARAM handle;
};
// Global because the window procedure has no other way to hand its records to the test.
std::vector<Seen> g_seen;

LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == AV_NOTIFY_MESSAGE) {
        g_seen.push_back({wp, lp});
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

TEST(Binding, AHandleThroughTheFixedCallingOrder) {
    // Declared first, so it is destroyed last and the library stays loaded through all calls
    // below.
    Binding b;
    ASSERT_TRUE(b.Bind("SCANENG.DLL"));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "AvBindingHost";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("AvBindingHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    AvBuffer* h = nullptr;
    ASSERT_EQ(b._DllAvInitialize(&h), 0);
    ASSERT_NE(h, nullptr);
    AvU16 engineVersion = 0, dataVersion = 0, engineDate = 0, dataDate = 0;
    b._DllAvGetEngineVersions(h, &engineVersion, &dataVersion, &engineDate, &dataDate);
    EXPECT_EQ(engineVersion, 2216);
    EXPECT_EQ(engineDate, 9601);
    b._DllAvDllSetWindowHandle(h, reinterpret_cast<AvWindow>(window), ".");
    // The same words as the transcript scenarios use, except the third, which is 0 here and 1
    // there.
    const AvU16 defaults[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
    EXPECT_EQ(b._DllAvSetFlags(h, defaults, 17), 0);
    b._DllAvDllEnableDisableMessages(h, 1);
    EXPECT_STREQ(b._DllAvGetDataFileName(h), "VIRSIG.DAT");
    // The result is not checked, so the expectations below have to hold whether or not the data
    // loads.
    b._DllAvLoadData(h);
    struct {
        AvUIBufferCallback callback;
        int hostState;
    } ui = {nullptr, 0};
    // The engine hands back this very pointer, so the structure must stay alive while the handle
    // can use it; as a local of the test it outlives the terminate call.
    EXPECT_EQ(b._DllAvSetUIBuffer(h, &ui), 0);
    EXPECT_EQ(b._DllAvGetUIBuffer(h), &ui);
    AvU32 own = 0, global = 0;
    b._DllAvGetMemoryUsed(h, &own, &global);
    // A lower bound: 13243 + 16896 = 30139 bytes.
    EXPECT_GE(own, 13243u + 0x4200u);
    AvBuffer* dup = nullptr;
    ASSERT_EQ(b._DllAvDupAvBuffer(&dup, h), 0);
    // The duplicate is released while the original handle is still open.
    EXPECT_EQ(b._DllAvFreeDupAvBuffer(dup), 0);
    EXPECT_EQ(b._DllAvPrintInDll(h), 0);
    EXPECT_EQ(b._DllAvUnloadData(h), 0);
    EXPECT_EQ(b._DllAvTerminate(h), 0);
    // Every notification, if any was sent, named this handle.
    for (const Seen& s : g_seen) EXPECT_EQ(s.handle, reinterpret_cast<LPARAM>(h));
    DestroyWindow(window);
}

// The reply to a null handle depends on the operation's return type: an error code, a scan status
// or a null pointer. Freeing a null duplicate counts as success.
TEST(Binding, NullArgumentsThroughTheLibrary) {
    Binding b;
    ASSERT_TRUE(b.Bind("SCANENG.DLL"));
    EXPECT_EQ(b._DllAvInitialize(nullptr), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(b._DllAvFreeDupAvBuffer(nullptr), 0);
    EXPECT_EQ(b._DllAvScanFile(nullptr, "C:\\X", AV_NO_FILE), AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(b._DllAvScanBoot(nullptr, 'C'), AV_STATUS_SCAN_ERROR);
    // The totals call returns 32 bits, so the error code is converted to the same type before
    // comparing.
    EXPECT_EQ(b._DllAvGetTotals(nullptr, 1), AvU32(AV_ERR_BAD_ARGUMENT));
    EXPECT_EQ(b._DllAvLoadData(nullptr), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(b._DllAvGetDataFileName(nullptr), nullptr);
}

}  // namespace
