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

Values: True/False (value types 9/8); integers, stored in the smallest of 8, 16, 32 or
64 bits (2, 3, 4, 16); numbers with a decimal point or an exponent (0.75, -1.5E3, dates and
times as days), stored as a ten-byte extended number (5: 64-bit mantissa with its leading
bit, then the sign and the 15-bit exponent biased by 16383, little-endian), rounded to the
nearest; texts in single quotes ('' for a quote) joined with #nnn character
codes and "+" across lines. A text that fits code page 1252 is stored with a length byte
(6) or, from 256 characters on, a 32-bit length (12); a text with other characters, or one
written W'...', is stored as 16-bit characters (18). Identifiers (7), nil (13), sets
[a, b] (11), lists ( ... ) of values (1) and binary data { hex digits } (10) may span
lines. A collection (14) is written over lines, as the designer writes one:

      Panels = <
        item
          Width = 120
        end
        item
          Text = 'x'
        end>

each item's properties between "item" and "end" (the last "end>"); "<>" is an empty one.
Lines starting with "//" are comments.

With --assistant the stream is an assistant page of the crash reporter, whose reader
knows only integers up to 32 bits, texts of code page 1252, identifiers and True/False
(value types 2, 3, 4, 6, 7, 8, 9 and 12): any other value is refused.

The password command writes the stored form of an account password, the text that the
settings `SmtpPassword` and `HttpPassword` hold: the password (code page 1252) enciphered
with Blowfish (little-endian halves, whole 8-byte blocks; the last length % 8 bytes stay)
keyed by the account and a constant, then keyed by the server and another constant, in
Base64. The reporter deciphers it with the account and server of the same protocol
(`SmtpAccount`/`SmtpServer`, `HttpAccount`/`HttpServer`), so all three must be written as
the settings hold them. Without PASSWORD the password is the first line of the input.

Usage: zelres.py [--assistant] INPUT OUTPUT
       zelres.py password ACCOUNT SERVER [PASSWORD]
