#!/usr/bin/env bash
# The product DLL: PE32 i386, exports zelTraceProcess undecorated and, in both widths, the
# C++ interface of every subsystem and of the class library and engine under them (our own
# names only: no run-time, standard-library or outside-library symbol); imports system DLLs
# and, in 32-bit, the tool chain's unwinder, which lies beside it. The host folder holds
# the headers, the import library and the DLLs to run beside.
set -euo pipefail
. "$(dirname "$0")/system_dlls.inc"
for w in win32 win64; do
  dir="$ZEL_BINARY_DIR/../$w"
  dll="$dir/bin/vtxmod.dll"
  [ -f "$dll" ] || { echo "no $w build at $dll"; exit 1; }
  case $w in
    win32) od=i686-w64-mingw32-objdump runtime=$zel_runtime_dlls32 format=pei-i386 ;;
    *) od=x86_64-w64-mingw32-objdump runtime='^$' format=pei-x86-64 ;;
  esac
  dump=$($od -p "$dll")
  grep -q "file format $format" <<<"$dump" || { echo "$w: not $format"; exit 1; }
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p')
  grep -qx zelTraceProcess <<<"$exports" || { echo "$w: no undecorated zelTraceProcess"; exit 1; }
  foreign=$(grep -vx zelTraceProcess <<<"$exports" \
    | grep -Ev '^_Z(GV|T[VISTHWC]|T[hv][n0-9_]+)?Z?N?K?(3vcl|3bde|3zel|4base|2kx|6kxgrid|6module)' | head -5 || true)
  [ -z "$foreign" ] || { echo "$w exports names not its own: $foreign"; exit 1; }
  demangled=$(c++filt <<<"$exports")
  for name in "vcl::Application()" "vcl::Session()" "vcl::StrToInt(" "typeinfo for vcl::EDatabaseError" \
      "bde::Session::" "zel::NewException(" "zel::TraceProcess(" "base::TDBQuery::TDBQuery(" \
      "base::TDBDataBase::TDBDataBase(" "base::TJnMemoryData::TJnMemoryData(" "base::TPerlRegEx::TPerlRegEx(" \
      "kx::kxIntl()" "kx::TkxQuery::TkxQuery(" "kx::TkxPictureValidator::" \
      "kxgrid::TkxCustomDBGrid::TkxCustomDBGrid("; do
    grep -qF "$name" <<<"$demangled" || { echo "$w: the interface lacks $name"; exit 1; }
  done
  bad=$(zel_foreign_imports $od "$dll" "$runtime")
  [ -z "$bad" ] || { echo "$w imports non-system DLLs: $bad"; exit 1; }
  for dep in $(grep 'DLL Name:' <<<"$dump" | awk '{print $3}' | grep -E "$runtime" || true); do
    [ -f "$dir/bin/$dep" ] && [ -f "$dir/sdk/bin/$dep" ] || { echo "$w: $dep is not beside the module"; exit 1; }
  done
  for f in sdk/include/kxQuery.h sdk/include/Kxdbigrd.h sdk/include/DBVortaxa.h sdk/include/Forms.h \
      sdk/include/zelExcept.h sdk/lib/libvtxmod.dll.a sdk/bin/vtxmod.dll sdk/vtxmod.cmake; do
    [ -f "$dir/$f" ] || { echo "$w: the host folder lacks $f"; exit 1; }
  done
  # The version resource carries the module's version. grep reads all of strings' output:
  # quitting at the first match would end strings by SIGPIPE, a failure under pipefail.
  strings -el "$dll" | grep -x VS_VERSION_INFO >/dev/null || { echo "$w: no version resource"; exit 1; }
  echo "$w ok: $(wc -l <<<"$exports") exports; imports $(grep 'DLL Name:' <<<"$dump" | awk '{print $3}' | tr '\n' ' ')"
done
