// The /cmdline switch file over any bytes: the first byte picks the command
// tail, the rest is the file. The working line never passes 255 characters,
// always begins with the tail, and the queries stay inside it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "environment/switches.h"
#include "runtime/command_tail.h"
#include "runtime/system.h"
#include "tests/fuzz/sim_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kTails[] = {
      " /cmdline=SW.CFG",
      " /LOG=X /cmdline=sw.cfg /DEBUG",
      " /cmdline:'SW.CFG' /sec=20",
      " /cmdline=SW.CFG /LOG=C:\\A\\VERY\\LONG\\PATH\\TO\\THE\\CALLERS.LOG /NOLABELS /syncdelay=5",
  };
  static const char* const kNames[] = {"/LOG", "/NOLOG", "/L", "/sec", "/DEBUG", "/syncdelay", "/DAT", "/POS"};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::uint8_t pick = size == 0 ? 0 : data[0];
  const char* tail = kTails[pick % (sizeof kTails / sizeof kTails[0])];
  if (size > 0) bytes.remove_prefix(1);

  fuzzing::SimSandbox sandbox;
  sandbox.Write("SW.CFG", bytes);
  runtime::SetCommandTail(tail);
  runtime::Run(environment::BuildCmdLine);

  const runtime::ShortText& line = environment::CmdLine();
  if (line.View().substr(0, runtime::CommandTail().Length()) != runtime::CommandTail().View()) std::abort();
  const char* name = kNames[(pick >> 4) % (sizeof kNames / sizeof kNames[0])];
  if (environment::FindSwitch(name, true) > line.Length()) std::abort();
  if (environment::SwitchText(name).Length() > line.Length()) std::abort();
  (void)environment::SwitchNumber(name);
  runtime::SetCommandTail("");
  return 0;
}
