#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

#include <map>

namespace {

using platform::CodePage;

// Every byte comes back from its character, and no two bytes draw the same one; the one exception
// is a control byte whose picture the page also has as a printable byte: typed, that character is
// the printable byte.
TEST(CodePage, EveryByteComesBackFromItsCharacter) {
  const std::map<std::pair<int, int>, int> printableTwin = {{{850, 0x14}, 0xF4}, {{850, 0x15}, 0xF5}};
  for (const CodePage& page : platform::CodePages()) {
    SCOPED_TRACE(page.Number);
    std::map<char32_t, int> printable;
    for (int b = 0; b < 256; ++b) {
      char32_t u = page.Chars[b];
      auto twin = printableTwin.find({page.Number, b});
      EXPECT_EQ(platform::CodePageByte(page, u), twin == printableTwin.end() ? b : twin->second)
          << "byte " << b;
      if (b < 0x20 || b == 0x7F) continue;
      auto [at, fresh] = printable.emplace(u, b);
      EXPECT_TRUE(fresh) << "bytes " << at->second << " and " << b << " share a character";
    }
    // Typed control keys keep their meaning.
    for (char32_t c : {U'\x01', U'\r', U'\x1b', U'\x7f'})
      EXPECT_EQ(platform::CodePageByte(page, c), static_cast<int>(c));
  }
}

TEST(CodePage, KnownCharacters) {
  struct {
    int Page;
    std::uint8_t Byte;
    char32_t Char;
  } cases[] = {
      {437, 0x01, U'☺'},      {437, 0x7F, U'⌂'}, {437, 0x9E, U'₧'}, {437, 0xC9, U'╔'}, {437, 0xE1, U'ß'},
      {850, 0x01, U'☺'},      {850, 0x14, U'¶'}, {850, 0x9B, U'ø'}, {850, 0x9D, U'Ø'}, {850, 0xB5, U'Á'},
      {850, 0xB8, U'©'},      {850, 0xC9, U'╔'}, {850, 0xD5, U'ı'}, {850, 0xDB, U'█'}, {850, 0xF2, U'‗'},
      {850, 0xFF, U'\u00A0'}, {866, 0x1A, U'→'}, {866, 0x7F, U'⌂'}, {866, 0x80, U'А'}, {866, 0x9F, U'Я'},
      {866, 0xA0, U'а'},      {866, 0xAF, U'п'}, {866, 0xB5, U'╡'}, {866, 0xE0, U'р'}, {866, 0xEF, U'я'},
      {866, 0xF0, U'Ё'},      {866, 0xF1, U'ё'}, {866, 0xFC, U'№'}, {866, 0xFE, U'■'},
  };
  for (const auto& c : cases) {
    const CodePage* page = platform::FindCodePage(c.Page);
    ASSERT_NE(page, nullptr) << c.Page;
    EXPECT_EQ(page->Chars[c.Byte], c.Char) << c.Page << " byte " << int(c.Byte);
  }
  EXPECT_EQ(platform::FindCodePage(1252), nullptr);
  EXPECT_EQ(platform::CodePageByte(*platform::FindCodePage(866), U'é'), -1);
  EXPECT_EQ(platform::CodePageByte(*platform::FindCodePage(850), U'Ж'), -1);
  EXPECT_EQ(platform::CodePageByte(platform::CodePage437(), U'β'), 0xE1);  // drawn alike on the PC
}

// --codepage takes the number only.
TEST(CodePage, NamedByItsNumber) {
  ASSERT_NE(platform::CodePageNamed("850"), nullptr);
  EXPECT_EQ(platform::CodePageNamed("850")->Number, 850);
  for (const char* bad : {"", "1252", "cp850", " 850", "850 ", "+850", "99999999999"})
    EXPECT_EQ(platform::CodePageNamed(bad), nullptr) << bad;
}

// The sysop's plain output and log show the door's bytes through the page in force.
TEST(CodePage, TheSysopsTextGoesThroughThePageInForce) {
  platform::SetCodePage(*platform::FindCodePage(866));
  EXPECT_EQ(platform::PlainTextToUtf8("\x86\xe3\xaa \xc9\xcd\r\n", true), "Жук ╔═\n");
  EXPECT_EQ(platform::ToUtf8("\xf0\x01", platform::CurrentCodePage()), "Ё☺");
  platform::CodePageReset();
  EXPECT_EQ(platform::PlainTextToUtf8("\x86", true), "å");
}

}  // namespace
