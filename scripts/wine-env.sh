# Sourced by the scripts: one quiet 64-bit Wine prefix for the whole project.
export WINEPREFIX="${ZEL_WINEPREFIX:-$HOME/.cache/zel-wine64}"
export WINEDEBUG=-all
# No crash debugger: a program that faults ends at once with a failure code.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export WINE64=/usr/lib/wine/wine64
zel_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE64" wineboot -i >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
  # Arial and Courier New resolve to Debian's Liberation fonts (fonts-liberation).
  if ! grep -q 'Liberation Mono' "$WINEPREFIX/user.reg" 2>/dev/null; then
    "$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >/dev/null 2>&1 || true
    "$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono' /f >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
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
