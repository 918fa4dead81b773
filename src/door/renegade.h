// Renegade's files as the door uses them: the caller's record number from DOOR.SYS, the caller's
// record in USERS.DAT, and this node's record in MULTNODE.DAT. Only the bytes named here ever
// change; every other byte of a record goes back as it was read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace door {

using common::Text;

inline constexpr std::size_t USER_RECORD_SIZE = 1567;
inline constexpr std::size_t NODE_RECORD_SIZE = 198;

// USERS.DAT field offsets.
inline constexpr std::size_t USER_MINUTES_AT = 417;  // 16-bit signed, little-endian
inline constexpr std::size_t WAITING_MAIL_AT = 443;  // 8-bit

// MULTNODE.DAT field offsets.
inline constexpr std::size_t NODE_USER_NAME_AT = 2;  // length byte + up to 36 characters
inline constexpr std::size_t NODE_USER_NAME_MAX = 36;
inline constexpr std::size_t NODE_ACTIVITY_AT = 76;       // 8-bit
inline constexpr std::size_t NODE_ACTIVITY_TEXT_AT = 77;  // length byte + up to 20 characters
inline constexpr std::size_t NODE_STATUS_AT = 98;         // flags
inline constexpr std::uint8_t NODE_ACTIVITY_DOOR = 254;
inline constexpr std::uint8_t NODE_STATUS_BUSY = 2;

// A USERS.DAT record as its raw bytes, with the two fields the door uses.
struct UserRecordData {
  std::uint8_t Bytes[USER_RECORD_SIZE] = {};
  std::int16_t UserMinutes() const;
  void SetUserMinutes(std::int16_t minutes);
  std::uint8_t WaitingMail() const { return Bytes[WAITING_MAIL_AT]; }
};

// A UserRecordNumber that addresses no record: reading or writing it is a read past the file.
inline constexpr std::int16_t NO_USER_RECORD = -1;

extern UserRecordData UserRecord;
extern std::int16_t UserRecordNumber;  // 0-32767, or NO_USER_RECORD

// UserRecordNumber from line 26 of DOOR.SYS in the drop-file directory; the line is shown on the
// local console. Without DOOR.SYS, the record DOOR32.SYS gave is used (and shown) instead. A
// number outside 0-32767 gives NO_USER_RECORD. DOOR.SYS that cannot be read otherwise ends the
// program with a run-time error.
void ReadUserRecordNumber();
// Marks this node's MULTNODE.DAT record busy in the door, reading and writing that one record
// only. A node file that cannot be opened is reported locally and ends the program with code 1.
void MarkNodeActivity();
// The marks of MarkNodeActivity applied to one 198-byte node record in memory.
void MarkNodeRecord(std::uint8_t* record, const Text& userName);

// The caller's record read afresh into UserRecord (nothing at all when DoorState.NoCallerRecord).
void ReadUserRecord();
// The caller's record read, its minutes set to TimeAllowed, and written back.
void SaveUserMinutes();

// Opens AddBackslash(dir) + "USERS.DAT" for reading and writing; 0, or the DOS error number.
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
