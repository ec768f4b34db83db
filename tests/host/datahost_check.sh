#!/usr/bin/env bash
# The data form host of this build (built from the module's host folder alone), run under
# the build's own Wine (ZEL_WINE_RUN) with its database and grid picture in the build's
# artifacts folder. Checked from the Linux side: the form shows the published grid, the grid
# picture shows it with the edited cell filled, the database file holds the posted value, the module's exceptions were
# caught by class with their texts, and the crash report's first stack line of the faulted
# thread names vtxmod.dll, a unit and a procedure.
set -euo pipefail
: "${ZEL_BINARY_DIR:?}" "${ZEL_WINE_RUN:?}"
artifacts="$ZEL_BINARY_DIR/artifacts"
mkdir -p "$artifacts"
db="$artifacts/datahost.db"
png="$artifacts/datahost.grid.png"
rm -f "$db" "$png"
cd "$ZEL_BINARY_DIR/bin"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The host ends by itself: one still running after two minutes has hung in a wait.
rc=0
timeout -s KILL 120 "$ZEL_WINE_RUN" datahost.exe '..\artifacts\datahost.db' '..\artifacts\datahost.grid.png' >"$out" || rc=$?
if [ "$rc" = 137 ]; then
  echo "datahost check: datahost did not end within 120 s"
  cat "$out"
  exit 1
elif [ "$rc" != 0 ]; then
  echo "datahost check: datahost failed with status $rc"
  cat "$out"
  exit 1
fi
python3 - "$out" "$db" "$png" <<'PY'
import re, sqlite3, struct, sys, zlib

out_path, db_path, png_path = sys.argv[1:4]
text = open(out_path, "rb").read().decode("cp1252")
lines = [l.rstrip("\r") for l in text.split("\n") if l.startswith("datahost: ")]
bad = []


def line(prefix):
    found = [l[len("datahost: " + prefix):] for l in lines if l.startswith("datahost: " + prefix)]
    if len(found) != 1:
        bad.append("%d lines start with %r" % (len(found), prefix))
        return ""
    return found[0]


def read_png(path):
    """Width, height and rows of (r, g, b) of a PNG without interlace."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        pos += 12 + size
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    if interlace:
        raise ValueError("interlaced PNG")
    channels = {0: 1, 2: 3, 3: 1, 6: 4}[ctype]
    step = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    raw = zlib.decompress(idat)
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        cur = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = cur[i - step] if i >= step else 0
            b = prior[i]
            c = prior[i - step] if i >= step else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prior = cur
        row = []
        for x in range(width):
            if depth == 8:
                v = cur[x * channels:(x + 1) * channels]
            else:
                per = 8 // depth
                v = [(cur[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)]
            if ctype == 3:
                row.append(palette[v[0]])
            elif ctype == 0:
                g = v[0] * 255 // ((1 << depth) - 1)
                row.append((g, g, g))
            else:
                row.append(tuple(v[:3]))
        rows.append(row)
    return width, height, rows


# The data form shows the published grid, the one that forms place.
shown = line("form shown: grid ")
if not shown.startswith("TkxDBGrid on a TDataSource"):
    bad.append("form shown: grid " + shown)

# The data form: the posted value as the host saw it and as the database file holds it.
typed = "Olinda"
posted = line("posted CIDADE = ")
if not posted.startswith(typed + " "):
    bad.append("posted line: " + posted)
try:
    con = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True)
    got = dict(con.execute("SELECT ID, CIDADE FROM CLIENTE"))
    con.close()
    want = {1: typed, 2: "Natal", 3: "Belem", 4: "Manaus"}
    if got != want:
        bad.append("the database holds %r, not %r" % (got, want))
except sqlite3.Error as e:
    bad.append("database file %s: %s" % (db_path, e))

# The grid picture: the title band, silver lines around the cells, dark text in the cells,
# and the edited cell (first record, third data column) not blank.
try:
    width, height, px = read_png(png_path)
    silver = (192, 192, 192)
    dark = lambda p: sum(p) < 3 * 100
    across = [y for y in range(height) if sum(p == silver for p in px[y]) >= 0.6 * width]
    if len(across) < 4:
        bad.append("grid picture: %d horizontal grid lines, want 4" % len(across))
    else:
        first, last = across[0], across[3]
        down = [x for x in range(width)
                if sum(px[y][x] == silver for y in range(first, last)) >= 0.6 * (last - first)]
        if len(down) < 3:
            bad.append("grid picture: %d vertical grid lines, want 3" % len(down))
        else:
            title = [p for y in range(0, first // 2) for p in px[y]]
            face = max(set(title), key=title.count)
            if face == (255, 255, 255) or dark(face):
                bad.append("grid picture: the title band is %r" % (face,))
            # The first record's band lies above the first line, below the title's border.
            top = max(y for y in range(first) if sum(dark(p) for p in px[y]) >= 0.6 * width) + 1
            cell = [px[y][x] for y in range(top, first) for x in range(down[1] + 1, down[2])]
            ink = sum(dark(p) for p in cell)
            if ink < 20:
                bad.append("grid picture: the edited cell has %d dark pixels" % ink)
            names = [px[y][x] for y in range(top, first) for x in range(down[0] + 1, down[1])]
            if sum(dark(p) for p in names) < 20:
                bad.append("grid picture: the name cell of the first record is blank")
except (OSError, ValueError, KeyError, zlib.error) as e:
    bad.append("grid picture %s: %s" % (png_path, e))

# The module's exceptions, caught by class in the host's code, with their texts.
want_db = "EDBEngineError: no such table: CLIENTES_ANTIGOS"
want_conv = "EConvertError: 'abc' n\u00e3o \u00e9 um valor inteiro v\u00e1lido"
for prefix, want in (("database error caught: ", want_db), ("conversion error caught: ", want_conv)):
    got = line(prefix)
    if got != want:
        bad.append("%s%r, not %r" % (prefix, got, want))

# The fault inside the module and the first stack line of the faulted thread: the address,
# its offset, vtxmod.dll, the unit, its line and the procedure.
fault = line("access violation inside ")
if not fault.startswith("vtxmod.dll at $"):
    bad.append("fault line: " + fault)
first = re.sub(r"^.*?: ", "", line("first stack line of "), count=1)
w = first.split()
if not (len(w) >= 6 and re.fullmatch(r"[0-9a-fA-F]{8,16}", w[0]) and w[2] == "vtxmod.dll"
        and re.fullmatch(r"\w+\.(cpp|h)", w[3]) and w[4].isdigit() and "Base64DecodeBuf" in w[-1]):
    bad.append("first stack line: " + first)
if not lines or lines[-1] != "datahost: done":
    bad.append("the host did not end with done")
if bad:
    sys.stdout.write(text)
    sys.exit("datahost check: " + "; ".join(bad))
print("datahost check: %s posted and stored; grid %dx%d with %d lines; %s; %s; %s"
      % (typed, width, height, len(across), want_db, want_conv.encode("ascii", "replace").decode(), first))
PY
