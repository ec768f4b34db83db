#!/usr/bin/env bash
# Whole-binary check of the instruction decoder and the function walker against GNU
# binutils: objdump -d and nm of the win32 module (decoded in 32-bit mode, mapped at its
# preferred base inside the 64-bit test process) and of the win64 module (64-bit mode),
# and of foreign code in both widths: the Fortran run-time DLL of the mingw-w64 compilers
# (AVX, AVX2, FMA and AVX-512 code that this project did not build). Writes one listing
# per module and runs the BinaryCheck cases of the decoder's test program over them.
# In the run of the win32 build (ZEL_WIDTH=32) the 32-bit test program checks the module
# of its own build, loaded and running in its process.
set -euo pipefail
: "${ZEL_SOURCE_DIR:?}" "${ZEL_BINARY_DIR:?}"
bin="$ZEL_BINARY_DIR/bin"
out="$ZEL_BINARY_DIR/disasm-check"
mkdir -p "$out"
dll32="$(cd "$ZEL_BINARY_DIR/.." && pwd)/win32/bin/vtxmod.dll"
dll64="$bin/vtxmod.dll"

listing() {  # listing <width> <dll> <tool prefix> <out file> [foreign]
  local width=$1 dll=$2 tp=$3 file=$4 origin=${5:-own}
  # Our module ships without its symbol table: binutils read the copy kept beside its map,
  # whose loaded sections are the same.
  local read=$dll
  [ "$origin" = own ] && [ -f "$(dirname "$dll")/../module/vtxmod.dbg.dll" ] &&
    read="$(dirname "$dll")/../module/vtxmod.dbg.dll"
  "${tp}objdump" -d -w "$read" >"$file.objdump"
  "${tp}nm" -n --defined-only "$read" >"$file.nm"
  "${tp}objdump" -h "$read" >"$file.sections"
  python3 - "$width" "$dll" "$file" "$origin" <<'PY'
import bisect, re, sys
width, dll, out, origin = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "bnd", "notrack", "cs", "ds",
            "es", "ss", "fs", "gs", "data16", "data32", "addr16", "addr32", "rex", "rex.W",
            "rex.B", "rex.X", "rex.R", "rex.WB", "rex.WR", "rex.WX", "rex.RB", "rex.XB",
            "rex.WRB", "rex.WXB", "rex.RXB", "rex.WRX", "rex.WRXB", "rex.RX"}
BRANCH = re.compile(r"^(call|jmp|j[a-z]+|loop[a-z]*|jecxz|jcxz|jrcxz|xbegin)$")
line_re = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*(?:\t(.*))?$")
text_lo = text_hi = None
for l in open(out + ".sections"):
    f = l.split()
    if len(f) > 3 and f[1] == ".text":
        text_lo = int(f[3], 16); text_hi = text_lo + int(f[2], 16)
insns = []   # (addr, len, text, bytes)
for l in open(out + ".objdump"):
    m = line_re.match(l.rstrip("\n"))
    if not m: continue
    bs = m.group(2).split()
    insns.append((int(m.group(1), 16), len(bs), (m.group(3) or "").strip(), bs))

def classify(text):
    words = text.split()
    i = 0
    while i < len(words) and (words[i] in PREFIXES or words[i].startswith("rex.")):
        i += 1
    if i >= len(words): return None, "", ""
    mn = words[i]; ops = " ".join(words[i + 1:])
    return mn, ops, text

def padding(text, bs):
    if all(b == "00" for b in bs): return True
    mn, ops, _ = classify(text)
    if mn in ("nop", "nopw", "nopl", "int3", "xchg") and (mn != "xchg" or ops == "%ax,%ax"):
        return True
    if mn in ("lea", "mov"):
        m = re.match(r"^(?:0x0)?\((%[a-z0-9]+)(?:,%[a-z]iz,1)?\),(%[a-z0-9]+)$", ops)
        if mn == "lea" and m and m.group(1) == m.group(2): return True
        if mn == "mov" and re.match(r"^(%[a-z]+),\1$", ops): return True
    return mn == "(bad)"

# Data that the linker places inside .text (exception tables of the 32-bit tool chain):
# from such a section label up to the next symbol.
all_syms = []
for l in open(out + ".nm"):
    f = l.split()
    if len(f) == 3:
        all_syms.append((int(f[0], 16), f[2]))
all_syms.sort()
data_ranges = []
for k, (a, name) in enumerate(all_syms):
    if name in (".gcc_except_table", ".rdata", ".data") or name.startswith((".ctors", ".dtors")):
        nxt = next((b for b, _ in all_syms[k + 1:] if b > a), a)
        data_ranges.append((a, nxt))

