/*
 * Builds the files of a small Renegade board and its light-bar door in memory, byte for byte, and
 * writes them to disk on request. Plain descriptions go in: text files end up in DosLines, while
 * binary records start as BlankRecord and are filled at offsets taken from a RenegadeFormat.
 * Screen art stays coloured UTF-8 until AnsiScreenBytes, so its widths can be checked in columns
 * first. DemoTree gathers one consistent board into a BbsTree, which PutFile and RemoveFile can
 * alter before WriteTree. A description that breaks a checked layout rule aborts through
 * FixtureBug rather than giving a skewed file.
 */
#include "support/bbstree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace support {

namespace {

// Aborts instead of returning an error, so a bad fixture can't be mistaken for a failure of the
// code under test. Being noreturn, it also lets Letter end without a return value.
[[noreturn]] void FixtureBug(const std::string& what) {
  std::fprintf(stderr, "bbstree: %s\n", what.c_str());
  std::abort();
}

// Cuts as well as fills: the result is exactly width bytes, which keeps the later fields of a
// fixed-column line in place. It counts bytes, so it suits ASCII text only.
std::string Pad(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

// A third digit or a minus sign would push every later column of the data line to the right, hence
// the range check. 7 becomes "07"; the buffer holds two digits and the NUL.
std::string TwoDigits(int n) {
  if (n < 0 || n > 99) FixtureBug("a two-digit layout field holds " + std::to_string(n));
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Stores a Pascal string: a length byte at offset, then the text. Bytes after the text keep what
// BlankRecord put there, so a reader that ignores the length picks up the pattern in a patterned
// record. The record needs max + 1 bytes from offset, and max can't exceed 255, the most a length
// byte holds.
void PutText(std::string& rec, int offset, const std::string& text, std::size_t max) {
  std::string t = text.substr(0, max);
  rec[offset] = static_cast<char>(t.size());
  std::copy(t.begin(), t.end(), rec.begin() + offset + 1);
}

// Bytes no field names: zero, or a pattern that differs per record and offset.
std::string BlankRecord(int size, int n, bool patterned) {
  std::string rec(static_cast<std::size_t>(size), '\0');
  // Record 0 starts 0x41, 0x60, 0x7F and record 1 starts 0x48, so a read from a wrong offset or a
  // wrong record gives a telling value instead of a harmless zero.
  if (patterned)
    for (int i = 0; i < size; ++i) rec[i] = static_cast<char>((i * 31 + n * 7 + 0x41) & 0xFF);
  return rec;
}

// Decodes one UTF-8 sequence at s[i], advancing i.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The mask keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 further
  // bytes. For E2 95 90 it leaves 2, then the loop makes 0x95 and 0x2550, the double horizontal
  // line.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) FixtureBug("cut UTF-8 in a fixture");
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

}  // namespace

// The last line gets its CR LF too, and an empty list gives an empty file rather than one blank
// line.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The reader knows these values by line position alone, so the order is the format; only the type,
// drop path and locked speed vary between fixtures.
std::string ConfigBytes(const std::string& bbsType, const std::string& dropPath, long lockedSpeed) {
  return DosLines(
      {bbsType, dropPath, "The Lantern BBS", "Glimbar light-bar menus", std::to_string(lockedSpeed)});
}

std::string DoorSysBytes(const DoorSysCall& c) {
  std::vector<std::string> l = {
      c.ComPort,                           // 1 port
      std::to_string(c.Baud),              // 2 speed
      "8",                                 // 3 data bits
      std::to_string(c.Node),              // 4 node
      std::to_string(c.Baud ? 38400 : 0),  // 5 locked DTE rate
      "Y",
      "Y",
      "Y",
      "Y",                             // 6-9 screen, printer, page bell, caller alarm
      c.UserName,                      // 10
      c.City,                          // 11
      c.Phone,                         // 12 home phone
      c.Phone,                         // 13 data phone
      "",                              // 14 password: never written into a fixture
      std::to_string(c.Security),      // 15
      "42",                            // 16 times on
      "12/21/94",                      // 17 last call
      std::to_string(c.Minutes * 60),  // 18 seconds left
      std::to_string(c.Minutes),       // 19 minutes left
      c.Graphics,                      // 20
      "24",
      "N",
      "1,2,3",
      "1",
      "12/31/99",    // 21-25
      c.UserRecord,  // 26 user record number
      "Z",
      "3",
      "7",
      "0",
      "9999",  // 27-31
      "01/01/70",
      "C:\\RG\\",
      "C:\\RG\\GEN\\",
      "The Sysop",  // 32-35
      c.Alias,      // 36
      "00:00",
      "Y",
      "Y",
      "Y",
      "7",
      "0",  // 37-42
      "12/21/94",
      "21:00",
      "20:00",
      "999",
      "0",
      "120",
      "640",  // 43-49
      "A demo caller",
      "0",
      "7",  // 50-52
  };
  return DosLines(l);
}

// Writes 11 header lines, the last four blank, then five lines per button: three blanks, the title
// and one data line. The title goes out as given, so a caller wanting a fixed width pads it first.
std::string LayoutBytes(const LayoutDesc& layout) {
  std::vector<std::string> l = {layout.MnuPath,
                                layout.BackgroundFile,
                                layout.DataPath,
                                std::to_string(layout.DefaultButton),
                                layout.BottomFile,
                                layout.MouseFlag,
                                layout.FallbackMenu,
                                "",
                                "",
                                "",
                                ""};
  for (const auto& b : layout.Buttons) {
    l.insert(l.end(), {"", "", ""});
    l.push_back(b.Title);
    // Counting from 0, the menu name is at 0, X at 10, Y at 12, the four neighbours (down, right,
    // up, left) at 16-23, the key at 26, the colours at 36-43 and the pause flag at 46. Without a
    // flag the line is 46 bytes long, with one 47. The demo's first button has neighbours 02050405
    // and colours 07001401.
    std::string data = Pad(b.MenuName, 10) + TwoDigits(b.X) + TwoDigits(b.Y) + "  " + TwoDigits(b.Down) +
                       TwoDigits(b.Right) + TwoDigits(b.Up) + TwoDigits(b.Left) + "  " +
                       Pad(b.CommandKey, 10) + TwoDigits(b.NormalFg) + TwoDigits(b.NormalBg) +
                       TwoDigits(b.HighFg) + TwoDigits(b.HighBg) + "  " + b.PauseFlag.substr(0, 1);
    l.push_back(data);
  }
  return DosLines(l);
}

std::vector<std::string> MenuHeader(const std::string& title, const std::string& prompt,
                                    const std::string& fallback) {
  return {title, "", "", "NONE", "NONE", prompt, "", "", fallback, "1", "2", "9", "0", "0", "C"};
}

// Seven lines per entry, empty ones included: dropping an empty field would shift every entry
// after it.
std::vector<std::string> EntryLines(const MenuEntry& e) {
  return {e.LongDesc, e.ShortDesc, e.Key, e.Acs, e.Command, e.Options, e.Flags};
}

std::string MenuBytes(const MenuDesc& menu) {
  if (menu.Header.size() != 15) FixtureBug("a menu header needs 15 lines");
  std::vector<std::string> l = menu.Header;
  for (const auto& e : menu.Entries) {
    auto el = EntryLines(e);
    l.insert(l.end(), el.begin(), el.end());
  }
  return DosLines(l);
}

// Lays out one record of f.UserSize bytes per user, in list order, so a user's index times that
// size is where the record starts. Fields the description doesn't cover stay zero or patterned.
std::string UsersDatBytes(const std::vector<UserDesc>& users, bool patterned, const RenegadeFormat& f) {
  std::string out;
  for (std::size_t n = 0; n < users.size(); ++n) {
    const UserDesc& u = users[n];
    std::string rec = BlankRecord(f.UserSize, static_cast<int>(n), patterned);
    PutText(rec, 0, u.Name, 36);
    // Minutes take two bytes, low byte first: 300 (0x012C) is stored as 2C 01.
    rec[f.MinutesAt] = static_cast<char>(u.Minutes & 0xFF);
    rec[f.MinutesAt + 1] = static_cast<char>((u.Minutes >> 8) & 0xFF);
    rec[f.MailAt] = static_cast<char>(u.WaitingMail & 0xFF);
    // These are one-byte fields, and a negative offset means the format has no such field. The one
    // security value fills both the general and the download level.
    const std::pair<int, int> bytes[] = {{f.SecurityAt, u.Security},
                                         {f.DownloadSecurityAt, u.Security},
                                         {f.LineLengthAt, u.LineLength},
                                         {f.PageLengthAt, u.PageLength}};
    for (const auto& [at, value] : bytes)
      if (at >= 0) rec[at] = static_cast<char>(value & 0xFF);
    out += rec;
  }
  return out;
}

// Works like UsersDatBytes, but the name may lie anywhere in the record and the room for the
// activity text comes from the format. A format without an activity byte gives it a negative
// offset, and the byte is then left out.
std::string MultnodeDatBytes(const std::vector<NodeDesc>& nodes, bool patterned, const RenegadeFormat& f) {
  std::string out;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    std::string rec = BlankRecord(f.NodeSize, static_cast<int>(n), patterned);
    PutText(rec, f.NodeNameAt, nodes[n].UserName, 36);
    if (f.NodeActivityAt >= 0) rec[f.NodeActivityAt] = static_cast<char>(nodes[n].Activity & 0xFF);
    PutText(rec, f.NodeTextAt, nodes[n].ActivityText, static_cast<std::size_t>(f.NodeTextMax));
    rec[f.NodeStatusAt] = static_cast<char>(nodes[n].Status);
    out += rec;
  }
  return out;
}

std::string RenegadeDatBytes(const std::string& version, int size) {
  // Patterned throughout, so the version text is found only by reading at its proper offset and by
  // heeding its length byte.
  std::string out = BlankRecord(size, 0, true);
  PutText(out, RENEGADE_DAT_VERSION_OFFSET, version, 20);
  return out;
}

std::string ToCp437(const std::string& utf8) {
  struct Glyph {
    char32_t Unicode;
    unsigned char Byte;
  };
  // Holds just the glyphs the fixtures draw with; new art that uses another one needs a row here
  // first.
  static const Glyph kGlyphs[] = {
      {U'═', 0xCD}, {U'║', 0xBA}, {U'╔', 0xC9}, {U'╗', 0xBB}, {U'╚', 0xC8}, {U'╝', 0xBC}, {U'╟', 0xC7},
      {U'╢', 0xB6}, {U'╡', 0xB5}, {U'╞', 0xC6}, {U'─', 0xC4}, {U'│', 0xB3}, {U'┬', 0xC2}, {U'┴', 0xC1},
      {U'┤', 0xB4}, {U'├', 0xC3}, {U'▀', 0xDF}, {U'▄', 0xDC}, {U'█', 0xDB}, {U'▌', 0xDD}, {U'▐', 0xDE},
      {U'░', 0xB0}, {U'▒', 0xB1}, {U'▓', 0xB2}, {U'■', 0xFE}, {U'∙', 0xF9}, {U'·', 0xFA}, {U'«', 0xAE},
      {U'»', 0xAF}, {U'≡', 0xF0}, {U'°', 0xF8},
  };
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    // Printable ASCII is the same in both encodings. Control characters aren't in the table and
    // abort below, so colour codes have to be joined on after conversion, as AnsiScreenBytes and
    // Bottom do.
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
      continue;
    }
    auto it = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                           [cp](const Glyph& g) { return g.Unicode == cp; });
    if (it == std::end(kGlyphs)) FixtureBug("a glyph without a code page 437 byte in a fixture");
    out += static_cast<char>(it->Byte);
  }
  return out;
}

