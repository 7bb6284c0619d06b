// The three unpackers on programs our own packers made: exact round trips,
// detection in output windows, the output caps, and hostile streams and
// heads that must end quietly.
#include <gtest/gtest.h>

#include <string>

#include "later_seams.h"
#include "port.h"
#include "scantest_util.h"
#include "unpack.h"
#include "unpack_packers.h"

namespace av::test {
namespace {

// Text with repeats near and far, and stretches of noise that do not
// compress, so streams pass the 1 KB input buffer several times.
Bytes Sample(size_t n, uint32_t seed = 1) {
    Bytes b;
    static const char* kWords[] = {"MOV AX,", "INT 21h ", "virus ", "ZZZZZZZZZZZZZZ", "0000", "abc"};
    uint32_t x = seed;
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        const unsigned kind = (x >> 16) % 8;
        if (kind < 4) {
            const std::string w = kWords[(x >> 8) % 6];
            b.insert(b.end(), w.begin(), w.end());
        } else if (kind < 6) {
            for (int i = 0; i < 40; ++i) {
                x = x * 1103515245u + 12345u;
                b.push_back(uint8_t(x >> 24));
            }
        } else if (b.size() > 300) {
            const size_t from = b.size() - 1 - (x >> 4) % std::min<size_t>(b.size() - 1, 7000);
            for (size_t i = 0; i < 30 + (x & 63); ++i) b.push_back(b[from + i]);
        }
    }
    b.resize(n);
    return b;
}

Bytes WithMarker(Bytes b, size_t at) {
    for (size_t i = 0; i < kAnyMarker.size(); ++i) b[at + i] = uint8_t(kAnyMarker[i]);
    return b;
}

class Unpack : public ScanFixture {
protected:
    // Runs unpacker `which` on the file's bytes as an object of class `cls`;
    // the detection name (empty for none).
    std::string Run(int which, const Bytes& file, AvU16 cls = kClassComLike) {
        Write("P.EXE", std::string(file.begin(), file.end()));
        ResetObjectState(h);
        h->obj.file = PortOpenFileRead("C:\\P.EXE");
        EXPECT_NE(h->obj.file, AV_NO_FILE);
        h->obj.objectSize = AvU32(file.size());
        h->sig.object.objectClass = cls;
        h->sig.object.categoryMask = 7;
        h->sig.object.bufferOffset = 0x1234;
        std::memset(h->workData, 0xEE, kWorkDataSize);
        const char* name = UnpackAndScan(h, which);
        PortCloseFile(h->obj.file);
        h->obj.file = AV_NO_FILE;
        return name ? name : "";
    }
    Bytes Output(size_t n) const { return Bytes(h->workData, h->workData + n); }
    bool OutputEmpty(size_t n) const {
        for (size_t i = 0; i < n; ++i)
            if (h->workData[i] != 0) return false;
        return true;
    }
};

struct Packed {
    const char* what;
    int which;
    AvU16 cls;
    Bytes (*pack)(const Bytes&);
};

const Packed kFormats[] = {
    {"format 1", 1, kClassComLike, [](const Bytes& d) { return PackProgram1(d); }},
    {"format 1, byte units", 1, kClassComLike, [](const Bytes& d) { return PackProgram1(d, 0x67); }},
    {"format 1, size at 5", 1, kClassComLike, [](const Bytes& d) { return PackProgram1(d, 0xCB); }},
    {"format 1, scrambled", 1, kClassComLike, [](const Bytes& d) { return PackProgram1(d, 0xDB); }},
    {"format 2", 2, kClassExe, [](const Bytes& d) { return PackProgram2(d); }},
    {"format 3, COM", 3, kClassComLike, [](const Bytes& d) { return PackProgram3(d, false); }},
    {"format 3, EXE", 3, kClassExe, [](const Bytes& d) { return PackProgram3(d, true); }},
};

TEST_F(Unpack, RoundTripsGiveTheExactBytes) {
    for (const Packed& f : kFormats) {
        for (size_t n : {size_t(1), size_t(700), size_t(12000), size_t(0x3FF0)}) {
            const Bytes data = Sample(n, uint32_t(n));
            const Bytes file = f.pack(data);
            SCOPED_TRACE(std::string(f.what) + ", " + std::to_string(n) + " bytes");
            EXPECT_EQ(Run(f.which, file, f.cls), "");
            EXPECT_EQ(Output(n), data);
            if (f.which == 1) {
                EXPECT_EQ(h->sig.object.bufferOffset, 0);  // the first sets the base to 0
            }
        }
    }
}

TEST_F(Unpack, OutputIsMatchedInWindowsUpToTheCaps) {
    // A marker at 20 KB lies in the second window; one at 50 KB lies beyond
    // the 32 KB the first two formats decode, and the third goes on to it.
    for (const Packed& f : kFormats) {
        SCOPED_TRACE(f.what);
        const Bytes data = Sample(60000, 7);
        EXPECT_EQ(Run(f.which, f.pack(WithMarker(data, 20000)), f.cls), "Test.Any");
        EXPECT_EQ(Run(f.which, f.pack(WithMarker(data, 50000)), f.cls), f.which == 3 ? "Test.Any" : "");
        EXPECT_EQ(Run(f.which, f.pack(WithMarker(data, 100)), f.cls), "Test.Any");
    }
}

TEST_F(Unpack, DamagedAndTruncatedStreamsEndQuietlyWithTheirOutput) {
    const Bytes data = Sample(6000, 3);
    for (const Packed& f : kFormats) {
        Bytes file = f.pack(WithMarker(data, 50));
        // The stream is overwritten from `keep` bytes in; the stub stays.
        const size_t start = f.which == 1 ? Program1Places(0x24).stream
                                          : (f.which == 2 ? 32 : (f.cls == kClassExe ? 0x70 : 0x100));
        for (size_t keep : {size_t(0), size_t(1), size_t(3), size_t(900), size_t(2500)}) {
            SCOPED_TRACE(std::string(f.what) + ", " + std::to_string(keep));
            Bytes cut = file;
            const size_t to = std::min(cut.size() - 250, start + keep + 3000);
            if (start + keep < to) std::fill(cut.begin() + long(start + keep), cut.begin() + long(to), 0xFF);
            const std::string name = Run(f.which, cut, f.cls);
            // Whatever came out before the damage is the data's start.
            const Bytes out = Output(60);
            size_t same = 0;
            while (same < out.size() && out[same] == data[same] && same < 50) ++same;
            if (keep >= 900) {
                EXPECT_EQ(name, "Test.Any");
                EXPECT_GE(same, 50u);
            }
        }
    }
    // The object ends inside the stream (the first format's stub lies
    // before it): the read that returns nothing ends the decoding.
    for (uint8_t version : {0x24, 0xDB}) {
        Bytes file = PackProgram1(WithMarker(data, 50), version);
        file.resize(Program1Places(version).stream + 1100);
        EXPECT_EQ(Run(1, file), "Test.Any");
        const Bytes out = Output(66);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), WithMarker(data, 50).begin()));
    }
}

