// Palette PNG of a 1920 x 1080 screen-like picture: our writer (PngFile: chunks, CRC-32,
// the zlib stream of raw deflate and Adler-32) against libpng (cross-built from Debian's
// source package by scripts/deps/bench/libpng.sh) writing the same 8-bit palette rows into
// memory, with the same zlib level (6), window and memory settings, strategy and filter
// type None. Both files hold the same deflate data and decode to the same rows (checked after
// the rounds); libpng cuts it into IDAT chunks of its buffer's size. The quantizer
// and the mapping of pixels to palette indexes, which only our side has, are timed apart.
// Run: $WINE64 build/win64/bin/png_bench.exe [rounds]
#include <windows.h>

#include "benchClock.h"
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zelByteOrder.h"
#include "zelNVBitmap.h"

#ifdef ZEL_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

// Desktop-like pixels: a gradient title bar, flat window faces, text-like speckles, a
// photo-like noisy corner.
std::vector<uint8_t> ScreenPixels(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  std::mt19937 gen(42);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, b;
      if (y < 30) {
        r = uint8_t(10 + x * 100 / w), g = uint8_t(36 + x * 120 / w), b = uint8_t(106 + x * 140 / w);
      } else if (x > w * 3 / 4 && y > h * 2 / 3) {
        r = uint8_t(gen()), g = uint8_t(r / 2 + (gen() & 63)), b = uint8_t(gen() & 127);
      } else if ((x / 7 + y / 13) % 5 == 0 && (gen() & 3) == 0) {
        r = g = b = 0;
      } else if (x < w / 5) {
        r = 236, g = 233, b = 216;
      } else {
        r = g = b = 255;
      }
      uint8_t* p = &px[(size_t(h - 1 - y) * w + x) * 4];
      p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
    }
  return px;
}

#ifdef ZEL_HAVE_LIBPNG
void WriteToString(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void NoFlush(png_structp) {}

std::string LibPng(int w, int h, const uint8_t* palette, const std::string& rows) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, WriteToString, NoFlush);
  png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
  png_set_compression_window_bits(png, 15);
  png_set_compression_mem_level(png, 8);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color pal[256];
  for (int k = 0; k < 256; ++k) pal[k] = {palette[k * 3], palette[k * 3 + 1], palette[k * 3 + 2]};
  png_set_PLTE(png, info, pal, 256);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(rows.data() + size_t(y) * (w + 1) + 1));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The zlib stream of a PNG of ours or libpng's: all IDAT chunks joined, their number in
// *chunks.
std::string Idat(const std::string& file, int* chunks) {
  std::string idat;
  *chunks = 0;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n = zel::GetBE32(&file[at]);
    if (file.compare(at + 4, 4, "IDAT") == 0) {
      idat += file.substr(at + 8, n);
      ++*chunks;
    }
    at += 12 + n;
  }
  return idat;
}

std::string Hex(const std::string& bytes) {
  std::string s;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%s%02x", s.empty() ? "" : " ", c);
    s += b;
  }
  return s;
}

// The rows that a zlib stream inflates to.
std::string Rows(const std::string& idat, size_t expected) {
  std::string rows(expected, '\0');
  uLongf size = uLongf(expected);
  if (uncompress(reinterpret_cast<Bytef*>(&rows[0]), &size, reinterpret_cast<const Bytef*>(idat.data()),
                 uLong(idat.size())) != Z_OK)
    return std::string();
  rows.resize(size);
  return rows;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const int w = 1920, h = 1080;
  const std::vector<uint8_t> px = ScreenPixels(w, h);
  uint8_t palette[768];
  std::string rows;
  const double quantize = bench::Best(5, [&] { zel::QuantizePalette(px.data(), size_t(w) * h, palette); });
  const double mapping = bench::Best(5, [&] { rows = zel::PaletteRows(px.data(), w, h, palette); });
  std::printf("png_bench: %dx%d screen-like picture, %zu bytes of palette rows\n", w, h, rows.size());
  std::printf("%-28s quantizer %.3f ms, mapping to indexes %.3f ms (best of 5; ours only, "
              "libpng is handed the same rows)\n", "palette (ours only)", quantize * 1e3, mapping * 1e3);
  std::string ours;
#ifdef ZEL_HAVE_LIBPNG
  std::string theirs;
  const bench::Comparison c = bench::Compare(
      [&] { ours = zel::PngFile(w, h, palette, 768, rows); },
      [&] { theirs = LibPng(w, h, palette, rows); }, rounds);
  bench::Print("png write 1920x1080 8-bit", "ours", "libpng", c);
  int ourChunks = 0, theirChunks = 0;
  const std::string ourIdat = Idat(ours, &ourChunks), theirIdat = Idat(theirs, &theirChunks);
  std::printf("%-28s ours %zu bytes in %d IDAT chunk(s), libpng %zu bytes in %d (libpng cuts its "
              "zlib stream into chunks of its buffer's size); zlib headers: ours %s, libpng %s (only the "
              "level hint differs); the same deflate data: %s; both decode to the same rows: %s\n",
              "files", ours.size(), ourChunks, theirs.size(), theirChunks, Hex(ourIdat.substr(0, 2)).c_str(),
              Hex(theirIdat.substr(0, 2)).c_str(),
              ourIdat.compare(2, std::string::npos, theirIdat, 2, std::string::npos) == 0 ? "yes" : "NO",
              Rows(ourIdat, rows.size()) == rows && Rows(theirIdat, rows.size()) == rows ? "yes" : "NO");
#else
  const double t = bench::Best(rounds, [&] { ours = zel::PngFile(w, h, palette, 768, rows); });
  std::printf("png write: ours %.3f ms, %zu bytes (libpng not built: no comparison)\n", t * 1e3, ours.size());
#endif
  return 0;
}
