#!/usr/bin/env bash
# The module's own debug maps against GNU addr2line, for both builds of the module:
# thousands of random code addresses, each looked up by our reader (packed map embedded in
# the DLL as shipped, without its DWARF, and the linker map text written beside it) under
# Wine, must name the same unit (source file), procedure and line as the outermost answer
# of `addr2line -f -i` for the copy of the DLL that keeps its DWARF: the routine that holds
# the address and, for code inlined into it, the file and line of the call there.
set -euo pipefail
: "${ZEL_SOURCE_DIR:?}" "${ZEL_BINARY_DIR:?}"
. "$ZEL_SOURCE_DIR/scripts/wine-env.sh"
zel_wine_prefix
PY=/usr/bin/python3
tool="$ZEL_SOURCE_DIR/tools/zelmap.py"
out="$ZEL_BINARY_DIR/testdata/mapfile"
rm -rf "$out"
mkdir -p "$out"

"$PY" "$tool" selftest

for width in win64 win32; do
  build="$ZEL_BINARY_DIR/../$width"
  dll="$build/bin/vtxmod.dll"
  [ -f "$dll" ] || { echo "no $width build at $dll"; exit 1; }
  # The second link kept every code address of the first one (the map's source); the
  # module as shipped has the loaded sections of the copy that keeps DWARF and symbols.
  "$PY" "$tool" same-code "$build/module/unmapped/vtxmod.dll" "$build/module/vtxmod.dbg.dll"
  "$PY" "$tool" same-code "$build/module/vtxmod.dbg.dll" "$dll"
  # The module ships without DWARF: addr2line reads the copy that keeps it, our reader the
  # packed map inside the module as shipped.
  "$PY" "$tool" sample "$build/module/vtxmod.dbg.dll" --count 4000 --seed 17 --out "$out/$width.expected"
  ( cd "$ZEL_BINARY_DIR/bin" &&
    ZEL_MAP_LOOKUP_IMAGE="$(winepath -w "$dll" 2>/dev/null || echo "Z:${dll//\//\\}")" \
    ZEL_MAP_LOOKUP_MAP="Z:$(echo "$build/module/vtxmod.map" | sed 's|/|\\|g')" \
    ZEL_MAP_LOOKUP_IN="Z:$(echo "$out/$width.expected" | sed 's|/|\\|g')" \
    ZEL_MAP_LOOKUP_OUT="Z:$(echo "$out/$width.answers" | sed 's|/|\\|g')" \
    "$WINE64" crash_mapfile_test.exe --gtest_filter='ModuleMapLookup.*' ) >"$out/$width.log" 2>&1 ||
    { cat "$out/$width.log"; echo "lookup program failed ($width)"; exit 1; }
  grep -q '\[  PASSED  \] 1 test' "$out/$width.log" || { cat "$out/$width.log"; exit 1; }
  tp=x86_64-w64-mingw32-; [ "$width" = win32 ] && tp=i686-w64-mingw32-
  "${tp}nm" --defined-only "$build/module/vtxmod.dbg.dll" >"$out/$width.nm"
  "${tp}nm" --defined-only -C "$build/module/vtxmod.dbg.dll" >"$out/$width.nmc"
  "$PY" - "$out/$width.expected" "$out/$width.answers" "$width" "$out/$width.nm" "$ZEL_SOURCE_DIR" \
    "$out/$width.nmc" <<'PY'
import collections, os, sys
# Symbols that share an address name one routine: aliases such as strtoumax and strtoull,
# and routines whose code the compiler found identical and kept once (two members with the
# same body). C++ names are compared in the maps' form: scopes joined by dots, without the
# parameter list.
at = collections.defaultdict(set)
for l in open(sys.argv[4], encoding="latin-1"):
    f = l.split()
    if len(f) == 3:
        at[f[0]].add(f[2].lstrip("_"))
for l in open(sys.argv[6], encoding="latin-1"):
    f = l.rstrip("\n").split(None, 2)
    if len(f) == 3 and f[1] in "tT" and "(" in f[2]:
        at[f[0]].add(f[2].split("(")[0].replace("::", "."))
alias = {}
for names in at.values():
    for n in names:
        alias.setdefault(n, set()).update(names)
expected = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="latin-1")]
answers = [l.rstrip("\n").split("\t") for l in open(sys.argv[2], encoding="latin-1")]
assert len(expected) == len(answers) and expected, (len(expected), len(answers))
bad = 0
with_line = with_proc = 0


