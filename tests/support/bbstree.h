// Small Renegade BBS trees for trying and testing the door. Every file of a tree is built as bytes
// from a plain description, so the demo generator and the end-to-end tests share one source of
// fixtures and a test can change one piece of the demo before writing it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// A DOS text file: every line ends in CR LF.
std::string DosLines(const std::vector<std::string>& lines);

// The five-line configuration file of the door.
std::string ConfigBytes(const std::string& bbsType, const std::string& dropPath, long lockedSpeed = 0);

// The fields of a DOOR.SYS that the door reads; the rest of its 52 lines get plausible values.
struct DoorSysCall {
  std::string ComPort = "COM0:";       // line 1
  long Baud = 0;                       // line 2 (read only when the port is not COM0)
  int Node = 1;                        // line 4
  std::string UserName = "Joe Modem";  // line 10
  std::string City = "Springfield, IL";
  std::string Phone = "217-555-0142";
  int Security = 100;            // line 15
  int Minutes = 60;              // line 19
  std::string Graphics = "GR";   // line 20
  std::string UserRecord = "1";  // line 26, as text: the door reads it as written
  std::string Alias = "JoeM";    // line 36
};
std::string DoorSysBytes(const DoorSysCall& call);

struct LayoutButton {
  std::string Title;  // written as is; the door turns "~" into blanks
  std::string MenuName;
  int X = 0, Y = 0;
  int Down = 0, Right = 0, Up = 0, Left = 0;
  std::string CommandKey;
  int NormalFg = 7, NormalBg = 0, HighFg = 15, HighBg = 1;
  std::string PauseFlag;
};

struct LayoutDesc {
  std::string MnuPath, BackgroundFile, DataPath;
  int DefaultButton = 1;
  std::string BottomFile, MouseFlag = "N", FallbackMenu = "MAIN";
  std::vector<LayoutButton> Buttons;
};
// The layout file: 11 header lines, then per button three empty lines, the title and the
// 47-column data line.
std::string LayoutBytes(const LayoutDesc& layout);

// One 7-line command entry of a Renegade menu file.
struct MenuEntry {
  std::string LongDesc, ShortDesc, Key, Acs, Command, Options, Flags;
};
struct MenuDesc {
  std::vector<std::string> Header;  // 15 lines
  std::vector<MenuEntry> Entries;
};
// A 15-line header in the shape Renegade writes it.
std::vector<std::string> MenuHeader(const std::string& title, const std::string& prompt,
                                    const std::string& fallback);
std::string MenuBytes(const MenuDesc& menu);
// The seven lines of an entry, in file order.
std::vector<std::string> EntryLines(const MenuEntry& e);

inline constexpr int USER_RECORD_SIZE = 1567;
inline constexpr int USER_MINUTES_OFFSET = 417;  // 16-bit signed, little-endian
inline constexpr int USER_MAIL_OFFSET = 443;     // 8-bit

inline constexpr int NODE_RECORD_SIZE = 198;
inline constexpr int NODE_NAME_OFFSET = 2;       // length byte + 36
inline constexpr int NODE_ACTIVITY_OFFSET = 76;  // 8-bit
inline constexpr int NODE_TEXT_OFFSET = 77;      // length byte + 20
inline constexpr int NODE_STATUS_OFFSET = 98;    // flags

// Where one family of Renegade versions keeps what the door reads and writes in USERS.DAT and
// MULTNODE.DAT; -1 where the family has no such field or it is not known.
struct RenegadeFormat {
  const char* Option;  // the door's --renegade value for it
  int UserSize, MinutesAt, MailAt;
  int SecurityAt, DownloadSecurityAt, LineLengthAt, PageLengthAt;
  bool NodeKnown;  // false: the door does not know its MULTNODE.DAT and marks no node
  int NodeSize, NodeNameAt, NodeActivityAt, NodeTextAt, NodeTextMax, NodeStatusAt;
  const char* RenegadeDatVersion;  // RENEGADE.DAT's version text where the family keeps one
};
// clang-format off
inline constexpr RenegadeFormat RENEGADE_ORIGINAL{"before-04-05-96", 1567, 417, 443, 451, 452, 444, 445,
                                                  true, 198, 2, 76, 77, 20, 98, nullptr};
inline constexpr RenegadeFormat RENEGADE_Y2KA2{"y2ka2", 512, 427, 457, 464, 465, 458, 459,
                                               true, 198, 2, 76, 77, 20, 98, nullptr};
