/*
 * Turns a PNG held in memory into rows of RGB bytes, or into a message saying why it cannot. One
 * walk over the chunks takes size and form from IHDR and joins the IDAT data; once the form is
 * accepted, that data is inflated in a single call and unfiltered row by row, each row built on
 * the finished one above it. The Image is filled along the way, so after an error it may hold a
 * size without its pixels.
 */
#include "support/png.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace support {

namespace {

std::uint32_t Be32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t{static_cast<std::uint8_t>(s[at + i])}; };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Returns whichever neighbour is nearest to a + b - c, ties going to a, then b. For 10, 20, 12 the
// estimate is 18 and the distances 8, 2, 6, so b wins.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

std::string DecodePng(const std::string& bytes, Image& out) {
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "not a PNG file";
  std::string idat;
  int depth = 0, colour = 0, interlace = 0;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    std::uint32_t len = Be32(bytes, at);
    std::string type = bytes.substr(at + 4, 4);
    // The 12 bytes are length, type and checksum, four each.
    if (at + 12 + len > bytes.size()) return "cut-off chunk " + type;
    if (type == "IHDR") {
      out.Width = static_cast<int>(Be32(bytes, at + 8));
      out.Height = static_cast<int>(Be32(bytes, at + 12));
      depth = static_cast<std::uint8_t>(bytes[at + 16]);
      colour = static_cast<std::uint8_t>(bytes[at + 17]);
      interlace = static_cast<std::uint8_t>(bytes[at + 20]);
    } else if (type == "IDAT") {
      idat.append(bytes, at + 8, len);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
    return "unsupported PNG form (depth " + std::to_string(depth) + ", colour type " +
           std::to_string(colour) + ")";
  const int channels = colour == 6 ? 4 : 3;
  const std::size_t stride = static_cast<std::size_t>(out.Width) * channels;
  // Each row carries one filter byte before its pixels: 2 by 1 RGB takes 7 bytes.
  std::vector<std::uint8_t> raw((stride + 1) * out.Height);
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      rawSize != raw.size())
    return "the image data does not inflate to its size";
  std::vector<std::uint8_t> prev(stride, 0), cur(stride);
  out.Rgb.assign(static_cast<std::size_t>(out.Width) * out.Height * 3, 0);
  for (int y = 0; y < out.Height; ++y) {
    const std::uint8_t* line = &raw[y * (stride + 1)];
    const int filter = line[0];
    for (std::size_t i = 0; i < stride; ++i) {
      // The left neighbour is a whole pixel back, and zero in the first pixel.
      int a = i >= static_cast<std::size_t>(channels) ? cur[i - channels] : 0;
      int b = prev[i];
      int c = i >= static_cast<std::size_t>(channels) ? prev[i - channels] : 0;
      int x = line[1 + i];
      int v = filter == 0   ? x
              : filter == 1 ? x + a
              : filter == 2 ? x + b
              : filter == 3 ? x + (a + b) / 2
                            : x + Paeth(a, b, c);
      if (filter > 4) return "bad filter " + std::to_string(filter);
      cur[i] = static_cast<std::uint8_t>(v);
    }
    for (int x = 0; x < out.Width; ++x)
      std::memcpy(&out.Rgb[(static_cast<std::size_t>(y) * out.Width + x) * 3], &cur[x * channels], 3);
    prev.swap(cur);
  }
  return "";
}

}  // namespace support
