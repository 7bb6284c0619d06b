#include "crc.h"

#include <gtest/gtest.h>

namespace {

// The check values of the two CRCs over "123456789", as the CRC catalogues
// give them for XMODEM (CRC-16/XMODEM) and IEEE 802.3 (CRC-32).
TEST(Crc, CheckValues) {
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(commlib::UpdateCrc16(0, text, sizeof text), 0x31C3);
    EXPECT_EQ(commlib::FinishCrc32(commlib::UpdateCrc32(commlib::kCrc32Initial, text, sizeof text)), 0xCBF43926u);
}

TEST(Crc, ByteAtATimeMatchesBlock) {
    const uint8_t text[] = {0x00, 0xFF, 0x18, 0x7F, 0x11};
    uint16_t c16 = 0;
    uint32_t c32 = commlib::kCrc32Initial;
    for (uint8_t b : text) {
        c16 = commlib::UpdateCrc16(c16, b);
        c32 = commlib::UpdateCrc32(c32, b);
    }
    EXPECT_EQ(c16, commlib::UpdateCrc16(0, text, sizeof text));
    EXPECT_EQ(c32, commlib::UpdateCrc32(commlib::kCrc32Initial, text, sizeof text));
}

}  // namespace
