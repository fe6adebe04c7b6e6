// Reads back the host's PNG snapshots in window tests: a small decoder of
// 8-bit RGB and RGBA PNG files into XRGB pixels.
#pragma once
#include <zlib.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace png_read {
// read_png walks the file's chunks, joins the IDAT data, inflates it in one go and then undoes the
// row filters, with paeth serving filter type 4 and be32 reading the big-endian sizes. The width
// and height are stored while the chunks are parsed, so they may be set even when the result is
// false; the pixels are touched only once inflation has succeeded.
inline uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

inline int paeth(int a, int b, int c) {
  // Picks the neighbour nearest to a + b - c, ties going to a, then b: for 10, 20, 15 the estimate
  // is 15, so c wins.
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit RGB or RGBA PNG as XRGB pixels; false for anything else.
inline bool read_png(const std::string &path, int *w, int *h, std::vector<uint32_t> *px) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 8 || f[1] != 'P') return false;
  std::vector<uint8_t> z;
  int bpp = 0;
  // The 12 bytes are a chunk's length, type and checksum, present even when its data is empty.
  for (size_t at = 8; at + 12 <= f.size();) {
    uint32_t len = be32(&f[at]);
    if (at + 12 + len > f.size()) return false;
    std::string type(reinterpret_cast<const char *>(&f[at + 4]), 4);
    const uint8_t *d = &f[at + 8];
    if (type == "IHDR") {
      *w = int(be32(d));
      *h = int(be32(d + 4));
      if (d[8] != 8 || (d[9] != 2 && d[9] != 6) || d[12] != 0) return false;
      bpp = d[9] == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      z.insert(z.end(), d, d + len);
    }
    at += 12 + len;
  }
  if (!bpp) return false;
  size_t stride = size_t(*w) * size_t(bpp);
  // One filter byte precedes each row: 320x200 RGB gives 200 * 961 bytes.
  std::vector<uint8_t> raw(size_t(*h) * (stride + 1));
  uLongf n = uLongf(raw.size());
  if (uncompress(raw.data(), &n, z.data(), uLong(z.size())) != Z_OK || n != raw.size()) return false;
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  px->assign(size_t(*w) * size_t(*h), 0);
  for (int y = 0; y < *h; y++) {
    const uint8_t *row = &raw[size_t(y) * (stride + 1)];
    for (size_t i = 0; i < stride; i++) {
      // Neighbours left of the first pixel or above the first row count as zero.
      int a = i >= size_t(bpp) ? cur[i - size_t(bpp)] : 0, b = prev[i], c = i >= size_t(bpp) ? prev[i - size_t(bpp)] : 0;
      int v = row[1 + i];
      switch (row[0]) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += paeth(a, b, c); break;
        default: break;
      }
      // The sum wraps modulo 256, as the filters require: 200 + 100 becomes 44.
      cur[i] = uint8_t(v);
    }
    for (int x = 0; x < *w; x++) {
      const uint8_t *p = &cur[size_t(x) * size_t(bpp)];
      (*px)[size_t(y) * size_t(*w) + size_t(x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    prev = cur;
  }
  return true;
}
}  // namespace png_read
