// DoorInfo: what the BBS told the door about the caller and the call, one
// field for each line of the drop file, in the file's order. Filled once at
// start-up by the drop-file loader and read-only afterwards.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

struct DoorInfo {
  std::int32_t UserNumber = 0;
  ShortText UserName;   // at most 30
  ShortText NameLine2;  // at most 30
  ShortText NameLine3;  // at most 30
  std::int32_t BaudRate = 0;    // 0: local session
  std::uint8_t PortNumber = 0;  // 0: local session, else COM1..COM4
  std::int32_t TimeLeft = 0;
  std::int32_t TimeMidnight = 0;
  ShortText SystemPath;  // at most 80: the BBS directory
  bool Ansi = false;
  std::int32_t SecurityLevel = 0;
  std::int32_t Uploads = 0;
  std::int32_t Downloads = 0;
  std::int32_t ThisTime = 0;   // minutes granted for this call
  std::int32_t TimeOn = 0;     // seconds after midnight at logon
  std::int32_t ExtraTime = 0;  // seconds added to the time left
  bool SysopFlag = false;
  bool FrontEndFlag = false;
  bool DteLock = false;
  std::uint16_t MaxBaud = 0;
  bool Line21Flag = false;
  std::uint8_t LastMessageArea = 0;
  std::uint8_t LastFileArea = 0;
  std::uint8_t NodeNumber = 0;
  std::int32_t DlsPerDay = 0;
  std::int32_t DlsToday = 0;
  std::int32_t DailyBytes = 0;
  std::int32_t BytesToday = 0;
  std::int32_t KUploaded = 0;
  std::int32_t KDownloaded = 0;
  ShortText PhoneNumber;  // at most 12
  ShortText City;         // at most 30
};

// The one record of the run.
DoorInfo& Door();
// The name of the drop file read (or that would have been read).
ShortText& DropFileName();

}  // namespace environment
