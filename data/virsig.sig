# Our signature data: the standard anti-virus test file and harmless
# synthetic test viruses, one for each object class the engine scans.
# Compiled into VIRSIG.DAT by tools/sigc at build time; the format is
# described in tools/sigc/README.md, the synthetic viruses in README.md here.

version 2216
min-engine 2216
word8 0x0001
date 2024-01-01

# The standard anti-virus test file (68 bytes).
virus "EICAR-Test-File"
  categories com exe file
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
