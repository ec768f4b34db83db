#!/usr/bin/env python3
"""Runs the bitmap test program's file-writing case under Wine, then has Debian's pngcheck
and Python's own decoders (Pillow, zlib) read every PNG it wrote."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

GREY = [0, 28, 52, 73, 92, 109, 125, 140, 155, 170, 185, 199, 213, 227, 241, 255]


def chunks(data):
    at, out = 8, []
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        out.append((data[at + 4:at + 8].decode("ascii"), data[at + 8:at + 8 + n]))
        at += 12 + n
    return out


def check(path):
    problems = []
    run = subprocess.run(["pngcheck", "-v", path], capture_output=True, text=True)
    if run.returncode != 0 or "No errors detected" not in run.stdout:
        problems.append("pngcheck: " + run.stdout.strip().splitlines()[-1])
    data = open(path, "rb").read()
    parts = chunks(data)
    names = [n for n, _ in parts]
    if names != ["IHDR", "PLTE", "IDAT", "IEND"]:
        problems.append("chunks %r" % names)
    ihdr = dict(parts)["IHDR"]
    width, height, depth, ctype = struct.unpack(">IIBB", ihdr[:10])
    plte = dict(parts)["PLTE"]
    idat = b"".join(d for n, d in parts if n == "IDAT")
    if len(plte) != (768 if depth == 8 else 48):
        problems.append("PLTE of %d bytes at depth %d" % (len(plte), depth))
    if idat[:2] != b"\x78\x01":
        problems.append("IDAT starts %s" % idat[:2].hex())
    rows = zlib.decompress(idat)
    if struct.unpack(">I", idat[-4:])[0] != zlib.adler32(rows):
        problems.append("IDAT does not end with the Adler-32 of the rows")
    row_bytes = width if depth == 8 else (width + 1) // 2
    if len(rows) != (row_bytes + 1) * height or any(rows[y * (row_bytes + 1)] for y in range(height)):
        problems.append("rows are not filter 0 followed by %d bytes" % row_bytes)
    if depth == 4:
        if list(plte[0::3]) != GREY or plte[0::3] != plte[1::3] or plte[0::3] != plte[2::3]:
            problems.append("grey palette %s" % plte.hex())
        if width % 2 and any(rows[y * (row_bytes + 1) + row_bytes] & 15 for y in range(height)):
            problems.append("odd width: a last low nibble is not 0")
    img = Image.open(path)
    img.load()
    if img.size != (width, height) or img.mode != "P":
        problems.append("Pillow reads %r %s" % (img.size, img.mode))
    else:
        px = img.load()
        for y in range(height):
            for x in range(width):
                if depth == 8:
                    want = rows[y * (row_bytes + 1) + 1 + x]
                else:
                    b = rows[y * (row_bytes + 1) + 1 + x // 2]
                    want = b & 15 if x & 1 else b >> 4
                if px[x, y] != want:
                    problems.append("Pillow's index at %d,%d differs" % (x, y))
                    break
            else:
                continue
            break
    return problems


def main():
    program = sys.argv[1]
    wine = os.environ.get("WINE64", "/usr/lib/wine/wine64")
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, ZEL_PNG_OUT="Z:" + out.replace("/", "\\"))
        run = subprocess.run([wine, program, "--gtest_filter=PngFile.EveryDepthModeAndSizeGivesAValidFile"],
                             env=env, capture_output=True, text=True, timeout=300,
                             cwd=os.path.dirname(program))
        if run.returncode != 0:
            print(run.stdout[-3000:], run.stderr[-3000:])
            print("0 passed, 1 failed")
            return 1
        files = sorted(f for f in os.listdir(out) if f.endswith(".png"))
        failed = 0
        for f in files:
            problems = check(os.path.join(out, f))
            for p in problems:
                print("%s: %s" % (f, p))
            failed += bool(problems)
        if len(files) < 10:
            print("only %d files written" % len(files))
            failed += 1
        print("%d passed, %d failed" % (len(files) - min(failed, len(files)), failed))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
