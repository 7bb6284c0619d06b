// Copying the driver's detection block: both pointer sizes, every reason to
// drop an event, and memory that cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "detection.h"

namespace mon {
namespace {

// Memory made of whole 4 KB pages, as a process's memory is: a page that
// was written is readable throughout (zeros where nothing was put); every
// other address fails.
class FakeMemory : public DetectionMemory {
public:
    static constexpr uint64_t kPage = 4096;
    // Makes the pages it touches readable, and may run across a page boundary.
    void Put(uint64_t address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) Byte(address + i) = bytes[i];
    }
    void PutText(uint64_t address, const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        Put(address, bytes);
    }
    bool Read(uint64_t address, void* out, size_t size) override {
        // Every address is checked before the first byte is copied, so a failed read leaves the
        // output as it was.
        for (uint64_t a = address; a < address + size; ++a)
            if (!pages_.count(a / kPage)) return false;
        for (size_t i = 0; i < size; ++i) static_cast<uint8_t*>(out)[i] = Byte(address + i);
        return true;
    }
    bool WriteByte(uint64_t address, uint8_t value) override {
        // The page must exist already. Byte would create it, and a write to unreadable memory
        // would then seem to succeed.
        if (!pages_.count(address / kPage)) return false;
        Byte(address) = value;
        return true;
    }
    uint8_t At(uint64_t address) {
        // Read leaves this value in place when it fails, so an unreadable address shows as 0xEE,
        // which no test uses as a status.
        uint8_t b = 0xEE;
        Read(address, &b, 1);
        return b;
    }

private:
    // Creates a missing page filled with zeros. Read and WriteByte therefore have to check for the
    // page before they call it.
    uint8_t& Byte(uint64_t address) {
        auto& page = pages_[address / kPage];
        if (page.empty()) page.resize(kPage, 0);
        return page[address % kPage];
    }
    std::map<uint64_t, std::vector<uint8_t>> pages_;
};

// The three addresses lie 16 pages apart, so writing one does not make another readable.
constexpr uint64_t kBlock = 0x10000;
constexpr uint64_t kName = 0x20000;
constexpr uint64_t kObject = 0x30000;

// Lays out the block without padding: the status byte, the name and object pointers in `ptr` bytes
// each, the 16-bit type and the flags byte, with the low byte first throughout.
std::vector<uint8_t> Block(unsigned ptr, uint8_t status, uint64_t name, uint64_t object, uint16_t type, uint8_t flags) {
    std::vector<uint8_t> b;
    b.push_back(status);
    for (uint64_t a : {name, object})
        for (unsigned i = 0; i < ptr; ++i) b.push_back(uint8_t(a >> (8 * i)));
    b.push_back(uint8_t(type));
    b.push_back(uint8_t(type >> 8));
    b.push_back(flags);
    return b;
}

TEST(DetectionBlock, SizesOfBothLayouts) {
    // 1 + 2 * 4 + 2 + 1 = 12 bytes, and with 8-byte pointers 1 + 2 * 8 + 2 + 1 = 20.
    EXPECT_EQ(DetectionBlockSize(4), 12u);
    EXPECT_EQ(DetectionBlockSize(8), 20u);
}

TEST(DetectionBlock, CopiesFileAndBootEventsInBothLayouts) {
    for (unsigned ptr : {4u, 8u}) {
        SCOPED_TRACE(ptr);
        FakeMemory m;
        m.Put(kBlock, Block(ptr, 1, kName, kObject, 3, 1));
        m.PutText(kName, "Zorv.Test.Com");
        m.PutText(kObject, "C:\\DIR\\VICTIM.COM");
        DetectionRecord r;
        ASSERT_EQ(CopyDetectionBlock(m, kBlock, ptr, r), BlockCopy::kCopied);
        EXPECT_STREQ(r.name, "Zorv.Test.Com");
        EXPECT_STREQ(r.object, "C:\\DIR\\VICTIM.COM");
        EXPECT_EQ(r.kind, kKindFile | kKindCurable);
        // Status 1 marks a waiting event; the copy changes it to 3 in the driver's memory.
        EXPECT_EQ(m.At(kBlock), 3);

        // A boot event with a null name pointer gets the placeholder name, and "a:\" is reduced to
        // its letter with the case kept. The record is reused, so the exact kind also shows that
        // the earlier curable bit is gone.
        m.Put(kBlock, Block(ptr, 1, 0, kObject, 2, 0));
        m.PutText(kObject, "a:\\");
        ASSERT_EQ(CopyDetectionBlock(m, kBlock, ptr, r), BlockCopy::kCopied);
        EXPECT_STREQ(r.name, kNoVirusName);
        EXPECT_STREQ(r.object, "a");
        EXPECT_EQ(r.kind, kKindBoot);
        EXPECT_TRUE(r.IsBoot());
        EXPECT_FALSE(r.IsCurable());
    }
}

TEST(DetectionBlock, LongNameIsCutLongPathIsDropped) {
    FakeMemory m;
    m.Put(kBlock, Block(8, 1, kName, kObject, 3, 0));
    m.PutText(kName, std::string(40, 'N'));
    // 3 + 252 = 255 characters, the longest path that is still accepted. The name, in contrast,
    // may lose its end: 40 characters become 29.
    std::string path = "C:\\" + std::string(252, 'p');  // 255 characters
    m.PutText(kObject, path);
    DetectionRecord r;
    ASSERT_EQ(CopyDetectionBlock(m, kBlock, 8, r), BlockCopy::kCopied);
    EXPECT_EQ(std::string(r.name), std::string(29, 'N'));
    EXPECT_EQ(std::string(r.object), path);

    // One character more: a cut path would name another file.
    m.Put(kBlock, Block(8, 1, kName, kObject, 3, 0));
    m.PutText(kObject, path + "x");
    EXPECT_EQ(CopyDetectionBlock(m, kBlock, 8, r), BlockCopy::kDropped);
    EXPECT_EQ(m.At(kBlock), 3);
    // The record still held the first event; a dropped one must not leave that behind as if it
    // were new.
    EXPECT_EQ(r.kind, 0);
}

TEST(DetectionBlock, EventsThatAreDroppedAreMarkedTaken) {
    struct Case {
        const char* what;
        uint16_t type;
        uint64_t name, object;
        const char* objectText;
    } cases[] = {
        {"type 4", 4, kName, kObject, "C:\\X.COM"},
        {"type 0", 0, kName, kObject, "C:\\X.COM"},
        {"no object", 3, kName, 0, nullptr},
        {"empty path", 3, kName, kObject, ""},
        {"boot object not a letter", 2, kName, kObject, "1:"},
        {"unreadable name", 3, 0x90000, kObject, "C:\\X.COM"},
        {"unreadable object", 3, kName, 0x90000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New memory for each case, so an object page written earlier cannot make a later
        // "unreadable" address readable.
        FakeMemory m;
        m.Put(kBlock, Block(4, 1, c.name, c.object, c.type, 1));
        m.PutText(kName, "V");
        if (c.objectText) m.PutText(kObject, c.objectText);
        DetectionRecord r;
        EXPECT_EQ(CopyDetectionBlock(m, kBlock, 4, r), BlockCopy::kDropped);
        // The status becomes 3 for dropped events too, the same mark a copied event gets.
        EXPECT_EQ(m.At(kBlock), 3);
    }
}

TEST(DetectionBlock, WhatIsNotAPendingBlockIsLeftAlone) {
    FakeMemory m;
    DetectionRecord r;
    EXPECT_EQ(CopyDetectionBlock(m, kBlock, 4, r), BlockCopy::kNotABlock);  // unreadable
    EXPECT_EQ(CopyDetectionBlock(m, 0, 4, r), BlockCopy::kNotABlock);
    // The block needs 12 bytes and its last one would lie at 0x60000, in a page that was never
    // written. The status byte is a valid 1, so only the length can cause the refusal.
    const uint64_t shortBlock = 0x60000 - 11;  // one byte short of a block before a hole
    m.Put(shortBlock, std::vector<uint8_t>(11, 1));
    EXPECT_EQ(CopyDetectionBlock(m, shortBlock, 4, r), BlockCopy::kNotABlock);
    EXPECT_EQ(m.At(shortBlock), 1);
    for (uint8_t status : {0, 2, 3, 0xFF}) {
        m.Put(kBlock, Block(4, status, kName, kObject, 3, 0));
        m.PutText(kName, "V");
        m.PutText(kObject, "C:\\X.COM");
        EXPECT_EQ(CopyDetectionBlock(m, kBlock, 4, r), BlockCopy::kNotABlock);
        EXPECT_EQ(m.At(kBlock), status);  // nothing written
    }
    EXPECT_EQ(CopyDetectionBlock(m, kBlock, 6, r), BlockCopy::kNotABlock);  // no such layout
}

TEST(DetectionBlock, TextEndingBeforeUnreadableMemoryIsRead) {
    // The name's region ends with its terminator right at a page boundary;
    // reading it never asks for the bytes behind it.
    FakeMemory m;
    // "Abc" and its terminator fill the last four bytes of the page. A read of a fixed larger size
    // would touch 0x40000, fail, and lose the event.
    const uint64_t name = 0x40000 - 4;
    m.Put(kBlock, Block(4, 1, name, kObject, 3, 0));
    m.PutText(name, "Abc");
    m.PutText(kObject, "C:\\X.COM");
    DetectionRecord r;
    ASSERT_EQ(CopyDetectionBlock(m, kBlock, 4, r), BlockCopy::kCopied);
    EXPECT_STREQ(r.name, "Abc");
}

}  // namespace
}  // namespace mon
