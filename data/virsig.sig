# Our signature data: the standard anti-virus test file and harmless
# synthetic test viruses, one for each object class the engine scans.
# Compiled into VIRSIG.DAT by tools/sigc at build time; the format is
# described in tools/sigc/README.md, the synthetic viruses in README.md here.

version 2216
min-engine 2216
word8 0x0001
date 2024-01-01

# The standard anti-virus test file (68 bytes): a reviewers' test file, reported
# only when the host asks for that category (option word 2, bit 1).
virus "EICAR-Test-File"
  categories com exe file test
  infects 0x0003
  description 1
  size 68
  signature 58 35 4F 21 50 25 40 41 50 5B 34 5C 50 5A 58 35 34 28 50 5E 29 37 43 43 29 37 7D 24 45 49 43 41 52 2D 53 54 41 4E 44 41 52 44 2D 41 4E 54 49 56 49 52 55 53 2D 54 45 53 54 2D 46 49 4C 45 21 24 48 2B 48 2A
  repair none
end

# A COM appender: the first 3 bytes jump to the virus body at the end of
# the file; the body is the marker followed by the 3 original bytes.
virus "Zorv.Test.Com"
  categories com
  infects 0x0001
  description 2
  size 19
  signature 5A 4F 52 56 2D 54 45 53 54 2D 43 4F 4D 2F 41 21
  variants "Zorv.Test.Com.B"
  repair
    com restore hit+0x10 hit+0x0 3
  end
end

# The same virus with a 'B' after the saved bytes.
variant "Zorv.Test.Com.B"
  categories com
  infects 0x0001
  description 2
  size 20
  check hit+0x13 42
end

# An EXE appender: the header's IP and CS point at the body at the end of
# the file; the body is the marker followed by the original IP and CS.
virus "Zorv.Test.Exe"
  categories exe
  infects 0x0002
  description 3
  size 20
  signature 5A 4F 52 56 2D 54 45 53 54 2D 45 58 45 2F 41 21
  repair
    exe ip-cs-cut hit+0x10 hit+0x0 0
  end
end

# A device driver infection (no repair section fits device drivers).
virus "Zorv.Test.Sys"
  categories file
  infects 0x0008
  description 4
  signature 5A 4F 52 56 2D 54 45 53 54 2D 53 59 53 2F 41 21
end

# A diskette boot virus: the marker in the boot sector, then the head,
# cylinder and sector of the saved original sector.
virus "Zorv.Test.Floppy"
  categories floppy
  infects 0x0010
  description 5
  signature 5A 4F 52 56 2D 54 45 53 54 2D 46 4C 50 2F 41 21
  repair
    floppy head hit+0x10
    floppy cylinder hit+0x11
    floppy sector hit+0x12
  end
end

# A master boot record virus laid out like the diskette one.
virus "Zorv.Test.Mbr"
  categories hardboot
  infects 0x0020
  description 6
  signature 5A 4F 52 56 2D 54 45 53 54 2D 4D 42 52 2F 41 21
  repair
    hardboot head hit+0x10
    hardboot cylinder hit+0x11
    hardboot sector hit+0x12
  end
end

# A resident virus: the marker in memory.
virus "Zorv.Test.Memory"
  categories memory
  infects 0x0101
  description 7
  signature 5A 4F 52 56 2D 54 45 53 54 2D 4D 45 4D 2F 41 21
end

# A macro virus: the marker in a document's macro text.
virus "Zorv.Test.Doc"
  categories document
  infects 0x0004
  description 8
  signature 5A 4F 52 56 2D 54 45 53 54 2D 44 4F 43 2F 41 21
end

# A trojan horse: reported only when option word 2 asks for trojans.
virus "Zorv.Test.Trojan"
  categories com exe file trojan
  infects 0x0800
  description 9
  signature 5A 4F 52 56 2D 54 45 53 54 2D 54 52 4A 2F 41 21
end

# ---------------------------------------------------------------------------
# Synthetic viruses of the fixture maker tools/mkinfect (one per recipe
# family; tests/fixtures/README.md lists the recipes). Each body carries its
# marker; the repair sections undo exactly what the recipe did.

