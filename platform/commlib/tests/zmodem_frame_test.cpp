// Headers and subpackets: what the wire encoder writes, the parser reads
// back, and every damaged form is reported, never taken.
#include <gtest/gtest.h>

#include <vector>

#include "memory_sink.h"
#include "zmodem_parser.h"
#include "zmodem_wire.h"

namespace {

using commlib::zm::FrameParser;
using Event = FrameParser::Event;
namespace zm = commlib::zm;

// Pushes the bytes one at a time and returns the events in order, without kNone. Where
// ExpectSubpacket has to be called between a header and the data behind it, the tests use a loop
// of their own.
std::vector<Event> Feed(FrameParser& parser, const std::vector<uint8_t>& bytes) {
    std::vector<Event> events;
    for (uint8_t b : bytes) {
        const Event e = parser.Push(b);
        if (e != Event::kNone) events.push_back(e);
    }
    return events;
}

TEST(ZmodemFrames, HexHeaderIsTheDocumentedText) {
    std::vector<uint8_t> out;
    zm::AppendHexHeader(out, zm::Header::WithFlags(zm::kRInit, zm::kCanFullDuplex | zm::kCanOverlapIo | zm::kCanCrc32));
    // "**" ZDLE "B", type 01, P0..P3 = 00 00 00 23, CRC-16, CR, LF|0x80, XON.
    const std::string text(out.begin() + 4, out.begin() + 4 + 10);
    EXPECT_EQ(text, "0100000023");
    // Four bytes of introduction, then seven bytes as 14 hex digits (type, four flag bytes, two of
    // CRC), then CR, LF and XON.
    EXPECT_EQ(out.size(), 4u + 14u + 3u);
    EXPECT_EQ(out[out.size() - 2], 0x8A);
    EXPECT_EQ(out.back(), zm::kXon);
    // ZFIN and ZACK end without XON.
    out.clear();
    zm::AppendHexHeader(out, zm::Header::WithPosition(zm::kFin, 0));
    EXPECT_EQ(out.back(), 0x8A);
}

TEST(ZmodemFrames, HeadersOfEveryKindRoundTrip) {
    const zm::Header sent = zm::Header::WithPosition(zm::kData, 0x11181310);  // bytes that must be escaped
    // Kind 0 is the hex header, 1 the binary one with CRC-16 and 2 the binary one with CRC-32.
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<uint8_t> out = {'x', 'y', zm::kXon};  // line noise before the header
        zm::Escaper escaper;
        if (kind == 0) zm::AppendHexHeader(out, sent);
        if (kind > 0) zm::AppendBinaryHeader(out, sent, kind == 2, escaper);
        FrameParser parser;
        // Exactly one event: neither the noise in front nor the line end behind a hex header may
        // give another.
        ASSERT_EQ(Feed(parser, out), std::vector<Event>{Event::kHeader}) << kind;
        EXPECT_EQ(parser.LastHeader().type, zm::kData);
        EXPECT_EQ(parser.LastHeader().Position(), 0x11181310u);
        EXPECT_EQ(parser.LastHeaderCrc32(), kind == 2);
    }
}

// ZSINIT comes as a hex header whose CR LF are followed by its data at once.
TEST(ZmodemFrames, SubpacketAfterHexHeader) {
    std::vector<uint8_t> out;
    zm::Escaper escaper;
    zm::AppendHexHeader(out, zm::Header::WithFlags(zm::kSInit, zm::kEscapeControl));
    const uint8_t attention[] = {0x0D, 0x00};  // data may itself begin with CR
    zm::AppendSubpacket(out, attention, sizeof attention, zm::kCrcW, false, escaper);
    FrameParser parser;
    std::vector<Event> events;
    for (uint8_t b : out) {
        const Event e = parser.Push(b);
        // The parser must know that data follows before it gets the next byte, so the call is made
        // here, inside the loop.
        if (e == Event::kHeader) parser.ExpectSubpacket();
        if (e != Event::kNone) events.push_back(e);
    }
    ASSERT_EQ(events, (std::vector<Event>{Event::kHeader, Event::kData}));
    // The line end of the hex header is skipped, but the CR that opens the data is kept: both
    // bytes must arrive.
    EXPECT_EQ(std::vector<uint8_t>(parser.Data(), parser.Data() + parser.DataSize()),
              std::vector<uint8_t>(attention, attention + 2));
}

TEST(ZmodemFrames, SubpacketsCarryEveryByteValue) {
    std::vector<uint8_t> data(256);
    for (int i = 0; i < 256; ++i) data[size_t(i)] = uint8_t(i);
    for (bool crc32 : {false, true}) {
        for (bool escapeControl : {false, true}) {
            std::vector<uint8_t> out;
            // The parser is not told which escaping the sender chose; it has to undo the wider and
            // the narrower form alike.
            zm::Escaper escaper(escapeControl);
            zm::AppendBinaryHeader(out, zm::Header::WithPosition(zm::kData, 0), crc32, escaper);
            zm::AppendSubpacket(out, data.data(), data.size(), zm::kCrcW, crc32, escaper);
            // No bare flow-control byte ever reaches the line.
            for (size_t i = 1; i < out.size(); ++i) {
                // A byte after ZDLE is the second half of an escape and is not looked at. The mask
                // takes in the forms with the high bit set, so 0x91 and 0x93 count as XON and XOFF
                // too.
                if (out[i - 1] != zm::kDle) {
                    EXPECT_TRUE((out[i] & 0x7F) != zm::kXon && (out[i] & 0x7F) != zm::kXoff);
                }
            }
            FrameParser parser;
            std::vector<Event> events;
            for (uint8_t b : out) {
                const Event e = parser.Push(b);
                if (e == Event::kHeader) parser.ExpectSubpacket();
                if (e != Event::kNone) events.push_back(e);
            }
            ASSERT_EQ(events, (std::vector<Event>{Event::kHeader, Event::kData}));
            EXPECT_EQ(std::vector<uint8_t>(parser.Data(), parser.Data() + parser.DataSize()), data);
            EXPECT_EQ(parser.FrameEnd(), zm::kCrcW);
        }
    }
}

