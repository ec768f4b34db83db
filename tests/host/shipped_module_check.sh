#!/usr/bin/env bash
# The modules of this build as shipped, the product and the demo's capture module: no DWARF,
# no symbol table and under 16 MB (the product weighs some 65 MB with them); the copies kept
# beside their maps carry both, with the same loaded sections and the same stamp. The
# demo's module, run under the build's own Wine (ZEL_WINE_RUN), still names the frames of
# its bug report with unit, line and procedure: the raise names its own source file and
# line, and no line names a header of the tool chain's libraries.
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
  symbols=$("${tp}objdump" -f "$ZEL_BINARY_DIR/$shipped" | grep -c HAS_SYMS || true)
  [ "$symbols" = 0 ] || bad+=("$shipped ships with its symbol table")
  [ "$size" -lt $((16 * 1024 * 1024)) ] || bad+=("$shipped ships with $size bytes")
  if [ ! -f "$ZEL_BINARY_DIR/$kept" ]; then
    bad+=("no copy with DWARF at $kept")
    continue
  fi
  "${tp}objdump" -h "$ZEL_BINARY_DIR/$kept" | grep -q ' \.debug_info ' || bad+=("$kept has no DWARF")
  "${tp}objdump" -f "$ZEL_BINARY_DIR/$kept" | grep -q HAS_SYMS || bad+=("$kept has no symbol table")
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
  "$PY" - "$out/bug.txt" "$ZEL_SOURCE_DIR" <<'PY' || bad+=("the demo's bug report names its frames wrongly")
import os, sys
text = open(sys.argv[1], "rb").read().decode("latin-1")
source = sys.argv[2]
ours = set()
for top, dirs, files in os.walk(source):
    dirs[:] = [d for d in dirs if d not in ("build", "third", ".git")]
    ours.update(files)
fixture = open(os.path.join(source, "tests", "fixtures", "capture_fixture.cpp"), encoding="latin-1").read()
raise_line = next(i + 1 for i, l in enumerate(fixture.split("\n")) if 'EConvertError("worker failure")' in l)
# address, +offset, module, unit, line, [+relative line,] procedure. A frame names where its
# routine is written: the worker's raise, inlined code and all, its own source file and the
# line of the raise; the thread's start the class library's thread unit.
want = {"FailingThread.Execute": ("capture_fixture.cpp", raise_line), "vcl.TThread.ThreadProc": ("Threads.cpp", None)}
named = {}
headers = []
for line in text.split("\r\n"):
    w = line.split()
    if len(w) >= 6 and w[1].startswith("+") and w[4].isdigit() and int(w[4]) > 0:
        unit = w[3]
        # A header is a file name with a header's ending or without any; one that is not
        # ours is the tool chain's (the standard library's, the system headers').
        if (unit.endswith((".h", ".hpp", ".tcc")) or "." not in unit) and unit not in ours:
            headers.append(line)
    if len(w) >= 6 and w[2] == "zelcap_active.dll" and w[4].isdigit() and int(w[4]) > 0:
        for proc in want:
            if w[-1].endswith(proc):
                named[proc] = (w[3], int(w[4]))
wrong = ["%s named %s" % (p, named.get(p, "nowhere")) for p, (unit, line) in want.items()
         if p not in named or named[p][0] != unit or (line and named[p][1] != line)]
wrong += ["a header not ours: " + l for l in headers]
if wrong:
    sys.stdout.write(text)
    sys.exit("; ".join(wrong))
print("demo's bug report: " + ", ".join("%s in %s line %d" % (p, u, n) for p, (u, n) in sorted(named.items())))
PY
else
  bad+=("no bug report written")
fi
if [ ${#bad[@]} -gt 0 ]; then
  printf 'shipped module check: %s\n' "${bad[@]}"
  exit 1
fi
echo "ok"