# A COM prepender: a 51-byte body in front of the program, the marker at
# offset 2; the repair cuts the body off.
virus "Zorv.Test.Prepend"
  categories com
  infects 0x0001
  description 10
  size 51
  signature 5A 4F 52 56 2D 54 45 53 54 2D 50 52 45 2F 41 21
  repair
    com cut abs:0x0 start+0x30 0
  end
end

# An EXE appender that also moves the stack: body = marker, IP, CS + 10h,
# SS + 10h, SP; it raises the header's minimum allocation by 10h paragraphs.
virus "Zorv.Test.ExeStack"
  categories exe
  infects 0x0002
  description 11
  size 56
  signature 5A 4F 52 56 2D 54 45 53 54 2D 45 58 53 2F 41 21
  repair
    exe cs-ip hit+0x12 hit+0x10 0x10
    exe ss-sp hit+0x14 hit+0x16 0x10
    exe word abs:0xA abs:0xA 0x10
    exe cut start+0x0 end-0x1 0
  end
end

# Encoded COM appenders: the first 5 bytes of the program are kept encoded
# in the body (marker, key word, encoded bytes, code; Crypt.RolWord keeps key
# and bytes in front of the marker); the repair decodes them into the
# scratch area, copies them back and cuts the body off. Each reaches its
# bytes through other position bases.
virus "Zorv.Test.Crypt.XorByte"
  categories com
  infects 0x0001
  description 12
  size 52
  signature 5A 4F 52 56 2D 54 45 53 54 2D 58 52 42 2F 41 21
  repair
    com xor-byte hit+0x12 hit+0x10 5
    com copy scratch:0x0 abs:0x0 5
    com cut hit+0x0 end-0x1 0
  end
end

virus "Zorv.Test.Crypt.XorWord"
  categories com
  infects 0x0001
  description 12
  size 53
  signature 5A 4F 52 56 2D 54 45 53 54 2D 58 52 57 2F 41 21
  repair
    com xor-word start+0x12 imm:0xA55A 5
    com copy scratch:0x0 abs:0x0 5
    com cut start+0x0 end-0x1 0
  end
end

virus "Zorv.Test.Crypt.AddByte"
  categories com
  infects 0x0001
  description 12
  size 52
  signature 5A 4F 52 56 2D 54 45 53 54 2D 41 44 42 2F 41 21
  repair
    com add-byte hit+0x12 start+0x10 5
    com copy scratch:0x0 abs:0x0 5
    com cut hit+0x0 end-0x1 0
  end
end

virus "Zorv.Test.Crypt.AddWord"
  categories com
  infects 0x0001
  description 12
  size 53
  signature 5A 4F 52 56 2D 54 45 53 54 2D 41 44 57 2F 41 21
  repair
    com add-word start+0x12 hit+0x10 5
    com copy scratch:0x0 abs:0x0 5
    com cut start+0x0 end-0x1 0
  end
end

# Positions from the jump target (the code after the encoded bytes).
virus "Zorv.Test.Crypt.SubByte"
  categories com
  infects 0x0001
  description 12
  size 52
  signature 5A 4F 52 56 2D 54 45 53 54 2D 53 42 42 2F 41 21
  repair
    com sub-byte jump-0x5 jump-0x7 5
    com copy scratch:0x0 abs:0x0 5
    com cut jump-0x17 end-0x1 0
  end
end

# Positions from the end of the file.
virus "Zorv.Test.Crypt.SubWord"
  categories com
  infects 0x0001
  description 12
  size 53
  signature 5A 4F 52 56 2D 54 45 53 54 2D 53 42 57 2F 41 21
  repair
    com sub-word end-0x23 end-0x25 5
    com copy scratch:0x0 abs:0x0 5
    com cut end-0x35 end-0x1 0
  end
end

virus "Zorv.Test.Crypt.RorByte"
  categories com
  infects 0x0001
  description 12
  size 51
  signature 5A 4F 52 56 2D 54 45 53 54 2D 52 52 42 2F 41 21
  repair
    com ror-byte hit+0x12 imm:0x3 5
    com copy scratch:0x0 abs:0x0 5
    com cut hit+0x0 end-0x1 0
  end
end

