#!/usr/bin/env bash
# The demo host of this build, run under the build's own Wine (ZEL_WINE_RUN): the report
# it prints (through the trace block "zelTraceProcessMap") ends every line in CR LF once,
# and the section of each of its three parked threads names the host's chain of functions
# (built without frame pointers), newest first, with unit, line and procedure. No stack line
# names a header of the tool chain's libraries: a frame names where its routine is written.
set -euo pipefail
: "${ZEL_SOURCE_DIR:?}" "${ZEL_BINARY_DIR:?}" "${ZEL_WINE_RUN:?}"
cd "$ZEL_BINARY_DIR/bin"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The host ends by itself: a host still running after a minute has hung in the module's
# unload or in a wait of its own.
rc=0
timeout -s KILL 60 "$ZEL_WINE_RUN" tracehost.exe vtxmod.dll >"$out" || rc=$?
if [ "$rc" = 137 ]; then
  echo "demo check: tracehost did not end within 60 s"
  exit 1
elif [ "$rc" != 0 ]; then
  echo "demo check: tracehost failed with status $rc"
  exit 1
fi
python3 - "$out" "$ZEL_SOURCE_DIR" <<'PY'
import os, sys
data = open(sys.argv[1], "rb").read()
ours = set()
for top, dirs, files in os.walk(sys.argv[2]):
    dirs[:] = [d for d in dirs if d not in ("build", "third", ".git")]
    ours.update(files)
bad = []
if not data.startswith(b"date/time"):
    bad.append("the report does not start with its header")
if b"\r\r" in data:
    bad.append("a line ends in CR CR LF")
if data.count(b"\n") != data.count(b"\r\n"):
    bad.append("a line ends in LF alone")
text = data.decode("latin-1")
chain = ["WaitForTheEnd", "HandleOrder", "ServeOrders"]
parked = 0
for section in text.split("\r\n\r\n"):
    lines = section.split("\r\n")
    if not lines[0].startswith("thread $"):
        continue
    found = []
    for line in lines[1:]:
        w = line.split()
        # address, +offset, module, unit, line, [+relative line,] procedure: a header (a file
        # name with a header's ending or without any) that is not ours is the tool chain's.
        if len(w) >= 6 and w[1].startswith("+") and w[4].isdigit() and int(w[4]) > 0 and \
                (w[3].endswith((".h", ".hpp", ".tcc")) or "." not in w[3]) and w[3] not in ours:
            bad.append("a header not ours in: " + line)
        if len(w) >= 7 and w[2] == "tracehost.exe" and w[-1] in chain:
            if w[3] != "tracehost.cpp" or not w[4].isdigit() or int(w[4]) <= 0:
                bad.append("no unit and line in: " + line)
            found.append(w[-1])
    if found == chain:
        parked += 1
    elif found:
        bad.append("chain %s in %s" % (found, lines[0]))
if parked != 3:
    bad.append("%d of 3 parked threads show their chain" % parked)
if bad:
    sys.stdout.write(text)
    sys.exit("demo check: " + "; ".join(bad))
print("demo check: CR LF once, %d parked chains named newest first" % parked)
PY
