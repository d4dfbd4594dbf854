// The switch queries over any command line: the first bytes pick a switch
// name, the rest is the line. Nothing may read past the line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "environment/switches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kNames[] = {"/LOG", "/NOLOG", "/L", "/sec", "/DEBUG", "/syncdelay",
                                       "/DAT", "/cmdline", "/", "/-5", "/TRAP", "/POS"};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const char* name = kNames[size == 0 ? 0 : data[0] % (sizeof kNames / sizeof kNames[0])];
  environment::SetCmdLine(runtime::ShortText(bytes.substr(size == 0 ? 0 : 1)));
  std::size_t flag = environment::FindSwitch(name, false);
  std::size_t value = environment::FindSwitch(name, true);
  if (flag > environment::CmdLine().Length() || value > environment::CmdLine().Length()) std::abort();
  runtime::ShortText text = environment::SwitchText(name);
  if (text.Length() > environment::CmdLine().Length()) std::abort();
  (void)environment::SwitchNumber(name);
  (void)environment::IsSwitch(name);
  for (std::size_t p = 0; p <= environment::CmdLine().Length() + 1; ++p) (void)environment::SwitchValueAt(p);
  return 0;
}
