#!/usr/bin/env bash
# Cross-builds PCRE 1 (8-bit library only: no JIT, no C++ wrapper, no POSIX layer) from
# Debian's pcre3 source package as a static library for both widths:
#   third/win32/{include/pcre.h,lib/libpcre.a} and third/win64/...
# The regular-expression component (base/PerlRegEx) links it. Idempotent: a width whose
# library exists is skipped. The character tables compiled in are PCRE's own C-locale ones.
. "$(dirname "$0")/common.inc"
missing_widths lib/libpcre.a include/pcre.h
[ ${#todo[@]} -eq 0 ] && exit 0

need_packages dpkg-dev
enable_deb_src pcre

work=$third/src/pcre
mkdir -p "$work"
cd "$work"
src=$(ls -d pcre3-*/ 2>/dev/null | head -1 || true)
if [ -z "$src" ]; then
  echo "pcre: fetching Debian's source package"
  apt-get source -qq pcre3 >/dev/null 2>&1
  src=$(ls -d pcre3-*/ | head -1)
fi
src=$work/${src%/}

# The generic configuration and header of the source, as the non-autotools build uses them.
gen=$work/gen
mkdir -p "$gen"
cp "$src/config.h.generic" "$gen/config.h"
cp "$src/pcre.h.generic" "$gen/pcre.h"
cp "$src/pcre_chartables.c.dist" "$gen/pcre_chartables.c"
cp "$gen/pcre_chartables.c" "$src/pcre_chartables.c"

parts=(pcre_byte_order pcre_compile pcre_config pcre_dfa_exec pcre_exec pcre_fullinfo pcre_get
       pcre_globals pcre_jit_compile pcre_maketables pcre_newline pcre_ord2utf8 pcre_refcount
       pcre_string_utils pcre_study pcre_tables pcre_ucd pcre_valid_utf8 pcre_version pcre_xclass)
flags=(-O2 -DNDEBUG -DHAVE_CONFIG_H -DPCRE_STATIC -DSUPPORT_UTF -DSUPPORT_UCP -DSUPPORT_PCRE8
       -I"$gen" -I"$src")
build_width() {  # build_width <width>
  local w=$1 h=${host[$1]} out=$third/$1 obj=$work/$1
  echo "pcre: building $w"
  mkdir -p "$out/include" "$out/lib"
  rm -rf "$obj"
  compile_c "$h-gcc" "$src" "$obj" "${flags[@]}" -- "${parts[@]/%/.c}" pcre_chartables.c
  "$h-ar" rcs "$obj/libpcre.a" "$obj"/*.o
  cp "$gen/pcre.h" "$out/include/pcre.h"
  cp "$obj/libpcre.a" "$out/lib/libpcre.a"
}
for_each_width build_width
