// The bytes a DOS emulator's nullmodem sends on the link, cut into reads
// anywhere (the first byte says where): data comes out in order with each
// escaped 0xFF one byte, never more bytes than went in, and the same
// stream read in one piece gives the same data and the same hang-up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "call/emulator_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t cut = size == 0 ? 0 : data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0) bytes.remove_prefix(1);
  cut = std::min(cut, bytes.size());
  call::LinkFraming pieces(call::EmulatorKind::kNullModem), whole(call::EmulatorKind::kNullModem);
  std::string a, b;
  pieces.FromEmulator(bytes.substr(0, cut), a);
  pieces.FromEmulator(bytes.substr(cut), a);
  whole.FromEmulator(bytes, b);
  if (a != b || pieces.BbsHungUp() != whole.BbsHungUp() || a.size() > bytes.size()) std::abort();
  // What goes the other way comes back as it was.
  std::string framed, back;
  call::LinkFraming out(call::EmulatorKind::kNullModem), in(call::EmulatorKind::kNullModem);
  out.ToEmulator(bytes, framed);
  in.FromEmulator(framed, back);
  if (back != bytes || in.BbsHungUp()) std::abort();
  return 0;
}
