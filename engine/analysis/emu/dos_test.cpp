// The DOS and BIOS services of the emulated machine, one request at a time:
// the program sets the registers, calls the interrupt and ends with INT 20h.
#include <cstring>
#include <string>

#include "bytes.h"
#include "emu_test_util_gtest.h"
#include "machine.h"

namespace av::test {
namespace {

constexpr AvU16 kName = 0x0200;  // names and buffers of the programs

class Dos : public EmuTest {
protected:
    // Runs `code` (then INT 20h) with `name` at 1000:0200.
    AvU16 Call(const Code& code, const std::string& name = "") {
        Code image = Cat({code, kEnd});
        image.resize(kName - 0x100, 0x90);
        image.insert(image.end(), name.begin(), name.end());
        image.push_back(0);
        return LoadAndRun(image, 0x200);
    }
    // Runs a sequence of requests in one program (the bait state carries over).
    AvU16 Calls(std::initializer_list<Code> steps, const std::string& name = "") {
        Code code;
        for (const Code& s : steps) code = Cat({code, s});
        return Call(code, name);
    }
    bool Carry() const { return out.flags & kFlagCF; }
    AvU16 Ax() const { return out.general[kAX]; }
};

TEST_F(Dos, SimpleAnswers) {
    struct Case {
        const char* what;
        Code code;
        int reg;
        AvU16 value;
    };
    const Case cases[] = {
        {"version 6.22", Cat({Mov(0, 0x3000), Int(0x21)}), kAX, 0x1606},
        {"PSP", Cat({Mov(0, 0x5100), Int(0x21)}), kBX, 0x1000},
        {"PSP 62h", Cat({Mov(0, 0x6200), Int(0x21)}), kBX, 0x1000},
        {"list of lists", Cat({Mov(0, 0x5200), Int(0x21)}), kBX, 0x0077},
        {"InDOS flag", Cat({Mov(0, 0x3400), Int(0x21)}), kBX, 0x0400},
        {"vector", Cat({Mov(0, 0x3513), Int(0x21)}), kBX, 0x0300},
        {"free space", Cat({Mov(0, 0x3600), Int(0x21)}), kBX, 0x3500},
        {"attributes", Cat({Mov(0, 0x4300), Int(0x21)}), kCX, 0x0020},
        {"BIOS memory", Int(0x12), kAX, 640},
        {"reset drive", Cat({Mov(0, 0x0DAA), Int(0x21)}), kAX, 0x0DFF},
        {"select disk", Cat({Mov(0, 0x0E00), Int(0x21)}), kAX, 0x0E03},
        {"resize own block", Cat({Mov(0, 0x4A00), Int(0x21)}), kAX, 0x1000},
        {"Ctrl-Break 5", Cat({Mov(0, 0x3305), Mov(2, 0x0000), Int(0x21)}), kDX, 0x0003},
        {"Ctrl-Break 6", Cat({Mov(0, 0x3306), Int(0x21)}), kAX, 0x33FF},
        {"time", Cat({Mov(0, 0x2C00), Int(0x21)}), kCX, 0x1235},
        {"BIOS clock", Int(0x1A), kDX, 0x1235},
        {"unusual function", Cat({Mov(0, 0x7133), Int(0x21)}), kAX, 0x7100},
        {"excepted function", Cat({Mov(0, 0xF9F9), Int(0x21)}), kAX, 0xF9F9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.code), 2) << c.what;
        EXPECT_EQ(out.general[c.reg], c.value) << c.what;
    }
    Call(Cat({Mov(0, 0x4A00), Int(0x21)}));
    EXPECT_TRUE(Flag(16)) << "resize with ES = 1000h";
    Call(Cat({Mov(0, 0x7133), Int(0x21)}));
    EXPECT_TRUE(Flag(5));
    EXPECT_TRUE(Carry());
}

TEST_F(Dos, FindFirstOpenWrite) {
    // find first "*.COM": the DTA at PSP:80h holds the bait; open with
    // write access (any name, once a bait was found); write to it.
    const Code find = Cat({Mov(0, 0x4E00), Mov(1, 0), Mov(2, kName), Int(0x21)});
    EXPECT_EQ(Call(find, "*.COM"), 2);
    EXPECT_FALSE(Carry());
    EXPECT_EQ(Ax(), 0);
    EXPECT_TRUE(Flag(3));
    const std::vector<AvU8> dta = Bytes(0x10080, 0x2A);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dta.data() + 0x1E)), "SAXPLE.COM");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dta.data() + 0x01)), "????????COM");
    EXPECT_EQ(ReadU16LE(dta.data() + 0x1A), 0x2711);
    EXPECT_EQ(ReadU16LE(dta.data() + 0x18), 0x0F21);
    EXPECT_EQ(dta[0x15], 0x20);

    const Code open = Cat({Mov(0, 0x3D02), Mov(2, 0x0280), Int(0x21)});
    const Code keep = {0x89, 0xC3};  // mov bx, ax
    const Code write = Cat({Mov(0, 0x4000), Mov(1, 3), Int(0x21)});
    EXPECT_EQ(Calls({find, open}, "*.COM"), 2);
    EXPECT_EQ(Ax(), 0x42);
    EXPECT_TRUE(Flag(0));
    EXPECT_TRUE(h->emu.baitOpened);
    EXPECT_EQ(h->obj.emulationBudget, 50);
    EXPECT_FALSE(Flag(2));
    EXPECT_EQ(Calls({find, open, keep, write}, "*.COM"), 2);
    EXPECT_TRUE(Flag(2));
    // Without heuristics nothing is found and nothing opened.
    Heuristics(false);
    Calls({find, open}, "*.COM");
    EXPECT_FALSE(Flag(3));
    EXPECT_FALSE(Flag(0));
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Ax() & 0xFF, 2);
}

