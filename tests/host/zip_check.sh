#!/usr/bin/env bash
# Archives written by the zip writer under Wine, checked with Linux tools: `unzip -t` and
# Python's zipfile (test of every member, names, sizes, times, attributes, contents).
# The Windows test program writes them here itself, so this check needs no ordering.
set -euo pipefail
: "${ZEL_SOURCE_DIR:?}" "${ZEL_BINARY_DIR:?}"
. "$ZEL_SOURCE_DIR/scripts/wine-env.sh"
zel_wine_prefix

out="$ZEL_BINARY_DIR/testdata/zip"
rm -rf "$out"
mkdir -p "$out"
( cd "$ZEL_BINARY_DIR/bin" &&
  ZEL_ZIP_OUTDIR="$out" "$WINE64" crash_zip_test.exe --gtest_filter='ZipHostArchives.*' ) \
  >"$out/writer.log" 2>&1 || { cat "$out/writer.log"; echo "zip writer test failed"; exit 1; }
grep -q '\[  PASSED  \] 1 test' "$out/writer.log" || { cat "$out/writer.log"; exit 1; }
[ -f "$out/manifest.txt" ] || { echo "no manifest written"; exit 1; }

for z in "$out"/*.zip; do
  unzip -t "$z" >"$z.unzip.log" 2>&1 || { cat "$z.unzip.log"; echo "unzip -t failed: $z"; exit 1; }
  grep -q "No errors detected" "$z.unzip.log" || { cat "$z.unzip.log"; exit 1; }
done

# zlib is linked in statically: no binary that carries it imports a zlib DLL.
for bin in "$ZEL_BINARY_DIR/bin/crash_zip_test.exe" "$ZEL_BINARY_DIR/bin/vtxmod.dll"; do
  imports=$(objdump -p "$bin" | grep "DLL Name" || true)
  [ -n "$imports" ] || { echo "no import table read from $bin"; exit 1; }
  if grep -qi "zlib" <<<"$imports"; then echo "$bin imports zlib: $imports"; exit 1; fi
done

python3 - "$out" <<'PY'
import os, sys, zipfile
out = sys.argv[1]
expected = {}
absent = []
for line in open(os.path.join(out, "manifest.txt"), encoding="latin-1"):
    parts = line.rstrip("\n").split("|")
    if parts[1] == "absent":
        absent.append(parts[0])
        continue
    archive, name, rel, size, attrs, stamp = parts
    expected.setdefault(archive, []).append((name, rel, int(size), int(attrs), stamp))

fails = []
for archive in absent:
    if os.path.exists(os.path.join(out, archive)):
        fails.append(f"{archive}: should not exist")
for archive, entries in expected.items():
    with zipfile.ZipFile(os.path.join(out, archive)) as z:
        bad = z.testzip()
        if bad is not None:
            fails.append(f"{archive}: member {bad} fails its CRC")
        infos = z.infolist()
        got = [i.filename for i in infos]
        want = [e[0] for e in entries]
        if got != want:
            fails.append(f"{archive}: names {got} != {want}")
            continue
        for info, (name, rel, size, attrs, stamp) in zip(infos, entries):
            date, time = stamp.split()
            y, mo, d = map(int, date.split("-"))
            h, mi, s = map(int, time.split(":"))
            checks = {
                "size": (info.file_size, size),
                "method": (info.compress_type, zipfile.ZIP_DEFLATED),
                "made by": ((info.create_system, info.create_version), (0, 20)),
                "needed": (info.extract_version, 20),
                "flags": (info.flag_bits, 0),
                "time": (info.date_time, (y, mo, d, h, mi, s)),
                "attributes": (info.external_attr, attrs),
                "extra": (info.extra, b""),
                "comment": (info.comment, b""),
            }
            for what, (a, b) in checks.items():
                if a != b:
                    fails.append(f"{archive}/{name}: {what} {a!r} != {b!r}")
            source = os.path.join(out, "inputs", *rel.split("\\"))
            if z.read(info) != open(source, "rb").read():
                fails.append(f"{archive}/{name}: content differs from {rel}")
        if z.comment != b"":
            fails.append(f"{archive}: archive comment")
if fails:
    print("\n".join(fails))
    sys.exit(1)
print(f"zip check: {sum(len(e) for e in expected.values())} entries in {len(expected)} archives, "
      f"{len(absent)} absent archive(s): all good")
PY
