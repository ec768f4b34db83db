#!/usr/bin/env bash
# Cross-builds the decoder part of Zydis from Debian's source package as a static library
# for both widths (third/<width>/{include/Zydis,include/Zycore,lib/libZydis.a}). Only the
# decoder benchmark (bench/) links it; without it the benchmark says so and runs alone.
# Zycore's headers come from Debian's libzycore-dev package; the decoder uses nothing of
# Zycore but its header definitions. Idempotent: a width whose library exists is skipped.
. "$(dirname "$0")/../common.inc"
missing_widths lib/libZydis.a include/Zydis/Zydis.h
[ ${#todo[@]} -eq 0 ] && exit 0

work=$third/src/zydis
mkdir -p "$work"
cd "$work"
unpacked() { for d in "$work"/zyantific-zydis-*/ "$work"/zydis-[0-9]*/; do [ -d "$d" ] && echo "${d%/}" && return; done; }
if [ -z "$(unpacked)" ]; then
  echo "zydis: fetching Debian's source package"
  if ! apt-get source --download-only -qq zydis >/dev/null 2>&1; then
    echo "zydis: source package not available; the decoder benchmark runs without it"
    exit 0
  fi
  tar xzf zydis_*.orig.tar.gz
fi
src=$(unpacked)
if [ ! -d "$work/zycore/usr/include/Zycore" ]; then
  if ! apt-get download -qq libzycore-dev >/dev/null 2>&1; then
    echo "zydis: libzycore-dev not available; the decoder benchmark runs without Zydis"
    exit 0
  fi
  dpkg-deb -x libzycore-dev_*.deb "$work/zycore"
fi

parts=(Decoder DecoderData SharedData MetaInfo Mnemonic Register Segment Utils Zydis)
flags=(-O2 -DNDEBUG -DZYDIS_STATIC_BUILD -DZYCORE_STATIC_BUILD -DZYDIS_DISABLE_FORMATTER
       -DZYDIS_DISABLE_ENCODER -I"$src/include" -I"$src/src" -I"$work/zycore/usr/include")
for w in "${todo[@]}"; do
  echo "zydis: building $w"
  out=$third/$w
  obj=$work/$w
  mkdir -p "$out/include" "$out/lib" "$obj"
  rm -f "$obj"/*.o "$obj/libZydis.a"
  compile_c "${host[$w]}-gcc" "$src/src" "$obj" "${flags[@]}" -- "${parts[@]/%/.c}"
  ${host[$w]}-ar rcs "$obj/libZydis.a" "$obj"/*.o
  rm -rf "$out/include/Zydis" "$out/include/Zycore"
  cp -r "$src/include/Zydis" "$out/include/"
  cp -r "$work/zycore/usr/include/Zycore" "$out/include/"
  cp "$obj/libZydis.a" "$out/lib/libZydis.a"
done
