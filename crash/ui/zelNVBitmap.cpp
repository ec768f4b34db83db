/*
 * Captures the screen, or just the visible parts of the process's own windows, into 32-bit DIB
 * sections and turns those into BMP files, palette PNG files or scaled copies. Screenshots and
 * loaded files both pass through CaptureArea, which blits into a bitmap made by Create. For PNG,
 * AsPngFile picks between a 256-colour and a 16-grey encoding; each builds indexed rows that
 * PngFile wraps in chunks. Pixels lie bottom row first, so the encoders and Resize flip rows while
 * reading them. Code that touches the pixel memory directly calls GdiFlush first.
 */
#include "zelNVBitmap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "zelByteOrder.h"
#include "zelScoped.h"
#include "zelZip.h"

namespace zel {

// ---------------------------------------------------------------------------------------
// The bitmap object.

TINVBitmap* TINVBitmap::Create(int width, int height) {
  // The product is taken in 64 bits so it cannot wrap. The limit of 2^28 pixels, for instance
  // 16384 x 16384, means at most 2^30 bytes, which keeps biSizeImage within a DWORD.
  if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 28)) return nullptr;
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  h.biWidth = width;
  // A positive height makes the DIB bottom-up. The row flips in PaletteRows, PngGrey and Resize
  // depend on it.
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  h.biSizeImage = DWORD(width) * 4 * DWORD(height);
  ZMemoryDC dc(CreateCompatibleDC(nullptr));
  if (!dc) return nullptr;
  void* bits = nullptr;
  ZBitmap bmp(CreateDIBSection(dc.get(), reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits,
                               nullptr, 0));
  if (!bmp || !bits) return nullptr;
  TINVBitmap* b = new (std::nothrow) TINVBitmap();
  if (!b) return nullptr;
  // The bitmap object owns both from here.
  b->header_ = h;
  b->bitmap_ = bmp.release();
  b->dc_ = dc.release();
  b->bits_ = static_cast<uint8_t*>(bits);
  // The DC's original bitmap is kept because the destructor has to select it back.
  b->oldBitmap_ = SelectObject(b->dc_, b->bitmap_);
  return b;
}

TINVBitmap::~TINVBitmap() {
  if (dc_) {
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first and bitmap_ is deleted last.
    SelectObject(dc_, oldBitmap_);
    DeleteDC(dc_);
  }
  if (bitmap_) DeleteObject(bitmap_);
}

bool TINVBitmap::Draw(HDC dc, int x, int y) {
  return BitBlt(dc, x, y, GetWidth(), GetHeight(), dc_, 0, 0, SRCCOPY) != FALSE;
}

std::string TINVBitmap::AsBmpFile() {
  // GDI may batch drawing calls. Flushing makes finished drawing visible in bits_ before the
  // memory is read.
  GdiFlush();
  const DWORD image = header_.biSizeImage;
  std::string out;
  // 54 bytes are the 14-byte file header written field by field below plus the 40-byte
  // BITMAPINFOHEADER. The same number is the offset of the pixels.
  out.reserve(size_t(image) + 54);
  auto put16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  // Stored low byte first, this gives the letters "BM" that open a BMP file.
  put16(0x4D42);
  put32(image + 54);
  put16(0);
  put16(0);
  put32(54);
  out.append(reinterpret_cast<const char*>(&header_), sizeof(header_));
  // Rows of 4-byte pixels already end on the 4-byte boundary BMP asks for, so the pixel memory is
  // copied without padding.
  out.append(reinterpret_cast<const char*>(bits_), image);
  return out;
}

