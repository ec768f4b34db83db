#!/usr/bin/env bash
# Both module builds carry the e-mail dispatcher with libcurl on the system's TLS inside,
# and import system DLLs only, besides the 32-bit build's tool-chain unwinder (no libcurl,
# OpenSSL or zlib DLL).
set -euo pipefail
. "$(dirname "$0")/system_dlls.inc"
for w in win32 win64; do
  dll="$ZEL_BINARY_DIR/../$w/bin/vtxmod.dll"
  [ -f "$dll" ] || { echo "no $w build at $dll"; exit 1; }
  case $w in
    win32) od=i686-w64-mingw32-objdump runtime=$zel_runtime_dlls32 ;;
    *) od=x86_64-w64-mingw32-objdump runtime='^$' ;;
  esac
  grep -qa 'E-Mail enviado com sucesso!!!' "$dll" || { echo "$w: no e-mail dispatcher"; exit 1; }
  grep -qa 'schannel: ' "$dll" || { echo "$w: no libcurl on Schannel"; exit 1; }
  bad=$(zel_foreign_imports $od "$dll" "$runtime")
  [ -z "$bad" ] || { echo "$w imports: $bad"; exit 1; }
done
echo ok
