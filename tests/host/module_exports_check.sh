#!/usr/bin/env bash
# The product DLL: PE32 i386, exports zelTraceProcess undecorated, imports system DLLs only.
set -euo pipefail
. "$(dirname "$0")/system_dlls.inc"
dll="$ZEL_BINARY_DIR/../win32/bin/vtxmod.dll"
[ -f "$dll" ] || { echo "no win32 build at $dll"; exit 1; }
dump=$(i686-w64-mingw32-objdump -p "$dll")
grep -q 'file format pei-i386' <<<"$dump" || { echo "not PE32 i386"; exit 1; }
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p')
[ "$exports" = "zelTraceProcess" ] || { echo "exports: $exports"; exit 1; }
bad=$(grep 'DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | grep -Ev "$zel_system_dlls" || true)
[ -z "$bad" ] || { echo "imports non-system DLLs: $bad"; exit 1; }
# The version resource carries the module's version. grep reads all of strings' output:
# quitting at the first match would end strings by SIGPIPE, a failure under pipefail.
strings -el "$dll" | grep -x VS_VERSION_INFO >/dev/null || { echo "no version resource"; exit 1; }
echo "ok: $(grep 'DLL Name:' <<<"$dump" | awk '{print $3}' | tr '\n' ' ')"