TEST_F(Dos, FindFirstKinds) {
    struct Case {
        const char* name;
        bool found;
        const char* ext;
    };
    const Case cases[] = {
        {"*.COM", true, "COM"},   {"*.exe", true, "EXE"},  {"???????.*", true, "COM"},
        {"C:\\DOS\\*.E*", true, "EXE"}, {"command.com", true, "COM"}, {"FOO.EXE", true, "EXE"},
        {"PERPRO.EXE", false, ""}, {"A_*.EXE", false, ""}, {"*.TXT", false, ""}, {"README", false, ""},
    };
    for (const Case& c : cases) {
        Call(Cat({Mov(0, 0x4E00), Mov(2, kName), Int(0x21)}), c.name);
        EXPECT_EQ(!Carry(), c.found) << c.name;
        EXPECT_EQ(Flag(3), c.found) << c.name;
        if (c.found) {
            const std::vector<AvU8> name = Bytes(0x10080 + 0x1E, 11);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), std::string("SAXPLE.") + c.ext) << c.name;
        }
    }
    // A name that starts with a backslash only clears AX; CF stays as it was.
    Call(Cat({{0xF9}, Mov(0, 0x4E00), Mov(2, kName), Int(0x21)}), "\\*.COM");
    EXPECT_EQ(Ax(), 0);
    EXPECT_TRUE(Carry());
    EXPECT_FALSE(Flag(3));
}

