// listara: the door's entry on Linux. Everything after the program name is
// the DOS command tail.
#include <csignal>
#include <string>
#include <vector>

#include "platform/host_machine.h"
#include "runtime/command_tail.h"
#include "runtime/system.h"
#include "session/program.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  runtime::SetCommandTail(runtime::CommandTailFromArgs(words));

  platform::HostMachine machine;
  platform::SetMachine(&machine);
  int code = runtime::Run(session::ListaraProgram);
  machine.Restore();
  platform::SetMachine(nullptr);
  return code;
}
