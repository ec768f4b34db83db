#!/usr/bin/env bash
# Cross-builds libcurl from Debian's source package as a static library for both widths:
#   third/<width>/{include/curl/*.h,lib/libcurl.a}
# SMTP and SMTPS only, on the system's TLS (Schannel); every other protocol, IDN,
# compression, proxies and the command-line tool are left out, so the module that links it
# still imports system DLLs only. Idempotent: a width whose library exists is skipped.
#
# No configure step: the source's own Windows configuration header (lib/config-win32.h)
# describes the mingw-w64 tool chain; a small header of ours takes it and removes what is
# left out here (Unix-domain sockets), and the choices below are passed as definitions.
# The library's sources are those its lib/Makefile.inc lists; they compile side by side,
# both widths at once.
. "$(dirname "$0")/common.inc"
missing_widths lib/libcurl.a include/curl/curl.h
[ ${#todo[@]} -eq 0 ] && exit 0

need_packages dpkg-dev make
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
mkdir -p "$work/config"
cat >"$work/config/curl_config.h" <<'EOC'
#include "config-win32.h"
#undef USE_UNIX_SOCKETS
EOC
# The protocols' response reader calls the header-size guard (below), which no header of
# theirs declares once HTTP is left out: the call is the same either way.
flags=(-O2 -DNDEBUG -Wno-implicit-function-declaration -DHAVE_CONFIG_H -I"$work/config" -DBUILDING_LIBCURL -DCURL_STATICLIB -DUSE_SCHANNEL -DUSE_WINDOWS_SSPI
       -DENABLE_IPV6 -I"$src/include" -I"$src/lib")
for p in "${off[@]}"; do flags+=(-DCURL_DISABLE_$p=1); done

# The header-size guard that the response reader of every protocol calls lives in the
# HTTP code, which is left out here: the same guard, built on its own.
cat >"$work/headersize.c" <<'EOC'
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

# The sources, as the library's own make file lists them (relative to lib/).
sources=$(make -s -f - print-sources <<EOM
include $src/lib/Makefile.inc
print-sources:
	@echo \$(CSOURCES)
EOM
)
build_width() {  # build_width <width>
  local w=$1 h=${host[$1]} obj=$work/obj-$1 lib
  echo "curl: building $w"
  rm -rf "$obj"
  compile_c "$h-gcc-posix" "$src/lib" "$obj" "${flags[@]}" -- $sources
  lib=$obj/libcurl.a
  "$h-ar" rcs "$lib" "$obj"/*.o
  if ! "$h-nm" "$lib" 2>/dev/null | grep -q ' T Curl_bump_headersize'; then
    "$h-gcc-posix" "${flags[@]}" -c "$work/headersize.c" -o "$obj/headersize.o"
    "$h-ar" rs "$lib" "$obj/headersize.o" 2>/dev/null
  fi
  out=$third/$w
  mkdir -p "$out/include/curl" "$out/lib"
  cp "$src"/include/curl/*.h "$out/include/curl/"
  cp "$lib" "$out/lib/libcurl.a"
}

for_each_width build_width