headers = {}
for top, dirs, files in os.walk(sys.argv[5]):
    dirs[:] = [d for d in dirs if d not in ("build", "third", ".git")]
    for f in files:
        if f.endswith(".h"):
            headers.setdefault(f, []).append(os.path.join(top, f))


def header_line(name, number):
    """The line of a header of ours by its file name ("" where it is not one header's)."""
    paths = headers.get(name, [])
    if len(paths) != 1:
        return ""
    lines = open(paths[0], encoding="latin-1").read().split("\n")
    return lines[number - 1] if 0 < number <= len(lines) else ""


def same(got, want):
    unit, proc, line = want
    if got[2] != line:
        return False
    # A name cut at 255 characters, or a lambda's call handler, is a template instance whose
    # code the compiler took from several files: the line is all that can be compared.
    if len(got[1]) >= 255 or "{lambda" in got[1]:
        return True
    # A member of an unnamed type: addr2line has no name for the type and writes
    # "<constructor>" in its place ("~<constructor>" for the destructor); the member's
    # kind is what can be compared.
    if "<constructor>" in proc and got[0] == unit:
        return got[1].rsplit(".", 1)[-1].startswith("~") == proc.startswith("~")
    # Where addr2line knows neither line nor function (alignment padding, import jumps)
    # the file it prints is a guess of its own, and where it prints none ("??") it has
    # not found the unit; the unit is compared everywhere else.
    # A function defined in a header and kept once for the whole program: the unit may be
    # named by the header or by the file that instanced it; procedure and line decide.
    if got[0] != unit and (got[1] == proc or got[1].endswith("." + proc)) and line != "0":
        return True
    # A thunk the compiler made for a member defined in a class's header (an adjusting
    # entry of a virtual base): addr2line knows no function there and names the source file
    # of the same name in place of the header; the line agrees.
    if proc == "" and line != "0" and got[0].endswith(".h") and \
            got[0].rsplit(".", 1)[0] == unit.rsplit(".", 1)[0]:
        return True
    # The same thunk made in another unit that includes the header: addr2line names that
    # unit. The header's line must define the member named.
    if proc == "" and line != "0" and got[0].endswith(".h") and got[1] and \
            got[1].rsplit(".", 1)[-1] in header_line(got[0], int(line)):
        return True
    if got[0] != unit and unit != "" and (line != "0" or proc != ""):
        return False
    # addr2line names what its debug information names: functions of internal linkage
    # without their namespaces, and nothing ("??") where no function entry covers the
    # address. The symbol table names them in full.
    # Template instances: the debug information spells the arguments its own way (default
    # arguments left out, "long long int", lambdas), so the template's name is compared.
    # Names are cut at 255 characters: a cut name can have lost the member's own name.
    name, want_name = got[1].split("<")[0], proc.split("<")[0]
    if got[1].lstrip("_") in alias.get(proc.lstrip("_"), ()):
        return True
    return proc == "" or len(got[1]) >= 255 or got[1] == proc or got[1].endswith("." + proc) or (
        "<" in proc and (name == want_name or name.endswith("." + want_name)))


for e, a in zip(expected, answers):
    rva, unit, proc, line = e
    packed, text = a[1:4], a[5:8]
    assert a[0] == rva and a[4] == rva, (a, e)
    want = [unit, proc, line]
    with_line += line != "0"
    with_proc += proc != ""
    for source, got in (("packed", packed), ("map text", text)):
        if not same(got, want):
            bad += 1
            if bad <= 15:
                print("%s %s: rva %s: want %s, got %s" % (sys.argv[3], source, rva, want, got))
print("%s: %d addresses (%d with a line, %d with a function from addr2line), %d disagreements"
      % (sys.argv[3], len(expected), with_line, with_proc, bad))
sys.exit(1 if bad or with_line < len(expected) // 4 or with_proc < len(expected) // 4 else 0)
PY
done
echo "ok"