// Turns a PC text attribute (bits 0-2 foreground, 3 bright, 4-6 background, 7 blink) into an ANSI
// sequence. The leading 0 clears brightness and blink left by the colour before. Attribute 0x1E,
// yellow on blue, gives ESC[0;1;33;44m: 6 maps to digit 3 and 1 to digit 4.
std::string AnsiColor(int attr) {
  static const char kDigit[] = "04261537";  // PC colour bits 0-2 -> ANSI colour digit
  std::string s = "\x1b[0";
  if (attr & 0x80) s += ";5";
  if (attr & 0x08) s += ";1";
  s += ";3";
  s += kDigit[attr & 7];
  s += ";4";
  s += kDigit[(attr >> 4) & 7];
  s += "m";
  return s;
}

std::string AnsiScreenBytes(const std::vector<AnsiRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    int attr = -1;  // every line names its colour first, so it also reads well on its own
    for (const auto& piece : row) {
      // A colour code is written only where the colour changes, which saves room under the
      // 255-byte limit. The demo's top row has 79 glyph bytes and four codes of 46 bytes together,
      // 125 in all.
      if (piece.Attr != attr) line += AnsiColor(piece.Attr);
      attr = piece.Attr;
      line += ToCp437(piece.Utf8);
    }
    // The door shows a screen file line by line, each cut at 255 bytes.
    if (line.size() > 255) FixtureBug("a screen line longer than 255 bytes");
    out += line + "\r\n";
  }
  return out;
}

