#!/usr/bin/env bash
# Cross-builds SQLite from Debian's source package as a static library for both widths:
#   third/win32/{include/sqlite3.h,lib/libsqlite3.a} and third/win64/...
# The database engine layer (bde/) links it. Idempotent: a width whose library exists is skipped.
. "$(dirname "$0")/common.inc"
missing_widths lib/libsqlite3.a include/sqlite3.h
[ ${#todo[@]} -eq 0 ] && exit 0

# Host tools that generate the single-file source: a native compiler and tclsh.
need_packages gcc make tcl dpkg-dev
enable_deb_src sqlite

work=$third/src/sqlite
mkdir -p "$work"
cd "$work"
src=$(ls -d sqlite3-*/ 2>/dev/null | head -1 || true)
if [ -z "$src" ]; then
  echo "sqlite: fetching Debian's source package"
  apt-get source -qq sqlite3 >/dev/null 2>&1
  src=$(ls -d sqlite3-*/ | head -1)
fi
src=$work/${src%/}

# The single-file source (sqlite3.c) is generated from the tree by the host build.
if [ ! -f "$work/gen/sqlite3.c" ]; then
  echo "sqlite: generating sqlite3.c"
  rm -rf "$work/gen" && mkdir -p "$work/gen" && cd "$work/gen"
  "$src/configure" --disable-tcl >/dev/null
  make -s sqlite3.c >/dev/null
fi

flags=(-O2 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION)
build_width() {  # build_width <width>
  local w=$1 h=${host[$1]} out=$third/$1
  echo "sqlite: building $w"
  mkdir -p "$out/include" "$out/lib" "$work/$w"
  "$h-gcc" "${flags[@]}" -c "$work/gen/sqlite3.c" -o "$work/$w/sqlite3.o"
  rm -f "$work/$w/libsqlite3.a"
  "$h-ar" rcs "$work/$w/libsqlite3.a" "$work/$w/sqlite3.o"
  cp "$work/gen/sqlite3.h" "$work/gen/sqlite3ext.h" "$out/include/"
  cp "$work/$w/libsqlite3.a" "$out/lib/libsqlite3.a"
}
for_each_width build_width
