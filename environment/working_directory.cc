#include "environment/working_directory.h"

#include <string>

#include "console/local_screen.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/machine.h"
#include "runtime/console_io.h"
#include "runtime/system.h"
#include "session/alarms.h"

namespace environment {
namespace {

// The letter to suggest: the first from D: on that nothing maps yet.
char FreeLetter(const platform::DriveMap& drives) {
  for (char letter = 'D'; letter < 'Z'; ++letter)
    if (!drives.Root(letter)) return letter;
  return 'D';
}

}  // namespace

void CheckWorkingDirectory() {
  platform::Machine& m = platform::M();
  if (!m.files().CurrentDirectory().empty()) return;
  // The host path is written as it is, however long: it is what the sysop
  // must find.
  const std::string& cwd = m.HostCwd();
  runtime::WriteLn();
  runtime::Write("The working directory ");
  runtime::Write(cwd);
  runtime::WriteLn(" has no DOS drive letter!");
  runtime::WriteLn("No drive holds it: C: and Z: are / only while LISTARA_DRIVE_C and");
  runtime::WriteLn("LISTARA_DRIVE_Z are not set. Map a drive to it, or to a directory above it,");
  runtime::Write(std::string("for example LISTARA_DRIVE_") + FreeLetter(m.drives()) + "=");
  runtime::WriteLn(cwd);
  runtime::WriteLn();
  session::WarbleTimes(450, 550, 75, 3, false);
  console::PauseOrKey(kNoDosNamePauseMs);
  runtime::Halt(0);
}

}  // namespace environment
