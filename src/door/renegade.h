// Renegade's files as the door uses them: the caller's record number from DOOR.SYS, the caller's
// record in USERS.DAT, and this node's record in MULTNODE.DAT. Only the bytes named here ever
// change; every other byte of a record goes back as it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

namespace door {

using common::Text;

// Where a field lies in a record: its first byte and how many bytes it takes. A width of 0 is a
// field this layout does not have (or that is not known for it).
struct RecordField {
  std::size_t At = 0;
  std::size_t Width = 0;
};

// What the sysop's change of the caller's time does to the minutes in USERS.DAT.
enum class MinutesRule {
  SetToTimeAllowed,  // the field becomes TimeAllowed
  AddSysopChange,    // the field gets TimeAllowed - the minutes the door started with added to it
};

// One version family of Renegade's USERS.DAT and MULTNODE.DAT: the record sizes and every field
// the door reads or writes, or looks at to tell the families apart.
struct RenegadeLayout {
  const char* Name;         // in the call's log line: "1.19 to 1.40"
  std::size_t UserSize;     // one USERS.DAT record
  RecordField UserMinutes;  // TLToday, minutes left today: 16-bit signed, little-endian
  RecordField WaitingMail;  // 8-bit
  // Looked at in record 1, the sysop's, to see that the records are this layout's: the name (a
  // length byte, then up to 36 characters), the security levels and the screen's size (8-bit each).
  RecordField UserName;
  RecordField Security, DownloadSecurity, LineLength, PageLength;
  MinutesRule Minutes;
  std::size_t NodeSize;          // one MULTNODE.DAT record; 0: not known, so no node is marked
  RecordField NodeUserName;      // a length byte, then up to 36 characters
  RecordField NodeActivity;      // 8-bit, set to 254 where the layout has it
  RecordField NodeActivityText;  // a length byte, then up to Width - 1 characters
  RecordField NodeStatus;        // flags; the bit of value 2 is "node available"
};

inline constexpr RecordField NO_FIELD{};

// The layouts the door knows, oldest first. Row 0 is the one the door always had. In 04-05-96 to
// Y2Ka2, TLToday is the minutes left at logon, and Renegade takes the session's time off it itself.
// In 1.19 to 1.40, byte 76 of a node record is "in group chat" and stays as it is.
// clang-format off
inline constexpr RenegadeLayout RENEGADE_LAYOUTS[] = {
//   Name                 User  TLToday   mail      name     SL        DSL       line      page
//   minutes rule                   node name     activity  text       status
    {"before 04-05-96",   1567, {417, 2}, {443, 1}, {0, 37}, {451, 1}, {452, 1}, {444, 1}, {445, 1},
     MinutesRule::SetToTimeAllowed, 198, {2, 37}, {76, 1},  {77, 21},  {98, 1}},
    {"04-05-96 to Y2Ka2", 512,  {427, 2}, {457, 1}, {0, 37}, {464, 1}, {465, 1}, {458, 1}, {459, 1},
     MinutesRule::AddSysopChange,   198, {2, 37}, {76, 1},  {77, 21},  {98, 1}},
    {"1.10",              528,  {440, 2}, {406, 1}, {0, 37}, NO_FIELD, NO_FIELD, NO_FIELD, NO_FIELD,
     MinutesRule::SetToTimeAllowed, 0,   NO_FIELD, NO_FIELD, NO_FIELD, NO_FIELD},
    {"1.19 to 1.40",      562,  {452, 2}, {408, 1}, {0, 37}, {406, 1}, {407, 1}, {409, 1}, {410, 1},
     MinutesRule::SetToTimeAllowed, 228, {2, 37}, NO_FIELD, {77, 51},  {128, 1}},
};
// clang-format on
inline constexpr int RENEGADE_LAYOUT_COUNT = sizeof RENEGADE_LAYOUTS / sizeof RENEGADE_LAYOUTS[0];
inline constexpr const RenegadeLayout& ORIGINAL_LAYOUT = RENEGADE_LAYOUTS[0];

// The largest records of any layout: the door's buffers.
inline constexpr std::size_t USER_RECORD_MAX = 1567;
inline constexpr std::size_t NODE_RECORD_MAX = 228;

// The original layout's numbers.
inline constexpr std::size_t USER_RECORD_SIZE = ORIGINAL_LAYOUT.UserSize;
inline constexpr std::size_t NODE_RECORD_SIZE = ORIGINAL_LAYOUT.NodeSize;
inline constexpr std::size_t USER_MINUTES_AT = ORIGINAL_LAYOUT.UserMinutes.At;
inline constexpr std::size_t WAITING_MAIL_AT = ORIGINAL_LAYOUT.WaitingMail.At;
inline constexpr std::size_t NODE_USER_NAME_MAX = 36;
inline constexpr std::uint8_t NODE_ACTIVITY_DOOR = 254;
inline constexpr std::uint8_t NODE_STATUS_BUSY = 2;

// A USERS.DAT record as its raw bytes, with the two fields the door uses in the layout it was read
// in; a record read in no layout holds no mail.
struct UserRecordData {
  std::uint8_t Bytes[USER_RECORD_MAX] = {};
  const RenegadeLayout* Layout = nullptr;
  std::int16_t UserMinutes() const;
  void SetUserMinutes(std::int16_t minutes);
  std::uint8_t WaitingMail() const { return Layout ? Bytes[Layout->WaitingMail.At] : 0; }
};

// Decides the layout once per call: the --renegade option, else the version in RENEGADE.DAT, else
// the sizes of USERS.DAT and MULTNODE.DAT and record 1 (the sysop's) of USERS.DAT; the files must
// agree with the layout chosen. A USERS.DAT that cannot be opened decides nothing: the next use
// tries again (and ends the call with 103 as ever).
void FindRenegadeLayout();
// The call's log line's words on it: "Renegade 1.19 to 1.40 (RENEGADE.DAT says 1.25/DOS)", or
// "Renegade files left alone: " and why.
std::string RenegadeLayoutText();
// The row a --renegade value names; RENEGADE_LAYOUT_AUTO for "auto" or none, -2 when unknown.
inline constexpr int RENEGADE_LAYOUT_AUTO = -1;
int RenegadeLayoutOption(std::string_view value);

// A UserRecordNumber that addresses no record: reading or writing it is a read past the file.
inline constexpr std::int16_t NO_USER_RECORD = -1;

extern UserRecordData UserRecord;

// DoorState.UserRecordNumber from line 26 of DOOR.SYS in the drop-file directory; the line is shown on the
// local console. Without DOOR.SYS, the record DOOR32.SYS gave is used (and shown) instead. A
// number outside 0-32767 gives NO_USER_RECORD. DOOR.SYS that cannot be read otherwise ends the
// program with a run-time error.
void ReadUserRecordNumber();
// Marks this node's MULTNODE.DAT record busy in the door, reading and writing that one record
// only, and only in a layout that is known. A node file that cannot be opened is reported locally
// and ends the program with code 1.
void MarkNodeActivity();
// The marks of MarkNodeActivity applied to one node record of the layout in memory.
void MarkNodeRecord(std::uint8_t* record, const Text& userName,
                    const RenegadeLayout& layout = ORIGINAL_LAYOUT);

// The caller's record read afresh into UserRecord (nothing at all when DoorState.NoCallerRecord);
// in no known layout it is blank, with no mail.
void ReadUserRecord();
// The caller's record read, its minutes changed by the layout's rule, and written back; in no
// known layout nothing is written.
void SaveUserMinutes();

// Opens AddBackslash(dir) + "USERS.DAT" for reading and writing, with the records of the layout
// found (the original's when none is); 0, or the DOS error number.
int OpenUsers(const Text& dir);
// Record n from 0. A file that is not open, or a record not wholly in the file, ends the program
// with a run-time error.
void ReadUser(UserRecordData& record, std::int16_t n);
// Says "writing rec: n" on the local console, then writes record n.
void WriteUser(const UserRecordData& record, std::int16_t n);
void CloseUsers();

// dir with one "\" at its end; empty stays empty.
Text AddBackslash(const Text& dir);

void RenegadeReset();

}  // namespace door
