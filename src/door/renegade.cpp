#include "door/renegade.h"

#include <cstring>
#include <string_view>

#include "common/dostext.h"
#include "common/errors.h"
#include "common/strings.h"
#include "comms/dropfiles.h"
#include "comms/keys.h"
#include "comms/startup.h"
#include "door/doormain.h"
#include "door/layout.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace door {

UserRecordData UserRecord;
std::int16_t UserRecordNumber = 0;

namespace {

constexpr int DOOR_SYS_RECORD_LINE = 26;

struct UsersFileState {
  platform::RecordFile File;
  Text Path;
  std::string OpenRefused;  // why the last open failed when the file is there, for the message
};
UsersFileState Users;

void SetLengthPrefixed(std::uint8_t* field, std::string_view text, std::size_t max) {
  std::size_t n = text.size() < max ? text.size() : max;
  field[0] = static_cast<std::uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
}

// Waits for ENTER on the local keyboard; a keyboard that has ended stops the wait too.
void WaitForLocalEnter() {
  for (;;) {
    int k = comms::LocalWaitKey();
    if (k < 0 || k == 13) return;
    if (k == 0 && comms::LocalWaitKey() < 0) return;  // an extended key's scan code is no ENTER
  }
}

// True for text that is wholly a number by the whole-number rule's grammar (blanks, a sign, "$"
// for hexadecimal, then digits), whatever its size.
bool NumberShaped(std::string_view s) {
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (s[i] == '+' || s[i] == '-') ++i;
  const bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) return false;
  }
  return true;
}

// A record number as read, checked before it is cut to 16 bits: a number past them would wrap
// onto another caller's record (65539 onto record 3), and one past 32 bits, which the
// whole-number rule reads as 0, onto the first. Either names no record, like a negative one.
std::int16_t CheckedRecordNumber(std::int32_t asRead, bool isNumber) {
  if (!isNumber || asRead < 0 || asRead > INT16_MAX) return NO_USER_RECORD;
  return static_cast<std::int16_t>(asRead);
}

}  // namespace

std::int16_t UserRecordData::UserMinutes() const {
  return static_cast<std::int16_t>(Bytes[USER_MINUTES_AT] | (Bytes[USER_MINUTES_AT + 1] << 8));
}

void UserRecordData::SetUserMinutes(std::int16_t minutes) {
  auto u = static_cast<std::uint16_t>(minutes);
  Bytes[USER_MINUTES_AT] = static_cast<std::uint8_t>(u & 0xFF);
  Bytes[USER_MINUTES_AT + 1] = static_cast<std::uint8_t>(u >> 8);
}

Text AddBackslash(const Text& dir) {
  if (dir.empty() || dir.back() == '\\') return dir;
  return dir + "\\";
}

void ReadUserRecordNumber() {
  // DropPath ends in "\" after start-up except after a local logon, where it is as the
  // configuration gave it; adding the missing "\" keeps DOOR.SYS inside that directory then too.
  Text path = AddBackslash(comms::CallerInfo.DropPath) + "DOOR.SYS";
  std::string bytes;
  int rc = platform::FileReadAll(path.view(), bytes, nullptr, comms::DROP_FILE_READ_MAX);
  // A BBS that writes DOOR32.SYS gives the record there (line 5); DOOR.SYS, when it is there too,
  // still has the last word, as on every other set-up.
  if (rc == platform::DOS_FILE_NOT_FOUND && comms::CallerInfo.UserRecordGiven) {
    platform::PlainWriteLn(("User record: " + common::DecimalText(comms::CallerInfo.UserRecord)).view());
    UserRecordNumber = CheckedRecordNumber(comms::CallerInfo.UserRecord, true);
    return;
  }
  if (rc != 0) common::ThrowRunTimeError(rc, path.str(), platform::LastFileRefusalText());
  common::DosTextReader r(std::move(bytes), common::LineEnds::CrOrLf);  // a drop file
  Text recordLine;
  for (int n = 1; !r.Eof(); ++n) {
    Text line = r.ReadLine();
    if (n == DOOR_SYS_RECORD_LINE) recordLine = line;
  }
  platform::PlainWriteLn(("User record: " + recordLine).view());
  bool ok = false;
  std::int32_t asRead = common::WholeNumber(recordLine.view(), &ok);
  // Text that is no number at all is record 0, as the whole-number rule reads it.
  UserRecordNumber = ok || NumberShaped(recordLine.view()) ? CheckedRecordNumber(asRead, ok) : 0;
}

