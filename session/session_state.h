// The variables of the session that the driver, the list builder, the
// listing reader and the transfer step share for the whole run.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_text.h"
#include "runtime/text_file.h"

namespace session {

using runtime::ShortText;

struct SessionState {
  ShortText ListFileName;  // "LISTAR" + node + ".TXT", in the current directory
  ShortText ZipFileName;   // "LISTAR" + node + ".ZIP"
  ShortText SendFileName;  // the file last offered for download; empty until then
  ShortText AsOfDate;      // MM-DD-YY for option 2, empty for the full list (20 at most)
  ShortText NewSinceKey;   // AsOfDate as YYMMDD (20 at most)
  std::int32_t GrandTotal = 0;
  std::int32_t AreaFileCount = 0;
  char MenuChoice = 0;
  ShortText BbsDisplayName;  // LISTARA_BBSNAME; empty by default
};

// The node's list and its archive, in the current directory: "LISTAR" +
// node + ".TXT" and ".ZIP".
ShortText ListFileNameOf(std::int32_t node);
ShortText ZipFileNameOf(std::int32_t node);

SessionState& Session();
// The list file being written; a global so that the exit procedure can
// close it whatever ended the program.
runtime::TextFile& ListFile();
// One line (CR LF added) to the open list file; a failed write is a
// run-time error, as a full disk is.
void WriteListLine(std::string_view line);
// A line made of two pieces (an indent and a text), written as one.
void WriteIndentedListLine(std::string_view indent, std::string_view text);
// Back to the start of a run.
void ResetSession();

}  // namespace session
