#include "session/program.h"

#include "console/console_io.h"
#include "console/local_screen.h"
#include "console/serial.h"
#include "environment/drop_file.h"
#include "environment/host_settings.h"
#include "environment/journal.h"
#include "environment/logs.h"
#include "environment/switch_table.h"
#include "environment/switches.h"
#include "environment/working_directory.h"
#include "hostdata/io_errors.h"
#include "hostdata/master_directory.h"
#include "hostdata/shared_text.h"
#include "session/clock_text.h"
#include "session/driver.h"
#include "session/node_claim.h"
#include "session/session_state.h"

namespace session {

void ListaraProgram() {
  environment::JournalInit({hostdata::IoErrorText, HexAddress, environment::JournalSwitchRemarks});
  hostdata::TellEndsTo(environment::JournalEnding);
  // State that belongs to no start-up step begins afresh with every run.
  ResetSession();
  environment::ResetHostSettings();
  hostdata::ResetSharedText();

  // Each unit's start-up step, in the order the units were linked: the run
  // time and its console are up already, and there is no mouse or keyboard
  // to detect and no cursor state to save.
  hostdata::VersionQuery();
  console::DetectVideo();
  // Before anything looks in the current directory for its files.
  environment::CheckWorkingDirectory();
  NodeClaimStep();
  environment::BuildCmdLine();
  environment::LogSetup();
  console::ComInit();
  console::ConsoleInit();
  environment::LoadDropFile();
  NoteNodeSession();

  SessionMain();
}

}  // namespace session
