#include "door/renegade.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/dostext.h"
#include "common/errors.h"
#include "common/strings.h"
#include "comms/dropfiles.h"
#include "comms/keys.h"
#include "comms/startup.h"
#include "door/buttons.h"
#include "door/doormain.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace door {

UserRecordData UserRecord;

namespace {

// Which layout Renegade's files of this call have, and how the door told it; or why it could not.
struct RenegadeFilesRecord {
  bool Settled = false;                    // FindRenegadeLayout has decided for this call
  const RenegadeLayout* Layout = nullptr;  // null: neither file is written, the mail shows 0
  std::string How;                         // for the call's log line
};
RenegadeFilesRecord RenegadeFiles;

constexpr int DOOR_SYS_RECORD_LINE = 26;

constexpr bool FieldInside(RecordField f, std::size_t size) { return f.Width == 0 || f.At + f.Width <= size; }

// A field of a layout outside its record would be a byte written into the next record.
constexpr bool LayoutsHold() {
  for (const RenegadeLayout& l : RENEGADE_LAYOUTS) {
    if (l.UserSize > USER_RECORD_MAX || l.NodeSize > NODE_RECORD_MAX) return false;
    for (RecordField f : {l.UserMinutes, l.WaitingMail, l.UserName, l.Security, l.DownloadSecurity,
                          l.LineLength, l.PageLength})
      if (!FieldInside(f, l.UserSize)) return false;
    if (l.UserMinutes.Width != 2 || l.WaitingMail.Width != 1) return false;
    if (l.NodeSize != 0) {
      for (RecordField f : {l.NodeUserName, l.NodeActivity, l.NodeActivityText, l.NodeStatus})
        if (!FieldInside(f, l.NodeSize)) return false;
      if (l.NodeUserName.Width != NODE_USER_NAME_MAX + 1 || l.NodeStatus.Width != 1 ||
          l.NodeActivityText.Width < 8)
        return false;
    }
  }
  return true;
}
static_assert(LayoutsHold());
static_assert(USER_RECORD_SIZE == 1567 && NODE_RECORD_SIZE == 198);

// RENEGADE.DAT of the versions that keep their version text in it (1.19 to 1.40), by its size.
constexpr long long RENEGADE_DAT_SIZES[] = {11392, 11471, 11473};
constexpr std::size_t RENEGADE_DAT_VERSION_AT = 880;  // a length byte, then up to 20 characters
constexpr std::size_t RENEGADE_DAT_VERSION_MAX = 20;
constexpr int LAYOUT_1_10 = 2;
constexpr int LAYOUT_1_19_TO_1_40 = 3;
constexpr int LAYOUT_UNKNOWN = -2;
static_assert(RENEGADE_LAYOUTS[1].UserSize == 512 && RENEGADE_LAYOUTS[LAYOUT_1_10].UserSize == 528 &&
              RENEGADE_LAYOUTS[LAYOUT_1_19_TO_1_40].UserSize == 562);

// The sysop's record looks like one: a name of 1 to 36 characters, and where the layout's offsets
// are known, security levels above 0 and a screen of at least 32 columns and 4 rows. Read at the
// wrong stride these bytes are parts of other fields, which seldom pass all five.
constexpr std::uint8_t SYSOP_LINE_LENGTH_MIN = 32;
constexpr std::uint8_t SYSOP_PAGE_LENGTH_MIN = 4;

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

// "1.NN" at the start of a version text ("1.25/DOS"): 100 + NN; else 0.
int VersionNumber(std::string_view v) {
  if (v.size() < 4 || v[0] != '1' || v[1] != '.' || v[2] < '0' || v[2] > '9' || v[3] < '0' || v[3] > '9')
    return 0;
  if (v.size() > 4 && v[4] >= '0' && v[4] <= '9') return 0;
  return 100 + (v[2] - '0') * 10 + (v[3] - '0');
}

int LayoutOfVersion(int number) {
  if (number == 110) return LAYOUT_1_10;
  if (number >= 119 && number <= 140) return LAYOUT_1_19_TO_1_40;
  return LAYOUT_UNKNOWN;
}

// What the door learns of USERS.DAT and MULTNODE.DAT to tell the layouts apart.
struct FilesSeen {
  platform::RecordFile Users;  // opened with 1-byte records, so any byte can be read
  long long UsersBytes = -1;
  long long NodeBytes = -1;  // -1: the node file cannot be opened (the door ends on that itself)
};

std::string Decimal(long long n) { return std::to_string(n); }

// Why the files are not this layout's, or "" when their sizes fit it.
std::string SizesMisfit(const FilesSeen& f, const RenegadeLayout& l) {
  if (f.UsersBytes <= 0 || f.UsersBytes % static_cast<long long>(l.UserSize) != 0)
    return "USERS.DAT's " + Decimal(f.UsersBytes) + " bytes are no " +
           Decimal(static_cast<long long>(l.UserSize)) + "-byte records";
  if (l.NodeSize != 0 && f.NodeBytes > 0 && f.NodeBytes % static_cast<long long>(l.NodeSize) != 0)
    return "MULTNODE.DAT's " + Decimal(f.NodeBytes) + " bytes are no " +
           Decimal(static_cast<long long>(l.NodeSize)) + "-byte records";
  return "";
}

bool ByteOfRecord1(FilesSeen& f, const RenegadeLayout& l, RecordField field, std::uint8_t* b) {
  return f.Users.Read(static_cast<long>(l.UserSize + field.At), b) == 0;
}

bool SysopRecordPlausible(FilesSeen& f, const RenegadeLayout& l) {
  if (f.UsersBytes < 2 * static_cast<long long>(l.UserSize)) return false;
  std::uint8_t b = 0;
  if (!ByteOfRecord1(f, l, l.UserName, &b) || b < 1 || b > 36) return false;
  const struct {
    RecordField Field;
    std::uint8_t Min;
  } checks[] = {{l.Security, 1},
                {l.DownloadSecurity, 1},
                {l.LineLength, SYSOP_LINE_LENGTH_MIN},
                {l.PageLength, SYSOP_PAGE_LENGTH_MIN}};
  for (const auto& c : checks)
    if (c.Field.Width != 0 && (!ByteOfRecord1(f, l, c.Field, &b) || b < c.Min)) return false;
  return true;
}

// The version text of a RENEGADE.DAT that keeps one: beside the data directory (Renegade's main
// directory, with DATA below it), else in C:\RG, where Renegade installs itself. Empty: none.
std::string RenegadeDatVersion(const Text& dataPath, std::string* where) {
  std::vector<std::string> dirs;
  std::string data = dataPath.str();
  while (!data.empty() && (data.back() == '\\' || data.back() == '/')) data.pop_back();
  std::size_t cut = data.find_last_of("\\/:");
  if (!data.empty()) dirs.push_back(cut == std::string::npos ? std::string() : data.substr(0, cut + 1));
  dirs.push_back("C:\\RG\\");
  std::vector<std::string> looked;  // host paths: on most boards both names are one directory
  for (const std::string& dir : dirs) {
    std::string bytes;
    const std::string path = dir + "RENEGADE.DAT";
    std::string host = platform::HostPath(path);
    if (std::find(looked.begin(), looked.end(), host) != looked.end()) continue;
    looked.push_back(std::move(host));
    if (platform::FileReadAll(path, bytes, nullptr, RENEGADE_DAT_SIZES[2] + 1) != 0) continue;
    bool known = false;
    for (long long size : RENEGADE_DAT_SIZES) known = known || static_cast<long long>(bytes.size()) == size;
    if (!known) continue;
    *where = path;
    const std::size_t n = static_cast<std::uint8_t>(bytes[RENEGADE_DAT_VERSION_AT]);
    std::string version = bytes.substr(RENEGADE_DAT_VERSION_AT + 1,
                                       n < RENEGADE_DAT_VERSION_MAX ? n : RENEGADE_DAT_VERSION_MAX);
    // It goes into the log line: a control byte there would break the line or the sysop's terminal.
    for (char& c : version)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return version;
  }
  return "";
}

void Settle(const RenegadeLayout* layout, std::string how) {
  RenegadeFiles.Settled = true;
  RenegadeFiles.Layout = layout;
  RenegadeFiles.How = std::move(how);
}

// The layout the files agree with, given how the door came to it; or none, saying why.
void SettleChecked(FilesSeen& f, int row, const std::string& how) {
  const RenegadeLayout& l = RENEGADE_LAYOUTS[row];
  std::string misfit = SizesMisfit(f, l);
  if (misfit.empty())
    Settle(&l, std::string(l.Name) + " (" + how + ")");
  else
    Settle(nullptr, how + ", but " + misfit);
}

}  // namespace