TEST_F(Dos, OpenReadSeekOfBaits) {
    const Code open = Cat({Mov(0, 0x3D00), Mov(2, kName), Int(0x21)});
    EXPECT_EQ(Call(open, "C:\\command.com"), 2);
    EXPECT_EQ(Ax(), 0x42);
    EXPECT_FALSE(Flag(0)) << "opened for reading";
    EXPECT_EQ(Call(open, "NOTEPAD.COM"), 2);
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Ax() & 0xFF, 2);

    // Read 100 bytes of the EXE bait at position 0: 28 bytes arrive.
    const Code keep = {0x89, 0xC3};  // mov bx, ax
    const Code read = Cat({Mov(0, 0x3F00), Mov(1, 100), Mov(2, 0x0300), Int(0x21)});
    EXPECT_EQ(Calls({open, keep, read}, "SHARE.EXE"), 2);
    EXPECT_EQ(Ax(), 100);
    const std::vector<AvU8> got = Bytes(0x10300, 30);
    EXPECT_EQ(got[0], 'M');
    EXPECT_EQ(got[1], 'Z');
    EXPECT_EQ(ReadU16LE(got.data() + 0x10), 0x24B0);
    EXPECT_EQ(got[27], 0x00);
    EXPECT_EQ(got[28], 0x00) << "at most 28 bytes";

    // Seek to the end (AL = 2, CX = DX = 0): the result 2711h has AL above
    // 10h, which DOS would never give: AX = 1, CF and flag 5.
    const Code seek = Cat({Mov(0, 0x4202), Mov(1, 0), Mov(2, 0), Int(0x21)});
    EXPECT_EQ(Calls({open, keep, seek}, "SHARE.EXE"), 2);
    EXPECT_EQ(Ax(), 1);
    EXPECT_TRUE(Carry());
    EXPECT_TRUE(Flag(5));
    // A seek into the header moves the position that reads start from.
    const Code seekSet = Cat({Mov(0, 0x4200), Mov(1, 0), Mov(2, 0x0002), Int(0x21)});
    EXPECT_EQ(Calls({open, keep, seekSet, read}, "SAXPLE.EXE"), 2);
    EXPECT_EQ(Word(0x10300), 0x0110);
}

TEST_F(Dos, ExecAndAllocate) {
    const Code exec = Cat({Mov(0, 0x4B00), Mov(2, kName), Int(0x21)});
    Call(exec, "VIRUS.EXE");
    EXPECT_TRUE(Flag(21));
    Call(exec, "virus.exe");
    EXPECT_FALSE(Flag(21));
    Call(Cat({Mov(0, 0x4B05), Mov(2, kName), Int(0x21)}), "X");
    EXPECT_TRUE(Flag(5));
    EXPECT_TRUE(Carry());

    const Code all = Cat({Mov(0, 0x4800), Mov(3, 0xFFFF), Int(0x21)});
    Call(all);
    EXPECT_EQ(out.general[kBX], 0x9000);
    EXPECT_EQ(Ax(), 0x9000);
    EXPECT_TRUE(Carry());
    EXPECT_FALSE(Flag(19));
    const Code some = Cat({Mov(0, 0x4800), Mov(3, 0x0100), Int(0x21)});
    Call(some);
    EXPECT_EQ(Ax(), 0x9000);
    EXPECT_FALSE(Carry());
    EXPECT_TRUE(Flag(19));
    EXPECT_EQ(Bytes(0x8FFF0, 1)[0], 'Z');
    Calls({some, some});
    EXPECT_TRUE(Carry()) << "the top block is allocated once";
}

