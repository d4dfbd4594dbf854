// The node and system record readers over any bytes: the first two bytes
// say how many of the rest make SFNODE.DAT, the remainder is SFSYSTEM.DAT,
// both in the root of every drive. Texts stay within their fields, and a
// loaded system directory ends with a backslash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "environment/host_settings.h"
#include "runtime/system.h"
#include "tests/fuzz/sim_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t node_size = size >= 2 ? (data[0] | data[1] << 8) : 0;
  bytes.remove_prefix(size >= 2 ? 2 : size);
  node_size = std::min(node_size, bytes.size());

  fuzzing::SimSandbox sandbox;
  sandbox.Write("SFNODE.DAT", bytes.substr(0, node_size));
  sandbox.Write("SFSYSTEM.DAT", bytes.substr(node_size));
  runtime::Run([] { environment::CheckHostFiles("C:\\"); });
  runtime::Run([] { environment::LoadHostSettings("C:\\"); });

  const environment::NodeRecord& node = environment::Node();
  if (node.NodeSystemDir.Length() > 29 || node.ListingDir.Length() > 208) std::abort();
  if (environment::SettingsLoaded() && node.NodeSystemDir.Last() != '\\') std::abort();
  return 0;
}