int RenegadeLayoutOption(std::string_view value) {
  const Text v = common::UpperCase(Text(value));
  if (v.empty() || v == "AUTO") return RENEGADE_LAYOUT_AUTO;
  if (v == "BEFORE-04-05-96") return 0;
  if (v == "04-05-96" || v == "Y2KA2") return 1;
  return v.size() == 4 ? LayoutOfVersion(VersionNumber(v.view())) : LAYOUT_UNKNOWN;
}

void FindRenegadeLayout() {
  if (RenegadeFiles.Settled) return;
  RenegadeFiles = RenegadeFilesRecord{};
  const Text& dataPath = Layout.Settings.DataPath;
  FilesSeen f;
  if (f.Users.Open((AddBackslash(dataPath) + "USERS.DAT").view(), 1, false) != 0) {
    RenegadeFiles.How = "USERS.DAT cannot be opened";
    return;
  }
  f.UsersBytes = f.Users.Bytes();
  {
    platform::RecordFile nodes;
    if (nodes.Open((dataPath + "\\MULTNODE.DAT").view(), 1, false) == 0) f.NodeBytes = nodes.Bytes();
  }

  const int option = RenegadeLayoutOption(comms::DoorOptions.Renegade);
  if (option >= 0) return SettleChecked(f, option, "--renegade " + comms::DoorOptions.Renegade);

  std::string where;
  const std::string version = RenegadeDatVersion(dataPath, &where);
  if (!where.empty()) {
    const int row = LayoutOfVersion(VersionNumber(version));
    if (row < 0)
      return Settle(nullptr, where + " says \"" + version + "\", a version the door does not know");
    return SettleChecked(f, row, "RENEGADE.DAT says " + version);
  }

  std::vector<int> fits, plausible;
  for (int row = 0; row < RENEGADE_LAYOUT_COUNT; ++row) {
    if (!SizesMisfit(f, RENEGADE_LAYOUTS[row]).empty()) continue;
    fits.push_back(row);
    if (SysopRecordPlausible(f, RENEGADE_LAYOUTS[row])) plausible.push_back(row);
  }
  std::string sizes = "USERS.DAT's " + Decimal(f.UsersBytes) + " bytes";
  if (f.NodeBytes >= 0) sizes += " and MULTNODE.DAT's " + Decimal(f.NodeBytes);
  if (fits.empty()) return Settle(nullptr, sizes + " fit no layout the door knows");
  if (plausible.size() == 1)
    return Settle(&RENEGADE_LAYOUTS[plausible[0]],
                  std::string(RENEGADE_LAYOUTS[plausible[0]].Name) + " (by the files' sizes)");
  const std::vector<int>& named = plausible.empty() ? fits : plausible;
  std::string names = RENEGADE_LAYOUTS[named[0]].Name;
  for (std::size_t i = 1; i < named.size(); ++i)
    names += (i + 1 == named.size() ? " and " : ", ") + std::string(RENEGADE_LAYOUTS[named[i]].Name);
  if (plausible.empty())
    return Settle(nullptr, sizes + " fit " + names + ", but record 1 is no sysop's there");
  Settle(nullptr, sizes + " fit " + names + ", and record 1 does not tell them apart");
}

