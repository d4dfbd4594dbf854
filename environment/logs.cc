#include "environment/logs.h"

#include <fstream>

#include "environment/switches.h"
#include "platform/dos_path.h"
#include "platform/machine.h"

namespace environment {
namespace {

ShortText& Path() {
  static ShortText path;
  return path;
}

}  // namespace

void LogSetup() { Path() = SwitchText("/LOG").Left(128); }

const ShortText& LogPath() { return Path(); }

ShortText& AlertDir() {
  static ShortText dir;
  return dir;
}

// Interim writer until the shared text-file driver carries the logs.
void WriteLog(const ShortText& line) {
  if (IsSwitch("/NOLOG") || Path().Empty()) return;
  std::ofstream out(platform::M().drives().ToHost(Path().View(), platform::M().HostCwd()).path,
                    std::ios::binary | std::ios::app);
  out << "        " << line.View() << "\r\n";
}

void SysopAlert(const ShortText& line) { (void)line; }

}  // namespace environment
