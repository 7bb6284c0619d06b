// Which memory a detection message may name: only a separate read-write
// allocation, as the driver hands over, never this process's own data.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "detection_win32.h"

namespace {

int g_static = 1;

// Widens a pointer to the 64-bit address form the check takes, in 32-bit builds too.
uint64_t At(const void* p) { return uint64_t(uintptr_t(p)); }

TEST(DetectionMemory, OnlyASeparateReadWriteAllocationIsAccepted) {
    const SIZE_T page = 4096;
    auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(guardmon::DriverMayOwnMemory(At(block), 12));
    // The last of the 8192 bytes: one byte from here ends exactly at the end of the allocation and
    // is still accepted.
    EXPECT_TRUE(guardmon::DriverMayOwnMemory(At(block + 2 * page - 1), 1));
    EXPECT_FALSE(guardmon::DriverMayOwnMemory(At(block + 2 * page - 1), 2));  // runs past the allocation
    EXPECT_FALSE(guardmon::DriverMayOwnMemory(At(block), 0));
    DWORD old = 0;
    // The second page stays committed in the same allocation, so only its protection can cause the
    // refusal.
    ASSERT_TRUE(VirtualProtect(block + page, page, PAGE_READONLY, &old));
    EXPECT_FALSE(guardmon::DriverMayOwnMemory(At(block + page), 1));
    VirtualFree(block, 0, MEM_RELEASE);
    EXPECT_FALSE(guardmon::DriverMayOwnMemory(At(block), 1));  // released

    int local = 1;
    void* heap = std::malloc(64);
    ASSERT_NE(heap, nullptr);
    // The static, the stack and the heaps are writable too, so read-write access alone must not be
    // enough.
    const struct {
        const char* what;
        uint64_t address;
    } refused[] = {
        {"a static of this program", At(&g_static)},
        {"the stack", At(&local)},
        {"the C heap", At(heap)},
        {"the process heap", At(HeapAlloc(GetProcessHeap(), 0, 64))},
        {"the program's code", At(reinterpret_cast<const void*>(&guardmon::DriverMayOwnMemory))},
        {"address 0", 0},
        {"the top of the address space", UINT64_MAX},
    };
    // One byte is the smallest nonempty request, so the refusal comes from the address and not
    // from the length.
    for (const auto& r : refused) {
        EXPECT_FALSE(guardmon::DriverMayOwnMemory(r.address, 1)) << r.what;
    }
    std::free(heap);
}

}  // namespace
