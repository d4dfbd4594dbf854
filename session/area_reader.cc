#include "session/area_reader.h"

#include <string>

#include "console/console_io.h"
#include "environment/journal.h"
#include "environment/logs.h"
#include "environment/text_utils.h"
#include "hostdata/io_errors.h"
#include "hostdata/quern.h"
#include "platform/machine.h"
#include "session/area_formats.h"
#include "session/clock_text.h"
#include "session/session_state.h"

namespace session {
namespace {

using runtime::ShortText;

constexpr std::size_t kDescriptionColumn = 34;
const ShortText kIndent(kDescriptionColumn - 1, ' ');

bool Selected(const ShortText& line) {
  const ShortText& key = Session().NewSinceKey;
  // An empty key selects everything. With a key set, a line that ends before column 24 has an
  // empty date key and is left out, as "" sorts before "940315".
  return key.Empty() || DateKeyOnOrAfter(EntryDateKey(line), key);
}

// Byte 2 from column 34 on starts a new description line, which begins in
// column 34 again: 33 blanks, then the rest of the line, that new line cut
// at 255 characters like any text. The pieces are written straight from
// the line read; this runs for every entry of every listing.
void WriteEntry(const ShortText& line) {
  if (!Selected(line)) return;
  std::string_view text = line.View();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Columns count from 1, so the search starts at index 33; a byte 2 further left stays in the
  // text as it is.
  std::size_t mark = text.size() >= kDescriptionColumn ? text.find('\x02', kDescriptionColumn - 1)
                                                       : std::string_view::npos;
  if (mark == std::string_view::npos) {
    WriteListLine(text);
  } else {
    WriteListLine(text.substr(0, mark));
    std::string_view rest = text.substr(mark + 1);
    for (;;) {
      rest = rest.substr(0, ShortText::kMaxLength - kIndent.Length());
      mark = rest.find('\x02');
      // Without another mark the length is npos, which takes all that is left as the last piece.
      WriteIndentedListLine(kIndent.View(), rest.substr(0, mark));
      if (mark == std::string_view::npos) break;
      rest = rest.substr(mark + 1);
    }
  }
  // Once per entry, however many description lines it was split into.
  ++Session().AreaFileCount;
}

}  // namespace

void ListArea(const ShortText& path) {
  SessionState& s = Session();
  hostdata::QuernText listing;
  listing.Init();
  listing.ReportError("Attempted to allocate memory for SFFILES file");
  listing.Open(path, 0, hostdata::OpenReadShared);
  s.AreaFileCount = 0;

  if (listing.Status != 0) {
    environment::JournalFailure("file area listing " + path + " cannot be read", listing.Status);
    ShortText error = hostdata::IoErrorText(listing.Status);
    console::WriteBoth("Unable to process this file area!\r\n");
    console::WriteBoth(error + "\r\n");
    console::WriteBoth("Sysop has been notified!\r\n");
    environment::WriteLog(".   ERROR: File " + path);
    environment::WriteLog(".   " + error);
    environment::SysopAlert("ERROR: File " + path);
    environment::SysopAlert(error);
    listing.Done();
    return;
  }

  if (!listing.AtEnd()) {
    ShortText line;
    bool found_entry = false;
    // Each line is a safe point for a stop (a hang-up, SIGTERM): a listing
    // however long ends the build within moments of the request.
    platform::Machine& m = platform::M();
    while (!listing.AtEnd()) {
      m.CheckStop();
      listing.ReadLine(line);
      if (IsEntryLine(line)) {
        found_entry = true;
        break;
      }
      WriteListLine(line);
    }
    // From the first entry line on, every line counts as an entry.
    if (found_entry) WriteEntry(line);
    while (!listing.AtEnd()) {
      m.CheckStop();
      listing.ReadLine(line);
      WriteEntry(line);
    }

    if (s.AreaFileCount > 0) {
      WriteListLine(ShortText(79, '-'));
      WriteListLine("Total files listed in this area: " + CommaNumber(s.AreaFileCount));
      s.GrandTotal += s.AreaFileCount;
    } else {
      WriteListLine("No files found for this area");
    }
    console::WriteBoth(environment::RightJustify(CommaNumber(s.AreaFileCount), 7) + " Files");
  }

  listing.Close();
  listing.ReportError("Attempted to close SFFILES");
  listing.Done();
  listing.ReportError("Attempted to free SFFILES memory");
}

}  // namespace session