"""
import base64
from fractions import Fraction
import os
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


class ValueParser:
    """Reads one value of the text form from a logical line."""

    def __init__(self, text, line_no):
        self.s = text
        self.pos = 0
        self.line_no = line_no

    def fail(self, what):
        raise FormError("line %d: %s at %r" % (self.line_no, what, self.s[self.pos:self.pos + 20]))

    def skip(self):
        while self.pos < len(self.s) and self.s[self.pos].isspace():
            self.pos += 1

    def peek(self):
        self.skip()
        return self.s[self.pos] if self.pos < len(self.s) else ""

    def at_end(self):
        return self.peek() == ""

    def value(self):
        c = self.peek()
        if c == "(":
            return self.list_value()
        if c == "[":
            return self.set_value()
        if c == "{":
            return self.binary_value()
        if c in "'#" or (c in "Ww" and self.s[self.pos + 1:self.pos + 2] == "'"):
            return self.text_value()
        m = re.match(r"[-+]?(\d+\.\d*|\.\d+|\d+(?=[eE]))([eE][-+]?\d+)?(?![\w.])", self.s[self.pos:])
        if m:
            self.pos += len(m.group(0))
            return extended_bytes(m.group(0), self.line_no)
        m = re.match(r"[-+]?\d+(?![\w.])", self.s[self.pos:])
        if m:
            self.pos += len(m.group(0))
            return integer_bytes(int(m.group(0)), self.line_no)
        m = re.match(r"[A-Za-z_][\w.]*", self.s[self.pos:])
        if m:
            self.pos += len(m.group(0))
            word = m.group(0)
            if word.lower() == "true":
                return bytes([9])
            if word.lower() == "false":
                return bytes([8])
            if word.lower() == "nil":
                return bytes([13])
            return bytes([7]) + name_bytes(word)
        self.fail("expected a value")

    def list_value(self):
        self.pos += 1
        out = bytearray([1])
        while self.peek() != ")":
            if self.at_end():
                self.fail("open list")
            out += self.value()
        self.pos += 1
        out.append(0)
        return bytes(out)

    def set_value(self):
        self.pos += 1
        out = bytearray([11])
        while True:
            c = self.peek()
            if c == "]":
                self.pos += 1
                break
            m = re.match(r"[A-Za-z_]\w*", self.s[self.pos:])
            if not m:
                self.fail("expected a set element")
            out += name_bytes(m.group(0))
            self.pos += len(m.group(0))
            if self.peek() == ",":
                self.pos += 1
        out.append(0)
        return bytes(out)

    def binary_value(self):
        end = self.s.find("}", self.pos)
        if end < 0:
            self.fail("open binary value")
        digits = re.sub(r"\s+", "", self.s[self.pos + 1:end])
        if len(digits) % 2 or not re.fullmatch(r"[0-9A-Fa-f]*", digits):
            self.fail("bad binary value")
        self.pos = end + 1
        data = bytes.fromhex(digits)
        return bytes([10]) + struct.pack("<i", len(data)) + data

    def text_value(self):
        text = []
        wide = False
        while True:
            c = self.peek()
            if c in "Ww" and self.s[self.pos + 1:self.pos + 2] == "'":
                wide = True
                self.pos += 1
                c = "'"
            if c == "'":
                self.pos += 1
                while True:
                    if self.pos >= len(self.s):
                        self.fail("open text")
                    ch = self.s[self.pos]
                    if ch == "'":
                        if self.s[self.pos + 1:self.pos + 2] == "'":
                            text.append("'")
                            self.pos += 2
                            continue
                        self.pos += 1
                        break
                    text.append(ch)
                    self.pos += 1
            elif c == "#":
                m = re.match(r"#(\d+)", self.s[self.pos:])
                if not m:
                    self.fail("bad character code")
                text.append(chr(int(m.group(1))))
                self.pos += len(m.group(0))
            else:
                self.fail("expected text")
            # Parts follow each other directly ('a'#13'b') or joined with "+".
            nxt = self.s[self.pos:self.pos + 1]
            if nxt in ("'", "#"):
                continue
            if self.peek() == "+":
                self.pos += 1
                continue
            break
        return text_bytes("".join(text), wide)


def integer_bytes(n, line_no):
    if -128 <= n <= 127:
        return bytes([2]) + struct.pack("<b", n)
    if -32768 <= n <= 32767:
        return bytes([3]) + struct.pack("<h", n)
    if -2**31 <= n < 2**31:
        return bytes([4]) + struct.pack("<i", n)
    if -2**63 <= n < 2**63:
        return bytes([16]) + struct.pack("<q", n)
    raise FormError("line %d: integer out of range" % line_no)


def extended_bytes(text, line_no):
    """A number as the stream's ten-byte extended value, rounded to the nearest (ties to even)."""
    exp = re.search(r"[eE]([-+]?\d+)$", text)
    if exp and abs(int(exp.group(1))) > 6000:
        raise FormError("line %d: number out of range: %s" % (line_no, text))
    value = Fraction(text)
    negative = text.startswith("-")
    a = abs(value)
    mantissa = 0
    biased = 0
    if a:
        e = a.numerator.bit_length() - a.denominator.bit_length()
        if a < Fraction(2) ** e:
            e -= 1
        # Now 2**e <= a < 2**(e + 1): the leading bit is bit 63 of the mantissa.
        biased = e + 16383
        if biased <= 0:  # too small for a normal number: the exponent field stays 0
            mantissa = round(a * Fraction(2) ** (16382 + 63))
            biased = 1 if mantissa >> 63 else 0
        else:
            mantissa = round(a * Fraction(2) ** (63 - e))
            if mantissa >> 64:  # rounded up to the next power of two
                mantissa >>= 1
                biased += 1
        if biased >= 0x7FFF:
            raise FormError("line %d: number out of range: %s" % (line_no, text))
    return bytes([5]) + struct.pack("<QH", mantissa, biased | (0x8000 if negative else 0))


def text_bytes(text, wide):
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


def value_bytes(raw, line_no):
    p = ValueParser(raw.strip(), line_no)
    data = p.value()
    if not p.at_end():
        p.fail("unexpected text after the value")
    return data


def open_brackets(text):
    """Lists and binary values still open at the end of a line (texts skipped)."""
    depth = 0
    quoted = False
    for ch in text:
        if ch == "'":
            quoted = not quoted
        elif not quoted and ch in "({":
            depth += 1
        elif not quoted and ch in ")}":
            depth -= 1
    return depth


def logical_lines(source):
    """Joins a value continued with a trailing "+" or an open list or binary value."""
    pending = None
    for no, line in enumerate(source.splitlines(), 1):
        s = line.strip()
        if not s or (s.startswith("//") and pending is None):
            continue
        if pending is not None:
            pending = (pending[0], pending[1] + " " + s)
        else:
            pending = (no, s)
        if pending[1].endswith("+") or open_brackets(pending[1]) > 0:
            continue
        yield pending
        pending = None
    if pending is not None:
        raise FormError("line %d: value continues past the end" % pending[0])


