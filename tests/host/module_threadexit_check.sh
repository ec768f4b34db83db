#!/usr/bin/env bash
# Both builds of the module: nothing registers with the run time's per-thread destructors
# (whose key teardown at unload can wait for good), and the image's entry point is the
# module's own, which leaves the run time's exit table alone at process exit.
set -euo pipefail
for w in win32:i686 win64:x86_64; do
  preset=${w%%:*}
  dll="$ZEL_BINARY_DIR/../$preset/bin/vtxmod.dll"
  [ -f "$dll" ] || { echo "no $preset build at $dll"; exit 1; }
  # The module ships without its symbol table: the copy kept beside its map has it.
  syms=$(${w##*:}-w64-mingw32-nm "$ZEL_BINARY_DIR/../$preset/module/vtxmod.dbg.dll")
  if grep -q '__cxa_thread_atexit' <<<"$syms"; then
    echo "$preset: per-thread destructors registered with the run time (thread_local with a destructor)"
    exit 1
  fi
  start=$(${w##*:}-w64-mingw32-objdump -f "$dll" | sed -n 's/^start address 0x0*//p')
  entry=$(grep -E ' T _?ModuleEntry(@12)?$' <<<"$syms" | awk '{print $1}' | sed 's/^0*//')
  [ -n "$entry" ] && [ "$start" = "$entry" ] || { echo "$preset: entry point $start is not ModuleEntry ($entry)"; exit 1; }
done
echo ok
