#!/usr/bin/env python3
"""Our OLE2 reader, writer and document scan against python3-olefile.

Every document tools/mkdocs writes is read by olefile and by our reader
(doctool list): both must see the same entries with the same bytes.
Streams rewritten in place by our writer must read back as expected in
olefile with nothing else changed; unlinked streams must disappear from
olefile's tree while every other stream stays. Our VBA compression is
checked against a decompressor written here from the published
description of the format. Detections and removals with our shipped data
leave documents that olefile still opens, changed only where the removal
writes. When LibreOffice is installed, documents it writes are read and
scanned as clean, and our infected documents with text and cells show the
same text and cells in it before and after their repair.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import olefile

DOCS = os.environ.get("AV_DOCUMENTS_DIR", "")
DOCTOOL = os.environ.get("AV_DOCTOOL", "")
DATA = os.environ.get("AV_DATA_DIR", "")


def fold(name):
    """Our folded entry name: ASCII letters, digits and spaces of the UTF-16
    name (and U+0131, U+017F as I and S), other bytes skipped one at a
    time, ended by two zero bytes."""
    raw = name.encode("utf-16-le") + b"\0\0"
    limit = min(len(raw), 64)
    out, i = [], 0
    while i < limit and len(out) < 32:
        b = raw[i]
        if b == 0 and i + 1 < 64 and i + 1 < len(raw) and raw[i + 1] == 0:
            break
        if b in (0x31, 0x7F) and i + 1 < len(raw) and raw[i + 1] == 1:
            # U+0131 and U+017F, whose upper case is an ASCII letter.
            out.append("I" if b == 0x31 else "S")
            i += 2
        elif chr(b).isascii() and (chr(b).isalnum() or b == 0x20):
            out.append(chr(b))
            i += 2
        else:
            i += 1
    return "".join(out)


def fnv(data):
    h = 0xCBF29CE484222325
    for c in data:
        h = ((h ^ c) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def olefile_view(path):
    """{folded path: (type, size, fnv)} as olefile sees the document."""
    view = {}
    with olefile.OleFileIO(path) as ole:
        for entry in ole.listdir(streams=True, storages=True):
            key = "/".join(fold(p) for p in entry)
            kind = ole.get_type(entry)
            if kind == olefile.STGTY_STREAM:
                data = ole.openstream(entry).read()
                view.setdefault(key, []).append((2, len(data), fnv(data)))
            else:
                view.setdefault(key, []).append((1, 0, fnv(b"")))
    return merged(view)


def merged(view):
    """One value per folded path; entries whose folded paths are equal are
    listed together, in order."""
    return {k: v[0] if len(v) == 1 else tuple(sorted(v)) for k, v in view.items()}


def our_view(path):
    out = subprocess.run([DOCTOOL, "list", path], capture_output=True, text=True)
    view = {}
    for line in out.stdout.splitlines():
        p, kind, size, h = line.split("\t")
        view.setdefault(p, []).append((int(kind), int(size), int(h, 16)))
    return out.returncode, merged(view)


def stream(path, entry):
    with olefile.OleFileIO(path) as ole:
        return ole.openstream(entry).read()


def decompress(data, partial=None):
    """The VBA decompression, from the published description of the
    compressed container (signature byte, chunks of at most 4,096 bytes,
    flag bytes, copy tokens whose split depends on the chunk position).
    With `partial` (a bytearray), what was decompressed before an error
    stays in it."""
    if not data or data[0] != 1:
        raise ValueError("signature")
    out = bytearray() if partial is None else partial
    pos = 1
    while pos < len(data):
        header = data[pos] | data[pos + 1] << 8
        size = (header & 0x0FFF) + 3
        compressed = header & 0x8000
        if (header >> 12) & 7 != 3:
            raise ValueError("chunk signature")
        end = min(pos + size, len(data))
        pos += 2
        start = len(out)
        if not compressed:
            # The bytes the header gives (4,096 as Office writes them).
            if len(data) - pos < size - 2:
                raise ValueError("raw chunk cut short")
            out += data[pos:pos + size - 2]
            pos += size - 2
            continue
        while pos < end:
            flags = data[pos]
            pos += 1
            for bit in range(8):
                if pos >= end:
                    break
                if not flags & (1 << bit):
                    out.append(data[pos])
                    pos += 1
                    continue
                token = data[pos] | data[pos + 1] << 8
                pos += 2
                difference = len(out) - start
                bits = max((difference - 1).bit_length(), 4)
                length_mask = 0xFFFF >> bits
                length = (token & length_mask) + 3
                offset = (token >> (16 - bits)) + 1
                if offset > difference:
                    raise ValueError("copy before the chunk")
                for _ in range(length):
                    out.append(out[-offset])
    return bytes(out)


@unittest.skipUnless(DOCS and DOCTOOL, "run by ctest (AV_DOCUMENTS_DIR, AV_DOCTOOL)")
class Documents(unittest.TestCase):
    LAYOUTS = ["plain.doc", "backward.doc", "bigfat.doc", "difat.doc"]
    MACRO_DOCS = ["word6.doc", "word6clean.doc", "word97.doc", "excel97.xls", "excel5.xls", "ole1.doc",
                  "word97text.doc", "excel97cells.xls"]

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="avdocs")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def copy(self, name):
        path = os.path.join(self.tmp, name)
        shutil.copy(os.path.join(DOCS, name), path)
        return path

    def test_our_reader_sees_what_olefile_sees(self):
        for name in self.LAYOUTS + self.MACRO_DOCS:
            with self.subTest(name):
                path = os.path.join(DOCS, name)
                self.assertTrue(olefile.isOleFile(path))
                rc, ours = our_view(path)
                self.assertEqual(rc, 0)
                self.assertEqual(ours, olefile_view(path))

    def test_in_place_writes_change_only_the_stream(self):
        for name in self.LAYOUTS:
            for entry, offset in ((["Storage A", "A3"], 7), (["Root7"], 40000), (["Storage A", "Inner", "\x05Summary2"], 1)):
                with self.subTest(name=name, entry=entry):
                    path = self.copy(name)
                    before_file = open(path, "rb").read()
                    before = olefile_view(path)
                    old = stream(path, entry)
                    key = "/".join(fold(p) for p in entry)
                    rc = subprocess.run([DOCTOOL, "write", path, key, str(offset), "deadbeef"]).returncode
                    self.assertEqual(rc, 0)
                    new = stream(path, entry)
                    self.assertEqual(new, old[:offset] + b"\xde\xad\xbe\xef" + old[offset + 4:])
                    after = olefile_view(path)
                    for k in before:
                        if k != key:
                            self.assertEqual(after[k], before[k], k)
                    after_file = open(path, "rb").read()
                    self.assertEqual(len(after_file), len(before_file))
                    changed = sum(1 for a, b in zip(before_file, after_file) if a != b)
                    self.assertLessEqual(changed, 4)
                    # Zeroing a range across sector boundaries.
                    rc = subprocess.run([DOCTOOL, "zero", path, key, "0", str(len(old) - 1)]).returncode
                    self.assertEqual(rc, 0)
                    self.assertEqual(stream(path, entry), b"\0" * (len(old) - 1) + new[-1:])

    def test_unlinked_streams_leave_olefiles_tree(self):
        for name in self.LAYOUTS:
            for storage, victim in (("", "Root3"), ("Storage A", "A0"), ("Storage A/Inner", "Summary7")):
                with self.subTest(name=name, victim=victim):
                    path = self.copy(name)
                    before = olefile_view(path)
                    rc = subprocess.run([DOCTOOL, "unlink", path, storage, victim]).returncode
                    self.assertEqual(rc, 0)
                    after = olefile_view(path)
                    gone = (storage + "/" if storage else "") + victim
                    self.assertNotIn(gone, after)
                    expected = {k: v for k, v in before.items() if k != gone}
                    # The unlinked stream's bytes were zeroed; every other one is whole.
                    self.assertEqual(after, expected)

    def test_vba_compression_against_our_own_reference(self):
        k = 0
        while os.path.exists(os.path.join(DOCS, "vba%d.bin" % k)):
            with self.subTest(k):
                packed = open(os.path.join(DOCS, "vba%d.bin" % k), "rb").read()
                text = open(os.path.join(DOCS, "vba%d.txt" % k), "rb").read()
                self.assertEqual(decompress(packed)[:len(text)], text)
            k += 1
        self.assertGreater(k, 2)
        # The project directory: its records name each module's stream.
        directory = decompress(stream(os.path.join(DOCS, "word97.doc"), ["Macros", "VBA", "dir"]))
        self.assertEqual(directory[:6], b"\x01\x00\x04\x00\x00\x00")
        self.assertIn(b"\x1a\x00\x07\x00\x00\x00Module1", directory)

    def scan(self, path):
        out = subprocess.run([DOCTOOL, "scan", DATA, path], capture_output=True, text=True)
        status, name = out.stdout.strip("\n").split("\t")
        return int(status, 16), name

    def test_detections_and_removals_with_our_data(self):
        cases = [
            ("word6.doc", 0x101, "Zorv.Test.MacroWord", {"WordDocument"}),
            ("word97.doc", 0x101, "Zorv.Test.MacroVba", None),
            ("excel97.xls", 0x101, "Zorv.Test.MacroVba", None),
            ("excel5.xls", 0x101, "Zorv.Test.MacroExcel", {"Book", "VBAPROJECT/Module1"}),
            ("word6clean.doc", 0, "", set()),
        ]
        for name, status, virus, changed in cases:
            with self.subTest(name):
                path = self.copy(name)
                before = olefile_view(path)
                self.assertEqual(self.scan(path), (status, virus))
                self.assertTrue(olefile.isOleFile(path))
                after = olefile_view(path)
                with open(path, "rb") as f:
                    self.assertNotIn(b"ZORV-TEST", f.read())
                if changed is not None:
                    self.assertEqual(set(after), set(before))
                    self.assertEqual({k for k in before if before[k] != after[k]}, changed)
        # Word 97: the module and its caches are gone, the other module whole.
        path = os.path.join(self.tmp, "word97.doc")
        after = olefile_view(path)
        before = olefile_view(os.path.join(DOCS, "word97.doc"))
        self.assertNotIn("Xacros/VBA/Module1", after)
        self.assertNotIn("Xacros/VBA/SRP0", after)
        self.assertEqual(after["Xacros/VBA/Clean"], before["Macros/VBA/Clean"])

    def table_stream(self, ole):
        fib = ole.openstream("WordDocument").read()
        name = "1Table" if fib[11] & 0x02 else "0Table"
        return name, struct.unpack_from("<I", fib, 0x15A)[0], bytearray(ole.openstream(name).read())

    def broken_word97(self, how):
        """word97text.doc (LibreOffice's document with our macros) with one
        piece of its command table broken, written in place by olefile."""
        path = self.copy("word97text.doc")
        with olefile.OleFileIO(path, write_mode=True) as ole:
            if how == "offset 0":
                fib = bytearray(ole.openstream("WordDocument").read())
                struct.pack_into("<I", fib, 0x15A, 0)
                ole.write_stream("WordDocument", bytes(fib))
                return path
            name, offset, table = self.table_stream(ole)
            self.assertEqual(table[offset], 0xFF)
            if how == "no table start":
                table[offset] = 0
            else:
                # A toolbar record whose one item claims 0x7000 customizations
                # of 18 bytes, far past the table's length.
                record = bytes([0xFF, 7]) + bytes(6) + struct.pack("<hI", 1, 0) + struct.pack("<HHHH", 1, 0, 0, 0x7000)
                table[offset:offset + len(record)] = record
            ole.write_stream(name, bytes(table))
        return path

    def test_a_broken_piece_never_makes_an_infected_document_clean(self):
        """Word 97 and Excel 97 documents LibreOffice wrote, with our VBA test
        virus: a broken command table, or 4,096-byte sectors, gives the
        detection or a scan error, never a clean document."""
        for how, expected, unchanged in (("offset 0", (0x0101, "Zorv.Test.MacroVba"), False),
                                         ("no table start", (0x0111, "Zorv.Test.MacroVba"), True),
                                         ("first record overruns", (0x0111, "Zorv.Test.MacroVba"), True)):
            with self.subTest(how):
                path = self.broken_word97(how)
                before = open(path, "rb").read()
                self.assertEqual(self.scan(path), expected)
                self.assertEqual(open(path, "rb").read() == before, unchanged)
                if not unchanged:
                    # The repair went through: the module and the project are gone.
                    self.assertNotIn("Xacros/VBA/Module1", olefile_view(path))
        for name, small in (("word97text-4k.doc", "word97text.doc"), ("excel97cells-4k.xls", "excel97cells.xls")):
            with self.subTest(name):
                path = self.copy(name)
                with olefile.OleFileIO(path) as ole:
                    self.assertEqual(ole.sectorsize, 4096)
                # The same streams and bytes as the document with 512-byte sectors.
                self.assertEqual(olefile_view(path), olefile_view(os.path.join(DOCS, small)))
                before = open(path, "rb").read()
                self.assertEqual(self.scan(path), (0x4010, ""))
                self.assertEqual(open(path, "rb").read(), before)

    def test_embedded_objects(self):
        path = self.copy("ole1.doc")
        before = open(path, "rb").read()
        status, _ = self.scan(path)
        # The inner program's repair cuts it short: it cannot go back.
        self.assertEqual(status & 0x10, 0x10)
        self.assertEqual(open(path, "rb").read(), before)


@unittest.skipUnless(DOCTOOL and shutil.which("soffice"), "LibreOffice is not installed")
class LibreOffice(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="avlo")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home)

    def soffice(self, outdir, convert, files):
        """LibreOffice headless, one profile for the whole class."""
        env = dict(os.environ, HOME=self.home)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + self.home + "/profile",
                        "--convert-to", convert, "--outdir", outdir] + files,
                       capture_output=True, timeout=300, env=env)

    def test_documents_libreoffice_writes(self):
        tmp = tempfile.mkdtemp(prefix="avlo")
        try:
            with open(os.path.join(tmp, "text.txt"), "w") as f:
                f.write("A document LibreOffice writes for our reader.\n" * 200)
            with open(os.path.join(tmp, "table.csv"), "w") as f:
                for i in range(300):
                    f.write("%d,row %d,%d\n" % (i, i, i * i))
            for src, fmt in (("text.txt", "doc"), ("table.csv", "xls")):
                self.soffice(tmp, fmt, [os.path.join(tmp, src)])
            for name in ("text.doc", "table.xls"):
                with self.subTest(name):
                    path = os.path.join(tmp, name)
                    self.assertTrue(os.path.exists(path), "soffice wrote no " + name)
                    rc, ours = our_view(path)
                    self.assertEqual(rc, 0)
                    self.assertEqual(ours, olefile_view(path))
                    if DATA:
                        before = open(path, "rb").read()
                        out = subprocess.run([DOCTOOL, "scan", DATA, path], capture_output=True, text=True)
                        self.assertEqual(out.stdout.split("\t")[0], "0000")
                        self.assertEqual(open(path, "rb").read(), before)
        finally:
            shutil.rmtree(tmp)

    # Our infected documents with text and cells: Word 6 and Excel 5 as our
    # writer makes them, Word 97 and Excel 97 as LibreOffice wrote them with
    # our macros added. What LibreOffice shows of each, before the repair.
    CONTENT = {
        "word6.doc": ("Zorv.Test.MacroWord", [
            "Minutes of the garden club",
            "The spring planting starts on the first dry weekend of April.",
            "Seeds are shared at the door; bring a labelled envelope.",
            "Next meeting: the second Tuesday, in the hall behind the library."]),
        "word97text.doc": ("Zorv.Test.MacroVba", [
            "Quarterly report of the lending library",
            "The reading room opens at nine on weekdays and at ten on Saturdays.",
            "Members may borrow up to six books for three weeks; a renewal adds two weeks.",
            "Late returns cost ten cents a day, never more than the price of the book.",
            "The reference shelves, maps and periodicals stay in the building."]),
        "excel5.xls": ("Zorv.Test.MacroExcel", [
            "Month,Rainfall,Visitors", "March,41.5,120", "April,38.25,310", "May,52,275"]),
        "excel97cells.xls": ("Zorv.Test.MacroVba", [
            "Item,Count,Price", "Pencils,120,0.25", "Notebooks,45,1.5", "Rulers,30,0.75", "Erasers,200,0.1",
            "Total,395,"]),
    }

    def shown(self, outdir, stem):
        """LibreOffice's text of a document, or its sheets' CSV by sheet name."""
        out = {}
        for f in sorted(os.listdir(outdir)):
            if f == stem + ".txt" or (f.startswith(stem + "-") and f.endswith(".csv")):
                with open(os.path.join(outdir, f), encoding="utf-8-sig") as t:
                    out[f[len(stem) + 1:-4] if f.endswith(".csv") else ""] = t.read()
        return out

    @unittest.skipUnless(DATA, "run by ctest (AV_DATA_DIR)")
    def test_repairs_keep_the_text_and_cells_libreoffice_shows(self):
        tmp = tempfile.mkdtemp(prefix="avlo")
        try:
            docs, books = [], []
            for name, (virus, _) in self.CONTENT.items():
                for when in ("before", "after"):
                    path = os.path.join(tmp, when + "-" + name)
                    shutil.copy(os.path.join(DOCS, name), path)
                    (books if name.endswith(".xls") else docs).append(path)
                    if when == "after":
                        out = subprocess.run([DOCTOOL, "scan", DATA, path], capture_output=True, text=True)
                        self.assertEqual(out.stdout.strip("\n").split("\t"), ["0101", virus], name)
            shown = os.path.join(tmp, "shown")
            self.soffice(shown, "txt:Text", docs)
            # Every sheet, in UTF-8, each to its own file.
            self.soffice(shown, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                         books)
            for name, (_, lines) in self.CONTENT.items():
                with self.subTest(name):
                    stem = os.path.splitext(name)[0]
                    before = self.shown(shown, "before-" + stem)
                    after = self.shown(shown, "after-" + stem)
                    first = before.get("", before.get("Sheet1", before.get("cells", "")))
                    self.assertEqual(first.splitlines(), lines)
                    # The same text and cells; a module sheet the repair
                    # renamed and hid shows no cells before or after.
                    self.assertEqual({k: v for k, v in after.items() if v.strip()},
                                     {k: v for k, v in before.items() if v.strip()})
        finally:
            shutil.rmtree(tmp)

    # Crafted projects (mkdocs Variants()) in the documents LibreOffice
    # wrote: the virus sits where LibreOffice loads it from, and our scan
    # finds and removes it ("missing": a module whose stream is not there,
    # which cannot be scanned; "longstwin": two streams whose names compare
    # equal, which cannot be told apart; "nomodules": nothing to find).
    # Each variant: our status, and whether LibreOffice loads the virus.
    VARIANTS = {"twinproject": ("0101", True), "twinmodule": ("0101", True), "count0": ("0101", True),
                "sourceonly": ("0101", True), "short": ("0101", True), "missing": ("4010", False),
                "dotlessdir": ("0101", True), "longsmacros": ("0101", True), "longstwin": ("4010", False),
                "unicodename": ("0101", True), "offset8": ("0101", True), "twosources": ("0101", True),
                "rawsource": ("0101", True), "rawdir": ("0101", True), "nomodules": ("0000", False)}
    WORD_ONLY = {"longsmacros"}
    MARKER = b"ZORV-TEST-VBA/A!"

    def streams_with_marker(self, path):
        """The streams olefile reads that hold the marker as they stand, or
        in a compressed container starting anywhere in them."""
        found = []
        with olefile.OleFileIO(path) as ole:
            for e in ole.listdir():
                data = ole.openstream(e).read()
                texts = [data]
                for at in range(len(data)):
                    if data[at] == 1:
                        text = bytearray()
                        try:
                            decompress(data[at:], text)
                        except (ValueError, IndexError):
                            pass
                        texts.append(bytes(text))
                if any(self.MARKER in t for t in texts):
                    found.append("/".join(e))
        return found

    def basic(self, path):
        """The Basic modules LibreOffice kept when it converted a document."""
        import zipfile
        with zipfile.ZipFile(path) as z:
            return {n: z.read(n) for n in z.namelist() if n.startswith("Basic/") and not n.endswith("-lb.xml")
                    and not n.endswith("-lc.xml")}, z.read("content.xml")

    @unittest.skipUnless(DATA, "run by ctest (AV_DATA_DIR)")
    def test_crafted_projects_are_found_where_libreoffice_loads_them(self):
        tmp = tempfile.mkdtemp(prefix="avlo")
        try:
            names = []
            for variant in self.VARIANTS:
                for stem, ext in (("word97text", "doc"), ("excel97cells", "xls")):
                    if ext == "xls" and variant in self.WORD_ONLY:
                        continue
                    name = "%s-%s.%s" % (stem, variant, ext)
                    names.append(name)
                    for when in ("before", "after"):
                        os.makedirs(os.path.join(tmp, when), exist_ok=True)
                        shutil.copy(os.path.join(DOCS, name), os.path.join(tmp, when, name))
            for name in names:
                with self.subTest(name):
                    variant = name.split("-")[1].split(".")[0]
                    path = os.path.join(tmp, "after", name)
                    original = open(path, "rb").read()
                    out = subprocess.run([DOCTOOL, "scan", DATA, path], capture_output=True, text=True)
                    status = out.stdout.strip("\n").split("\t")
                    expected = self.VARIANTS[variant][0]
                    self.assertEqual(status, [expected, "Zorv.Test.MacroVba" if expected == "0101" else ""])
                    self.assertTrue(olefile.isOleFile(path))
                    rc, ours = our_view(path)
                    self.assertEqual(rc, 0)
                    self.assertEqual(ours, olefile_view(path))
                    if expected != "0101":
                        self.assertEqual(open(path, "rb").read(), original)
                    else:
                        self.assertEqual(self.streams_with_marker(path), [])
                    # Scanned again: clean once repaired.
                    out = subprocess.run([DOCTOOL, "scan", DATA, path], capture_output=True, text=True)
                    self.assertEqual(out.stdout.split("\t")[0], "0000" if expected == "0101" else expected)
            converted = {}
            for when in ("before", "after"):
                outdir = os.path.join(tmp, "shown-" + when)
                for ext, fmt in (("doc", "odt"), ("xls", "ods")):
                    self.soffice(outdir, fmt, sorted(os.path.join(tmp, when, n) for n in names if n.endswith(ext)))
                converted[when] = outdir
            for name in names:
                with self.subTest(name):
                    variant = name.split("-")[1].split(".")[0]
                    stem, ext = os.path.splitext(name)
                    shown = stem + (".odt" if ext == ".doc" else ".ods")
                    text = b"Quarterly report" if ext == ".doc" else b"Pencils"
                    before, before_content = self.basic(os.path.join(converted["before"], shown))
                    after, after_content = self.basic(os.path.join(converted["after"], shown))
                    # LibreOffice loads the virus from the crafted document...
                    loaded = any(self.MARKER in body for body in before.values())
                    self.assertEqual(loaded, self.VARIANTS[variant][1], sorted(before))
                    # ... and none from the repaired one, whose text stays.
                    self.assertFalse(any(self.MARKER in body for body in after.values()), sorted(after))
                    self.assertIn(text, before_content)
                    self.assertIn(text, after_content)
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main(verbosity=2)
