#!/usr/bin/env python3
"""Debug maps of our own modules, from what the GNU tool chain knows of them.

The crash reporter names stack entries from a module's debug information. This tool reads
a linked PE image (PE32 or PE32+) with the GNU binutils of its target:

  - publics: the code and data symbols of `nm`, demangled, without their argument lists;
  - lines: the DWARF line table as `objdump --dwarf=decodedline` decodes it, where code
    inlined into a routine takes the line of its call in that routine (the debugging
    entries' inlined subroutines);
  - units: the source file of each run of lines (its file name without folder).

and writes them as a linker map text (".map") and as a packed map (".zel": deflated,
checked with CRC-32 and enciphered with Blowfish), the form that the module carries as its
resource of type "ZEL" named "EXCEPT".

Commands:
  make   BINARY --map OUT.map --packed OUT.zel [--rc OUT.rc] [--tools PREFIX]
  same-code A B [--tools PREFIX]   code symbols of two links at the same addresses? (B
         without symbols: B is A as shipped, with the same loaded sections)
  sample BINARY --count N --seed S --out FILE [--tools PREFIX]
         random code addresses with what `addr2line -f -i -C` says of them
  strip  BINARY [--keep COPY] [--tools PREFIX]
         the module as shipped: its DWARF and its symbol table removed in place (the packed
         map made from the first link names its frames), a copy with both kept for the
         tools that read them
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


def run(args, quiet=False):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL if quiet else None).stdout.decode("latin-1")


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
    """Units and lines from the DWARF line table, where the routine of each address is written.

    Returns (segments, lines): segments [(start, end, unit)] and lines [(address, line)],
    both by address. Of several rows at one address the last one counts, as addr2line
    takes it; code inlined into a routine takes the file and line of its call there (see
    read_inlined_calls); each run of one source file is one unit."""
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

    spans = []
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
            if end > address:
                spans.append((address, end, unit, line))
    spans.sort()
    spans = at_call_sites(spans, read_inlined_calls(BINARY))

    segments, lines = [], []
    for address, end, unit, line in spans:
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


def at_call_sites(spans, calls):
    """The line-table spans [(start, end, unit, line)], by address, with the parts that lie
    in inlined code [(start, end, unit, line)] given the unit and line of the call; runs of
    one unit and line are joined."""
    out = []
    j = 0
    for start, end, unit, line in spans:
        while j < len(calls) and calls[j][1] <= start:
            j += 1
        at = start
        k = j
        while k < len(calls) and calls[k][0] < end:
            call_start, call_end, call_unit, call_line = calls[k]
            if call_end > at:
                if call_start > at:
                    out.append((at, call_start, unit, line))
                out.append((max(at, call_start), min(end, call_end), call_unit, call_line))
                at = min(end, call_end)
            k += 1
        if at < end:
            out.append((at, end, unit, line))
    joined = []
    for span in out:
        if joined and joined[-1][1] == span[0] and joined[-1][2:] == span[2:]:
            joined[-1] = (joined[-1][0], span[1]) + span[2:]
        else:
            joined.append(span)
    return joined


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


# A unit compiled from several sources at once: the build's file that includes them.
UNITY_NAME = r"unity_\d+_(?:cxx|c)\.(?:cxx|c)"
UNITY_UNIT = re.compile("^%s$" % UNITY_NAME)


def fill_unit_gaps(segments, units):
    """The line-table runs, with the parts of unit ranges they leave free added. A unit
    compiled from several sources at once (a unity file) gives its free parts to the source
    whose code comes before them (or, at its start, after them)."""
    out = list(segments)
    for start, end, unit in units:
        unity = UNITY_UNIT.match(unit)
        at = start
        before = None
        for s in segments:
            if s[1] <= at or s[0] >= end:
                continue
            if s[0] > at:
                out.append((at, s[0], (before or s)[2] if unity else unit))
            at = max(at, s[1])
            before = s
        if at < end and (not unity or before):
            out.append((at, end, before[2] if unity else unit))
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


# ---- Inlined code: the call sites in the routines that hold it ------------------------------
#
# The line table names, for code that the compiler inlined, the line of the inlined routine
# (often a header of the standard library). A frame names the routine it runs in: for
# inlined code that is the call in that routine, which the debugging entries give as the
# call file and line of the outermost inlined subroutine (as `addr2line -i` writes last).

def image_sections(path):
    """{name: bytes} of the image's sections (see image_section_list)."""
    return {name: data for name, _, _, data in image_section_list(path)}