std::string RenegadeLayoutText() {
  const RenegadeFilesRecord& r = RenegadeFiles;
  if (!r.Layout) return "Renegade files left alone: " + r.How;
  std::string text = "Renegade " + r.How;
  if (r.Layout->NodeSize == 0) text += ", node not marked (its MULTNODE.DAT is not known)";
  return text;
}

std::int16_t UserRecordData::UserMinutes() const {
  const std::size_t at = (Layout ? *Layout : ORIGINAL_LAYOUT).UserMinutes.At;
  return static_cast<std::int16_t>(Bytes[at] | (Bytes[at + 1] << 8));
}

void UserRecordData::SetUserMinutes(std::int16_t minutes) {
  const std::size_t at = (Layout ? *Layout : ORIGINAL_LAYOUT).UserMinutes.At;
  auto u = static_cast<std::uint16_t>(minutes);
  Bytes[at] = static_cast<std::uint8_t>(u & 0xFF);
  Bytes[at + 1] = static_cast<std::uint8_t>(u >> 8);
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
    DoorState.UserRecordNumber = CheckedRecordNumber(comms::CallerInfo.UserRecord, true);
    return;
  }
  if (rc != 0)
    common::ThrowRunTimeError(rc, comms::DropFilePathShown(path).str(), platform::LastFileRefusalText());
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
  DoorState.UserRecordNumber = ok || NumberShaped(recordLine.view()) ? CheckedRecordNumber(asRead, ok) : 0;
}