// One changed byte anywhere in a header or subpacket is caught.
TEST(ZmodemFrames, DamageIsReportedNeverTaken) {
    // Every seventh byte of the pattern is 0x18, the ZDLE itself, so the damage below also falls
    // on escape pairs.
    const std::vector<uint8_t> data = commlib_test::PatternBytes(100);
    for (bool crc32 : {false, true}) {
        std::vector<uint8_t> header, packet;
        zm::Escaper escaper;
        zm::AppendBinaryHeader(header, zm::Header::WithPosition(zm::kData, 4096), crc32, escaper);
        zm::AppendSubpacket(packet, data.data(), data.size(), zm::kCrcE, crc32, escaper);
        // Begins behind the three bytes that introduce a binary header, so the change falls on the
        // type, the position or the CRC.
        for (size_t at = 3; at < header.size(); ++at) {
            std::vector<uint8_t> bad = header;
            bad[at] ^= 0x01;
            FrameParser parser;
            // Other events, or none at all, are accepted here; only a header reported as good is
            // an error.
            for (const Event e : Feed(parser, bad)) EXPECT_NE(e, Event::kHeader) << at;
        }
        for (size_t at = 0; at < packet.size(); ++at) {
            std::vector<uint8_t> bad = packet;
            // The change can leave a valid escape: ZDLE 0x58 stands for 0x18, and with the low bit
            // flipped it reads as 0x19. Only the CRC can catch that. The frame end is covered by
            // the CRC as well, so kCrcE ('h') turned into kCrcG ('i') is caught too.
            bad[at] ^= 0x01;
            FrameParser parser;
            // The undamaged header goes in first: it tells the parser which CRC the subpacket
            // carries.
            Feed(parser, header);
            parser.ExpectSubpacket();
            for (const Event e : Feed(parser, bad)) EXPECT_NE(e, Event::kData) << crc32 << " at " << at;
        }
    }
}

TEST(ZmodemFrames, OversizedSubpacketAndBadEscapeFail) {
    // The parser takes at most 16 data bytes here, and the packet below holds 17, one too many.
    FrameParser parser(16);
    std::vector<uint8_t> header, packet;
    zm::Escaper escaper;
    zm::AppendBinaryHeader(header, zm::Header::WithPosition(zm::kData, 0), true, escaper);
    const std::vector<uint8_t> data(17, 'a');
    zm::AppendSubpacket(packet, data.data(), data.size(), zm::kCrcG, true, escaper);
    Feed(parser, header);
    parser.ExpectSubpacket();
    // Only the first event is checked, since the rest of the packet is still pushed after the
    // failure and may give more.
    EXPECT_EQ(Feed(parser, packet).front(), Event::kBadData);

    FrameParser second;
    Feed(second, header);
    second.ExpectSubpacket();
    // 0x05 after ZDLE is neither an escaped byte nor a frame end, so the subpacket fails at once,
    // long before a CRC is due.
    EXPECT_EQ(Feed(second, {'a', zm::kDle, 0x05}), std::vector<Event>{Event::kBadData});
}

TEST(ZmodemFrames, FiveCansCancelAnywhere) {
    FrameParser parser;
    // Four in a row are not a cancel, whatever comes between the runs.
    for (const Event e : Feed(parser, {0x18, 0x18, 0x18, 0x18, 'x', 0x18, 0x18, 0x18, 0x18})) EXPECT_NE(e, Event::kCancel);
    FrameParser second;
    EXPECT_EQ(Feed(second, {0x18, 0x18, 0x18, 0x18, 0x18}), std::vector<Event>{Event::kCancel});
    // Inside a subpacket the second CAN is already a bad escape; the fifth
    // still cancels.
    FrameParser third;
    third.ExpectSubpacket();
    // The run of CANs is counted on across the failure: kBadData comes at the second, and three
    // more complete the five.
    EXPECT_EQ(Feed(third, {'a', 0x18, 0x18, 0x18, 0x18, 0x18}), (std::vector<Event>{Event::kBadData, Event::kCancel}));
}

TEST(ZmodemFrames, GarbageIsCounted) {
    FrameParser parser;
    // No byte of this run can begin a header, so each of the 300 counts.
    Feed(parser, std::vector<uint8_t>(300, 'g'));
    EXPECT_EQ(parser.GarbageCount(), 300u);
    parser.ClearGarbage();
    EXPECT_EQ(parser.GarbageCount(), 0u);
}

}  // namespace
