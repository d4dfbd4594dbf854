// The check of a request that a BBS's batch file wrote, over any bytes: the
// first byte picks the node whose directory it is in, the rest is the file.
// It is always one of the three verdicts on a file that was read; "valid"
// only for this node, with no reason; the journal's text is one printable
// line of bounded length.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "call/handover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int node = size == 0 ? 1 : 1 + data[0] % 255;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0) bytes.remove_prefix(1);
  call::Request r = call::CheckRequest(bytes, node);
  using call::RequestState;
  if (r.state != RequestState::kValid && r.state != RequestState::kOtherNode && r.state != RequestState::kMalformed)
    std::abort();
  if ((r.state == RequestState::kValid) != r.reason.empty()) std::abort();
  if (r.state == RequestState::kValid && r.node != node) std::abort();
  if (r.state == RequestState::kOtherNode && (r.node < 1 || r.node > 255 || r.node == node)) std::abort();
  if (r.state == RequestState::kMalformed && r.node != 0) std::abort();
  if (r.text.size() > 4 * 80 + 3) std::abort();
  for (char c : r.text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
  return 0;
}
