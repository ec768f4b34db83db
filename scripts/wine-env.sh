# Sourced by the scripts: one quiet 64-bit Wine prefix for the whole project, and one
# 32-bit prefix for the product's own width where the machine runs 32-bit programs.
export WINEPREFIX="${ZEL_WINEPREFIX:-$HOME/.cache/zel-wine64}"
export ZEL_WINEPREFIX32="${ZEL_WINEPREFIX32:-$HOME/.cache/zel-wine32}"
export WINEDEBUG=-all
# No crash debugger: a program that faults ends at once with a failure code.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export WINE64=/usr/lib/wine/wine64
export WINE32=/usr/lib/wine/wine
ZEL_SCRIPTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# A prefix holds a copy of each of Wine's own DLLs and programs: linked to the installed
# files, they take no room of their own.
zel_share_prefix_dlls() {
  python3 "$ZEL_SCRIPTS_DIR/wine-share-dlls.py" "$1" || true
}
zel_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE64" wineboot -i >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
    zel_share_prefix_dlls "$WINEPREFIX"
  fi
  # Arial and Courier New resolve to Debian's Liberation fonts (fonts-liberation).
  if ! grep -q 'Liberation Mono' "$WINEPREFIX/user.reg" 2>/dev/null; then
    "$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >/dev/null 2>&1 || true
    "$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono' /f >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
  zel_unmanaged_windows "$WINE64"
}
# The tests run in Xvfb without a window manager: Wine's windows are left unmanaged, so
# showing, hiding or destroying a form does not wait for a manager's answer that never comes.
# ZEL_WINE_MANAGED=1 leaves a prefix without the setting as it is (to compare, or to watch
# the tests beside a window manager).
zel_unmanaged_windows() {  # zel_unmanaged_windows <wine loader>, in the prefix of WINEPREFIX
  [ "${ZEL_WINE_MANAGED:-0}" = 1 ] && return 0
  # The value is looked for in its own key: a program's own settings may name it too.
  if ! awk '/^\[/ { key = index($0, "[Software\\\\Wine\\\\X11 Driver]") == 1 }
            key && $0 == "\"Managed\"=\"N\"" { found = 1 } END { exit !found }' \
       "$WINEPREFIX/user.reg" 2>/dev/null; then
    "$1" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    # The server writes the value out as it ends. One kept running for a test run (a check
    # that sets the prefix up from inside the run) does not end: the wait has a limit.
    timeout 30 /usr/lib/wine/wineserver -w || true
  fi
}
zel_wine_prefix32() {
  if [ ! -f "$ZEL_WINEPREFIX32/system.reg" ]; then
    mkdir -p "$ZEL_WINEPREFIX32"
    WINEPREFIX="$ZEL_WINEPREFIX32" WINEARCH=win32 "$WINE32" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$ZEL_WINEPREFIX32" /usr/lib/wine/wineserver -w || true
    zel_share_prefix_dlls "$ZEL_WINEPREFIX32"
  fi
  WINEPREFIX="$ZEL_WINEPREFIX32" WINEARCH=win32 zel_unmanaged_windows "$WINE32"
}
# True when the kernel runs a 32-bit x86 program: a tiny static i386 program (it only
# exits with 42) is written and started. ZEL_NO_WIN32=1 makes the probe fail, as on a
# machine that refuses 32-bit programs.
zel_runs_i386() {
  [ "${ZEL_NO_WIN32:-0}" = 1 ] && return 1
  local f rc=0
  f=$(mktemp "${TMPDIR:-/tmp}/zel-i386-probe.XXXXXX") || return 1
  # ELF header (32-bit, little-endian, executable, i386, entry 0x08048054), one loadable
  # segment of the whole file at 0x08048000, then the code: mov eax,1; mov ebx,42; int 80h.
  printf '%b' '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
    '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00' \
    '\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' \
    '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' \
    '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' \
    '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$f"
  chmod +x "$f"
  "$f" >/dev/null 2>&1 || rc=$?
  rm -f "$f"
  [ "$rc" = 42 ]
}
# True when the 32-bit run can take place: the machine runs 32-bit programs and 32-bit
# Wine is installed.
zel_win32_runs() {
  zel_runs_i386 && [ -x "$WINE32" ] &&
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"
}
zel_xvfb() {
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=:${ZEL_XVFB_DISPLAY:-87}
    if ! xdpyinfo >/dev/null 2>&1; then
      Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    fi
  fi
}
