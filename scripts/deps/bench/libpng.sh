#!/usr/bin/env bash
# Cross-builds libpng from Debian's source package (libpng1.6) as a static library for
# both widths (third/<width>/{include/png.h,include/pngconf.h,include/pnglibconf.h,
# lib/libpng.a}), on Debian's mingw zlib. Only the PNG writer benchmark (bench/) links it;
# without it the benchmark says so and times our writer alone. Idempotent: a width whose
# library exists is skipped.
. "$(dirname "$0")/../common.inc"
missing_widths lib/libpng.a include/png.h
[ ${#todo[@]} -eq 0 ] && exit 0

work=$third/src/libpng
mkdir -p "$work"
cd "$work"
unpacked() { for d in "$work"/libpng1.6-*/ "$work"/libpng-[0-9]*/; do [ -d "$d" ] && echo "${d%/}" && return; done; }
if [ -z "$(unpacked)" ]; then
  echo "libpng: fetching Debian's source package"
  # The newest version listed may be missing from a mirror: try each listed one.
  for v in "" $(apt-cache showsrc libpng1.6 2>/dev/null | sed -n 's/^Version: //p'); do
    ls libpng1.6_*.orig.tar.* >/dev/null 2>&1 && break
    apt-get source --download-only -qq "libpng1.6${v:+=$v}" >/dev/null 2>&1 || true
  done
  orig=$(ls libpng1.6_*.orig.tar.* 2>/dev/null | head -1)
  if [ -z "$orig" ]; then
    echo "libpng: source package not available; the PNG benchmark runs without it"
    exit 0
  fi
  tar xf "$orig"
fi
src=$(unpacked)
[ -f "$src/pnglibconf.h" ] || cp "$src/scripts/pnglibconf.h.prebuilt" "$src/pnglibconf.h"

parts=(png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans
       pngwio pngwrite pngwtran pngwutil)
for w in "${todo[@]}"; do
  echo "libpng: building $w"
  out=$third/$w
  obj=$work/$w
  mkdir -p "$out/include" "$out/lib" "$obj"
  rm -f "$obj"/*.o "$obj/libpng.a"
  compile_c "${host[$w]}-gcc" "$src" "$obj" -O2 -DNDEBUG -DPNG_ARM_NEON_OPT=0 \
    -DPNG_INTEL_SSE_OPT=0 -I"$src" -- "${parts[@]/%/.c}"
  ${host[$w]}-ar rcs "$obj/libpng.a" "$obj"/*.o
  cp "$src/png.h" "$src/pngconf.h" "$src/pnglibconf.h" "$out/include/"
  cp "$obj/libpng.a" "$out/lib/libpng.a"
done