namespace {

bool WriteWhole(const std::string& fileName, const std::string& data) {
  ZHandle f(CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  DWORD written = 0;
  // The size is checked before the cast to DWORD, which would otherwise cut it. A short write
  // counts as a failure too.
  const bool ok = data.size() <= 0xFFFFFFFFu &&
                  WriteFile(f.get(), data.data(), DWORD(data.size()), &written, nullptr) &&
                  written == data.size();
  // The file was opened without sharing, so the handle has to be closed before DeleteFileA can
  // remove a partial file.
  f.reset();
  if (!ok) DeleteFileA(fileName.c_str());
  return ok;
}

}  // namespace

bool TINVBitmap::SaveBmp(const std::string& fileName) { return WriteWhole(fileName, AsBmpFile()); }

bool TINVBitmap::SavePng(const std::string& fileName, uint8_t depthMode) {
  const std::string png = AsPngFile(depthMode);
  // An existing file stays untouched when encoding fails, because WriteWhole truncates it only
  // once there is data to write.
  return !png.empty() && WriteWhole(fileName, png);
}

std::string TINVBitmap::AsPngFile(uint8_t d) {
  GdiFlush();
  const int w = GetWidth(), h = GetHeight();
  std::string colour, grey;
  bool makeGrey = d == 1;
  if (d != 1) {
    colour = PngColour(bits_, w, h);
    // Byte limits for modes 2 to 5, indexed by d - 2: mode 2 allows 50 x 1024 = 51200 bytes.
    static const size_t kLimits[4] = {51200, 102400, 204800, 307200};
    if (colour.empty()) makeGrey = true;
    else if (d >= 2 && d <= 5 && colour.size() > kLimits[d - 2]) makeGrey = true;
  }
  if (makeGrey) {
    grey = PngGrey(bits_, w, h);
    // Grey wins only if it is really smaller or there is no colour file. In mode 2, a colour file
    // of 60000 bytes loses to a grey one of 40000 but is kept against one of 70000, or if the grey
    // encoding fails.
    if (!grey.empty() && (colour.empty() || grey.size() < colour.size())) return grey;
  }
  return colour;
}

// ---------------------------------------------------------------------------------------
// PNG writing.

namespace {

// A chunk whose data is added at the end of out after BeginChunk; EndChunk writes its
// length and adds the CRC-32 of type and data.
size_t BeginChunk(std::string& out, const char* type) {
  // The length is not known yet, so four zero bytes hold its place. The returned value is the
  // offset of the type, not a pointer, since out may reallocate while data is added.
  AppendBE32(out, 0);
  const size_t at = out.size();
  out.append(type, 4);
  return at;
}

void EndChunk(std::string& out, size_t at) {
  // Everything after the 4 type bytes is data. This must be measured before the CRC is appended.
  const size_t size = out.size() - at - 4;
  PutBE32(&out[at - 4], uint32_t(size));
  // The CRC starts from all ones and is inverted at the end, as PNG requires. It covers size + 4
  // bytes, so the type is included and the length field is not.
  AppendBE32(out, ~UpdateCrc32(0xFFFFFFFFu, out.data() + at, size + 4));
}

void Chunk(std::string& out, const char* type, const void* data, size_t size) {
  const size_t at = BeginChunk(out, type);
  if (size) out.append(static_cast<const char*>(data), size);
  EndChunk(out, at);
}

uint32_t Adler32(const std::string& data) {
  uint32_t a = 1, b = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  while (n) {
    // 5552 is the longest run for which b cannot overflow 32 bits before the modulo, so the costly
    // division happens once per block.
    size_t k = n < 5552 ? n : 5552;
    n -= k;
    while (k--) {
      a += *p++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

// Grey value of each 4-bit index. PngGrey uses it both to find the nearest index and to fill the
// palette, so the two agree.
const uint8_t kGreyLevels[16] = {0,   28,  52,  73,  92,  109, 125, 140,
                                 155, 170, 185, 199, 213, 227, 241, 255};

}  // namespace

std::string PngFile(int width, int height, const uint8_t* palette, size_t paletteSize,
                    const std::string& rows) {
  try {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    AppendBE32(ihdr, uint32_t(width));
    AppendBE32(ihdr, uint32_t(height));
    // Bit depth 8 or 4, then colour type 3 (palette), then zeros for compression, filter and
    // interlace. The explicit length 5 is needed because the literals contain zero bytes.
    ihdr.append(paletteSize == 768 ? "\x08\x03\x00\x00\x00" : "\x04\x03\x00\x00\x00", 5);
    Chunk(out, "IHDR", ihdr.data(), ihdr.size());
    if (palette && paletteSize) Chunk(out, "PLTE", palette, paletteSize);
    // The zlib stream is written in place: the rows are deflated straight into the file,
    // at most input length x 11 / 10 + 12 bytes of them.
    const size_t idat = BeginChunk(out, "IDAT");
    // The two-byte zlib header. Together with the Adler-32 below it encloses the deflate data.
    out.append("\x78\x01", 2);
    if (CompressAppend(rows.data(), rows.size(), &out, rows.size() * 11 / 10 + 12) == 0)
      return std::string();
    // The checksum is taken over the uncompressed rows. It belongs to the zlib stream, so it must
    // be added before EndChunk computes the length and CRC.
    AppendBE32(out, Adler32(rows));
    EndChunk(out, idat);
    Chunk(out, "IEND", nullptr, 0);
    return out;
  } catch (const std::exception&) {
    return std::string();
  }
}

// Wu's variance-minimising colour quantizer over a 33 x 33 x 33 table of cumulative
// moments (cell 0 of each axis stays empty so that differences need no special case).
namespace {

// 32 levels of a 5-bit channel plus the empty cell 0.
constexpr int kSide = 33;
constexpr int kCells = kSide * kSide * kSide;

// A box of histogram cells. Lower bounds are exclusive and upper bounds inclusive: r0 = 0, r1 = 32
// covers cells 1 to 32. vol is the number of cells, not of pixels.
struct WuBox {
  int r0, r1, g0, g1, b0, b1, vol;
};

inline int At(int r, int g, int b) { return r * kSide * kSide + g * kSide + b; }

// Per cell: pixel count, sums of red, green and blue, and the sum of squared channel values.
// QuantizePalette first fills these as a plain histogram and then makes them cumulative; the
// methods below need the cumulative form.
struct WuTables {
  std::vector<int32_t> wt, mr, mg, mb;
  std::vector<double> m2;
  WuTables() : wt(kCells), mr(kCells), mg(kCells), mb(kCells), m2(kCells) {}

  template <class T>
  static T Vol(const WuBox& c, const std::vector<T>& m) {
    // Inclusion and exclusion over the eight corners gives a box sum in constant time. For the
    // whole cube every term with a lower bound of 0 is zero, leaving m[At(32, 32, 32)].
    return m[At(c.r1, c.g1, c.b1)] - m[At(c.r1, c.g1, c.b0)] - m[At(c.r1, c.g0, c.b1)] +
           m[At(c.r1, c.g0, c.b0)] - m[At(c.r0, c.g1, c.b1)] + m[At(c.r0, c.g1, c.b0)] +
           m[At(c.r0, c.g0, c.b1)] - m[At(c.r0, c.g0, c.b0)];
  }
  // Part of Vol that does not depend on the upper bound along dir (0 r, 1 g, 2 b).
  static int64_t Bottom(const WuBox& c, int dir, const std::vector<int32_t>& m) {
    switch (dir) {
      case 0:
        return int64_t(-m[At(c.r0, c.g1, c.b1)]) + m[At(c.r0, c.g1, c.b0)] +
               m[At(c.r0, c.g0, c.b1)] - m[At(c.r0, c.g0, c.b0)];
      case 1:
        return int64_t(-m[At(c.r1, c.g0, c.b1)]) + m[At(c.r1, c.g0, c.b0)] +
               m[At(c.r0, c.g0, c.b1)] - m[At(c.r0, c.g0, c.b0)];
      default:
        return int64_t(-m[At(c.r1, c.g1, c.b0)]) + m[At(c.r1, c.g0, c.b0)] +
               m[At(c.r0, c.g1, c.b0)] - m[At(c.r0, c.g0, c.b0)];
    }
  }
  // The other part of Vol, with pos in place of the upper bound along dir. Bottom + Top is thus
  // the sum of the lower piece if the box were cut at pos.
  static int64_t Top(const WuBox& c, int dir, int pos, const std::vector<int32_t>& m) {
    switch (dir) {
      case 0:
        return int64_t(m[At(pos, c.g1, c.b1)]) - m[At(pos, c.g1, c.b0)] - m[At(pos, c.g0, c.b1)] +
               m[At(pos, c.g0, c.b0)];
      case 1:
        return int64_t(m[At(c.r1, pos, c.b1)]) - m[At(c.r1, pos, c.b0)] - m[At(c.r0, pos, c.b1)] +
               m[At(c.r0, pos, c.b0)];
      default:
        return int64_t(m[At(c.r1, c.g1, pos)]) - m[At(c.r1, c.g0, pos)] - m[At(c.r0, c.g1, pos)] +
               m[At(c.r0, c.g0, pos)];
    }
  }
  // Sum of squared distances from the box's mean colour. Two pixels with red 10 and 20 and no
  // green or blue give 500 - 30 * 30 / 2 = 50. An empty box gives 0, which avoids dividing by
  // zero.
  double Var(const WuBox& c) const {
    const double dr = double(Vol(c, mr)), dg = double(Vol(c, mg)), db = double(Vol(c, mb));
    const double xx = Vol(c, m2);
    const double w = double(Vol(c, wt));
    return w > 0 ? xx - (dr * dr + dg * dg + db * db) / w : 0;
  }
  // Finds the plane that maximises squared sum / count added over both halves. The total of
  // squares is the same for every plane, so this also minimises the remaining variance. *cut stays
  // -1 when no plane has pixels on both sides.
  double Maximize(const WuBox& c, int dir, int first, int last, int* cut, int64_t wr, int64_t wg,
                  int64_t wb, int64_t ww) const {
    const int64_t baseR = Bottom(c, dir, mr), baseG = Bottom(c, dir, mg),
                  baseB = Bottom(c, dir, mb), baseW = Bottom(c, dir, wt);
    double best = 0;
    *cut = -1;
    for (int i = first; i < last; ++i) {
      int64_t hr = baseR + Top(c, dir, i, mr), hg = baseG + Top(c, dir, i, mg),
              hb = baseB + Top(c, dir, i, mb), hw = baseW + Top(c, dir, i, wt);
      if (hw == 0) continue;
      double t = (double(hr) * hr + double(hg) * hg + double(hb) * hb) / double(hw);
      // The upper half is the box total less the lower half, so no second table lookup is needed.
      hr = wr - hr;
      hg = wg - hg;
      hb = wb - hb;
      hw = ww - hw;
      if (hw == 0) continue;
      t += (double(hr) * hr + double(hg) * hg + double(hb) * hb) / double(hw);
      if (t > best) {
        best = t;
        *cut = i;
      }
    }
    return best;
  }
  // Shrinks a to the lower part of its best cut and writes the upper part to b. When it returns
  // false, a and b are unchanged.
  bool Cut(WuBox& a, WuBox& b) const {
    const int64_t wr = Vol(a, mr), wg = Vol(a, mg), wb = Vol(a, mb), ww = Vol(a, wt);
    int cr, cg, cb;
    const double maxr = Maximize(a, 0, a.r0 + 1, a.r1, &cr, wr, wg, wb, ww);
    const double maxg = Maximize(a, 1, a.g0 + 1, a.g1, &cg, wr, wg, wb, ww);
    const double maxb = Maximize(a, 2, a.b0 + 1, a.b1, &cb, wr, wg, wb, ww);
    int dir;
    // Ties go to red, so a box that cannot be cut (all three results 0) ends up here with cr = -1.
    // The other branches are reached only with a result above 0, hence with a valid cut, and need
    // no check.
    if (maxr >= maxg && maxr >= maxb) {
      dir = 0;
      if (cr < 0) return false;
    } else if (maxg >= maxr && maxg >= maxb) {
      dir = 1;
    } else {
      dir = 2;
    }
    // b takes over the upper bounds before the switch lowers one of them in a.
    b.r1 = a.r1;
    b.g1 = a.g1;
    b.b1 = a.b1;
    switch (dir) {
      case 0:
        // One plane serves as a's inclusive upper and b's exclusive lower bound. With bounds 0 and
        // 32 and cr = 10, a keeps cells 1 to 10 and b gets 11 to 32.
        b.r0 = a.r1 = cr;
        b.g0 = a.g0;
        b.b0 = a.b0;
        break;
      case 1:
        b.g0 = a.g1 = cg;
        b.r0 = a.r0;
        b.b0 = a.b0;
        break;
      default:
        b.b0 = a.b1 = cb;
        b.r0 = a.r0;
        b.g0 = a.g0;
        break;
    }
    a.vol = (a.r1 - a.r0) * (a.g1 - a.g0) * (a.b1 - a.b0);
    b.vol = (b.r1 - b.r0) * (b.g1 - b.g0) * (b.b1 - b.b0);
    return true;
  }
};

}  // namespace

void QuantizePalette(const uint8_t* bits, size_t pixelCount, uint8_t palette[768]) {
  std::memset(palette, 0, 768);
  WuTables t;
  for (size_t i = 0; i < pixelCount; ++i) {
    const uint8_t* p = bits + i * 4;
    const int b = p[0], g = p[1], r = p[2];
    // Same index as At, with each channel cut to 5 bits and moved up by one: 255 goes to cell 32,
    // and black to 1089 + 33 + 1 = 1123.
    const int ind = ((r >> 3) + 1) * 1089 + ((g >> 3) + 1) * 33 + (b >> 3) + 1;
    t.wt[ind]++;
    // The sums use the full 8-bit values, so the palette means are finer than the 5-bit cells.
    t.mr[ind] += r;
    t.mg[ind] += g;
    t.mb[ind] += b;
    t.m2[ind] += double(r * r + g * g + b * b);
  }
  // Cumulative moments: every cell then holds the sum over the box from the origin.
  for (int r = 1; r < kSide; ++r) {
    // area[b] and its companions collect the current r plane up to the current g, while line and
    // its companions run along b.
    int32_t area[kSide] = {}, ar[kSide] = {}, ag[kSide] = {}, ab[kSide] = {};
    double a2[kSide] = {};
    for (int g = 1; g < kSide; ++g) {
      int32_t line = 0, lr = 0, lg = 0, lb = 0;
      double l2 = 0;
      for (int b = 1; b < kSide; ++b) {
        const int ind = At(r, g, b), prev = At(r - 1, g, b);
        line += t.wt[ind];
        lr += t.mr[ind];
        lg += t.mg[ind];
        lb += t.mb[ind];
        l2 += t.m2[ind];
        area[b] += line;
        ar[b] += lr;
        ag[b] += lg;
        ab[b] += lb;
        a2[b] += l2;
        // Done in place: the cell's own histogram value was read above, and the plane r - 1 is
        // already cumulative. The loops must therefore run upwards.
        t.wt[ind] = t.wt[prev] + area[b];
        t.mr[ind] = t.mr[prev] + ar[b];
        t.mg[ind] = t.mg[prev] + ag[b];
        t.mb[ind] = t.mb[prev] + ab[b];
        t.m2[ind] = t.m2[prev] + a2[b];
      }
    }
  }
  std::vector<WuBox> cube(256);
  std::vector<double> vv(256, 0.0);
  cube[0] = WuBox{0, 32, 0, 32, 0, 32, 32 * 32 * 32};
  int count = 256;
  int next = 0;
  for (int i = 1; i < count; ++i) {
    if (t.Cut(cube[next], cube[i])) {
      // A box of a single cell cannot be divided, so variance 0 keeps it from being chosen.
      vv[next] = cube[next].vol > 1 ? t.Var(cube[next]) : 0.0;
      vv[i] = cube[i].vol > 1 ? t.Var(cube[i]) : 0.0;
    } else {
      // Variance 0 stops this box from being tried again, and stepping i back lets the next cut
      // reuse the unfilled slot.
      vv[next] = 0.0;
      --i;
    }
    next = 0;
    double temp = vv[0];
    for (int k = 1; k <= i; ++k)
      if (vv[k] > temp) {
        temp = vv[k];
        next = k;
      }
    // No box has any spread left to divide. This happens with few colours: if all pixels share one
    // cell, the first cut fails, i falls to 0 and count becomes 1.
    if (temp <= 0.0) {
      count = i + 1;
      break;
    }
  }
  for (int k = 0; k < count; ++k) {
    const int32_t w = WuTables::Vol(cube[k], t.wt);
    if (w <= 0) continue;
    // The mean colour of the box, rounded down: a red sum of 500 over 3 pixels gives 166.
    palette[k * 3 + 0] = uint8_t(WuTables::Vol(cube[k], t.mr) / w);
    palette[k * 3 + 1] = uint8_t(WuTables::Vol(cube[k], t.mg) / w);
    palette[k * 3 + 2] = uint8_t(WuTables::Vol(cube[k], t.mb) / w);
  }
}

std::string PaletteRows(const uint8_t* bits, int width, int height, const uint8_t palette[768]) {
  // One entry per 5-bit cell (32 x 32 x 32), -1 meaning not looked up yet. 16-bit entries leave
  // room for -1 beside indexes 0 to 255.
  std::vector<int16_t> cache(32768, -1);
  std::string rows;
  rows.resize((size_t(width) + 1) * size_t(height));
  char* out = &rows[0];
  // The last row in memory is the top of the picture, which PNG stores first.
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* p = bits + size_t(y) * width * 4;
    *out++ = 0;
    for (int x = 0; x < width; ++x, p += 4) {
      const int b = p[0], g = p[1], r = p[2];
      const int key = (r >> 3) + ((g >> 3) << 5) + ((b >> 3) << 10);
      int16_t idx = cache[key];
      if (idx < 0) {
        int best = 0x7FFFFFFF;
        for (int k = 0; k < 256; ++k) {
          const int d = std::abs(r - palette[k * 3]) + std::abs(g - palette[k * 3 + 1]) +
                        std::abs(b - palette[k * 3 + 2]);
          // The strict comparison gives ties to the lowest index, so an unused black entry at the
          // end does not displace an equal one before it.
          if (d < best) {
            best = d;
            idx = int16_t(k);
          }
        }
        // The first pixel met in a cell decides the index for all later pixels of that cell, so
        // the scan order can affect the result.
        cache[key] = idx;
      }
      *out++ = char(idx);
    }
  }
  return rows;
}

std::string PngColour(const uint8_t* bits, int width, int height) {
  try {
    if (!bits || width <= 0 || height <= 0) return std::string();
    uint8_t palette[768];
    QuantizePalette(bits, size_t(width) * size_t(height), palette);
    return PngFile(width, height, palette, sizeof(palette), PaletteRows(bits, width, height, palette));
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string PngGrey(const uint8_t* bits, int width, int height) {
  try {
    if (!bits || width <= 0 || height <= 0) return std::string();
    // The nearest grey index for each brightness is worked out once instead of per pixel. On a tie
    // the darker level wins: 14 is equally far from 0 and 28 and gets index 0.
    uint8_t nearest[256];
    for (int v = 0; v < 256; ++v) {
      int best = 256, idx = 0;
      for (int k = 0; k < 16; ++k) {
        const int d = std::abs(v - kGreyLevels[k]);
        if (d < best) {
          best = d;
          idx = k;
        }
      }
      nearest[v] = uint8_t(idx);
    }
    uint8_t palette[48];
    for (int k = 0; k < 16; ++k) palette[k * 3] = palette[k * 3 + 1] = palette[k * 3 + 2] = kGreyLevels[k];
    // Two pixels share a byte and an odd last pixel takes one of its own: width 5 needs 3 bytes,
    // plus the filter byte added below.
    const size_t rowBytes = (size_t(width) + 1) / 2;
    std::string rows((rowBytes + 1) * size_t(height), '\0');
    char* out = &rows[0];
    // The pixels are read, never changed: the bitmap keeps its colours.
    for (int y = height - 1; y >= 0; --y) {
      const uint8_t* p = bits + size_t(y) * width * 4;
      *out++ = 0;
      for (int x = 0; x < width; ++x, p += 4) {
        // The weights add up to 256, so the shift by 8 brings the result back to 0 to 255 and
        // white stays 255.
        const uint8_t g = uint8_t((p[2] * 77 + p[1] * 151 + p[0] * 28) >> 8);
        const uint8_t n = nearest[g];
        // The left pixel goes into the high half of the byte. Even x assigns the byte and odd x
        // adds to it: indexes 3 and 12 give 0x3C.
        if (x & 1) out[x / 2] = char(uint8_t(out[x / 2]) | n);
        else out[x / 2] = char(n << 4);
      }
      out += rowBytes;
    }
    return PngFile(width, height, palette, sizeof(palette), rows);
  } catch (const std::exception&) {
    return std::string();
  }
}

// ---------------------------------------------------------------------------------------
// Scaling with the Mitchell-Netravali cubic (B = C = 1/3).

namespace {

// Symmetric in t and zero from 2 outwards. Both pieces give 1/18 at t = 1. Between 1 and 2 the
// curve drops below zero, so weighted sums can leave the 0 to 255 range and need Clamp16.
double Mitchell(double t) {
  t = std::fabs(t);
  if (t < 1) return 7.0 / 6.0 * t * t * t - 2 * t * t + 8.0 / 9.0;
  if (t < 2) return -7.0 / 18.0 * t * t * t + 2 * t * t - 10.0 / 3.0 * t + 16.0 / 9.0;
  return 0;
}

struct Contrib {
  int pixel;
  int weight;  // 16.16
};

// For every target index, the source indexes and weights that make it.
std::vector<std::vector<Contrib>> Contributions(int target, int source) {
  std::vector<std::vector<Contrib>> list(static_cast<size_t>(target));
  const double scale = double(target) / double(source);
  const double support = 2.0;
  for (int i = 0; i < target; ++i) {
    // Maps the middle of a target pixel to source coordinates. Halving 100 pixels to 50, target 0
    // has its centre at 0.5 / 0.5 - 0.5 = 0.5, between source pixels 0 and 1.
    const double center = (i + 0.5) / scale - 0.5;
    std::vector<Contrib>& c = list[size_t(i)];
    if (scale < 1) {
      // When shrinking, the filter is stretched so that every source pixel contributes: at scale
      // 0.5 it reaches 4 pixels to each side. Multiplying the weights by scale keeps their sum
      // near 65536.
      const double width = support / scale;
      const int left = int(std::floor(center - width)), right = int(std::ceil(center + width));
      for (int j = left; j <= right; ++j) {
        const int w = int(std::lround(Mitchell((center - j) * scale) * scale * 65536.0));
        if (w == 0) continue;
        // Positions outside the source use the edge pixel, which keeps the weight sum intact. The
        // same pixel can therefore appear several times in a list.
        c.push_back({j < 0 ? 0 : j >= source ? source - 1 : j, w});
      }
    } else {
      const int left = int(std::floor(center - support)), right = int(std::ceil(center + support));
      for (int j = left; j <= right; ++j) {
        const int w = int(std::lround(Mitchell(center - j) * 65536.0));
        if (w == 0) continue;
        c.push_back({j < 0 ? 0 : j >= source ? source - 1 : j, w});
      }
    }
  }
  return list;
}

inline uint8_t Clamp16(int64_t sum) {
  if (sum < 0) return 0;
  // 0xFF0000 is 255 in 16.16 form. Values between the limits lose their fraction.
  if (sum > 0xFF0000) return 255;
  return uint8_t(sum >> 16);
}

}  // namespace

ZRef<INVBitmap> TINVBitmap::Resize(int w, int h) {
  try {
    const int64_t W = GetWidth(), H = GetHeight();
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return ZRef<TINVBitmap>();
    // hp is the height that goes with width w, and wp the width that goes with height h. Fitting
    // 1920 x 1080 into 400 x 400 gives hp = 225 and wp = 711.
    const int64_t hp = H * w / W, wp = W * h / H;
    int64_t nw = w, nh = h;
    if (h < hp || w < wp) {
      // The side with the larger reduction keeps its limit and the other follows. In the example
      // the width shrinks more, so nh becomes 225 and the result is 400 x 225.
      if ((W << 16) / w <= (H << 16) / h) nw = wp;
      else nh = hp;
    }
    // Very thin pictures can round down to 0, which Create refuses: 1000 x 1 into 10 x 10 gives hp
    // = 0.
    if (nw < 1) nw = 1;
    if (nh < 1) nh = 1;
    ZRef<TINVBitmap> out(Create(int(nw), int(nh)));
    if (!out) return out;
    GdiFlush();
    const auto cx = Contributions(int(nw), int(W));
    const auto cy = Contributions(int(nh), int(H));
    // One target column at full source height. Each column is first filtered horizontally into
    // this strip and then vertically into the result, so no full intermediate picture is needed.
    std::vector<uint8_t> strip(size_t(H) * 3);
    // Rows are bottom-up in both bitmaps; y counts from the top here.
    auto src = [&](int x, int y) { return bits_ + (size_t(H - 1 - y) * W + x) * 4; };
    for (int x = 0; x < nw; ++x) {
      for (int y = 0; y < H; ++y) {
        int64_t b = 0, g = 0, r = 0;
        for (const Contrib& c : cx[size_t(x)]) {
          const uint8_t* p = src(c.pixel, y);
          b += int64_t(p[0]) * c.weight;
          g += int64_t(p[1]) * c.weight;
          r += int64_t(p[2]) * c.weight;
        }
        strip[size_t(y) * 3] = Clamp16(b);
        strip[size_t(y) * 3 + 1] = Clamp16(g);
        strip[size_t(y) * 3 + 2] = Clamp16(r);
      }
      for (int y = 0; y < nh; ++y) {
        int64_t b = 0, g = 0, r = 0;
        for (const Contrib& c : cy[size_t(y)]) {
          const uint8_t* p = &strip[size_t(c.pixel) * 3];
          b += int64_t(p[0]) * c.weight;
          g += int64_t(p[1]) * c.weight;
          r += int64_t(p[2]) * c.weight;
        }
        uint8_t* d = out->bits_ + (size_t(nh - 1 - y) * nw + x) * 4;
        d[0] = Clamp16(b);
        d[1] = Clamp16(g);
        d[2] = Clamp16(r);
        d[3] = 0;
      }
    }
    return out;
  } catch (const std::exception&) {
    return ZRef<TINVBitmap>();
  }
}

// ---------------------------------------------------------------------------------------
// Screenshots.

namespace {

// Fills r with the screen rectangle when it returns true. Minimised windows and those with an
// empty rectangle do not count.
bool CountsAsShown(HWND w, RECT* r) {
  if (!IsWindowVisible(w) || IsIconic(w)) return false;
  if (!GetWindowRect(w, r)) return false;
  return !IsRectEmpty(r);
}

bool OwnWindow(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  return pid == GetCurrentProcessId();
}

struct OwnWindows {
  std::vector<HWND> list;
};

// Returning TRUE keeps the enumeration going. Exceptions are swallowed because they must not pass
// through the Windows code that calls this; a window that cannot be stored is skipped.
BOOL CALLBACK CollectOwn(HWND w, LPARAM lp) {
  try {
    RECT r;
    if (OwnWindow(w) && CountsAsShown(w, &r)) reinterpret_cast<OwnWindows*>(lp)->list.push_back(w);
  } catch (...) {
  }
  return TRUE;
}

}  // namespace

bool CaptureArea(HDC source, int x, int y, int width, int height, bool ownWindowsOnly,
                 bool drawCursor, ZRef<TINVBitmap>* bitmap) {
  if (!bitmap) return false;
  *bitmap = ZRef<TINVBitmap>();
  ZRegion clip;
  if (ownWindowsOnly) {
    OwnWindows own;
    EnumWindows(CollectOwn, reinterpret_cast<LPARAM>(&own));
    RECT box{0, 0, 0, 0};
    for (HWND w : own.list) {
      RECT r;
      // Windows can close, hide or move after the enumeration, so state and rectangle are read
      // again here and in the second pass.
      if (!CountsAsShown(w, &r)) continue;
      OffsetRect(&r, -x, -y);
      UnionRect(&box, &box, &r);
    }
    if (IsRectEmpty(&box)) return false;
    if (box.left < 0) box.left = 0;
    if (box.top < 0) box.top = 0;
    if (box.right > width) box.right = width;
    if (box.bottom > height) box.bottom = height;
    if (box.right <= box.left || box.bottom <= box.top) return false;
    // The capture shrinks to the box around the windows. For a 1920 x 1080 area at 0, 0 and one
    // window from (-50, 100) to (400, 500), it becomes 400 x 400 at (0, 100). The second pass
    // measures from this new origin.
    width = box.right - box.left;
    height = box.bottom - box.top;
    x += box.left;
    y += box.top;
    clip.reset(CreateRectRgn(0, 0, 0, 0));
    if (!clip) return false;
    for (HWND w : own.list) {
      RECT r;
      if (!CountsAsShown(w, &r)) continue;
      OffsetRect(&r, -x, -y);
      const ZRegion part(CreateRectRgnIndirect(&r));
      if (!part) continue;
      // The window order can change during the walk, which could make it go round in circles. The
      // counter ends it in any case.
      int guard = 0;
      for (HWND above = GetWindow(w, GW_HWNDPREV); above && guard < 100000;
           above = GetWindow(above, GW_HWNDPREV), ++guard) {
        RECT a;
        if (!CountsAsShown(above, &a)) continue;
        OffsetRect(&a, -x, -y);
        const ZRegion cut(CreateRectRgnIndirect(&a));
        if (!cut) continue;
        // Removes what higher windows cover, so their content stays out of the picture. If the
        // higher window is one of the process's own, its turn in the outer loop adds its own
        // visible part.
        CombineRgn(part.get(), part.get(), cut.get(), RGN_DIFF);
      }
      CombineRgn(clip.get(), clip.get(), part.get(), RGN_OR);
    }
    RECT bounds;
    // Nothing is left when other windows cover the process's windows completely.
    if (GetRgnBox(clip.get(), &bounds) == NULLREGION) return false;
  }
  ZRef<TINVBitmap> b(TINVBitmap::Create(width, height));
  if (!b) return false;
  if (clip) {
    RECT all{0, 0, width, height};
    // The white fill has to come before the clip region is set, so that the parts the blit leaves
    // out are white.
    FillRect(b->DC(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectClipRgn(b->DC(), clip.get());
  }
  const bool copied = BitBlt(b->DC(), 0, 0, width, height, source, x, y, SRCCOPY) != FALSE;
  if (clip) {
    // The clip is lifted so that the cursor, and later drawing on this DC, is not cut to the
    // window shapes.
    SelectClipRgn(b->DC(), nullptr);
    clip.reset();
  }
  if (!copied) return false;
  if (drawCursor) DrawMouseCursor(b->DC(), POINT{x, y});
  *bitmap = b;
  return true;
}

void DrawMouseCursor(HDC dc, POINT origin) {
  using GetCursorInfoFn = BOOL(WINAPI*)(PCURSORINFO);
  HCURSOR cursor = nullptr;
  POINT at{};
  bool showing = false;
  // The function is looked up at run time. If it is absent or fails, the cursor is found through
  // the window under the mouse instead.
  auto getInfo = reinterpret_cast<GetCursorInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetCursorInfo")));
  CURSORINFO ci{};
  ci.cbSize = sizeof(ci);
  if (getInfo && getInfo(&ci)) {
    cursor = ci.hCursor;
    at = ci.ptScreenPos;
    showing = (ci.flags & CURSOR_SHOWING) != 0;
  } else if (GetCursorPos(&at)) {
    HWND under = WindowFromPoint(at);
    const DWORD thread = under ? GetWindowThreadProcessId(under, nullptr) : 0;
    const DWORD self = GetCurrentThreadId();
    // GetCursor reports the cursor of the calling thread's input state. Attaching to the window's
    // thread shares that state for the one call, and it is detached right after.
    if (thread && thread != self && AttachThreadInput(self, thread, TRUE)) {
      cursor = GetCursor();
      AttachThreadInput(self, thread, FALSE);
    } else {
      cursor = GetCursor();
    }
    showing = cursor != nullptr;
  }
  if (!cursor || !showing) return;
  ICONINFO ii{};
  if (!GetIconInfo(cursor, &ii)) return;
  // The icon's bitmaps are copies made for the caller.
  ZBitmap(ii.hbmMask).reset();
  ZBitmap(ii.hbmColor).reset();
  // The hotspot is the point that sits at the mouse position. A mouse at (500, 300) with hotspot
  // (8, 8) and origin (100, 50) draws at (392, 242). Width and height 0 keep the cursor's own
  // size.
  DrawIconEx(dc, at.x - int(ii.xHotspot) - origin.x, at.y - int(ii.yHotspot) - origin.y, cursor, 0,
             0, 0, nullptr, DI_NORMAL);
}

bool CaptureScreen(bool ownWindowsOnly, ZRef<TINVBitmap>* bitmap) {
  if (!bitmap) return false;
  *bitmap = ZRef<TINVBitmap>();
  const ZMemoryDC display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  if (!display) return false;
  HDC dc = display.get();
  int x, y, w, h;
  if (GetSystemMetrics(SM_CMONITORS) < 1) {
    x = y = 0;
    w = GetDeviceCaps(dc, HORZRES);
    h = GetDeviceCaps(dc, VERTRES);
  } else {
    // The origin is negative when a monitor lies left of or above the primary one, so it must be
    // passed on and not taken as 0.
    x = GetSystemMetrics(SM_XVIRTUALSCREEN);
    y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  }
  return CaptureArea(dc, x, y, w, h, ownWindowsOnly, true, bitmap);
}

bool LoadImageBitmap(const std::string& fileName, ZRef<TINVBitmap>* bitmap) {
  if (!bitmap) return false;
  *bitmap = ZRef<TINVBitmap>();
  const ZBitmap img(static_cast<HBITMAP>(
      LoadImageA(nullptr, fileName.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
  if (!img) return false;
  bool ok = false;
  DIBSECTION ds{};
  // GetObjectA returns the number of bytes it filled in. Only the BITMAP part at the start is
  // used, so that much is enough.
  if (GetObjectA(img.get(), sizeof(ds), &ds) >= int(sizeof(BITMAP))) {
    if (const ZMemoryDC src{CreateCompatibleDC(nullptr)}) {
      // Declared after src, so it is destroyed before the DC is.
      const ZSelectObject selected(src.get(), img.get());
      const int h = ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight;
      // Blitting into a fresh bitmap converts files of other colour depths to the 32-bit layout
      // that the encoders and Resize expect.
      ok = CaptureArea(src.get(), 0, 0, ds.dsBm.bmWidth, h, false, false, bitmap);
    }
  }
  return ok;
}

// The mouse cursor is part of the picture, since CaptureScreen asks for it. On failure the
// returned reference is empty.
ZRef<INVBitmap> TakeScreenShot(bool appOnly) {
  ZRef<TINVBitmap> b;
  if (!CaptureScreen(appOnly, &b)) return ZRef<INVBitmap>();
  return ZRef<INVBitmap>(b.get());
}

}  // namespace zel
