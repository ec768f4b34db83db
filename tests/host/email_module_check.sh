#!/usr/bin/env bash
# Both module builds carry the e-mail dispatcher with libcurl on the system's TLS inside,
# and still import system DLLs only (no libcurl, OpenSSL or zlib DLL).
set -euo pipefail
for w in win32 win64; do
  dll="$ZEL_BINARY_DIR/../$w/bin/vtxmod.dll"
  [ -f "$dll" ] || { echo "no $w build at $dll"; exit 1; }
  case $w in win32) od=i686-w64-mingw32-objdump ;; *) od=x86_64-w64-mingw32-objdump ;; esac
  grep -qa 'E-Mail enviado com sucesso!!!' "$dll" || { echo "$w: no e-mail dispatcher"; exit 1; }
  grep -qa 'schannel: ' "$dll" || { echo "$w: no libcurl on Schannel"; exit 1; }
  allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|version|ws2_32|msvcrt|crypt32|secur32|bcrypt)\.dll$'
  bad=$($od -p "$dll" | grep 'DLL Name:' | awk '{print tolower($3)}' | grep -Ev "$allowed" || true)
  [ -z "$bad" ] || { echo "$w imports: $bad"; exit 1; }
done
echo ok
