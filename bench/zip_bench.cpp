// Throughput of the CRC-32 and deflate/inflate wrappers against plain zlib calls on a
// 100 MB buffer. The two run in turn, round by round; the figures are medians, and the
// ratio is the median of the rounds' own wrapper/plain ratios.
// Run: $WINE64 build/win64/bin/zip_bench.exe [megabytes] [rounds]
#include <windows.h>

#include "benchClock.h"
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zelZip.h"

namespace {

using bench::Now;

struct Figures {
  double wrapped, plain, ratio;  // medians
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Time(const std::function<void()>& run) {
  const double t0 = Now();
  run();
  return Now() - t0;
}

// Wrapper and plain call in turn, rounds times.
Figures Pairs(int rounds, const std::function<void()>& wrapped, const std::function<void()>& plain) {
  std::vector<double> w, p, r;
  for (int i = 0; i < rounds; ++i) {
    w.push_back(Time(wrapped));
    p.push_back(Time(plain));
    r.push_back(w.back() / p.back());
  }
  return Figures{Median(w), Median(p), Median(r)};
}

// Report-like data: text lines, hex numbers and some noise, so deflate has real work.
std::string MakeData(size_t size) {
  static const char* kWords[] = {"thread ", "stack ", "module ", "report ", "\r\n", "0x7c80",
                                 "exception ", "main ", "$1f4 ", "access violation "};
  std::mt19937 gen(12345);
  std::string s;
  s.reserve(size + 32);
  while (s.size() < size) {
    if (gen() % 8 == 0) {
      char hex[16];
      snprintf(hex, sizeof(hex), "%08x ", unsigned(gen()));
      s += hex;
    } else {
      s += kWords[gen() % 10];
    }
  }
  s.resize(size);
  return s;
}

size_t PlainDeflate(const std::string& in, std::string& out) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = uInt(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const size_t n = zs.total_out;
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? n : 0;
}

size_t PlainInflate(const std::string& in, size_t inSize, std::string& out) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  inflateInit2(&zs, -MAX_WBITS);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(inSize);
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = uInt(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const size_t n = zs.total_out;
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? n : 0;
}

void Line(const char* what, double mb, const Figures& f) {
  printf("%-8s wrapper %8.1f MB/s   plain zlib %8.1f MB/s   wrapper/plain time %.3f\n", what,
         mb / f.wrapped, mb / f.plain, f.ratio);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? size_t(atoi(argv[1])) : 100;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  const size_t size = megabytes * 1000000;
  const double mb = double(size) / 1e6;
  printf("buffer %zu bytes, medians of %d rounds\n", size, rounds);
  const std::string data = MakeData(size);

  uint32_t crcWrapped = 0, crcPlain = 0;
  const Figures crc = Pairs(
      rounds, [&] { crcWrapped = ~zel::UpdateCrc32(0xFFFFFFFF, data.data(), data.size()); },
      [&] { crcPlain = uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size())); });

  std::string packed(size * 11 / 10 + 12, '\0');
  size_t nW = 0, nP = 0;
  const Figures def = Pairs(
      rounds, [&] { nW = zel::CompressBuffer(data.data(), &packed[0], data.size(), packed.size()); },
      [&] { nP = PlainDeflate(data, packed); });

  std::string back(size, '\0');
  size_t iW = 0, iP = 0;
  const Figures inf = Pairs(
      rounds, [&] { iW = zel::UncompressBuffer(packed.data(), &back[0], nP, back.size()); },
      [&] { iP = PlainInflate(packed, nP, back); });

  Line("crc-32", mb, crc);
  Line("deflate", mb, def);
  Line("inflate", mb, inf);
  printf("deflated to %zu bytes (wrapper) / %zu (plain)\n", nW, nP);
  const bool same = crcWrapped == crcPlain && nW == nP && iW == size && iP == size && back == data;
  printf("results agree: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