data_ranges.sort()
data_lo = [lo for lo, _ in data_ranges]
data_hi = []  # highest end among the ranges that start at or before each one
for _, hi in data_ranges:
    data_hi.append(max(hi, data_hi[-1]) if data_hi else hi)

def in_data(addr):
    k = bisect.bisect_right(data_lo, addr) - 1
    return k >= 0 and addr < data_hi[k]

with open(out, "w") as o:
    o.write("M %s %s\nD %s\n" % (width, origin, dll))
    for a, n, text, bs in insns:
        mn, ops, _ = classify(text)
        kind, val = "-", 0
        if mn == "(bad)" or (mn or "").startswith(".") or in_data(a):
            kind = "B"  # objdump could not decode (data, or cut at a symbol)
        elif mn and BRANCH.match(mn):
            t = re.match(r"^([0-9a-f]+)(?: <.*>)?$", ops)
            c32 = re.match(r"^\*0x([0-9a-f]+)$", ops)
            c64 = re.match(r"^\*0x[0-9a-f]+\(%rip\)\s+# ([0-9a-f]+)", ops)
            if t: kind, val = "T", int(t.group(1), 16)
            elif c64: kind, val = "C", int(c64.group(1), 16)
            elif c32 and width == "32": kind, val = "C", int(c32.group(1), 16)
        o.write("I %x %d %s %x\n" % (a, n, kind, val))
    # Functions: text symbols in address order; each ends at the next one.
    syms = []
    for l in open(out + ".nm"):
        f = l.split()
        if len(f) != 3 or f[1] not in "Tt" or f[2].startswith("."): continue
        a = int(f[0], 16)
        if text_lo is None or not (text_lo <= a < text_hi): continue
        if syms and syms[-1][0] == a: continue
        syms.append((a, f[2]))
    idx = {a: i for i, (a, _, _, _) in enumerate(insns)}
    for k, (a, name) in enumerate(syms):
        end = syms[k + 1][0] if k + 1 < len(syms) else text_hi
        code_end = a
        i = idx.get(a)
        while i is not None and i < len(insns) and insns[i][0] < end:
            ia, n, text, bs = insns[i]
            if not padding(text, bs): code_end = ia + n
            i += 1
        o.write("F %x %x %x %s\n" % (a, code_end, end, name))
PY
  # Only the listing is read by the test program: binutils' output is large.
  rm -f "$file.objdump" "$file.nm"
}

if [ "${ZEL_WIDTH:-64}" = 32 ]; then
  listing 32 "$bin/vtxmod.dll" i686-w64-mingw32- "$out/vtxmod32.lst"
  cd "$bin"
  ZEL_DISASM_LISTINGS="$out/vtxmod32.lst" \
    "${ZEL_WINE_RUN:?}" "$bin/crash_disasm_test.exe" --gtest_filter='BinaryCheck*' --gtest_brief=0
  exit
fi

# The listings are written side by side.
lists=()
pids=()
if [ -f "$dll32" ]; then
  listing 32 "$dll32" i686-w64-mingw32- "$out/vtxmod32.lst" &
  pids+=($!)
  lists+=("$out/vtxmod32.lst")
else
  echo "win32 module not built ($dll32): 32-bit listing skipped"
fi
# Foreign code: the Fortran run-time DLL of each width (scripts/setup.sh installs the
# compilers that carry it).
for w in 32 64; do
  [ $w = 32 ] && triplet=i686-w64-mingw32 || triplet=x86_64-w64-mingw32
  foreign=$(ls /usr/lib/gcc/$triplet/*posix*/libgfortran-5.dll 2>/dev/null | sort | tail -n 1)
  if [ -z "$foreign" ]; then
    echo "no libgfortran-5.dll under /usr/lib/gcc/$triplet (gfortran-mingw-w64 packages missing)"
    exit 1
  fi
  listing $w "$foreign" $triplet- "$out/gfortran$w.lst" foreign &
  pids+=($!)
  lists+=("$out/gfortran$w.lst")
done
listing 64 "$dll64" x86_64-w64-mingw32- "$out/vtxmod64.lst"
lists+=("$out/vtxmod64.lst")
for p in "${pids[@]}"; do wait "$p"; done

. "$ZEL_SOURCE_DIR/scripts/wine-env.sh"
zel_wine_prefix
cd "$bin"
ZEL_DISASM_LISTINGS="$(IFS=';'; echo "${lists[*]}")" \
  "$WINE64" "$bin/crash_disasm_test.exe" --gtest_filter='BinaryCheck*' --gtest_brief=0