// Replaces the bytes in place if the path is there already, which keeps paths unique and lets a
// test override one demo file without touching the rest. Paths are compared exactly, case
// included.
void PutFile(BbsTree& tree, const std::string& path, std::string bytes) {
  for (auto& f : tree)
    if (f.Path == path) {
      f.Bytes = std::move(bytes);
      return;
    }
  tree.push_back({path, std::move(bytes)});
}

// A path that isn't in the tree is no error; the tree just stays as it is.
void RemoveFile(BbsTree& tree, const std::string& path) {
  tree.erase(std::remove_if(tree.begin(), tree.end(), [&](const BbsFile& f) { return f.Path == path; }),
             tree.end());
}

// Null means no such file, which differs from a pointer to an empty string, a file of no bytes.
// The pointer leads into the tree itself, so don't use it once the tree has been changed or
// destroyed.
const std::string* FindFile(const BbsTree& tree, const std::string& path) {
  for (const auto& f : tree)
    if (f.Path == path) return &f.Bytes;
  return nullptr;
}

// Returns an empty string on success, else a message for the first file that failed; files written
// before it stay on disk. Existing files at the same paths are overwritten, and others in the
// directory are left alone.
std::string WriteTree(const std::string& dir, const BbsTree& tree) {
  namespace fs = std::filesystem;
  for (const auto& f : tree) {
    fs::path full = fs::path(dir) / f.Path;
    std::error_code ec;
    fs::create_directories(full.parent_path(), ec);
    if (ec) return full.parent_path().string() + ": " + ec.message();
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(f.Bytes.data(), static_cast<std::streamsize>(f.Bytes.size()));
    // Closing flushes the buffer, so the test after it also catches a write that fails only at
    // that point, such as on a full disk.
    out.close();
    if (!out) return full.string() + ": cannot be written";
  }
  return "";
}

