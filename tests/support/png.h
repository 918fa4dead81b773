// Reading the PNG files a browser writes as screenshots: 8-bit RGB or RGBA, not interlaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct Image {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;  // 3 bytes per pixel, rows top to bottom

  std::uint32_t At(int x, int y) const {
    const std::uint8_t* p = &Rgb[(static_cast<std::size_t>(y) * Width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

// Empty on success, else why the bytes are not such a PNG.
std::string DecodePng(const std::string& bytes, Image& out);

}  // namespace support