virus "Zorv.Test.Crypt.RorWord"
  categories com
  infects 0x0001
  description 12
  size 53
  signature 5A 4F 52 56 2D 54 45 53 54 2D 52 52 57 2F 41 21
  repair
    com ror-word hit+0x12 hit+0x10 5
    com copy scratch:0x0 abs:0x0 5
    com cut hit+0x0 end-0x1 0
  end
end

# The key as the 16-bit negative of 0xFFFD (3).
virus "Zorv.Test.Crypt.RolByte"
  categories com
  infects 0x0001
  description 12
  size 51
  signature 5A 4F 52 56 2D 54 45 53 54 2D 52 4C 42 2F 41 21
  repair
    com rol-byte start+0x12 neg:0xFFFD 5
    com copy scratch:0x0 abs:0x0 5
    com cut start+0x0 end-0x1 0
  end
end

# Key and encoded bytes in front of the marker, reached backwards from the hit.
virus "Zorv.Test.Crypt.RolWord"
  categories com
  infects 0x0001
  description 12
  size 53
  signature 5A 4F 52 56 2D 54 45 53 54 2D 52 4C 57 2F 41 21
  repair
    com rol-word hit-0x5 hit-0x7 5
    com copy scratch:0x0 abs:0x0 5
    com cut hit-0x7 end-0x1 0
  end
end

# Two layers over 6 bytes: SUB words (key at hit+0x10) over the 6 bytes and
# a plain key byte after them, then XOR bytes in the scratch area with that
# key byte. Entries of kind "program" (any program file).
virus "Zorv.Test.Crypt.Layered"
  categories com
  infects 0x0001
  description 12
  size 73
  signature 5A 4F 52 56 2D 54 45 53 54 2D 58 32 4C 2F 41 21
  repair
    program sub-word hit+0x12 hit+0x10 7
    program xor-byte scratch:0x0 scratch:0x6 6
    program nop abs:0x0 abs:0x0 0
    program copy scratch:0x0 abs:0x0 6
    program cut hit+0x0 end-0x1 0
  end
end

# A PE infection: the marker in a section appended at the end (writable
# code, found by the scan of such a last section; or the new entry code).
virus "Zorv.Test.Pe"
  categories exe
  infects 0x0002
  description 13
  signature 5A 4F 52 56 2D 54 45 53 54 2D 50 45 41 2F 41 21
  repair none
end

# An NE infection: the marker after a jump to the old entry in the entry
# segment's slack, or in a new last code segment.
virus "Zorv.Test.Ne"
  categories exe
  infects 0x0002
  description 14
  signature 5A 4F 52 56 2D 54 45 53 54 2D 4E 45 58 2F 41 21
end

# A virtual device driver infection: the DDB's control procedure leads to a
# jump to the old one, followed by the marker.
virus "Zorv.Test.Vxd"
  categories exe
  infects 0x0002
  description 15
  signature 5A 4F 52 56 2D 54 45 53 54 2D 56 58 44 2F 41 21
end

# ---------------------------------------------------------------------------
# Document test viruses: our own harmless macros carrying a marker
# (tests/documents/mkdocs.cpp writes documents that hold them). Each
# repair removes the macros or the module the marker sits in.

# A Word 6/95 macro virus: every macro with the marker is removed (the hit
# macro, then a rescan for further hits), then the template is cleaned.
virus "Zorv.Test.MacroWord"
  categories document
  infects 0x0004
  description 8
  signature 5A 4F 52 56 2D 54 45 53 54 2D 57 4D 36 2F 41 21
  repair
    document type=2
    document type=4
  end
end

# An Office 97 VBA virus (Word 97 or Excel 97): its module is removed.
virus "Zorv.Test.MacroVba"
  categories document
  infects 0x0004
  description 8
  signature 5A 4F 52 56 2D 54 45 53 54 2D 56 42 41 2F 41 21
  repair
    document type=5
  end
end

# An Excel 5/95 module virus: its module is removed and its sheet hidden.
virus "Zorv.Test.MacroExcel"
  categories document
  infects 0x0004
  description 8
  signature 5A 4F 52 56 2D 54 45 53 54 2D 58 4C 35 2F 41 21
  repair
    document type=5
  end
end