// ---- The demo BBS -------------------------------------------------------------------------------

namespace demo {

namespace {

// These are PC attributes as AnsiColor takes them; the high four bits are zero, so the background
// is black.
constexpr int FRAME = 0x09;    // light blue
constexpr int HEADING = 0x0E;  // yellow
constexpr int BULLET = 0x06;   // brown: the lantern's glow
constexpr int TEXT = 0x07;
constexpr int DIM = 0x08;
constexpr int KEY = 0x0F;
// The two panels and the divider between them must add up to this: 38 + 1 + 37 = 76.
constexpr int INNER = 76;        // columns 3-78 inside the frame
constexpr int LEFT_PANEL = 38;   // columns 3-40
constexpr int RIGHT_PANEL = 37;  // columns 42-78

// Columns a piece takes on screen (one per code point).
int Width(const std::string& utf8) {
  // Continuation bytes (10xxxxxx) are skipped, so a block glyph of three UTF-8 bytes counts as the
  // one column it takes after ToCp437.
  int n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

int Width(const AnsiRow& pieces) {
  int n = 0;
  for (const auto& p : pieces) n += Width(p.Utf8);
  return n;
}

// The glyph is a string because a box-drawing character is several bytes in UTF-8. A count of zero
// or less gives nothing.
std::string Repeat(const std::string& glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

void Append(AnsiRow& row, const AnsiRow& more) { row.insert(row.end(), more.begin(), more.end()); }

// Pieces padded with blanks to exactly width columns, centred.
AnsiRow Centre(const AnsiRow& pieces, int width) {
  int w = Width(pieces);
  if (w > width) FixtureBug("a centred text is wider than its space");
  // The left side gets the rounded-down half and the right side the remainder. The 47-column logo
  // in 76 columns has 14 blanks before it and 15 after.
  AnsiRow r{{TEXT, Repeat(" ", (width - w) / 2)}};
  Append(r, pieces);
  r.push_back({TEXT, Repeat(" ", width - w - (width - w) / 2)});
  return r;
}

// Column 1 stays blank and the box runs from column 2 to 79, so no line reaches column 80 and
// wraps: every row of the file is exactly one row of the screen, on any terminal.
AnsiRow Framed(const AnsiRow& inner) {
  // A blank, two frame columns and 76 inside make 79; a wrong inner width would put the right edge
  // out of line.
  if (Width(inner) != INNER) FixtureBug("a framed row of the wrong width");
  AnsiRow r{{TEXT, " "}, {FRAME, "║"}};
  Append(r, inner);
  r.push_back({FRAME, "║"});
  return r;
}

// Each half is checked on its own, because a left panel too wide by one and a right panel too
// narrow by one would pass the check in Framed with the divider misplaced.
AnsiRow Panels(const AnsiRow& left, const AnsiRow& right) {
  if (Width(left) != LEFT_PANEL || Width(right) != RIGHT_PANEL) FixtureBug("a panel of the wrong width");
  AnsiRow inner = left;
  inner.push_back({FRAME, "│"});
  Append(inner, right);
  return Framed(inner);
}

// A panel row with a bullet three columns in, where the door paints a button two columns later.
AnsiRow BulletPanel(int width) { return {{TEXT, "   "}, {BULLET, "■"}, {TEXT, Repeat(" ", width - 4)}}; }

AnsiRow EmptyPanel(int width) { return {{TEXT, Repeat(" ", width)}}; }

// The rule after the title fills what is left of the width: "MESSAGES" takes 14 columns of 38,
// leaving 24. A title too long for its panel gets no rule and is caught by the 79-column check in
// Background.
AnsiRow Heading(const std::string& title, int width) {
  AnsiRow r{{FRAME, "──┤"}, {HEADING, " " + title + " "}, {FRAME, "├"}};
  r.push_back({FRAME, Repeat("─", width - Width(r))});
  return r;
}

// A 5 x 6 block font drawn with half blocks: three screen rows per letter.
const std::vector<std::string>& Letter(char c) {
  static const std::vector<std::string> L = {"#....", "#....", "#....", "#....", "#....", "#####"};
  static const std::vector<std::string> A = {".###.", "#...#", "#...#", "#####", "#...#", "#...#"};
  static const std::vector<std::string> N = {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"};
  static const std::vector<std::string> T = {"#####", "..#..", "..#..", "..#..", "..#..", "..#.."};
  static const std::vector<std::string> E = {"#####", "#....", "####.", "#....", "#....", "#####"};
  static const std::vector<std::string> R = {"####.", "#...#", "####.", "#.#..", "#..#.", "#...#"};
  // Only the letters of LANTERN are drawn; another word needs its missing glyphs added above, each
  // six strings of five characters.
  switch (c) {
    case 'L':
      return L;
    case 'A':
      return A;
    case 'N':
      return N;
    case 'T':
      return T;
    case 'E':
      return E;
    case 'R':
      return R;
  }
  FixtureBug("no glyph for a logo letter");
}

std::vector<std::string> Logo(const std::string& word) {
  std::vector<std::string> rows(3);
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto& bits = Letter(word[i]);
    for (int r = 0; r < 3; ++r) {
      if (i) rows[r] += "  ";
      for (int x = 0; x < 5; ++x) {
        // Screen row r stands for font rows 2r (upper half) and 2r + 1 (lower half). The last row
        // of L joins "#...." and "#####" into one full block and four lower halves.
        bool top = bits[2 * r][x] == '#', bottom = bits[2 * r + 1][x] == '#';
        rows[r] += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
      }
    }
  }
  return rows;
}

// Button n's place: four rows of two columns under the two panel headings.
constexpr int BUTTON_ROWS[4] = {9, 11, 13, 15};
// The titles start two columns after the bullets at columns 6 and 45 and run to columns 31 and 70,
// inside their panels. Moving a button means moving its bullet in Background too.
constexpr int LEFT_X = 8, RIGHT_X = 47, TITLE_WIDTH = 24;

}  // namespace

DoorSysCall LocalCall() { return DoorSysCall{}; }

// The name and record number agree with Users(), where Jane Dialup is the entry at index 2, and
// the node matches the NODE2 drop path that DemoTree puts in REMOTE.CFG. Change them together.
DoorSysCall RemoteCall() {
  DoorSysCall c;
  c.ComPort = "COM1:";
  c.Baud = 38400;
  c.Node = 2;
  c.UserName = "Jane Dialup";
  c.City = "Portland, OR";
  c.Phone = "503-555-0199";
  c.Security = 50;
  c.Minutes = 45;
  c.UserRecord = "2";
  c.Alias = "Dialtone";
  return c;
}

LayoutDesc Layout() {
  LayoutDesc l;
  l.MnuPath = "C:\\RG\\MENUS";
  l.BackgroundFile = "C:\\RG\\GLIMBAR\\MAIN.ANS";
  l.DataPath = "C:\\RG\\DATA";
  l.DefaultButton = 1;
  l.BottomFile = "C:\\RG\\GLIMBAR\\BOTTOM.ASC";
  l.MouseFlag = "N";
  l.FallbackMenu = "MAIN";
  struct ButtonPlan {
    const char* Title;
    const char* Menu;
    const char* Key;
    const char* Pause;
  };
  // Each menu and key pair has to name an entry that exists in the demo menus: "MSG" with "E" is
  // the E-Mail line of MessageMenu.
  const ButtonPlan plans[8] = {
      {"Scan New Messages", "MSG", "N", ""}, {"Read Your E-Mail", "MSG", "E", ""},
      {"Post a Message", "MSG", "P", ""},    {"Message Menu", "MAIN", "M", ""},
      {"Download Files", "FILE", "D", ""},   {"Upload Files", "FILE", "U", ""},
      {"Today's Callers", "MAIN", "L", "Y"}, {"Log Off", "MAIN", "G", ""},
  };
  for (int i = 0; i < 8; ++i) {
    LayoutButton b;
    // Blanks up to 24 columns give the light bars one common length whatever the title.
    b.Title = Pad(std::string(" ") + plans[i].Title, TITLE_WIDTH);
    b.MenuName = plans[i].Menu;
    b.CommandKey = plans[i].Key;
    b.PauseFlag = plans[i].Pause;
    b.X = i < 4 ? LEFT_X : RIGHT_X;
    b.Y = BUTTON_ROWS[i % 4];
    // Numbered down the left column (1-4), then the right (5-8); every direction wraps around.
    int col = i / 4, row = i % 4;
    // Adding 4 before the modulo keeps row -1 from going negative. From button 1, up is row 3, so
    // button 4; from button 8, down is row 0 again, so button 5. With just two columns, left and
    // right both lead to the button opposite.
    auto at = [](int c, int r) { return c * 4 + ((r + 4) % 4) + 1; };
    b.Down = at(col, row + 1);
    b.Up = at(col, row - 1);
    b.Right = at(1 - col, row);
    b.Left = at(1 - col, row);
    b.NormalFg = 7;
    b.NormalBg = 0;
    b.HighFg = 14;
    b.HighBg = 1;
    l.Buttons.push_back(b);
  }
  return l;
}

// The key G has two entries, -F and then HI, the second without descriptions, so the Log Off
// button covers a key with more than one command. Their order matters: the goodbye file comes
// before the hang-up.
MenuDesc MainMenu() {
  MenuDesc m;
  m.Header = MenuHeader("The Lantern - Main Menu", "Main Menu - Command? ", "MAIN");
  m.Entries = {
      {"(M)essage Menu", "Messages", "M", "", "-^", "MSG", ""},
      {"(F)ile Menu", "Files", "F", "", "-^", "FILE", ""},
      {"(L)ast Callers Today", "Callers", "L", "", "OL", "", ""},
      {"(G)oodbye", "Log off", "G", "", "-F", "LOGOFF", ""},
      {"", "", "G", "", "HI", "", ""},
      {"(*) Sysop Menu", "Sysop", "*", "s255", "-^", "SYSOP", ""},
  };
  return m;
}

// N, E and P are the keys the layout's message buttons send, so they must stay here.
MenuDesc MessageMenu() {
  MenuDesc m;
  m.Header = MenuHeader("The Lantern - Message Menu", "Message Menu - Command? ", "MAIN");
  m.Entries = {
      {"(N)ew Message Scan", "New scan", "N", "", "MN", "", ""},
      {"(E)-Mail: Read Yours", "Read mail", "E", "", "MM", "", ""},
      {"(P)ost a Message", "Post", "P", "", "MP", "", ""},
      {"(R)ead Messages", "Read", "R", "", "MR", "", ""},
      {"(A)rea Change", "Areas", "A", "", "MA", "", ""},
      {"(Q)uit to Main Menu", "Main", "Q", "", "-^", "MAIN", ""},
  };
  return m;
}

// The layout uses D and U. N, A and Q also occur in the message menu, with N being FN here and MN
// there, so a key means something only together with its menu.
MenuDesc FileMenu() {
  MenuDesc m;
  m.Header = MenuHeader("The Lantern - File Menu", "File Menu - Command? ", "MAIN");
  m.Entries = {
      {"(L)ist Files", "List", "L", "", "FL", "", ""},
      {"(D)ownload", "Download", "D", "", "FD", "", ""},
      {"(U)pload", "Upload", "U", "", "FU", "", ""},
      {"(N)ew Files Scan", "New files", "N", "", "FN", "", ""},
      {"(A)rea Change", "Areas", "A", "", "FA", "", ""},
      {"(Q)uit to Main Menu", "Main", "Q", "", "-^", "MAIN", ""},
  };
  return m;
}

// The order counts: RemoteCall's user record number points at the third entry.
std::vector<UserDesc> Users() {
  return {{"The Sysop", 255, 0, 255}, {"Joe Modem", 60, 3}, {"Jane Dialup", 45, 1}};
}

// Only the third node has a user name and an activity text; the others cover the nameless case
// with differing status bytes.
std::vector<NodeDesc> Nodes() {
  return {{"", 0, "", 0x00}, {"", 0, "", 0x00}, {"The Sysop", 3, "Reading mail", 0x02}, {"", 0, "", 0x81}};
}

// Builds the screen from the top down, one entry per row, 19 rows in all. Adding or removing a row
// above the buttons shifts the bullets off BUTTON_ROWS, and the door would then paint the titles
// beside nothing.
std::vector<AnsiRow> Background() {
  std::vector<AnsiRow> rows;
  // Row 1: the top of the frame with the board's name in it.
  {
    AnsiRow title{{FRAME, "╡"}, {HEADING, " The Lantern BBS "}, {FRAME, "╞"}};
    // The name with its two brackets is 19 columns, leaving 57: 28 go to the left and 29 to the
    // right, so the corners still land on columns 2 and 79.
    int rest = INNER - Width(title);
    AnsiRow r{{TEXT, " "}, {FRAME, "╔" + Repeat("═", rest / 2)}};
    Append(r, title);
    r.push_back({FRAME, Repeat("═", rest - rest / 2) + "╗"});
    rows.push_back(r);
  }
  rows.push_back(Framed(EmptyPanel(INNER)));
  // Rows 3-5: the logo, white-hot at the top and amber below, like a flame.
  const int glow[3] = {0x0F, 0x0E, 0x06};
  auto logo = Logo("LANTERN");
  for (int r = 0; r < 3; ++r) rows.push_back(Framed(Centre({{glow[r], logo[r]}}, INNER)));
  rows.push_back(Framed(Centre({{DIM, "── "},
                                {TEXT, "a Renegade board, lit by the "},
                                {0x0B, "Glimbar"},
                                {TEXT, " light-bar door"},
                                {DIM, " ──"}},
                               INNER)));
  // Row 7: the two panel headings joined to the frame.
  {
    AnsiRow inner = Heading("MESSAGES", LEFT_PANEL);
    // This joint sits at column 41, above the divider that Panels draws and the matching joint in
    // row 17.
    inner.push_back({FRAME, "┬"});
    Append(inner, Heading("FILES & MORE", RIGHT_PANEL));
    AnsiRow r{{TEXT, " "}, {FRAME, "╟"}};
    Append(r, inner);
    r.push_back({FRAME, "╢"});
    rows.push_back(r);
  }
  // Rows 8-16: the buttons' panels; the door paints the titles over the blanks.
  rows.push_back(Panels(EmptyPanel(LEFT_PANEL), EmptyPanel(RIGHT_PANEL)));
  // Each turn adds a bullet row and a blank one, which puts the bullets on rows 9, 11, 13 and 15,
  // the values in BUTTON_ROWS.
  for (int i = 0; i < 4; ++i) {
    rows.push_back(Panels(BulletPanel(LEFT_PANEL), BulletPanel(RIGHT_PANEL)));
    rows.push_back(Panels(EmptyPanel(LEFT_PANEL), EmptyPanel(RIGHT_PANEL)));
  }
  rows.push_back(
      {{TEXT, " "}, {FRAME, "╟" + Repeat("─", LEFT_PANEL) + "┴" + Repeat("─", RIGHT_PANEL) + "╢"}});
  rows.push_back(Framed(Centre({{TEXT, "Move with the "},
                                {KEY, "cursor keys"},
                                {TEXT, " or "},
                                {KEY, "8 2 4 6"},
                                {DIM, "  ∙  "},
                                {KEY, "ENTER"},
                                {TEXT, " chooses"},
                                {DIM, "  ∙  "},
                                {KEY, "?"},
                                {TEXT, " for help"}},
                               INNER)));
  rows.push_back({{TEXT, " "}, {FRAME, "╚" + Repeat("═", INNER) + "╝"}});
  // The top, heading and bottom rows are put together without Framed, so this is the check that
  // covers their width.
  for (const auto& r : rows)
    if (Width(r) != 79) FixtureBug("a background row that is not 79 columns");
  return rows;
}

std::string BackgroundBytes() { return SCREEN_HOME + AnsiScreenBytes(Background()); }

std::vector<std::string> Bottom() {
  // The door writes these on rows 21 and 22 in yellow, each cut at 79 bytes, colour codes counted.
  std::vector<std::string> lines = {
      AnsiColor(BULLET) + ToCp437(" ■ ") + AnsiColor(HEADING) +
          "New: 42 files in Utilities and a fresh BBS FAQ.",
      AnsiColor(BULLET) + ToCp437(" ■ ") + AnsiColor(HEADING) +
          "Sysop chat on Fridays 21:00-23:00.  ? = help.",
  };
  // The colour codes eat into the limit: the first line is 10 + 3 + 12 + 47 = 72 bytes, so its
  // text can grow by just seven characters.
  for (const auto& l : lines)
    if (l.size() > 79) FixtureBug("a bottom line longer than 79 bytes");
  return lines;
}

}  // namespace demo

// Puts the demo board together for one Renegade format; only the binary data files depend on it.
// The DOS paths inside the configuration and layout must lead to the same directories as the tree
// paths used here.
BbsTree DemoTree(const RenegadeFormat& format) {
  using namespace demo;
  const std::string door = DOOR_DIR, menus = MENU_DIR, data = DATA_DIR;
  BbsTree t;
  PutFile(t, door + "/LOCAL.CFG", ConfigBytes("GAP", "C:\\RG\\NODE1"));
  PutFile(t, door + "/REMOTE.CFG", ConfigBytes("GAP", "C:\\RG\\NODE2"));
  PutFile(t, door + "/MAIN.DAT", LayoutBytes(Layout()));
  PutFile(t, door + "/MAIN.ANS", BackgroundBytes());
  PutFile(t, door + "/BOTTOM.ASC", DosLines(Bottom()));
  PutFile(t, menus + "/MAIN.MNU", MenuBytes(MainMenu()));
  PutFile(t, menus + "/MSG.MNU", MenuBytes(MessageMenu()));
  PutFile(t, menus + "/FILE.MNU", MenuBytes(FileMenu()));
  // Unpatterned here and for the nodes: bytes that no field covers are zero.
  PutFile(t, data + "/USERS.DAT", UsersDatBytes(Users(), false, format));
  PutFile(t, data + "/MULTNODE.DAT", MultnodeDatBytes(Nodes(), false, format));
  // A format that gives no version gets no RENEGADE.DAT at all, so the tree also covers a board
  // where that file is absent.
  if (format.RenegadeDatVersion) PutFile(t, "RG/RENEGADE.DAT", RenegadeDatBytes(format.RenegadeDatVersion));
  PutFile(t, std::string(LOCAL_DROP) + "/DOOR.SYS", DoorSysBytes(LocalCall()));
  PutFile(t, std::string(REMOTE_DROP) + "/DOOR.SYS", DoorSysBytes(RemoteCall()));
  return t;
}

}  // namespace support
