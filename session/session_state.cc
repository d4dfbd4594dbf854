/*
 * Keeps the run's shared state in two globals, which ResetSession clears for the next run.
 */
#include "session/session_state.h"

namespace session {
namespace {
SessionState g_session;
runtime::TextFile g_list_file;
}  // namespace

SessionState& Session() { return g_session; }
runtime::TextFile& ListFile() { return g_list_file; }

void ResetSession() {
  g_session = SessionState{};
  // An earlier run may have left it open.
  if (g_list_file.IsOpen()) g_list_file.Close();
}

}  // namespace session
