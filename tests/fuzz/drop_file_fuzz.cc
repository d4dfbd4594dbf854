// The drop-file loader over any file: the first byte picks which name the
// bytes are written under and the switches, the rest is the file. Every
// field stays within its width, and a session without a rate has no port.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "environment/door_info.h"
#include "environment/drop_file.h"
#include "environment/switches.h"
#include "runtime/system.h"
#include "tests/fuzz/sim_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  struct Choice {
    const char* file;
    const char* tail;
  };
  static const Choice kChoices[] = {
      {"SFDOORS.DAT", " /LOG=X"},      {"SFMAIN.DAT", " /LOG=X"},      {"SFMESS.DAT", " /DEBUG"},
      {"SFFILE.DAT", " /NOLOG"},       {"DROP.TXT", " /DAT=DROP.TXT"}, {"SFDOORS.DAT", " /DOOR.SYS /DEBUG"},
      {"SFDOORS.DAT", " /L /POS=7"},
  };
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Choice& choice = kChoices[size == 0 ? 0 : data[0] % (sizeof kChoices / sizeof kChoices[0])];
  if (size > 0) bytes.remove_prefix(1);

  fuzzing::SimSandbox sandbox({"LQ=QUA"});
  sandbox.Write(choice.file, bytes);
  environment::SetCmdLine(choice.tail);
  runtime::Run(environment::LoadDropFile);

  const environment::DoorInfo& d = environment::Door();
  if (d.UserName.Length() > 30 || d.NameLine2.Length() > 30 || d.NameLine3.Length() > 30) std::abort();
  if (d.SystemPath.Length() > 80 || d.PhoneNumber.Length() > 12 || d.City.Length() > 30) std::abort();
  if (d.BaudRate == 0 && d.PortNumber != 0) std::abort();
  return 0;
}
