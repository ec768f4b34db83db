#!/usr/bin/env bash
# The regular-expression component's walks under Wine against Debian's PCRE (libpcre3): for
# every exec of every walk, the same pattern, compile flags, subject, start offset and exec
# flags go to libpcre3's pcre_exec, and the result counts and offset vectors must agree.
set -euo pipefail
: "${ZEL_SOURCE_DIR:?}" "${ZEL_BINARY_DIR:?}"
. "$ZEL_SOURCE_DIR/scripts/wine-env.sh"
zel_wine_prefix

out="$ZEL_BINARY_DIR/testdata/perlregex"
rm -rf "$out"
mkdir -p "$out"
( cd "$ZEL_BINARY_DIR/bin" &&
  ZEL_REGEX_WALKS="Z:$out/walks.txt" "$WINE64" base_perlregex_test.exe --gtest_filter='PerlRegExHost.*' ) \
  >"$out/run.log" 2>&1 || { cat "$out/run.log"; echo "walk test failed"; exit 1; }
grep -q '\[  PASSED  \] 1 test' "$out/run.log" || { cat "$out/run.log"; exit 1; }
grep -q 'SKIPPED' "$out/run.log" && { cat "$out/run.log"; echo "walks not written"; exit 1; }

/usr/bin/python3 - "$out/walks.txt" <<'PY'
import ctypes, ctypes.util, sys
lib = ctypes.CDLL("libpcre.so.3")
lib.pcre_compile.restype = ctypes.c_void_p
lib.pcre_compile.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_char_p),
                             ctypes.POINTER(ctypes.c_int), ctypes.c_void_p]
lib.pcre_exec.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_int]
unhex = lambda h: b"" if h == "-" else bytes.fromhex(h)
fails, execs, cases = [], 0, 0
re = subject = None
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "case":
        cases += 1
        pattern, flags, subject = unhex(f[1]), int(f[2]), unhex(f[3])
        err, off = ctypes.c_char_p(), ctypes.c_int()
        re = lib.pcre_compile(pattern.replace(b"\0", b"\\x00"), flags, ctypes.byref(err), ctypes.byref(off), None)
        if not re:
            fails.append("%r does not compile: %s" % (pattern, err.value))
        continue
    execs += 1
    start, xflags, count = int(f[1]), int(f[2]), int(f[3])
    ovec = (ctypes.c_int * 300)()
    n = lib.pcre_exec(re, None, subject, len(subject), start, xflags, ovec, 300)
    want = [n] + (list(ovec[:2 * (n if n > 0 else 100)]) if n >= 0 else [])
    got = [count] + [int(x) for x in f[4:]]
    if want != got:
        fails.append("%r at %d flags %d: ours %s, libpcre3 %s" % (subject, start, xflags, got, want))
for m in fails:
    print(m)
print("%d cases, %d execs, %d differ" % (cases, execs, len(fails)))
sys.exit(1 if fails or execs < cases else 0)
PY