TEST_F(Unpack, HostileStreamsEndWithTheOutputSoFar) {
    const Bytes table = FirstFormatTable();
    struct Case {
        const char* what;
        int which;
        AvU16 cls;
        Bytes file;
        Bytes output;  // what must stand at the area's start
    };
    // Format 1: literals "AB", then a match reaching 3 bytes back (before
    // the start), or one of distance 0, or a length extension of 0xFF.
    auto first = [&](int tail) {
        StreamWriter w;
        w.Bit(0);
        w.Byte('A');
        w.Bit(0);
        w.Byte('B');
        w.Bit(1);
        if (tail == 2) {
            w.Bits(14, 4);  // length 10 + the next byte...
            w.Byte(0xFF);   // ...which ends the stream
        } else {
            w.Bits(2, 3);   // length 3
            w.Bit(1);       // high byte 0
            w.Byte(uint8_t(tail == 0 ? 3 : 0));
        }
        w.Bit(0);
        w.Byte('C');
        Bytes s = w.Data();
        s.resize(s.size() + 16, 0);
        return PackProgram1({}, 0x24, s);
    };
    // Format 2: "AB", a segment mark (no output), "C", then a short match
    // 257 bytes back.
    auto second = [] {
        StreamWriter w;
        for (char c : {'A', 'B'}) {
            w.Bit(1);
            w.Byte(uint8_t(c));
        }
        w.Bits(1, 2);
        w.Byte(0);
        w.Byte(0);  // k = 0
        w.Byte(1);  // a segment mark
        w.Bit(1);
        w.Byte('C');
        w.Bits(0, 4);
        w.Byte(0xFF);  // distance -1: "CC"
        w.Bit(0);
        w.Bit(0);
        w.Bits(0, 2);
        w.Byte(0);  // distance -256: before the start
        w.Bit(1);
        w.Byte('D');
        Bytes s = w.Data();
        s.resize(s.size() + 16, 0);
        return PackProgram2({}, s);
    };
    // Format 3: "A", then a long match 0x1DF0 bytes back.
    auto third = [] {
        StreamWriter w;
        w.Bit(1);
        w.Byte('A');
        w.Bit(0);
        w.Bit(1);
        w.Byte(0x10);
        w.Bit(0);      // H = 0xFE
        w.Bit(0);      // c = 0: the loop
        w.Bit(0);
        w.Bit(0);      // H = 0xFC
        w.Bit(0);
        w.Bit(1);      // H = 0xF9
        w.Bit(0);
        w.Bit(0);      // H = 0xF2, k = 16: H = 0xE2
        w.Bit(1);      // length 3
        w.Bit(1);
        w.Byte('B');
        Bytes s = w.Data();
        s.resize(s.size() + 16, 0);
        return PackProgram3({}, false, s);
    };
    Bytes zeroCount = PackProgram3(Bytes(100, 'x'), false);
    zeroCount[0x0F] = zeroCount[0x10] = 0;
    Bytes bigSize = PackProgram1(Bytes(100, 'x'));
    bigSize[4] = 0x41;
    bigSize[5] = 0x1F;  // 8,001 paragraphs: past 128,000 bytes
    Bytes refused = PackProgram1(Bytes(100, 'x'), 0xEA);
    refused[Program1Places(0xEA).stub + 8] = 0xB9;
    Bytes noStub = PackProgram2(Bytes(100, 'x'));
    noStub[32 + 16 * (noStub[0x16] | (noStub[0x17] << 8)) + 5] ^= 1;
    const Case cases[] = {
        {"format 1, before the start", 1, kClassComLike, first(0), {'A', 'B', 0}},
        {"format 1, distance 0", 1, kClassComLike, first(1), {'A', 'B', 0}},
        {"format 1, extension 0xFF", 1, kClassComLike, first(2), {'A', 'B', 0}},
        {"format 1, size past the cap", 1, kClassComLike, bigSize, {0, 0}},
        {"format 1, version 0xEA with 0xB9", 1, kClassComLike, refused, {0, 0}},
        {"format 2, segment mark, then before the start", 2, kClassExe, second(), {'A', 'B', 'C', 'C', 'C', 0}},
        {"format 2, not an EXE", 2, kClassComLike, PackProgram2(Bytes(100, 'x')), {0, 0}},
        {"format 2, stub changed", 2, kClassExe, noStub, {0, 0}},
        {"format 3, before the start", 3, kClassComLike, third(), {'A', 0}},
        {"format 3, COM with size 0", 3, kClassComLike, zeroCount, {0, 0}},
        {"format 3, object too small", 3, kClassComLike, Bytes(191, 0xBF), {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.which, c.file, c.cls), "");
        EXPECT_EQ(Output(c.output.size()), c.output);
    }
}

TEST_F(Unpack, HeadsThatPointOutsideTheObject) {
    // Format 2 entry beyond the end; format 3 EXE parameters beyond the 96
    // bytes read (IP 10), its stub position beyond the end; format 1 stub
    // too near the start.
    Bytes farEntry = PackProgram2(Bytes(100, 'x'));
    farEntry[0x16] = 0xFF;
    farEntry[0x17] = 0xFF;
    Bytes farIp = PackProgram3(Bytes(100, 'x'), true);
    farIp[0x14] = 10;
    Bytes farStub = PackProgram3(Bytes(100, 'x'), true);
    farStub[0x56] = 0x7F;
    Bytes nearStub(600, 0);
    const Bytes p1 = PackProgram1(Bytes(10, 'x'));
    std::copy(p1.begin() + 160, p1.begin() + 300, nearStub.begin());
    for (auto [which, file, cls] : {std::tuple{2, farEntry, kClassExe}, std::tuple{3, farIp, kClassExe},
                                    std::tuple{3, farStub, kClassExe}, std::tuple{1, nearStub, kClassComLike}}) {
        EXPECT_EQ(Run(which, file, cls), "");
        EXPECT_TRUE(OutputEmpty(64));
    }
}

}  // namespace
}  // namespace av::test
