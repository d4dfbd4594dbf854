// console_demo: a local session on the console alone, to try the local
// screen and keyboard in a terminal (and to test them there). It draws the
// status rows, a box in colour through CON, a notice on standard output,
// then asks for a key: D date entry, P "Press any key", A the announcement,
// K shows the code of the next key, E ends with a run-time error, Q ends.
// Alt-F2 ends at once, as in the door.
#include <csignal>
#include <string>
#include <vector>

#include "console/console_io.h"
#include "console/local_screen.h"
#include "console/session_clock.h"
#include "environment/announce.h"
#include "environment/door_info.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "platform/host_machine.h"
#include "runtime/command_tail.h"
#include "runtime/console_io.h"
#include "runtime/system.h"

namespace {

using runtime::ShortText;

const ShortText kEsc(1, '\x1b');
const ShortText kCrLf = "\r\n";

ShortText Sgr(const char* codes) { return kEsc + "[" + codes + "m"; }

void Demo() {
  environment::BuildCmdLine();
  console::DetectVideo();
  console::ConsoleInit();
  environment::DoorInfo& door = environment::Door();
  door = environment::DoorInfo{};
  door.UserName = "Local Sysop";
  door.ThisTime = 60;
  door.TimeOn = console::ClockSeconds();
  console::StatusUserLabel() = " Local Sysop ";
  console::StatusDoorLabel() = " LISTARA Door from Ned Varrick ";
  console::DrawStatusRows();

  console::WriteBoth(kEsc + "[5;1H");
  ShortText rule(30, '\xCD');
  console::WriteBoth(Sgr("1;33;44") + "\xC9" + rule + "\xBB" + Sgr("0") + kCrLf);
  console::WriteBoth(Sgr("1;33;44") + "\xBA" + environment::CentreText("Listara console", 30) + "\xBA" +
                     Sgr("0") + kCrLf);
  console::WriteBoth(Sgr("1;33;44") + "\xC8" + rule + "\xBC" + Sgr("0") + kCrLf);
  console::WriteBoth(Sgr("31") + "red " + Sgr("32") + "green " + Sgr("1;36") + "bright cyan" + Sgr("0") +
                     " \xB0\xB1\xB2\xDB \x03\x04\x05\x06" + kCrLf);
  runtime::WriteLn("A local notice on standard output");

  for (;;) {
    console::WriteBoth(kCrLf + Sgr("1;32") + "Choice" + Sgr("0") + " (D, P, A, K, E, Q)? ");
    char c = console::GetHotKey("DPAKEQ", ' ');
    console::WriteBoth(ShortText(1, c) + kCrLf);
    switch (c) {
      case 'D': {
        console::WriteBoth("Date (MM-DD-YY): ");
        ShortText date = console::ReadDate("01-01-81");
        console::WriteBoth(kCrLf + "Date " + date + kCrLf);
        break;
      }
      case 'P':
        console::PressAnyKey();
        console::WriteBoth("Key taken" + kCrLf);
        break;
      case 'A':
        environment::AnnounceCaller(" Listara v3.2 from Ned Varrick ");
        break;
      case 'K': {
        console::WriteBoth("Press a key: ");
        std::uint8_t key = console::WaitForKey();
        console::WriteBoth("code " + environment::NumText(key) + kCrLf);
        break;
      }
      case 'E':
        runtime::RunError(201);
      default:
        console::WriteBoth("Goodbye" + kCrLf);
        return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  runtime::SetCommandTail(runtime::CommandTailFromArgs(words));

  platform::HostMachine machine;
  platform::SetMachine(&machine);
  int code = runtime::Run(Demo);
  machine.Restore();
  platform::SetMachine(nullptr);
  return code;
}
