#!/usr/bin/env bash
# The modules of this build as shipped, the product and the demo's capture module: no DWARF
# and under 16 MB (the product weighs some 65 MB with it); the copies kept beside their maps
# carry the DWARF, with the same code and the same stamp. The demo's module, run under the
# build's own Wine (ZEL_WINE_RUN), still names the frames of its bug report with unit, line
# and procedure.
set -euo pipefail
: "${ZEL_SOURCE_DIR:?}" "${ZEL_BINARY_DIR:?}" "${ZEL_WIDTH:?}" "${ZEL_WINE_RUN:?}"
PY=/usr/bin/python3
tool="$ZEL_SOURCE_DIR/tools/zelmap.py"
tp=x86_64-w64-mingw32-; [ "$ZEL_WIDTH" = 32 ] && tp=i686-w64-mingw32-
bad=()
for pair in "bin/vtxmod.dll module/vtxmod.dbg.dll" "bin/zelcap_active.dll tests/fixtures/zelcap_active.dbg.dll"; do
  read -r shipped kept <<<"$pair"
  size=$(stat -c %s "$ZEL_BINARY_DIR/$shipped")
  dwarf=$("${tp}objdump" -h "$ZEL_BINARY_DIR/$shipped" | awk '$2 ~ /^\.debug/ {printf "%s ", $2}')
  [ -z "$dwarf" ] || bad+=("$shipped ships with DWARF: $dwarf")
  [ "$size" -lt $((16 * 1024 * 1024)) ] || bad+=("$shipped ships with $size bytes")
  if [ ! -f "$ZEL_BINARY_DIR/$kept" ]; then
    bad+=("no copy with DWARF at $kept")
    continue
  fi
  "${tp}objdump" -h "$ZEL_BINARY_DIR/$kept" | grep -q ' \.debug_info ' || bad+=("$kept has no DWARF")
  "$PY" "$tool" same-code "$ZEL_BINARY_DIR/$kept" "$ZEL_BINARY_DIR/$shipped" >/dev/null ||
    bad+=("$kept and $shipped differ in code")
  stamp() { "${tp}objdump" -p "$1" | grep '^Time/Date'; }
  [ "$(stamp "$ZEL_BINARY_DIR/$kept")" = "$(stamp "$ZEL_BINARY_DIR/$shipped")" ] ||
    bad+=("$kept and $shipped differ in their stamps")
  echo "$shipped: $size bytes"
done

# The demo's capture: a worker thread of the host raises in the module; the bug report file
# names the raising thread's frames of the module.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
rc=0
( cd "$ZEL_BINARY_DIR/bin" &&
  timeout -s KILL 60 "$ZEL_WINE_RUN" zelcap_host.exe zelcap_active.dll workeronly \
    "Z:$(echo "$out/bug.txt" | sed 's|/|\\|g')" >"$out/host.log" 2>&1 ) || rc=$?
[ "$rc" = 0 ] || bad+=("zelcap_host ended with status $rc: $(cat "$out/host.log")")
if [ -f "$out/bug.txt" ]; then
  "$PY" - "$out/bug.txt" <<'PY' || bad+=("the demo's bug report names no frames of its module")
import sys
text = open(sys.argv[1], "rb").read().decode("latin-1")
# address, +offset, module, unit, line, [+relative line,] procedure
# (the unit is the line's own: code inlined from a header names that header, as addr2line does)
want = {"FailingThread.Execute": None, "vcl.TThread.ThreadProc": None}
named = {}
for line in text.split("\r\n"):
    w = line.split()
    if len(w) >= 6 and w[2] == "zelcap_active.dll" and w[4].isdigit() and int(w[4]) > 0:
        for proc in want:
            if w[-1].endswith(proc):
                named[proc] = w[3]
missing = [p for p, unit in want.items() if p not in named or (unit and named[p] != unit)]
if missing:
    sys.stdout.write(text)
    sys.exit("not named with unit, line and procedure: " + ", ".join(missing))
print("demo's bug report: " + ", ".join("%s in %s" % (p, u) for p, u in sorted(named.items())))
PY
else
  bad+=("no bug report written")
fi
if [ ${#bad[@]} -gt 0 ]; then
  printf 'shipped module check: %s\n' "${bad[@]}"
  exit 1
fi
echo "ok"
