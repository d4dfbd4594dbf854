// Area records and listing names over any bytes: a record is read within
// its 256 bytes, its texts within their fields, and the listing's name is
// built without reading past anything.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "session/area_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t record[session::kAreaRecordSize] = {};
  if (size > 0) std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  session::AreaRec area = session::DecodeAreaRec(record);
  if (area.AreaName.Length() > 40 || area.AreaPath.Length() > 60) std::abort();

  std::string_view rest;
  if (size > sizeof record) rest = std::string_view(reinterpret_cast<const char*>(data) + sizeof record, size - sizeof record);
  std::int32_t number = static_cast<std::int32_t>(size % 100000) - 5;
  runtime::ShortText name = session::ListingFileName(area, number, runtime::ShortText(rest));
  if (name.Empty()) std::abort();

  runtime::ShortText line(rest);
  bool entry = session::IsEntryLine(line);
  runtime::ShortText key = session::EntryDateKey(line);
  if (key.Length() > 6 || (entry && line.Length() < 20)) std::abort();
  return 0;
}
