#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "monitor_driver_blocks.h"
#include "standin_protocol.h"

namespace av {
namespace {

TEST(MonitorDriverBlocks, VersionBlockBytes) {
    DriverVersionBlock v;
    v.format = 1;
    v.engineVersion = 2216;
    v.dataVersion = 0x0102;
    v.engineYear = 1998;
    v.engineMonth = 12;
    v.engineDay = 1;
    v.dataYear = 1999;
    v.dataMonth = 3;
    v.dataDay = 15;
    uint8_t bytes[kDriverVersionBlockSize];
    EncodeDriverVersionBlock(v, bytes);
    // The words appear low byte first: 2216 is 0x08A8 and gives A8 08, 1998 is 0x07CE and gives CE
    // 07.
    const uint8_t expected[] = {1, 0, 0xA8, 0x08, 0x02, 0x01, 0xCE, 0x07, 12, 1, 0xCF, 0x07, 3, 15};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 14), std::vector<uint8_t>(expected, expected + 14));
    DriverVersionBlock back;
    ASSERT_TRUE(DecodeDriverVersionBlock(bytes, sizeof bytes, back));
    EXPECT_EQ(back.dataYear, 1999);
    EXPECT_EQ(back.dataDay, 15);
    // One byte short of the 14-byte block must fail.
    EXPECT_FALSE(DecodeDriverVersionBlock(bytes, 13, back));
}

TEST(MonitorDriverBlocks, OptionAndRegisterBlocks) {
    DriverOptionBlock o;
    o.words[0] = 0xFFFFFFFC;
    o.words[1] = 0xFFFFF3FC;
    o.words[2] = 7;
    uint8_t bytes[kDriverOptionBlockSize];
    EncodeDriverOptionBlock(o, bytes);
    EXPECT_EQ(bytes[0], 0xFC);
    // Word 1 starts at offset 4, so 0xFFFFF3FC puts FC there and F3 at offset 5.
    EXPECT_EQ(bytes[4], 0xFC);
    EXPECT_EQ(bytes[5], 0xF3);
    EXPECT_EQ(bytes[8], 7);
    DriverOptionBlock back;
    ASSERT_TRUE(DecodeDriverOptionBlock(bytes, sizeof bytes, back));
    EXPECT_EQ(back.words[1], 0xFFFFF3FCu);
    EXPECT_FALSE(DecodeDriverOptionBlock(bytes, 11, back));

    uint8_t reg[kDriverRegisterBlockSize];
    // This window value fits in 32 bits, so the round trip holds on both pointer sizes.
    EncodeDriverRegisterBlock(0x123456, kDriverDetectionMessage, reg);
    uintptr_t window = 0;
    uint32_t message = 0;
    ASSERT_TRUE(DecodeDriverRegisterBlock(reg, sizeof reg, &window, &message));
    EXPECT_EQ(window, uintptr_t(0x123456));
    EXPECT_EQ(message, 0x404u);
    // The 8-byte form (32-bit callers) is understood too.
    const uint8_t old[8] = {0x78, 0x56, 0x34, 0x12, 0x04, 0x04, 0, 0};
    ASSERT_TRUE(DecodeDriverRegisterBlock(old, 8, &window, &message));
    EXPECT_EQ(window, uintptr_t(0x12345678));
    EXPECT_FALSE(DecodeDriverRegisterBlock(old, 7, &window, &message));
    // Only the sizes 8 and 12 are accepted. The size is refused before any byte is read, so
    // claiming 16 for an 8-byte array does no harm here.
    EXPECT_FALSE(DecodeDriverRegisterBlock(old, 16, &window, &message));
}

TEST(MonitorDriverBlocks, DetectionBlockLayout) {
    // Packing puts the first pointer right after the status byte. With normal alignment it would
    // start at 4 or 8.
    EXPECT_EQ(offsetof(DetectionBlock, virusName), 1u);
    EXPECT_EQ(offsetof(DetectionBlock, object), 1 + sizeof(void*));
    EXPECT_EQ(offsetof(DetectionBlock, type), 1 + 2 * sizeof(void*));
    EXPECT_EQ(offsetof(DetectionBlock, flags), 3 + 2 * sizeof(void*));
}

TEST(StandinProtocol, HeadersStatusAndInject) {
    uint8_t h[kStandinHeaderSize];
    EncodeRequestHeader(8, 14, 4, h);
    uint32_t code, in, out;
    EXPECT_TRUE(DecodeRequestHeader(h, &code, &in, &out));
    EXPECT_EQ(code, 8u);
    EXPECT_EQ(in, 14u);
    // The encoder writes an oversized length as given; the limit is enforced when the header is
    // decoded.
    EncodeRequestHeader(1, kStandinMaxPayload + 1, 4, h);
    EXPECT_FALSE(DecodeRequestHeader(h, &code, &in, &out));

    StandinStatus s;
    s.registered = 1;
    // A window wider than 32 bits shows that the status record keeps all its bits on every build.
    s.window = 0x1234567890ull;
    s.message = 0x404;
    s.paused = 1;
    s.resumes = 3;
    s.options.words[2] = 9;
    s.detectionsPosted = 5;
    std::vector<uint8_t> bytes = EncodeStandinStatus(s);
    StandinStatus back;
    ASSERT_TRUE(DecodeStandinStatus(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.window, 0x1234567890ull);
    EXPECT_EQ(back.resumes, 3u);
    EXPECT_EQ(back.options.words[2], 9u);
    EXPECT_EQ(back.detectionsPosted, 5u);
    EXPECT_FALSE(DecodeStandinStatus(bytes.data(), bytes.size() - 1, back));

    InjectRequest r;
    r.waitMs = 500;
    r.type = kDetectionFile;
    r.flags = 1;
    r.hasName = true;
    r.name = "EICAR-Test";
    r.object = "C:\\TEMP\\EICAR.COM";
    std::vector<uint8_t> inject = EncodeInjectRequest(r);
    InjectRequest rb;
    ASSERT_TRUE(DecodeInjectRequest(inject.data(), inject.size(), rb));
    EXPECT_EQ(rb.name, r.name);
    EXPECT_EQ(rb.object, r.object);
    EXPECT_TRUE(rb.hasName);
    // Every shorter prefix, the empty one included, must be refused, wherever the cut falls among
    // the fields and texts.
    for (size_t cut = 0; cut < inject.size(); ++cut)
        EXPECT_FALSE(DecodeInjectRequest(inject.data(), cut, rb)) << cut;
    // r.name still holds its text here, so the flag alone must decide that there is no name.
    r.hasName = false;
    inject = EncodeInjectRequest(r);
    ASSERT_TRUE(DecodeInjectRequest(inject.data(), inject.size(), rb));
    EXPECT_FALSE(rb.hasName);
    inject[inject.size() - 1] = 0;  // a zero byte inside a text
    EXPECT_FALSE(DecodeInjectRequest(inject.data(), inject.size(), rb));
}

}  // namespace
}  // namespace av
