#include "session/list_builder.h"

#include <cstdint>

#include "console/console_io.h"
#include "environment/door_info.h"
#include "environment/host_settings.h"
#include "environment/text_utils.h"
#include "hostdata/quern.h"
#include "platform/machine.h"
#include "runtime/files.h"
#include "session/area_reader.h"
#include "session/banner.h"
#include "session/clock_text.h"
#include "session/session_state.h"
#include "session/transfer.h"

namespace session {

using environment::Door;
using environment::LeftJustify;
using environment::NumText;
using environment::RightJustify;

// The tests go from widest to narrowest, and the first that applies decides. For an area of
// security 50, a caller of level 60 is refused if ExactLevel is set and admitted if not; a level
// at or above AllAreasLevel passes even an exact area.
bool AreaVisible(const AreaRec& area) {
  std::int32_t level = Door().SecurityLevel;
  if (area.AllCallers) return true;
  if (level >= static_cast<std::int32_t>(environment::System().AllAreasLevel)) return true;
  if (area.ExactLevel) return level == static_cast<std::int32_t>(area.AreaSecurity);
  return static_cast<std::int32_t>(area.AreaSecurity) <= level;
}

void BuildFileList() {
  SessionState& s = Session();
  const ShortText listing_dir = WithBackslash(environment::Node().ListingDir, 255);
  const ShortText area_file = AreaFileName(Door().SystemPath);

  // The whole area file comes into memory in one read when it is under 64 KB.
  // A file shorter than one record still gets room for one: it holds no
  // whole record and is read as the empty area file it is.
  const std::int32_t area_file_size = hostdata::FileSizeOf(area_file);
  constexpr auto kOneRecord = static_cast<std::int32_t>(kAreaRecordSize);
  hostdata::SetMaxBuffer(area_file_size > 0 && area_file_size < kOneRecord ? kOneRecord : area_file_size);
  hostdata::UseDosMemory();
  hostdata::QuernFile256 areas;
  areas.Init();
  areas.ReportError("Attempted to init " + area_file);
  areas.Open(area_file, false, hostdata::OpenReadShared);
  areas.ReportError("Attempted to open " + area_file);

  // The list is written through half of the free memory; when no block can
  // be had at all, the file's own small buffer has to do.
  hostdata::SetMaxBuffer(hostdata::DosMaxFree() / 2);
  void* buffer = hostdata::DosAlloc(hostdata::QuernMaxBuffer, 0);
  runtime::TextFile& list = ListFile();
  list.Assign(s.ListFileName);
  if (buffer != nullptr)
    runtime::CheckIo(list.SetTextBuf(static_cast<char*>(buffer), static_cast<std::uint32_t>(hostdata::QuernMaxBuffer)));
  runtime::CheckIo(list.Rewrite());

  for (const ShortText& row : PlainBanner()) WriteListLine(row);
  WriteListLine("");
  ShortText title = s.AsOfDate.Empty() ? ShortText("  Listing All Files for ")
                                       : "  Listing All Files As Of " + s.AsOfDate + " For ";
  title += s.BbsDisplayName.Empty() ? ShortText("this Spitfire BBS") : s.BbsDisplayName;
  WriteListLine(title);
  WriteListLine("");
  WriteListLine("");

  std::uint8_t record[kAreaRecordSize] = {};
  while (!areas.AtEnd()) {
    platform::M().CheckStop();  // a safe point for a stop, visible area or not
    areas.ReadNext(record);
    areas.ReportError("Attempted to read " + area_file);
    std::int32_t number = areas.Position();
    AreaRec area = DecodeAreaRec(record);
    area.AreaPath = WithBackslash(area.AreaPath, 60);
    if (!AreaVisible(area)) continue;
    WriteListLine("");
    WriteListLine("");
    WriteListLine("");
    console::WriteBoth("\r\n   <" + RightJustify(NumText(number), 3) + "> ... " + LeftJustify(area.AreaName, 41));
    ListArea(ListingFileName(area, number, listing_dir));
  }

  WriteListLine("");
  WriteListLine("");
  WriteListLine("Total Files Listed: " + CommaNumber(s.GrandTotal));
  console::WriteBoth("\r\n" + RightJustify("--------", 61) + "\r\n");
  console::WriteBoth(RightJustify(CommaNumber(s.GrandTotal), 61) + " * Total *\r\n\r\n");

  runtime::CheckIo(list.Close());
  if (buffer != nullptr) hostdata::DosFree(buffer);
  std::int32_t size = hostdata::FileSizeBytes(s.ListFileName);

  areas.Close();
  areas.ReportError("Attempted to close SFFAREA file");
  areas.Done();
  areas.ReportError("Attempted to free SFFAREA memory");

  console::WriteBoth("\r\n\r\nPROCESS: Completed\r\n\r\n");
  console::WriteBoth("Size of " + s.ListFileName + " is " + CommaNumber(size) + " bytes\r\n");
  SendList();
}

}  // namespace session
