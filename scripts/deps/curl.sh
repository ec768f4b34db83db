#!/usr/bin/env bash
# Cross-builds libcurl from Debian's source package as a static library for both widths:
#   third/<width>/{include/curl/*.h,lib/libcurl.a}
# SMTP and SMTPS only, on the system's TLS (Schannel); every other protocol, IDN,
# compression, proxies and the command-line tool are left out, so the module that links it
# still imports system DLLs only. Idempotent: a width whose library exists is skipped.
. "$(dirname "$0")/common.inc"
missing_widths lib/libcurl.a include/curl/curl.h
[ ${#todo[@]} -eq 0 ] && exit 0

need_packages cmake ninja-build dpkg-dev
enable_deb_src curl

work=$third/src/curl
mkdir -p "$work"
cd "$work"
src=$(ls -d curl-[0-9]*/ 2>/dev/null | head -1 || true)
if [ -z "$src" ]; then
  echo "curl: fetching Debian's source package"
  apt-get source -qq curl >/dev/null 2>&1
  src=$(ls -d curl-[0-9]*/ | head -1)
fi
src=$work/${src%/}

off=(DICT FILE FTP GOPHER HTTP IMAP LDAP LDAPS MQTT POP3 RTSP SMB TELNET TFTP
     PROXY COOKIES ALTSVC HSTS NETRC PROGRESS_METER DOH)
opts=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows
      -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_STATICLIB=ON
      -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
      -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF
      -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON
      -DENABLE_THREADED_RESOLVER=ON -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)
for p in "${off[@]}"; do opts+=(-DCURL_DISABLE_$p=ON); done
for w in "${todo[@]}"; do
  echo "curl: building $w"
  h=${host[$w]}
  bld=$work/build-$w
  if [ ! -f "$bld/build.ninja" ]; then
    rm -rf "$bld"
    cmake -S "$src" -B "$bld" "${opts[@]}" \
      -DCMAKE_C_COMPILER="$h-gcc-posix" -DCMAKE_RC_COMPILER="$h-windres" \
      -DCMAKE_FIND_ROOT_PATH="/usr/$h" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
      -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
      -DCMAKE_INSTALL_PREFIX="$bld/inst" >"$bld.log" 2>&1 || { tail -30 "$bld.log"; exit 1; }
  fi
  cmake --build "$bld" --target libcurl >>"$bld.log" 2>&1 || { tail -30 "$bld.log"; exit 1; }
  lib=$(find "$bld/lib" -name 'libcurl*.a' | head -1)
  # The header-size guard that the response reader of every protocol calls lives in the
  # HTTP code, which is left out here: the same guard, built on its own.
  cat >"$bld/headersize.c" <<'EOC'
#include "curl_setup.h"
#include "urldata.h"
#include "sendf.h"
CURLcode Curl_bump_headersize(struct Curl_easy *data, size_t delta, bool connect_only)
{
  const size_t max = 300 * 1024;
  size_t bad = 0;
  if(delta < max) {
    if(!connect_only)
      data->req.headerbytecount += (unsigned int)delta;
    data->info.header_size += (unsigned int)delta;
    if(data->info.header_size > max)
      bad = data->info.header_size;
  }
  else
    bad = data->info.header_size + delta;
  if(bad) {
    failf(data, "Too large response headers: %zu > %zu", bad, max);
    return CURLE_RECV_ERROR;
  }
  return CURLE_OK;
}
EOC
  if ! $h-nm "$lib" 2>/dev/null | grep -q ' T Curl_bump_headersize'; then
    $h-gcc-posix -O2 -DHAVE_CONFIG_H -DBUILDING_LIBCURL -DCURL_STATICLIB -I"$bld/lib" -I"$src/lib" \
      -I"$src/include" -I"$bld/include" -c "$bld/headersize.c" -o "$bld/headersize.o"
    $h-ar rs "$lib" "$bld/headersize.o" 2>/dev/null
  fi
  out=$third/$w
  mkdir -p "$out/include/curl" "$out/lib"
  cp "$src"/include/curl/*.h "$out/include/curl/"
  cp "$lib" "$out/lib/libcurl.a"
done
