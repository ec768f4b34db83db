#!/usr/bin/env python3
"""Writes a binary form stream ("TPF0") from its readable text form.

The text form:

    object zelExcept: TZelExcept
      Enabled = False
      FreezeTimeout = 60
      MailAddr = 'bugs@example.com'
      MailBody = 'first line' + #13#10 + 'second line'
      Title = W'forced 16-bit text'
      object Child: TChildClass
        Caption = 'nested objects follow the properties'
      end
    end

Values: True/False (value types 9/8); integers, stored in the smallest of 8, 16 or 32
bits (2, 3, 4); texts in single quotes ('' for a quote) joined with #nnn character codes
and "+" across lines. A text that fits code page 1252 is stored with a length byte (6) or,
from 256 characters on, a 32-bit length (12); a text with other characters, or one written
W'...', is stored as 16-bit characters (18). Lines starting with "//" are comments.

Usage: zelres.py INPUT OUTPUT
"""
import re
import struct
import sys


class FormError(Exception):
    pass


def name_bytes(name):
    data = name.encode("cp1252")
    if not 0 < len(data) < 256:
        raise FormError("bad name length: %r" % name)
    return bytes([len(data)]) + data


def parse_text_value(expr, line_no):
    """Parses 'abc' + #13#10 + W'x' style expressions; returns (text, forced_wide)."""
    pos = 0
    text = []
    wide = False
    expect_part = True
    while pos < len(expr):
        c = expr[pos]
        if c.isspace():
            pos += 1
        elif c == "+" and not expect_part:
            expect_part = True
            pos += 1
        elif c in "'#" or (c in "Ww" and expr[pos + 1:pos + 2] == "'"):
            if c in "Ww":
                wide = True
                pos += 1
                c = "'"
            while pos < len(expr) and expr[pos] in "'#":
                if expr[pos] == "'":
                    pos += 1
                    while True:
                        if pos >= len(expr):
                            raise FormError("line %d: open text" % line_no)
                        if expr[pos] == "'":
                            if expr[pos + 1:pos + 2] == "'":
                                text.append("'")
                                pos += 2
                                continue
                            pos += 1
                            break
                        text.append(expr[pos])
                        pos += 1
                else:
                    m = re.match(r"#(\d+)", expr[pos:])
                    if not m:
                        raise FormError("line %d: bad character code" % line_no)
                    text.append(chr(int(m.group(1))))
                    pos += len(m.group(0))
            expect_part = False
        else:
            raise FormError("line %d: unexpected %r" % (line_no, expr[pos:]))
    return "".join(text), wide


def value_bytes(raw, line_no):
    v = raw.strip()
    if v.lower() == "true":
        return bytes([9])
    if v.lower() == "false":
        return bytes([8])
    if re.fullmatch(r"[-+]?\d+", v):
        n = int(v)
        if -128 <= n <= 127:
            return bytes([2]) + struct.pack("<b", n)
        if -32768 <= n <= 32767:
            return bytes([3]) + struct.pack("<h", n)
        if -2**31 <= n < 2**31:
            return bytes([4]) + struct.pack("<i", n)
        raise FormError("line %d: integer out of range" % line_no)
    text, wide = parse_text_value(v, line_no)
    if not wide:
        try:
            data = text.encode("cp1252")
        except UnicodeEncodeError:
            wide = True
    if wide:
        data = text.encode("utf-16-le")
        return bytes([18]) + struct.pack("<i", len(data) // 2) + data
    if len(data) < 256:
        return bytes([6, len(data)]) + data
    return bytes([12]) + struct.pack("<i", len(data)) + data


def logical_lines(source):
    """Joins a value continued with a trailing "+" onto one line."""
    pending = None
    for no, line in enumerate(source.splitlines(), 1):
        s = line.strip()
        if not s or s.startswith("//"):
            continue
        if pending is not None:
            pending = (pending[0], pending[1] + " " + s)
        else:
            pending = (no, s)
        if pending[1].endswith("+"):
            continue
        yield pending
        pending = None
    if pending is not None:
        raise FormError("line %d: value continues past the end" % pending[0])


def write_form(source):
    out = bytearray(b"TPF0")
    depth = 0
    in_props = False
    for no, line in logical_lines(source):
        m = re.fullmatch(r"object\s+(\w+)\s*:\s*(\w+)", line, re.IGNORECASE)
        if m:
            if depth and in_props:
                out.append(0)  # end of the parent's properties
            out += name_bytes(m.group(2)) + name_bytes(m.group(1))
            depth += 1
            in_props = True
            continue
        if line.lower() == "end":
            if not depth:
                raise FormError("line %d: end without object" % no)
            if in_props:
                out.append(0)  # end of properties
            out.append(0)  # end of children
            depth -= 1
            in_props = False
            continue
        m = re.fullmatch(r"([A-Za-z_][\w.]*)\s*=\s*(.+)", line)
        if not m or not depth or not in_props:
            raise FormError("line %d: expected a property, object or end" % no)
        out += name_bytes(m.group(1)) + value_bytes(m.group(2), no)
    if depth:
        raise FormError("object without end")
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        source = f.read()
    try:
        data = write_form(source)
    except FormError as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
