// Code page 437 as the PC draws it, and back: the sysop's side of the door.
#include "platform/cp437.h"
#include "platform/codepage.h"

namespace platform {

// Fixed wrappers tie three conversions to page 437, while the plain-text one follows whatever page
// is current at the call.
char32_t Cp437ToUnicode(unsigned char c) { return CodePage437().Chars[c]; }

int UnicodeToCp437(char32_t u) { return CodePageByte(CodePage437(), u); }

std::string Cp437ToUtf8(std::string_view bytes) { return ToUtf8(bytes, CodePage437()); }

std::string PlainTextToUtf8(std::string_view bytes, bool keepBells) {
  const CodePage& page = CurrentCodePage();
  std::string out;
  // Three bytes is the longest UTF-8 form below U+10000, so such characters never outgrow this.
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case 7:
        if (keepBells) out += '\a';
        break;
      case 8:
        out += '\b';
        break;
      case 10:
        out += '\n';
        break;
      case 13:
        // Skipping the LF keeps "A\r\nB" from yielding two newlines; a CR that ends the input
        // stays a CR, even if the next call starts with LF.
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
          out += '\n';
          ++i;
        } else {
          out += '\r';
        }
        break;
      default:
        AppendUtf8(out, c == 0 ? U' ' : page.Chars[c]);
        break;
    }
  }
  return out;
}

}  // namespace platform