void MarkNodeRecord(std::uint8_t* record, const Text& userName, const RenegadeLayout& layout) {
  record[layout.NodeStatus.At] |= NODE_STATUS_BUSY;
  if (layout.NodeActivity.Width != 0) record[layout.NodeActivity.At] = NODE_ACTIVITY_DOOR;
  SetLengthPrefixed(record + layout.NodeUserName.At, userName.view(), layout.NodeUserName.Width - 1);
  SetLengthPrefixed(record + layout.NodeActivityText.At, "Glimbar", layout.NodeActivityText.Width - 1);
}

void MarkNodeActivity() {
  Text path = Layout.Settings.DataPath + "\\MULTNODE.DAT";
  FindRenegadeLayout();
  const RenegadeLayout* layout = RenegadeFiles.Layout;
  const bool known = layout && layout->NodeSize != 0;
  platform::RecordFile file;
  if (file.Open(path.view(), known ? layout->NodeSize : NODE_RECORD_SIZE, true) != 0) {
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
  // In a layout that is not known a record may begin anywhere; the log line says why it is left.
  if (!known) return;
  // Only this node's record is read and written back, so a door on another node marking its
  // own record at the same moment is never overwritten.
  std::uint8_t record[NODE_RECORD_MAX];
  int rc = file.Read(node - 1, record);
  if (rc != 0) common::ThrowRunTimeError(rc, path.str());
  MarkNodeRecord(record, comms::CallerInfo.UserName, *layout);
  // A file that may only be read was read all the same; the write is where it fails.
  rc = file.Write(node - 1, record);
  if (rc != 0) common::ThrowRunTimeError(rc, path.str(), platform::LastFileRefusalText());
  file.Close();
}

int OpenUsers(const Text& dir) {
  Users.File.Close();
  Users.Path = AddBackslash(dir) + "USERS.DAT";
  // Read-only, the file still gives the mail count; only the sysop's change of minutes writes it.
  const RenegadeLayout* layout = RenegadeFiles.Layout;
  int rc = Users.File.Open(Users.Path.view(), layout ? layout->UserSize : USER_RECORD_SIZE, true);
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
  record.Layout = RenegadeFiles.Layout;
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

// A USERS.DAT that cannot be opened still ends the call with 103 at its first use, whatever the
// layout; one that is open is read only in a layout that is known.
bool OpenUsersInKnownLayout() {
  FindRenegadeLayout();
  OpenUsers(Layout.Settings.DataPath);
  if (RenegadeFiles.Layout || !Users.File.IsOpen()) return true;
  CloseUsers();
  return false;
}

void ReadUserRecord() {
  if (DoorState.NoCallerRecord) return;
  if (!OpenUsersInKnownLayout()) {
    UserRecord = UserRecordData{};
    return;
  }
  ReadUser(UserRecord, DoorState.UserRecordNumber);
  CloseUsers();
}

void SaveUserMinutes() {
  if (!OpenUsersInKnownLayout()) return;
  ReadUser(UserRecord, DoorState.UserRecordNumber);
  std::int32_t minutes = comms::CallerInfo.TimeAllowed;
  if (UserRecord.Layout && UserRecord.Layout->Minutes == MinutesRule::AddSysopChange) {
    minutes = UserRecord.UserMinutes() + (comms::CallerInfo.TimeAllowed - DoorState.StartTimeAllowed);
    // Past 16 bits the sum would wrap round to a time of the other sign.
    minutes = std::clamp<std::int32_t>(minutes, INT16_MIN, INT16_MAX);
  }
  UserRecord.SetUserMinutes(static_cast<std::int16_t>(minutes));
  WriteUser(UserRecord, DoorState.UserRecordNumber);
  CloseUsers();
}

void RenegadeReset() {
  Users.File.Close();
  Users.Path = Text();
  Users.OpenRefused.clear();
  UserRecord = UserRecordData{};
  RenegadeFiles = RenegadeFilesRecord{};
}

}  // namespace door