TEST_F(Dos, DiskRequests) {
    // Read the first hard disk's MBR: an active FAT partition entry at 446,
    // in the program's image or beyond the object's end (where it creates
    // the page like any store), and the page is marked written.
    const std::vector<AvU8> entry = {0x80, 0x01, 0x00, 0x00, 0x04};
    for (AvU16 buffer : {AvU16(0x0100), AvU16(0x0900)}) {
        SCOPED_TRACE(buffer);
        const Code read = Cat({Mov(0, 0x0201), Mov(1, 0x0001), Mov(2, 0x0080), Mov(3, buffer), Int(0x13)});
        EXPECT_EQ(Call(read), 2);
        EXPECT_TRUE(Flag(11));
        EXPECT_EQ(Bytes(0x10000 + buffer + 446, 5), entry);
        const AvI32 at = AvI32(buffer) + 446 - 0x100;  // object offset of the entry
        bool marked = false;
        for (int i = 0; i < h->emu.pageCount; ++i)
            if (h->emu.pages[i].fileOffset == at - at % 512) marked = (h->emu.pages[i].flags & kPageWritten) != 0;
        EXPECT_TRUE(marked);
    }
    Call(Cat({Mov(0, 0x0301), Mov(1, 0x0001), Mov(2, 0x0100), Int(0x13)}));
    EXPECT_TRUE(Flag(12));
    Call(Cat({Mov(0, 0x0501), Mov(2, 0x0080), Int(0x13)}));
    EXPECT_TRUE(Flag(39));
    Call(Cat({Mov(0, 0x5100), Int(0x13)}));
    EXPECT_TRUE(Flag(5));
    EXPECT_TRUE(Carry());
    // INT 26h on sector 0 is a boot sector write.
    Call(Cat({Mov(2, 0), Mov(1, 1), Int(0x26)}));
    EXPECT_TRUE(Flag(12));
    // Without heuristics a disk write ends the run; a read does nothing.
    Heuristics(false);
    EXPECT_EQ(Call(Cat({Mov(0, 0x0301), Mov(1, 0x0001), Int(0x13), {0xEB, 0xFE}})), 2);
    EXPECT_EQ(Call(Cat({Mov(2, 0), Int(0x26), {0xEB, 0xFE}})), 2);
    EXPECT_EQ(Call(Cat({Mov(0, 0x0201), Mov(1, 0x0001), Mov(2, 0x0080), Int(0x13)})), 2);
    EXPECT_FALSE(Flag(11));
}

TEST_F(Dos, DisplayCharacterIsNoDosCall) {
    Call(Cat({Mov(0, 0x0241), Int(0x21)}));
    EXPECT_FALSE(h->obj.emulationResult & kEmuActivity);
    Call(Cat({Mov(0, 0x3000), Int(0x21)}));
    EXPECT_TRUE(h->obj.emulationResult & kEmuActivity);
}

TEST_F(Dos, HookedVectorGetsItsOwnHandler) {
    // Hook INT 21h with a handler that counts and returns; call it twice.
    const Code code = {
        0xB8, 0x21, 0x25,        // mov ax, 2521h
        0xBA, 0x20, 0x01,        // mov dx, 0120h
        0xCD, 0x21,              // int 21h
        0xB4, 0x30,              // mov ah, 30h
        0xCD, 0x21,              // int 21h (the handler)
        0xCD, 0x21,              // int 21h
        0xCD, 0x20,              // int 20h
    };
    Code image = code;
    image.resize(0x20, 0x90);
    const Code handler = {0xFE, 0x06, 0x00, 0x03,  // inc byte [0300h]
                          0xCF};                   // iret
    image.insert(image.end(), handler.begin(), handler.end());
    EXPECT_EQ(LoadAndRun(image, 0x210), 2);
    EXPECT_EQ(Bytes(0x10300, 1)[0], 2);
    EXPECT_EQ(Ax(), 0x3021) << "DOS did not answer";
    EXPECT_EQ(Word(4 * 0x21), 0x0120);
    EXPECT_EQ(Word(4 * 0x21 + 2), 0x1000);
}

TEST_F(Dos, NameHelpers) {
    char name[40] = "c:\\dos\\saxple.com";
    UppercaseName(name);
    EXPECT_STREQ(name, "C:\\DOS\\SAXPLE.COM");
    EXPECT_STREQ(FileNamePart(name), "SAXPLE.COM");
    EXPECT_STREQ(FileNamePart("NOSLASH.EXE"), "NOSLASH.EXE");
    const char* longPath = "C:\\A_VERY_LONG_DIRECTORY_NAME\\FILE.COM";
    EXPECT_EQ(FileNamePart(longPath), longPath);
    EXPECT_STREQ(FileExtension("SAXPLE.COM"), "COM");
    EXPECT_STREQ(FileExtension("README"), "");
}

}  // namespace
}  // namespace av::test
