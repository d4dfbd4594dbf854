#include "session/area_reader.h"

#include <string>

#include "console/console_io.h"
#include "environment/logs.h"
#include "environment/text_utils.h"
#include "hostdata/io_errors.h"
#include "hostdata/quern.h"
#include "session/area_formats.h"
#include "session/clock_text.h"
#include "session/list_builder.h"
#include "session/session_state.h"

namespace session {
namespace {

using runtime::ShortText;

constexpr std::size_t kDescriptionColumn = 34;
const ShortText kIndent(kDescriptionColumn - 1, ' ');

// Position of the first byte 2 from column 34 on, 0 when there is none.
std::size_t DescriptionMark(const ShortText& line) {
  if (line.Length() < kDescriptionColumn) return 0;
  std::size_t at = line.View().find('\x02', kDescriptionColumn - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

bool Selected(const ShortText& line) {
  const ShortText& key = Session().NewSinceKey;
  return key.Empty() || EntryDateKey(line) >= key;
}

// Byte 2 from column 34 on starts a new description line, which begins in
// column 34 again. The line is worked on in place: it is read anew for
// every entry, and copying it would cost more than all the rest.
void WriteEntry(ShortText& line) {
  if (!Selected(line)) return;
  std::size_t length = line.Length();
  while (length > 0 && line[length - 1] == ' ') --length;
  line.Truncate(length);
  for (std::size_t mark = DescriptionMark(line); mark != 0; mark = DescriptionMark(line)) {
    WriteListLine(line.View().substr(0, mark - 1));
    line = kIndent + line.Copy(mark + 1, ShortText::kMaxLength);
  }
  WriteListLine(line);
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
    while (!listing.AtEnd()) {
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
