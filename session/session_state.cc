/*
 * Holds the run's one session record and one list file and hands both out by reference, so that
 * all callers work on the same objects.
 */
#include "session/session_state.h"

#include <string>

#include "runtime/files.h"

namespace session {
namespace {
SessionState g_session;
runtime::TextFile g_list_file;
ShortText ListFilesName(std::int32_t node) { return ShortText("LISTAR") + ShortText(std::to_string(node)); }
}  // namespace

ShortText ListFileNameOf(std::int32_t node) { return ListFilesName(node) + ".TXT"; }
ShortText ZipFileNameOf(std::int32_t node) { return ListFilesName(node) + ".ZIP"; }

SessionState& Session() { return g_session; }
runtime::TextFile& ListFile() { return g_list_file; }

void WriteListLine(std::string_view line) { runtime::CheckIo(ListFile().WriteLine(line)); }
void WriteIndentedListLine(std::string_view indent, std::string_view text) {
  runtime::CheckIo(ListFile().Write(indent));
  runtime::CheckIo(ListFile().WriteLine(text));
}

void ResetSession() {
  // Assigned in place, so references already taken from Session() stay valid and see the fresh
  // values. The list file is closed only if a run left it open.
  g_session = SessionState{};
  if (g_list_file.IsOpen()) g_list_file.Close();
}

}  // namespace session