def image_section_list(path):
    """[(name, address, characteristics, bytes)] of the image's sections; long names (the
    DWARF sections') are read from the COFF string table."""
    with open(path, "rb") as f:
        data = f.read()
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    _, nsec, _, symbols, nsymbols, optsize, _ = struct.unpack_from("<HHIIIHH", data, nt + 4)
    strings = symbols + 18 * nsymbols if symbols else None
    at = nt + 24 + optsize
    out = []
    for i in range(nsec):
        raw, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, at + 40 * i)
        chars = struct.unpack_from("<I", data, at + 40 * i + 36)[0]
        name = raw.rstrip(b"\0").decode("latin-1")
        if name.startswith("/") and strings is not None and name[1:].isdigit():
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("latin-1")
        size = min(vsize, rawsize) if vsize else rawsize
        out.append((name, va, chars, data[rawptr:rawptr + size]))
    return out


def _uleb(buf, pos):
    result = shift = 0
    while True:
        b = buf[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        if b < 0x80:
            return result, pos
        shift += 7


def _sleb(buf, pos):
    result = shift = 0
    while True:
        b = buf[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            if b & 0x40:
                result -= 1 << shift
            return result, pos


def _cstring(buf, pos):
    end = buf.index(b"\0", pos)
    return buf[pos:end], end + 1


# Forms of a fixed size in bytes; "o" is the offset size of the unit, "a" its address size.
_FIXED = {0x01: "a", 0x05: 2, 0x06: 4, 0x07: 8, 0x0B: 1, 0x0C: 1, 0x0E: "o", 0x11: 1, 0x12: 2,
          0x13: 4, 0x14: 8, 0x17: "o", 0x19: 0, 0x1C: 4, 0x1D: "o", 0x1E: 16, 0x1F: "o", 0x20: 8,
          0x21: 0, 0x24: 8, 0x25: 1, 0x26: 2, 0x27: 3, 0x28: 4, 0x29: 1, 0x2A: 2, 0x2B: 3, 0x2C: 4,
          0x1F20: "o", 0x1F21: "o"}
_ULEB_FORMS = {0x0F, 0x15, 0x1A, 0x1B, 0x22, 0x23, 0x1F01, 0x1F02}
_BLOCK_FORMS = {0x03: 2, 0x04: 4, 0x09: None, 0x0A: 1, 0x18: None}
_ADDRX = {0x1B: None, 0x29: 1, 0x2A: 2, 0x2B: 3, 0x2C: 4, 0x1F01: None}

AT_STMT_LIST, AT_LOW_PC, AT_HIGH_PC, AT_RANGES = 0x10, 0x11, 0x12, 0x55
AT_CALL_FILE, AT_CALL_LINE, AT_ADDR_BASE, AT_RNGLISTS_BASE = 0x58, 0x59, 0x73, 0x74
TAG_SUBPROGRAM, TAG_INLINED = 0x2E, 0x1D
_WANTED = {AT_STMT_LIST, AT_LOW_PC, AT_HIGH_PC, AT_RANGES, AT_CALL_FILE, AT_CALL_LINE,
           AT_ADDR_BASE, AT_RNGLISTS_BASE}


class _Unit:
    def __init__(self, offset_size, address_size, version):
        self.o, self.a, self.version = offset_size, address_size, version


def _read_form(buf, pos, form, unit, implicit):
    """(value, new position) of one attribute value; blocks give None."""
    size = _FIXED.get(form)
    if size is not None:
        if size == "o":
            size = unit.o
        elif size == "a":
            size = unit.a
        if form == 0x21:
            return implicit, pos
        if size in (1, 2, 4, 8):
            return int.from_bytes(buf[pos:pos + size], "little"), pos + size
        if size == 3:
            return int.from_bytes(buf[pos:pos + 3], "little"), pos + 3
        return None, pos + size
    if form in _ULEB_FORMS:
        return _uleb(buf, pos)
    if form == 0x0D:
        return _sleb(buf, pos)
    if form == 0x08:
        end = buf.index(b"\0", pos)
        return None, end + 1
    if form == 0x10:  # a reference to anywhere: address-sized in version 2
        size = unit.a if unit.version == 2 else unit.o
        return int.from_bytes(buf[pos:pos + size], "little"), pos + size
    if form in _BLOCK_FORMS:
        width = _BLOCK_FORMS[form]
        if width is None:
            length, pos = _uleb(buf, pos)
        else:
            length = int.from_bytes(buf[pos:pos + width], "little")
            pos += width
        return None, pos + length
    if form == 0x16:  # indirect: the form comes first
        form, pos = _uleb(buf, pos)
        return _read_form(buf, pos, form, unit, implicit)
    raise ValueError("unknown DWARF form 0x%x" % form)


def _abbreviations(abbrev, offset, cache):
    table = cache.get(offset)
    if table is not None:
        return table
    table = {}
    pos = offset
    while True:
        code, pos = _uleb(abbrev, pos)
        if code == 0:
            break
        tag, pos = _uleb(abbrev, pos)
        children = abbrev[pos]
        pos += 1
        attributes = []
        while True:
            name, pos = _uleb(abbrev, pos)
            form, pos = _uleb(abbrev, pos)
            implicit = None
            if form == 0x21:
                implicit, pos = _sleb(abbrev, pos)
            if name == 0 and form == 0:
                break
            attributes.append((name in _WANTED, name, form, implicit))
        # Entries of which nothing is read and whose values have a fixed size are stepped
        # over in one: their size in bytes for each offset size and address size.
        sizes = None
        if not any(a[0] for a in attributes) and all(a[2] in _FIXED for a in attributes):
            sizes = {}
            for o in (4, 8):
                for a in (4, 8):
                    sizes[(o, a)] = sum({"o": o, "a": a}.get(_FIXED[f], _FIXED[f]) for _, _, f, _ in attributes)
        table[code] = (tag, children, attributes, sizes)
    cache[offset] = table
    return table


def _line_files(line, offset, sections):
    """The file names (without folders) of the line program at offset, by file number."""
    pos = offset
    length = struct.unpack_from("<I", line, pos)[0]
    pos += 4
    osize = 4
    if length == 0xFFFFFFFF:
        pos += 8
        osize = 8
    version = struct.unpack_from("<H", line, pos)[0]
    pos += 2
    if version >= 5:
        pos += 2  # address size, segment selector size
    pos += osize  # header length
    pos += 4 if version >= 4 else 3  # minimum instruction length, [maximum operations], default is_stmt, line base
    pos += 1  # line range
    opcode_base = line[pos]
    pos += 1 + opcode_base - 1
    files = {}
    if version < 5:
        while line[pos]:
            _, pos = _cstring(line, pos)
        pos += 1
        number = 1
        while line[pos]:
            name, pos = _cstring(line, pos)
            for _ in range(3):
                _, pos = _uleb(line, pos)
            files[number] = unit_name(name.decode("latin-1"))
            number += 1
        return files
    unit = _Unit(osize, 8, version)

    def entries(pos, keep):
        count = line[pos]
        pos += 1
        formats = []
        for _ in range(count):
            kind, pos = _uleb(line, pos)
            form, pos = _uleb(line, pos)
            formats.append((kind, form))
        number, pos = _uleb(line, pos)
        names = []
        for _ in range(number):
            name = ""
            for kind, form in formats:
                start = pos
                value, pos = _read_form(line, pos, form, unit, None)
                if kind == 1 and keep:  # the path
                    if form == 0x08:
                        name = line[start:pos - 1].decode("latin-1")
                    elif form == 0x1F:
                        name = _cstring(sections.get(".debug_line_str", b""), value)[0].decode("latin-1")
                    elif form == 0x0E:
                        name = _cstring(sections.get(".debug_str", b""), value)[0].decode("latin-1")
            names.append(unit_name(name) if name else "")
        return names, pos

    _, pos = entries(pos, False)
    names, pos = entries(pos, True)
    return dict(enumerate(names))


def _ranges(sections, unit, offset, base, index_form, rnglists_base, addresses):
    """[(start, end)] of a range list."""
    out = []
    if unit.version < 5:
        data = sections.get(".debug_ranges", b"")
        pos = offset
        top = (1 << (8 * unit.a)) - 1
        while pos + 2 * unit.a <= len(data):
            start = int.from_bytes(data[pos:pos + unit.a], "little")
            end = int.from_bytes(data[pos + unit.a:pos + 2 * unit.a], "little")
            pos += 2 * unit.a
            if start == 0 and end == 0:
                break
            if start == top:
                base = end
                continue
            out.append((base + start, base + end))
        return out
    data = sections.get(".debug_rnglists", b"")
    if index_form:
        at = rnglists_base + offset * unit.o
        offset = rnglists_base + int.from_bytes(data[at:at + unit.o], "little")
    pos = offset
    while pos < len(data):
        kind = data[pos]
        pos += 1
        if kind == 0:
            break
        if kind == 1:
            index, pos = _uleb(data, pos)
            base = addresses(index)
        elif kind in (2, 3):
            index, pos = _uleb(data, pos)
            start = addresses(index)
            if kind == 2:
                index, pos = _uleb(data, pos)
                out.append((start, addresses(index)))
            else:
                length, pos = _uleb(data, pos)
                out.append((start, start + length))
        elif kind == 4:
            a, pos = _uleb(data, pos)
            b, pos = _uleb(data, pos)
            out.append((base + a, base + b))
        elif kind == 5:
            base = int.from_bytes(data[pos:pos + unit.a], "little")
            pos += unit.a
        elif kind == 6:
            a = int.from_bytes(data[pos:pos + unit.a], "little")
            b = int.from_bytes(data[pos + unit.a:pos + 2 * unit.a], "little")
            pos += 2 * unit.a
            out.append((a, b))
        elif kind == 7:
            a = int.from_bytes(data[pos:pos + unit.a], "little")
            pos += unit.a
            length, pos = _uleb(data, pos)
            out.append((a, a + length))
        else:
            raise ValueError("unknown range list entry %d" % kind)
    return out


def read_inlined_calls(path):
    """[(start, end, unit, line)]: the code inlined into each routine, by address, with the
    file and line of its call in that routine (outermost inlined subroutines only)."""
    sections = image_sections(path)
    info = sections.get(".debug_info", b"")
    abbrev = sections.get(".debug_abbrev", b"")
    addr_section = sections.get(".debug_addr", b"")
    cache = {}
    calls = []
    pos = 0
    while pos + 11 <= len(info):
        start = pos
        length = struct.unpack_from("<I", info, pos)[0]
        pos += 4
        osize = 4
        if length == 0xFFFFFFFF:
            length = struct.unpack_from("<Q", info, pos)[0]
            pos += 8
            osize = 8
        end = pos + length
        version = struct.unpack_from("<H", info, pos)[0]
        pos += 2
        if version >= 5:
            kind, asize = info[pos], info[pos + 1]
            pos += 2
            abbrev_offset = int.from_bytes(info[pos:pos + osize], "little")
            pos += osize
            if kind in (2, 6):  # type units
                pos += 8 + osize
            elif kind in (4, 5):  # skeleton and split units
                pos += 8
        else:
            abbrev_offset = int.from_bytes(info[pos:pos + osize], "little")
            pos += osize
            asize = info[pos]
            pos += 1
        if version < 2 or version > 5:
            pos = end
            continue
        unit = _Unit(osize, asize, version)
        table = _abbreviations(abbrev, abbrev_offset, cache)
        base = 0
        files = {}
        addr_base = 8 if version >= 5 else 0
        rnglists_base = 12 if osize == 4 else 20

        def addresses(index):
            at = addr_base + index * asize
            return int.from_bytes(addr_section[at:at + asize], "little")

        # Per open entry: whether the nearest routine around it is a subprogram (True) or
        # an inlined subroutine (False); None outside routines.
        scopes = [None]
        first = True
        while pos < end:
            code, pos = _uleb(info, pos)
            if code == 0:
                if len(scopes) > 1:
                    scopes.pop()
                continue
            tag, children, attributes, sizes = table[code]
            if sizes is not None:
                pos += sizes[(osize, asize)]
                if children:
                    scopes.append(scopes[-1])
                continue
            values = {}
            for wanted, name, form, implicit in attributes:
                value, pos = _read_form(info, pos, form, unit, implicit)
                if wanted:
                    values[name] = (value, form)
            if first:
                first = False
                if AT_LOW_PC in values:
                    base = values[AT_LOW_PC][0]
                if AT_ADDR_BASE in values:
                    addr_base = values[AT_ADDR_BASE][0]
                if AT_RNGLISTS_BASE in values:
                    rnglists_base = values[AT_RNGLISTS_BASE][0]
                if AT_STMT_LIST in values:
                    try:
                        files = _line_files(sections.get(".debug_line", b""), values[AT_STMT_LIST][0], sections)
                    except (IndexError, ValueError, struct.error):
                        files = {}
            scope = scopes[-1]
            if tag == TAG_INLINED and scope is True and AT_CALL_LINE in values:
                line = values[AT_CALL_LINE][0] or 0
                unit_file = files.get(values.get(AT_CALL_FILE, (None, 0))[0], "")
                spans = []
                if AT_LOW_PC in values and AT_HIGH_PC in values:
                    low, low_form = values[AT_LOW_PC]
                    if low_form in _ADDRX:
                        low = addresses(low)
                    high, high_form = values[AT_HIGH_PC]
                    if high_form in _ADDRX:
                        high = addresses(high)
                    elif high_form != 0x01:
                        high = low + high
                    spans = [(low, high)]
                elif AT_RANGES in values:
                    offset, form = values[AT_RANGES]
                    spans = _ranges(sections, unit, offset, base, form == 0x23, rnglists_base, addresses)
                if line > 0 and unit_file:
                    calls += [(s, e, unit_file, line) for s, e in spans if s < e]
            if children:
                if tag == TAG_SUBPROGRAM:
                    scopes.append(True)
                elif tag == TAG_INLINED:
                    scopes.append(False)
                else:
                    scopes.append(scope)
        pos = end
    calls.sort()
    return calls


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
    # A module as shipped has no symbols: nm says so, and finds none.
    out = run([prefix + "nm", "--defined-only", path], quiet=True)
    found = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "Tt":
            found.add((int(parts[0], 16) - base, parts[2]))
    return found


def loaded_sections(path):
    """{name: (address, bytes)} of the sections that the loader maps (the DWARF sections
    left out)."""
    return {name: (va, data) for (name, va, chars, data) in image_section_list(path)
            if not name.startswith(".debug") and not chars & 0x02000000}


def cmd_same_code(args):
    pe = PeImage(args.first)
    prefix = args.tools or pe.tool_prefix()
    a, b = code_symbols(args.first, prefix), code_symbols(args.second, prefix)
    second = PeImage(args.second)
    if (second.code_rva, second.code_end_rva) != (pe.code_rva, pe.code_end_rva):
        sys.exit("zelmap: code ranges differ")
    if a and not b:
        # The second is the first as shipped, without its symbol table: every section that
        # the loader maps holds the same bytes at the same address.
        first, shipped = loaded_sections(args.first), loaded_sections(args.second)
        differ = sorted(n for n in set(first) | set(shipped) if first.get(n) != shipped.get(n))
        if differ:
            sys.exit("zelmap: %s and %s differ in %s" % (args.first, args.second, " ".join(differ)))
        print("zelmap: %d loaded sections the same" % len(first))
        return
    if a != b or not a:
        only = sorted(a ^ b)[:10]
        sys.exit("zelmap: code symbols differ between %s and %s: %s" % (args.first, args.second, only))
    print("zelmap: %d code symbols at the same addresses" % len(a))


UNITY_MEMBER = re.compile(r"^(%s)\.(?:obj|o)$" % UNITY_NAME)


def unity_sources(archive, member):
    """The sources that the unity member of the archive compiles, from the file that the
    build wrote for the archive's target (CMakeFiles/<target>.dir/Unity/ beside it)."""
    target = re.sub(r"^lib|\.a$", "", os.path.basename(archive))
    path = os.path.join(os.path.dirname(archive), "CMakeFiles", target + ".dir", "Unity", member)
    with open(path) as f:
        return re.findall(r'^#include "([^"]+)"', f.read(), re.M)


def archive_code_units(archive, prefix, mapped=None):
    """Units (source file names) of the archive's members that hold code of their own. The
    sources of a unity member count each; those of them that mapped (a set of units) lacks
    are looked up in the debug information, where a source without code of its own has no
    routine."""
    units, unity_units, member = set(), set(), None
    for line in run([prefix + "nm", "--defined-only", archive]).splitlines():
        if line.endswith(":") and " " not in line:
            member = line[:-1]
        elif member and len(line.split(" ", 2)) == 3 and line.split(" ", 2)[1] in "Tt" \
                and not line.split(" ", 2)[2].startswith("."):
            unity = UNITY_MEMBER.match(member)
            if unity:
                unity_units.update(unit_name(source) for source in unity_sources(archive, unity.group(1)))
            else:
                units.add(unit_name(re.sub(r"\.(obj|o)$", "", member)))
    if mapped is not None and unity_units - mapped:
        with_code = set()
        for line in run([prefix + "nm", "--defined-only", "-l", archive]).splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "Tt" and not parts[2].startswith(".") and "\t" in parts[2]:
                with_code.add(unit_name(parts[2].rsplit("\t", 1)[1].rsplit(":", 1)[0]))
        unity_units = (unity_units & mapped) | (unity_units & with_code)
    return units | unity_units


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
        units = archive_code_units(archive, prefix, mapped)
        expected += len(units)
        missing += ["%s (%s)" % (u, os.path.basename(archive)) for u in sorted(units - mapped)]
    if missing or not expected:
        sys.exit("zelmap: units missing from %s: %s" % (os.path.basename(args.map), ", ".join(missing) or "all"))
    print("zelmap: all %d units of %d libraries in %s" % (expected, len(args.archives), os.path.basename(args.map)))


def cmd_sample(args):
    """Random code addresses (as offsets from the image base) and addr2line's answer for
    the routine that holds each: offset, unit (file name), procedure (outermost function,
    display form), line (for inlined code, the call in that routine: the last answer)."""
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
        function, where = frames[-1]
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


def symbol_table(path):
    """(offset, count) of the COFF symbol table that the file header names."""
    with open(path, "rb") as f:
        head = f.read(4096)
    nt = struct.unpack_from("<I", head, 0x3C)[0]
    return struct.unpack_from("<II", head, nt + 12)


def cmd_strip(args):
    pe = PeImage(args.binary)
    prefix = args.tools or pe.tool_prefix()
    before = os.path.getsize(args.binary)
    if args.keep:
        shutil.copyfile(args.binary, args.keep)
    # The debugging sections and the COFF symbol table go: nothing reads them at run time
    # (the packed map or the map text names the frames; the loader reads the export and
    # relocation tables, which are sections). Every section that is loaded keeps its
    # address and bytes.
    run([prefix + "objcopy", "--strip-all", args.binary])
    restore_timestamp(args.binary, pe.timestamp)
    left = debug_sections(args.binary, prefix)
    if left:
        sys.exit("zelmap: %s still has DWARF sections: %s" % (args.binary, " ".join(left)))
    if symbol_table(args.binary)[1]:
        sys.exit("zelmap: %s still has a symbol table" % args.binary)
    print("zelmap: %s without DWARF and symbols: %d bytes (%d with them)"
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
    # Inlined code takes the unit and line of its call: (line-table spans, calls, result).
    for spans, calls, want in [
        ([(0, 10, "a.cpp", 5), (10, 20, "basic_string.h", 795), (20, 30, "a.cpp", 6)],
         [(10, 20, "a.cpp", 5)],
         [(0, 20, "a.cpp", 5), (20, 30, "a.cpp", 6)]),
        ([(0, 8, "a.cpp", 5), (8, 12, "x.h", 3), (12, 16, "y.h", 4), (16, 30, "a.cpp", 7)],
         [(8, 16, "a.cpp", 6), (40, 50, "a.cpp", 9)],
         [(0, 8, "a.cpp", 5), (8, 16, "a.cpp", 6), (16, 30, "a.cpp", 7)]),
        ([(0, 10, "a.cpp", 5), (20, 30, "b.cpp", 1)],
         [(5, 25, "a.cpp", 8)],
         [(0, 5, "a.cpp", 5), (5, 10, "a.cpp", 8), (20, 25, "a.cpp", 8), (25, 30, "b.cpp", 1)]),
        ([(0, 10, "a.cpp", 5)], [], [(0, 10, "a.cpp", 5)]),
    ]:
        got = at_call_sites(spans, calls)
        assert got == want, (spans, calls, got)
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
