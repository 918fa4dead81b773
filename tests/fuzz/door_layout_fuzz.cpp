// ReadLayout's parser on arbitrary bytes: every slot it fills lies in the table, and every button
// number it yields is made safe before use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/buttons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  door::LoadLayout(std::string(reinterpret_cast<const char*>(data), size), "2");
  const door::LayoutRecord& l = door::Layout;
  if (l.ButtonCount < 1 || l.ButtonCount > 33) std::abort();
  for (int n = l.ButtonCount + 1; n <= door::BUTTON_SLOTS; ++n)
    if (!door::Slot(n).Title.empty() || !door::Slot(n).MnuFile.empty()) std::abort();
  for (int n = 1; n <= l.ButtonCount; ++n) {
    const door::ButtonSlot& b = door::Slot(n);
    for (int next : {b.Down, b.Right, b.Up, b.Left}) {
      int usable = door::UsableButton(next);
      if (usable < 1 || usable > door::BUTTON_SLOTS) std::abort();
      (void)door::Slot(next).Title.size();
    }
    if (b.CommandKey.find(" ") != std::string_view::npos || b.MnuFile.find(" ") != std::string_view::npos)
      std::abort();
  }
  int first = door::UsableButton(l.Settings.DefaultButton);
  if (first < 1 || first > door::BUTTON_SLOTS) std::abort();
  return 0;
}
