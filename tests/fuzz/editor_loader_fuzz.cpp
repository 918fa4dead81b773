// Any bytes as a layout file: the editor's loader never fails, holds 1-33 buttons, and what it then
// saves lines up (11 header lines, 5 per button, every data line 46 or 47 columns) and loads back
// to the same file.
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DGLIM_FUZZ=ON && cmake --build build-fuzz
//     --target editor_loader_fuzz && build-fuzz/editor_loader_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/edstate.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(bytes.substr(start, at - start));
  Check(start == bytes.size());  // every line ends in CR LF
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  editor::LayoutFromBytes(std::string(reinterpret_cast<const char*>(data), size));
  int count = editor::Editor.Layout.ButtonCount;
  Check(count >= 1 && count <= 33);
  std::string saved = editor::LayoutBytes();
  std::vector<std::string> lines = Lines(saved);
  Check(lines.size() == 11u + 5u * static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Check(lines[i].find('\r') == std::string::npos && lines[i].find('\n') == std::string::npos &&
          lines[i].find('\x1a') == std::string::npos);
    if (i < 11) continue;
    std::size_t inRecord = (i - 11) % 5;
    if (inRecord < 3) Check(lines[i].empty());
    if (inRecord == 3) Check(lines[i].size() <= 79);
    if (inRecord == 4) Check(lines[i].size() == 46 || lines[i].size() == 47);
  }
  editor::LayoutFromBytes(saved);
  Check(editor::Editor.Layout.ButtonCount == count);
  Check(editor::LayoutBytes() == saved);
  return 0;
}
