// The benchmarks' remote caller: the drop file of a caller on COM1 at
// 19200, logged on this very second, for a demo BBS.
#pragma once

#include <time.h>

#include "tools/bbs_writer.h"

namespace bench {

inline void WriteRemoteCallerDrop(const bbsfiles::DemoBbs& bbs) {
  bbsfiles::DropSpec drop;
  drop.port = 1;
  drop.baud_rate = 19200;
  drop.system_path = "C:\\SF\\";
  time_t now = ::time(nullptr);
  tm local;
  ::localtime_r(&now, &local);
  drop.time_on = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  bbsfiles::WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
}

}  // namespace bench