# Value types that the crash reporter's assistant-page reader knows.
ASSISTANT_TYPES = {2, 3, 4, 6, 7, 8, 9, 12}
TYPE_NAMES = {1: "a list", 5: "an extended number", 10: "binary data", 11: "a set", 13: "nil",
              16: "a 64-bit integer", 18: "a text outside code page 1252"}


def write_form(source, assistant=False):
    out = bytearray(b"TPF0")
    # What is open, innermost last: "object" (with whether its properties still run),
    # "collection" and "item".
    stack = []
    in_props = False

    def top():
        return stack[-1] if stack else None

    for no, line in logical_lines(source):
        m = re.fullmatch(r"object\s+(\w+)\s*:\s*(\w+)", line, re.IGNORECASE)
        if m:
            if top() not in (None, "object"):
                raise FormError("line %d: object inside a collection" % no)
            if stack and in_props:
                out.append(0)  # end of the parent's properties
            out += name_bytes(m.group(2)) + name_bytes(m.group(1))
            stack.append("object")
            in_props = True
            continue
        if line.lower() == "item":
            if top() != "collection":
                raise FormError("line %d: item outside a collection" % no)
            out.append(1)  # the item's properties follow
            stack.append("item")
            continue
        if line.lower() in ("end", "end>"):
            if top() == "item":
                out.append(0)  # end of the item's properties
                stack.pop()
                if line.endswith(">"):
                    out.append(0)  # end of the collection
                    stack.pop()
                continue
            if line.endswith(">"):
                raise FormError("line %d: end> without item" % no)
            if top() != "object":
                raise FormError("line %d: end without object" % no)
            if in_props:
                out.append(0)  # end of properties
            out.append(0)  # end of children
            stack.pop()
            in_props = False
            continue
        m = re.fullmatch(r"([A-Za-z_][\w.]*)\s*=\s*(.+)", line)
        if not m or not (top() == "item" or (top() == "object" and in_props)):
            raise FormError("line %d: expected a property, object or end" % no)
        raw = m.group(2).strip()
        if raw in ("<", "<>"):
            # A collection: items of properties between "item" and "end", the last "end>".
            if assistant:
                raise FormError("line %d: a collection (value type 14) is not read by assistant pages" % no)
            out += name_bytes(m.group(1)) + bytes([14])
            if raw == "<>":
                out.append(0)
            else:
                stack.append("collection")
            continue
        value = value_bytes(raw, no)
        if assistant and value[0] not in ASSISTANT_TYPES:
            raise FormError("line %d: %s (value type %d) is not read by assistant pages"
                            % (no, TYPE_NAMES.get(value[0], "this value"), value[0]))
        out += name_bytes(m.group(1)) + value
    if stack:
        raise FormError("%s without end" % stack[-1])
    return bytes(out)


# The constants of the stored-password form (crash/report/zelBugFile.h): the account's
# key ends with the first, the server's with the second, each as 4 little-endian bytes.
PASSWORD_KEY_FIRST = 0x6A09E667
PASSWORD_KEY_SECOND = 0xBB67AE85


def stored_password(password, account, server):
    """The stored form of a password, the inverse of the reporter's deciphering."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from zelmap import blowfish_run  # the debug maps' Blowfish
    def key(name, constant):
        return name.encode("cp1252") + struct.pack("<I", constant)
    data = password.encode("cp1252")
    data = blowfish_run(data, key(account, PASSWORD_KEY_FIRST), True)
    data = blowfish_run(data, key(server, PASSWORD_KEY_SECOND), True)
    return base64.b64encode(data).decode("ascii")


def cmd_password(args):
    if len(args) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    if len(args) == 3:
        password = args[2]
    else:
        password = sys.stdin.readline().rstrip("\r\n")
    try:
        print(stored_password(password, args[0], args[1]))
    except UnicodeEncodeError as e:
        sys.stderr.write("not in code page 1252: %r\n" % e.object[e.start:e.end])
        return 1
    clear = len(password.encode("cp1252")) % 8
    if clear:
        sys.stderr.write("note: the last %d character(s) of the password are only Base64 in the "
                         "stored form; the cipher takes whole blocks of 8\n" % clear)
    return 0


def main(argv):
    if len(argv) > 1 and argv[1] == "password":
        return cmd_password(argv[2:])
    assistant = "--assistant" in argv[1:]
    argv = [a for a in argv if a != "--assistant"]
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        source = f.read()
    try:
        data = write_form(source, assistant)
    except FormError as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