void MarkNodeRecord(std::uint8_t* record, const Text& userName) {
  record[NODE_STATUS_AT] |= NODE_STATUS_BUSY;
  record[NODE_ACTIVITY_AT] = NODE_ACTIVITY_DOOR;
  SetLengthPrefixed(record + NODE_USER_NAME_AT, userName.view(), NODE_USER_NAME_MAX);
  SetLengthPrefixed(record + NODE_ACTIVITY_TEXT_AT, "Glimbar", 20);
}

void MarkNodeActivity() {
  Text path = Layout.Settings.DataPath + "\\MULTNODE.DAT";
  platform::RecordFile file;
  if (file.Open(path.view(), NODE_RECORD_SIZE, true) != 0) {
    // "Not found" only for a file that is not there: one the door may not read is named as such,
    // or the sysop looks for a file that is plainly in place.
    std::string refused = platform::LastFileRefusalText();
    platform::PlainWriteLn(refused.empty() ? path.str() + " not found"
                                           : path.str() + " cannot be opened: " + refused);
    WaitForLocalEnter();
    comms::ExitDoor(1);
  }
  // Node 0 (or a missing node number) would address the record before the first one, and a number
  // past 16 bits would wrap onto another node's record (65537 onto node 1's); no other node's
  // record may be touched, so either ends the door as a read past the file would. The range is
  // checked on the number as read, before it is cut to 16 bits.
  std::int32_t asRead = common::WholeNumber(NodeText().view());
  if (asRead < 1 || asRead > INT16_MAX)
    common::ThrowRunTimeError(platform::DOS_DISK_READ_PAST_END, path.str());
  auto node = static_cast<std::int16_t>(asRead);
  // Only this node's record is read and written back, so a door on another node marking its
  // own record at the same moment is never overwritten.
  std::uint8_t record[NODE_RECORD_SIZE];
  int rc = file.Read(node - 1, record);
  if (rc != 0) common::ThrowRunTimeError(rc, path.str());
  MarkNodeRecord(record, comms::CallerInfo.UserName);
  // A file that may only be read was read all the same; the write is where it fails.
  rc = file.Write(node - 1, record);
  if (rc != 0) common::ThrowRunTimeError(rc, path.str(), platform::LastFileRefusalText());
  file.Close();
}

int OpenUsers(const Text& dir) {
  Users.File.Close();
  Users.Path = AddBackslash(dir) + "USERS.DAT";
  // Read-only, the file still gives the mail count; only the sysop's change of minutes writes it.
  int rc = Users.File.Open(Users.Path.view(), USER_RECORD_SIZE, true);
  Users.OpenRefused = rc == 0 ? std::string() : platform::LastFileRefusalText();
  return rc;
}

void ReadUser(UserRecordData& record, std::int16_t n) {
  if (!Users.File.IsOpen())
    common::ThrowRunTimeError(platform::DOS_FILE_NOT_OPEN, Users.Path.str(), Users.OpenRefused);
  // A negative record number (NO_USER_RECORD among them) would read before the file's start.
  if (n < 0) common::ThrowRunTimeError(platform::DOS_DISK_READ_PAST_END, Users.Path.str());
  int rc = Users.File.Read(n, record.Bytes);
  if (rc != 0) common::ThrowRunTimeError(rc, Users.Path.str());
}

void WriteUser(const UserRecordData& record, std::int16_t n) {
  platform::PlainWriteLn(("writing rec: " + common::DecimalText(n)).view());
  if (!Users.File.IsOpen())
    common::ThrowRunTimeError(platform::DOS_FILE_NOT_OPEN, Users.Path.str(), Users.OpenRefused);
  if (n < 0) common::ThrowRunTimeError(platform::DOS_DISK_WRITE_FAULT, Users.Path.str());
  int rc = Users.File.Write(n, record.Bytes);
  if (rc != 0) common::ThrowRunTimeError(rc, Users.Path.str(), platform::LastFileRefusalText());
}

void CloseUsers() { Users.File.Close(); }

void ReadUserRecord() {
  if (DoorState.NoCallerRecord) return;
  OpenUsers(Layout.Settings.DataPath);
  ReadUser(UserRecord, UserRecordNumber);
  CloseUsers();
}

void SaveUserMinutes() {
  OpenUsers(Layout.Settings.DataPath);
  ReadUser(UserRecord, UserRecordNumber);
  UserRecord.SetUserMinutes(comms::CallerInfo.TimeAllowed);
  WriteUser(UserRecord, UserRecordNumber);
  CloseUsers();
}

void RenegadeReset() {
  Users.File.Close();
  Users.Path = Text();
  Users.OpenRefused.clear();
  UserRecord = UserRecordData{};
  UserRecordNumber = 0;
}

}  // namespace door
