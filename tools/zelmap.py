#!/usr/bin/env python3
"""Debug maps of our own modules, from what the GNU tool chain knows of them.

The crash reporter names stack entries from a module's debug information. This tool reads
a linked PE image (PE32 or PE32+) with the GNU binutils of its target:

  - publics: the code and data symbols of `nm`, demangled, without their argument lists;
  - lines: the DWARF line table as `objdump --dwarf=decodedline` decodes it;
  - units: the source file of each run of the line table (its file name without folder).

and writes them as a linker map text (".map") and as a packed map (".zel": deflated,
checked with CRC-32 and enciphered with Blowfish), the form that the module carries as its
resource of type "ZEL" named "EXCEPT".

Commands:
  make   BINARY --map OUT.map --packed OUT.zel [--rc OUT.rc] [--tools PREFIX]
  same-code A B [--tools PREFIX]   code symbols of two links at the same addresses?
  sample BINARY --count N --seed S --out FILE [--tools PREFIX]
         random code addresses with what `addr2line -f -i -C` says of them
  strip  BINARY [--keep COPY] [--tools PREFIX]
         the module as shipped: its DWARF removed in place (the packed map made from the
         first link names its frames), a copy with the DWARF kept for the tools that read it
  selftest                         Blowfish published vectors, packed integers
"""

import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import zlib

SIGNATURE = b"ZEL PACKED MAP"
MAX_NAME = 255


# ---- PE headers ------------------------------------------------------------------------

class PeImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image: " + path)
        nt = struct.unpack_from("<I", data, 0x3C)[0]
        if data[nt:nt + 4] != b"PE\0\0":
            raise ValueError("not a PE image: " + path)
        self.machine, nsec, self.timestamp, _, _, optsize, _ = struct.unpack_from("<HHIIIHH", data, nt + 4)
        opt = nt + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        self.pe32plus = magic == 0x20B
        (self.size_of_code, self.size_of_init, self.size_of_uninit, self.entry,
         self.base_of_code) = struct.unpack_from("<IIIII", data, opt + 4)
        if self.pe32plus:
            self.image_base = struct.unpack_from("<Q", data, opt + 24)[0]
            self.base_of_data = None
        else:
            self.base_of_data, self.image_base = struct.unpack_from("<II", data, opt + 24)
        self.sections = []
        at = opt + optsize
        for i in range(nsec):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, at + 40 * i)
            chars = struct.unpack_from("<I", data, at + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), va, vsize, chars))
        # The ranges as the reader computes them from the loaded image.
        first = self.sections[0]
        if first[3] & 0x20:
            self.code_rva, self.code_end_rva = first[1], first[1] + first[2]
            if len(self.sections) > 1 and self.sections[1][3] & 0x20:
                self.code_end_rva = self.sections[1][1] + self.sections[1][2]
        else:
            self.code_rva = self.base_of_code
            self.code_end_rva = self.base_of_code + self.size_of_code
        if self.base_of_data is None:
            self.base_of_data = next((va for (_, va, _, c) in self.sections
                                      if not c & 0x20 and c & 0xC0), 0)
        self.data_rva = self.base_of_data
        self.data_end_rva = self.data_rva + self.size_of_init + self.size_of_uninit
        self.code_start = self.image_base + self.code_rva
        self.code_end = self.image_base + self.code_end_rva
        self.data_start = self.image_base + self.data_rva
        self.data_end = self.image_base + self.data_end_rva

    def tool_prefix(self):
        return "x86_64-w64-mingw32-" if self.pe32plus else "i686-w64-mingw32-"