// Its MULTNODE.DAT is not known; the fixture gives it 198-byte records, which the door leaves.
inline constexpr RenegadeFormat RENEGADE_1_10{"1.10", 528, 440, 406, -1, -1, -1, -1,
                                              false, 198, 2, 76, 77, 20, 98, nullptr};
inline constexpr RenegadeFormat RENEGADE_1_25{"1.25", 562, 452, 408, 406, 407, 409, 410,
                                              true, 228, 2, -1, 77, 50, 128, "1.25/DOS"};
// clang-format on
inline constexpr int RENEGADE_DAT_SIZE = 11471;          // 1.25's
inline constexpr int RENEGADE_DAT_VERSION_OFFSET = 880;  // length byte + 20

struct UserDesc {
  std::string Name;  // a length-prefixed string at the start
  int Minutes = 60;
  int WaitingMail = 0;
  int Security = 100;  // and the download security level
  int LineLength = 80;
  int PageLength = 24;
};
// patterned: bytes no field names hold a pattern (so a test sees a stray write), else zero.
std::string UsersDatBytes(const std::vector<UserDesc>& users, bool patterned = false,
                          const RenegadeFormat& format = RENEGADE_ORIGINAL);

struct NodeDesc {
  std::string UserName;
  int Activity = 0;
  std::string ActivityText;
  std::uint8_t Status = 0;
};
std::string MultnodeDatBytes(const std::vector<NodeDesc>& nodes, bool patterned = false,
                             const RenegadeFormat& format = RENEGADE_ORIGINAL);
// RENEGADE.DAT with the version text at its place and a pattern everywhere else.
std::string RenegadeDatBytes(const std::string& version, int size = RENEGADE_DAT_SIZE);

// An ANSI screen built from coloured pieces: each piece is (PC attribute, UTF-8 text of glyphs that
// code page 437 has). Colour codes are written only where the attribute changes.
struct AnsiPiece {
  int Attr;
  std::string Utf8;
};
using AnsiRow = std::vector<AnsiPiece>;
std::string AnsiScreenBytes(const std::vector<AnsiRow>& rows);
// UTF-8 of the glyphs used here to code page 437 bytes; a glyph without a byte there is a bug in
// the fixture and aborts.
std::string ToCp437(const std::string& utf8);
// The colour sequence the door's console writes for an attribute ("\x1b[0;1;33;44m" ...).
std::string AnsiColor(int attr);

struct BbsFile {
  std::string Path;  // relative to the tree's root, "/" separated
  std::string Bytes;
};
using BbsTree = std::vector<BbsFile>;

void PutFile(BbsTree& tree, const std::string& path, std::string bytes);  // add or replace
void RemoveFile(BbsTree& tree, const std::string& path);
const std::string* FindFile(const BbsTree& tree, const std::string& path);
// Writes every file below dir, creating directories. Empty on success, else one line saying why.
std::string WriteTree(const std::string& dir, const BbsTree& tree);

// The demo BBS. Its root stands for drive C: (GLIMBAR_DRIVE_C), and the door runs in
// RG/GLIMBAR: `glimbar LOCAL.CFG MAIN.DAT 1` (a local call) or `glimbar REMOTE.CFG MAIN.DAT 2`
// (a caller on COM1 at 38400 bps).
namespace demo {
inline constexpr const char* DOOR_DIR = "RG/GLIMBAR";
inline constexpr const char* MENU_DIR = "RG/MENUS";
inline constexpr const char* DATA_DIR = "RG/DATA";
inline constexpr const char* LOCAL_DROP = "RG/NODE1";
inline constexpr const char* REMOTE_DROP = "RG/NODE2";
DoorSysCall LocalCall();
DoorSysCall RemoteCall();
LayoutDesc Layout();
MenuDesc MainMenu();
MenuDesc MessageMenu();
MenuDesc FileMenu();
std::vector<UserDesc> Users();
std::vector<NodeDesc> Nodes();
std::vector<AnsiRow> Background();
// The background file: a cursor home first (a BBS terminal homes the cursor when the door clears
// the screen, an xterm-like one does not), then the rows.
inline constexpr const char* SCREEN_HOME = "\x1b[H";
std::string BackgroundBytes();
std::vector<std::string> Bottom();
}  // namespace demo

// The demo with Renegade's files in the given format (and RENEGADE.DAT where it keeps one).
BbsTree DemoTree(const RenegadeFormat& format = RENEGADE_ORIGINAL);

}  // namespace support