def run(args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout.decode("latin-1")


# ---- Names -------------------------------------------------------------------------------

_CLONE = re.compile(r"\.(isra|part|constprop|cold|lto_priv|localalias)(\.\d+)?$")


def _strip_suffixes(name):
    changed = True
    while changed:
        changed = False
        # Clones the compiler made of a C function keep its name with a suffix.
        clone = _CLONE.search(name)
        if clone:
            name, changed = name[:clone.start()], True
        if name.endswith("]"):
            at = name.rfind(" [")
            if at >= 0:
                name, changed = name[:at], True
        for q in (" const", " volatile", " &&", " &", " noexcept"):
            if name.endswith(q):
                name, changed = name[:-len(q)], True
    return name


def _matching_open(name, close):
    depth = 0
    for i in range(close, -1, -1):
        if name[i] == ")":
            depth += 1
        elif name[i] == "(":
            depth -= 1
            if depth == 0:
                return i
    return -1


def display_name(demangled):
    """The procedure name as the maps carry it: demangled, without argument list, clone
    suffixes and return type, blanks between words as "_", scopes joined by ".", at most
    255 characters."""
    # Standard-call functions carry their argument size behind the argument list.
    # A cold part of such a function carries its clone suffix behind the argument size.
    name = re.sub(r"\)@\d+$", ")", _strip_suffixes(re.sub(r"\)@\d+$", ")", demangled.strip())))
    # A conversion operator names a type, which can hold any brackets: keep its scope only.
    conv = re.match(r"^((?:[A-Za-z0-9_<>,. ]*::)*)operator [^(]*\([^)]*\)[^(]*\(", name)
    if conv and not re.match(r"^((?:[A-Za-z0-9_<>,. ]*::)*)operator (new|delete)\b", name):
        return (conv.group(1) + "operator_cast").replace("::", ".")[:MAX_NAME]
    if name.endswith(")") and not name.endswith("operator()"):
        at = _matching_open(name, len(name) - 1)
        if at > 0:
            name = _strip_suffixes(name[:at])
    # Return type of a template function: text before the last blank outside brackets.
    depth = 0
    cut = -1
    i = 0
    while i < len(name):
        c = name[i]
        if name.startswith("operator", i):
            i += len("operator")
            while i < len(name) and name[i] in " <>=!+-*/%^&|~()[],":
                i += 1
            continue
        if c in "<([{":
            depth += 1
        elif c in ">)]}":
            depth -= 1
        elif c == " " and depth == 0:
            cut = i
        i += 1
    if cut >= 0 and not name[:cut].endswith("operator"):
        name = name[cut + 1:]
    name = name.replace("operator()", "operator_call")
    # The argument size of a standard-call C function ("@12") is not part of its name.
    name = re.sub(r"(?<=[A-Za-z0-9_])@\d+$", "", name)
    out = []
    for i, c in enumerate(name):
        if c == " ":
            before = name[i - 1] if i else ""
            after = name[i + 1] if i + 1 < len(name) else ""
            if (before.isalnum() or before == "_") and (after.isalnum() or after == "_"):
                out.append("_")
            continue
        out.append(c)
    # Scopes are joined with "." as the reader's unmangling writes them. A name cut to the
    # longest name never ends in ")": the map text's readers take a closing bracket at the
    # end of a public for a note behind the name.
    name = "".join(out).replace("::", ".")
    if len(name) > MAX_NAME:
        name = name[:MAX_NAME]
        name = name[:-1] if name.endswith(")") else name
    return name or "?"


def unit_name(path):
    base = path.replace("\\", "/").rsplit("/", 1)[-1]
    return base.replace(" ", "_")[:MAX_NAME]


# ---- What the tool chain knows -------------------------------------------------------------

def demangle(names):
    """{mangled: demangled} for the C++ names among names, through one c++filt run."""
    mangled = sorted({n for n in names if n.startswith("_Z")})
    if not mangled:
        return {}
    plain = subprocess.run(["c++filt"], input="\n".join(mangled).encode("latin-1"), check=True,
                           stdout=subprocess.PIPE).stdout.decode("latin-1").splitlines()
    return dict(zip(mangled, plain))


def read_symbols(pe, prefix):
    """Code and data publics: {address: name}, one name per address."""
    out = run([prefix + "nm", "--defined-only", "-n", "--no-demangle", BINARY])
    symbols = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3 or len(parts[1]) != 1:
            continue
        name = parts[2]
        # PE32 symbols carry the C compiler's leading underscore; the name is behind it.
        if not pe.pe32plus and name.startswith("_"):
            name = name[1:]
        symbols.append((int(parts[0], 16), parts[1], name))
    demangled = demangle([name for _, _, name in symbols])
    symbols = [(a, k, demangled.get(n, n)) for a, k, n in symbols]
    code, data = {}, {}
    rank = {}
    for address, kind, name in symbols:
        if kind in "Tt" and pe.code_start <= address < pe.code_end:
            table = code
        elif kind in "DdBb" and pe.data_start <= address < pe.data_end:
            table = data
        else:
            continue
        if name.startswith(".") or name.startswith("__imp_"):
            continue
        # One name per address: globals before locals, then the first listed.
        r = 0 if kind.isupper() else 1
        if address not in table or r < rank[(id(table), address)]:
            table[address] = display_name(name)
            rank[(id(table), address)] = r
    return code, data


def read_lines(pe, prefix):
    """Units and lines from the DWARF line table.

    Returns (segments, lines): segments [(start, end, unit)] and lines [(address, line)],
    both by address. Of several rows at one address the last one counts, as addr2line
    takes it; each run of rows of one source file is one unit."""
    out = run([prefix + "objdump", "--dwarf=decodedline", "-w", BINARY])
    sequences = []
    rows = []
    for text in out.splitlines():
        parts = text.split()
        if len(parts) < 3 or not parts[2].startswith("0x"):
            continue
        try:
            address = int(parts[2], 16)
        except ValueError:
            continue
        if parts[1] == "-":
            rows.append((address, None, None))
            sequences.append(rows)
            rows = []
            continue
        try:
            line = int(parts[1])
        except ValueError:
            continue
        rows.append((address, unit_name(parts[0]), line))
    if rows:
        sequences.append(rows)

    segments, lines = [], []
    for seq in sequences:
        # Last row at each address; the end row closes the sequence.
        points = []
        for address, unit, line in seq:
            if points and points[-1][0] == address:
                points[-1] = (address, unit, line)
            else:
                points.append((address, unit, line))
        for i, (address, unit, line) in enumerate(points):
            if unit is None or not pe.code_start <= address < pe.code_end:
                continue
            end = points[i + 1][0] if i + 1 < len(points) else address + 1
            end = min(end, pe.code_end)
            if end <= address:
                continue
            lines.append((address, line))
            if segments and segments[-1][2] == unit and segments[-1][1] == address:
                segments[-1] = (segments[-1][0], end, unit)
            else:
                segments.append((address, end, unit))
    segments.sort()
    lines.sort()
    # Sequences never overlap in a linked image; should one do so, the later is cut.
    clean = []
    for s in segments:
        if clean and s[0] < clean[-1][1]:
            s = (clean[-1][1], s[1], s[2])
            if s[0] >= s[1]:
                continue
        if clean and clean[-1][2] == s[2] and clean[-1][1] == s[0]:
            clean[-1] = (clean[-1][0], s[1], s[2])
        else:
            clean.append(s)
    unique = {}
    for address, line in lines:
        unique[address] = line
    return fill_unit_gaps(clean, read_unit_ranges(pe, prefix)), sorted(unique.items())


def read_unit_ranges(pe, prefix):
    """[(start, end, unit)] of every compilation unit, from the address ranges table and
    the units' names: code of a unit that the line table leaves out (alignment padding,
    code without line rows) still belongs to its unit."""
    names = {}
    offset = None
    for text in run([prefix + "objdump", "--dwarf=info", "--dwarf-depth=1", BINARY]).splitlines():
        text = text.strip()
        if text.startswith("Compilation Unit @ offset "):
            offset = int(text[len("Compilation Unit @ offset "):].rstrip(":"), 16)
        elif offset is not None and "DW_AT_name" in text and offset not in names:
            names[offset] = unit_name(text.rsplit(": ", 1)[-1].strip())
    ranges = []
    offset = None
    for text in run([prefix + "objdump", "--dwarf=aranges", BINARY]).splitlines():
        parts = text.split()
        if text.strip().startswith("Offset into .debug_info:"):
            offset = int(parts[-1], 16)
        elif len(parts) == 2 and offset in names:
            try:
                start, length = int(parts[0], 16), int(parts[1], 16)
            except ValueError:
                continue
            start, end = max(start, pe.code_start), min(start + length, pe.code_end)
            if length and start < end:
                ranges.append((start, end, names[offset]))
    return sorted(ranges)


def fill_unit_gaps(segments, units):
    """The line-table runs, with the parts of unit ranges they leave free added."""
    out = list(segments)
    for start, end, unit in units:
        at = start
        for s in segments:
            if s[1] <= at or s[0] >= end:
                continue
            if s[0] > at:
                out.append((at, s[0], unit))
            at = max(at, s[1])
        if at < end:
            out.append((at, end, unit))
    out.sort()
    merged = []
    for s in out:
        if merged and merged[-1][2] == s[2] and merged[-1][1] == s[0]:
            merged[-1] = (merged[-1][0], s[1], s[2])
        elif merged and s[0] < merged[-1][1]:
            if s[1] > merged[-1][1]:
                merged.append((merged[-1][1], s[1], s[2]))
        else:
            merged.append(s)
    return merged


# ---- Output -----------------------------------------------------------------------------

def packed_int(value):
    if -127 <= value <= 127:
        return struct.pack("<b", value)
    return b"\x80" + struct.pack("<i", value)


def short_string(text):
    raw = text.encode("latin-1", "replace")[:MAX_NAME]
    return bytes([len(raw)]) + raw


def packed_body(pe, segments, publics, lines):
    out = bytearray()
    out += struct.pack("<I", len(segments))
    for start, end, unit in segments:
        out += struct.pack("<II", start - pe.code_start, end - start) + short_string(unit)
    items = sorted(publics.items())
    out += struct.pack("<I", len(items))
    previous = None
    for address, name in items:
        out += short_string(name)
        if previous is None:
            out += struct.pack("<I", address - pe.code_start)
        else:
            out += packed_int(address - previous)
        previous = address
    out += struct.pack("<I", len(lines))
    prev_line = prev_address = None
    for address, line in lines:
        if prev_address is None:
            out += struct.pack("<iI", line, address - pe.code_start)
        else:
            out += packed_int(line - prev_line) + packed_int(address - prev_address)
        prev_line, prev_address = line, address
    out += struct.pack("<I", (pe.image_base + pe.entry - pe.code_start) & 0xFFFFFFFF)
    return bytes(out)


def packed_string(plain):
    """Length, a word not examined, CRC-32 of the plain bytes, raw deflate data."""
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    return struct.pack("<III", len(plain), 0, zlib.crc32(plain) & 0xFFFFFFFF) + co.compress(plain) + co.flush()


def packed_map_key(body_length):
    key = ("zMapK7" + "%08x" % body_length + "%010d" % body_length).encode("latin-1")
    return blowfish_run(key, key, encipher=True)


def packed_map(body_plain, id1, id2, flags=0, version=3):
    body = packed_string(body_plain)
    body = blowfish_run(body, packed_map_key(len(body)), encipher=True)
    head = SIGNATURE + struct.pack("<II", len(body), version)
    if version == 3:
        head += struct.pack("<III", id1, id2, flags)
    return head + body


def map_text(pe, segments, publics, data_publics, lines):
    """The linker map text: segment table, detailed segments, publics, line numbers."""
    w = []
    code_len = pe.code_end - pe.code_start
    data_len = pe.data_end - pe.data_start
    w.append("")
    w.append(" Start         Length     Name                   Class")
    w.append(" 0001:%08X %08XH .text                   CODE" % (pe.code_start & 0xFFFFFFFF, code_len))
    w.append(" 0002:%08X %08XH .data                   DATA" % (pe.data_start & 0xFFFFFFFF, data_len))
    w.append("")
    w.append("")
    w.append("Detailed map of segments")
    w.append("")
    for start, end, unit in segments:
        w.append(" 0001:%08X %08X C=CODE     S=.text    G=(none)   M=%-15s   ACBP=A9"
                 % (start - pe.code_start, end - start, unit))
    w.append("")
    w.append("")
    w.append("  Address         Publics by Value")
    w.append("")
    for address, name in sorted(publics.items()):
        w.append(" 0001:%08X       %s" % (address - pe.code_start, name))
    for address, name in sorted(data_publics.items()):
        w.append(" 0002:%08X       %s" % (address - pe.data_start, name))
    w.append("")
    # One block per unit run, four groups per line.
    li = 0
    for start, end, unit in segments:
        block = []
        while li < len(lines) and lines[li][0] < start:
            li += 1
        while li < len(lines) and lines[li][0] < end:
            block.append(lines[li])
            li += 1
        if not block:
            continue
        w.append("")
        w.append("Line numbers for %s(%s) segment .text" % (unit, unit))
        w.append("")
        for i in range(0, len(block), 4):
            w.append(" ".join("%6d 0001:%08X" % (line, address - pe.code_start)
                              for address, line in block[i:i + 4]))
    w.append("")
    w.append("Program entry point at 0001:%08X" % ((pe.image_base + pe.entry - pe.code_start) & 0xFFFFFFFF))
    w.append("")
    return "\r\n".join(w).encode("latin-1", "replace")


# ---- Blowfish -----------------------------------------------------------------------------

def _pi_hex_words(count):
    """The first count 32-bit words of the fraction of pi (Machin's formula)."""
    bits = count * 32 + 64
    one = 1 << bits

    def arctan_inv(x):
        total = term = one // x
        n, sign, xx = 1, 1, x * x
        while term:
            term //= xx
            n += 2
            sign = -sign
            total += sign * (term // n)
        return total

    pi = 16 * arctan_inv(5) - 4 * arctan_inv(239)
    frac = pi - (3 << bits)
    frac >>= 64
    return [(frac >> (32 * (count - 1 - i))) & 0xFFFFFFFF for i in range(count)]


_PI = None


def _initial_tables():
    global _PI
    if _PI is None:
        _PI = _pi_hex_words(18 + 4 * 256)
    return list(_PI[:18]), [list(_PI[18 + 256 * k:18 + 256 * (k + 1)]) for k in range(4)]


class Blowfish:
    def __init__(self, key):
        if not key:
            raise ValueError("empty key")
        self.p, self.s = _initial_tables()
        j = 0
        for i in range(18):
            word = 0
            for _ in range(4):
                word = (word << 8) | key[j % len(key)]
                j += 1
            self.p[i] ^= word
        left = right = 0
        for i in range(0, 18, 2):
            left, right = self.encipher(left, right)
            self.p[i], self.p[i + 1] = left, right
        for box in self.s:
            for i in range(0, 256, 2):
                left, right = self.encipher(left, right)
                box[i], box[i + 1] = left, right

    def _f(self, x):
        s = self.s
        return ((((s[0][x >> 24] + s[1][(x >> 16) & 255]) & 0xFFFFFFFF) ^ s[2][(x >> 8) & 255])
                + s[3][x & 255]) & 0xFFFFFFFF

    def _rounds(self, left, right, order):
        p = self.p
        for i in order[:16]:
            left ^= p[i]
            right ^= self._f(left)
            left, right = right, left
        left, right = right, left
        right ^= p[order[16]]
        left ^= p[order[17]]
        return left, right

    def encipher(self, left, right):
        return self._rounds(left, right, range(18))

    def decipher(self, left, right):
        return self._rounds(left, right, range(17, -1, -1))


def blowfish_run(data, key, encipher, little_endian=True):
    """Electronic codebook over whole 8-byte blocks; the last len % 8 bytes stay."""
    bf = Blowfish(key)
    fmt = "<II" if little_endian else ">II"
    out = bytearray(data)
    op = bf.encipher if encipher else bf.decipher
    for at in range(0, len(out) - len(out) % 8, 8):
        left, right = struct.unpack_from(fmt, out, at)
        struct.pack_into(fmt, out, at, *op(left, right))
    return bytes(out)


# ---- Commands -------------------------------------------------------------------------------

BINARY = None


def cmd_make(args):
    global BINARY
    BINARY = args.binary
    pe = PeImage(args.binary)
    prefix = args.tools or pe.tool_prefix()
    publics, data_publics = read_symbols(pe, prefix)
    segments, lines = read_lines(pe, prefix)
    body = packed_body(pe, segments, publics, lines)
    blob = packed_map(body, zlib.crc32(body) & 0xFFFFFFFF, pe.timestamp)
    with open(args.packed, "wb") as f:
        f.write(blob)
    if args.map:
        with open(args.map, "wb") as f:
            f.write(map_text(pe, segments, publics, data_publics, lines))
    if args.rc:
        path = os.path.abspath(args.packed).replace("\\", "/")
        with open(args.rc, "w") as f:
            f.write("// Packed debug map of the module, made by tools/zelmap.py.\n")
            f.write('EXCEPT ZEL "%s"\n' % path)
    print("zelmap: %s: %d units, %d publics, %d lines, packed %d bytes"
          % (os.path.basename(args.binary), len(segments), len(publics), len(lines), len(blob)))


def code_symbols(path, prefix):
    """(offset from the image base, name) of every code symbol."""
    base = PeImage(path).image_base
    out = run([prefix + "nm", "--defined-only", path])
    found = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "Tt":
            found.add((int(parts[0], 16) - base, parts[2]))
    return found


def cmd_same_code(args):
    pe = PeImage(args.first)
    prefix = args.tools or pe.tool_prefix()
    a, b = code_symbols(args.first, prefix), code_symbols(args.second, prefix)
    if a != b or not a:
        only = sorted(a ^ b)[:10]
        sys.exit("zelmap: code symbols differ between %s and %s: %s" % (args.first, args.second, only))
    second = PeImage(args.second)
    if (second.code_rva, second.code_end_rva) != (pe.code_rva, pe.code_end_rva):
        sys.exit("zelmap: code ranges differ")
    print("zelmap: %d code symbols at the same addresses" % len(a))


def archive_code_units(archive, prefix):
    """Units (source file names) of the archive's members that hold code of their own."""
    units, member = set(), None
    for line in run([prefix + "nm", "--defined-only", archive]).splitlines():
        if line.endswith(":") and " " not in line:
            member = line[:-1]
        elif member and len(line.split(" ", 2)) == 3 and line.split(" ", 2)[1] in "Tt" \
                and not line.split(" ", 2)[2].startswith("."):
            units.add(unit_name(re.sub(r"\.(obj|o)$", "", member)))
    return units


# The standard library's and the compiler's own names, the tool chain's (its COM interface
# ids, __mingw_uuidof_s, and the tables and type records of the system's interfaces that
# our COM objects derive from: every class of ours lives in a namespace), and the C run
# time's inline printf and scanf families that its headers give C++: a host has its own copies.
RUNTIME_NAME = re.compile(r"^_Z(T[VISHW]|GV|GR)?Z?N?K?(St|9__gnu_cxx|10__cxxabiv1|\d+__mingw_)|^_Z\d+_*v?[a-z]*(printf|scanf)"
                          r"|^_ZT[IS]P*K?F"  # the type records of function types
                          r"|^_ZT[VIS]\d")  # the tables and type records of classes outside any namespace


def cmd_exports(args):
    """A module-definition file that exports every external C++ symbol that the archives
    define, data marked as such, except the run time's own."""
    prefix = args.tools or ""
    i386 = "i686" in prefix or "i386" in prefix
    names = {}
    for archive in args.archives:
        for line in run([prefix + "nm", "-g", "--defined-only", archive]).splitlines():
            parts = line.split(" ", 2)
            if len(parts) != 3 or parts[1] not in "TDBRV":
                continue
            name = parts[2]
            if i386:
                if not name.startswith("_"):
                    continue
                name = name[1:]
            # C names stay inside: the module's one C export, zelTraceProcess, is its own.
            if not name.startswith("_Z") or "@" in name or RUNTIME_NAME.match(name):
                continue
            names[name] = names.get(name, parts[1] != "T") and parts[1] != "T"
    with open(args.out, "w") as f:
        f.write("; Made by tools/zelmap.py exports: the module's C++ interface.\nEXPORTS\n")
        for name in sorted(names):
            f.write("  %s%s\n" % (name, " DATA" if names[name] else ""))
    print("zelmap: %d exports (%d data) in %s" % (len(names), sum(names.values()), os.path.basename(args.out)))


def cmd_units(args):
    """Every unit of the archives that holds code is a unit of the map text: a module that
    leaves one out fails its build."""
    with open(args.map, "rb") as f:
        mapped = set(re.findall(rb" M=(\S+)", f.read()))
    mapped = {m.decode("latin-1") for m in mapped}
    prefix = args.tools or ""
    missing = []
    expected = 0
    for archive in args.archives:
        units = archive_code_units(archive, prefix)
        expected += len(units)
        missing += ["%s (%s)" % (u, os.path.basename(archive)) for u in sorted(units - mapped)]
    if missing or not expected:
        sys.exit("zelmap: units missing from %s: %s" % (os.path.basename(args.map), ", ".join(missing) or "all"))
    print("zelmap: all %d units of %d libraries in %s" % (expected, len(args.archives), os.path.basename(args.map)))


def cmd_sample(args):
    """Random code addresses (as offsets from the image base) and addr2line's answer:
    offset, unit (file name), procedure (outermost function, display form), line."""
    pe = PeImage(args.binary)
    prefix = args.tools or pe.tool_prefix()
    rng = random.Random(args.seed)
    addresses = sorted(rng.randrange(pe.code_start, pe.code_end) for _ in range(args.count))
    # Without -C: for PE32 its demangler would also take the C names' leading underscore.
    out = subprocess.run([prefix + "addr2line", "-f", "-i", "-a", "-e", args.binary],
                         input="\n".join("%x" % a for a in addresses).encode(),
                         check=True, stdout=subprocess.PIPE).stdout.decode("latin-1").splitlines()
    answers = []
    lengths = {}
    impossible = 0
    i = 0
    while i < len(out):
        address = int(out[i], 16)
        i += 1
        frames = []
        while i < len(out) and not out[i].startswith("0x"):
            frames.append((out[i], out[i + 1]))
            i += 2
        function = frames[-1][0]
        where = frames[0][1]
        file_part, _, line_part = where.rpartition(":")
        line_part = line_part.split(" ")[0]
        unit = "" if file_part in ("??", "") else unit_name(file_part)
        line = int(line_part) if line_part.isdigit() and unit else 0
        # addr2line may name the compilation unit's own file for the first rows of a line
        # sequence that belong to another file (a header): a file too short for the line
        # cannot be the answer, so that answer names no unit.
        if line and os.path.isfile(file_part):
            if file_part not in lengths:
                with open(file_part, "rb") as f:
                    lengths[file_part] = f.read().count(b"\n") + 1
            if line > lengths[file_part]:
                unit = ""
                impossible += 1
        answers.append([address - pe.image_base, unit, function, line])
    demangled = demangle([a[2] for a in answers])
    for a in answers:
        a[2] = "" if a[2] == "??" else display_name(demangled.get(a[2], a[2]))
    with open(args.out, "w", encoding="latin-1") as f:
        for rva, unit, proc, line in answers:
            f.write("%x\t%s\t%s\t%d\n" % (rva, unit, proc, line))
    print("zelmap: %d addresses sampled (%d answers of addr2line name a file shorter than the line)"
          % (len(answers), impossible))


def debug_sections(path, prefix):
    """The names of the DWARF sections of a binary (as objdump names them)."""
    names = []
    for line in run([prefix + "objdump", "-h", path]).splitlines():
        f = line.split()
        if len(f) > 2 and f[0].isdigit() and f[1].startswith(".debug"):
            names.append(f[1])
    return names


def pe_checksum(data, at):
    """The image checksum of the PE headers (the field at offset at counted as zero)."""
    total = 0
    padded = data + b"\0" * (len(data) & 1)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    for (word,) in struct.iter_unpack("<H", padded[at:at + 4]):
        total -= word
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def restore_timestamp(path, timestamp):
    """objcopy stamps the image it writes with the time of writing: the link's stamp is put
    back (the copy with the DWARF keeps it too), with the checksum over the new bytes."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into("<I", data, nt + 8, timestamp)
    at = nt + 24 + 64
    struct.pack_into("<I", data, at, pe_checksum(bytes(data), at))
    with open(path, "wb") as f:
        f.write(data)


def cmd_strip(args):
    pe = PeImage(args.binary)
    prefix = args.tools or pe.tool_prefix()
    before = os.path.getsize(args.binary)
    if args.keep:
        shutil.copyfile(args.binary, args.keep)
    # Only the debugging sections and symbols go: the symbol table of the code stays, and
    # every section that is loaded keeps its address and bytes.
    run([prefix + "objcopy", "--strip-debug", args.binary])
    restore_timestamp(args.binary, pe.timestamp)
    left = debug_sections(args.binary, prefix)
    if left:
        sys.exit("zelmap: %s still has DWARF sections: %s" % (args.binary, " ".join(left)))
    print("zelmap: %s without DWARF: %d bytes (%d with it)"
          % (os.path.basename(args.binary), os.path.getsize(args.binary), before))


def cmd_selftest(_args):
    # Published Blowfish vectors (key, plaintext, ciphertext; big-endian halves).
    vectors = [
        ("0000000000000000", "0000000000000000", "4EF997456198DD78"),
        ("FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"),
        ("FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"),
    ]
    for key, plain, cipher in vectors:
        got = blowfish_run(bytes.fromhex(plain), bytes.fromhex(key), True, little_endian=False)
        assert got.hex().upper() == cipher, (key, got.hex())
        back = blowfish_run(got, bytes.fromhex(key), False, little_endian=False)
        assert back.hex().upper() == plain
    for v in (0, 1, -1, 127, -127, -128, 128, 100000, -100000):
        b = packed_int(v)
        got = struct.unpack_from("<i", b, 1)[0] if b[0] == 0x80 else struct.unpack_from("<b", b)[0]
        assert got == v, v
    assert display_name("void zel::Foo<int>(int) [clone .cold]") == "zel.Foo<int>"
    assert display_name("zel::TMapFile::AddLine(int, unsigned long long, bool)") == "zel.TMapFile.AddLine"
    assert display_name("operator new(unsigned long long)") == "operator_new"
    assert display_name("__pformat_xint.isra.0") == "__pformat_xint"
    assert display_name("zelTraceProcess@4") == "zelTraceProcess"
    assert display_name("a::(anonymous namespace)::Proc(HWND__*, unsigned int)@8.cold") == \
        "a.(anonymous_namespace).Proc"
    assert display_name("vcl::(anonymous namespace)::InputDlgProc(HWND__*, unsigned int, unsigned int, long)@16.cold") == \
        "vcl.(anonymous_namespace).InputDlgProc"
    assert display_name("run.part.0.cold") == "run"
    assert display_name("(anonymous namespace)::Grow(std::vector<int, std::allocator<int> >&)") == \
        "(anonymous_namespace).Grow"
    # Cut to 255 characters just behind a bracket: the bracket goes too.
    long_name = "k::F<" + "x" * 238 + ", {lambda(int)#1}>::Run(int)"
    assert display_name(long_name) == "k.F<" + "x" * 238 + ",{lambda(int"
    print("zelmap: selftest ok")


def main():
    global BINARY
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    m = sub.add_parser("make")
    m.add_argument("binary")
    m.add_argument("--map")
    m.add_argument("--packed", required=True)
    m.add_argument("--rc")
    m.add_argument("--tools")
    s = sub.add_parser("same-code")
    s.add_argument("first")
    s.add_argument("second")
    s.add_argument("--tools")
    p = sub.add_parser("sample")
    p.add_argument("binary")
    p.add_argument("--count", type=int, default=3000)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--out", required=True)
    p.add_argument("--tools")
    t = sub.add_parser("strip")
    t.add_argument("binary")
    t.add_argument("--keep")
    t.add_argument("--tools")
    e = sub.add_parser("exports")
    e.add_argument("archives", nargs="+")
    e.add_argument("--out", required=True)
    e.add_argument("--tools")
    u = sub.add_parser("units")
    u.add_argument("map")
    u.add_argument("archives", nargs="+")
    u.add_argument("--tools")
    sub.add_parser("selftest")
    args = ap.parse_args()
    {"make": cmd_make, "same-code": cmd_same_code, "sample": cmd_sample, "strip": cmd_strip,
     "units": cmd_units, "exports": cmd_exports, "selftest": cmd_selftest}[args.command](args)


if __name__ == "__main__":
    main()
