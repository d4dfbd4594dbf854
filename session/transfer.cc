#include "session/transfer.h"

#include "console/console_io.h"
#include "console/local_screen.h"
#include "environment/announce.h"
#include "environment/door_info.h"
#include "environment/journal.h"
#include "environment/logs.h"
#include "environment/text_utils.h"
#include "hostdata/quern.h"
#include "runtime/crt.h"
#include "session/program_runner.h"
#include "session/session_state.h"

namespace session {
namespace {

using console::WriteBoth;
using environment::Door;
using environment::NumText;

constexpr const char* kAnnounceTitle = " Listara v3.2 from Ned Varrick ";

struct Protocol {
  char key;
  const char* menu_line;
  const char* command;
};
constexpr Protocol kProtocols[] = {
    {'X', "   <X>  Xmodem", " sx "},
    {'Y', "   <Y>  Ymodem       (1K-Xmodem)", " sx -k "},
    {'B', "   <B>  Ymodem Batch (true Ymodem)", " sb -k "},
    {'Z', "   <Z>  Zmodem", " sz "},
};

void Compress() {
  SessionState& s = Session();
  WriteBoth("PKZIP " + s.ZipFileName + " " + s.ListFileName + "  -m   [Please Wait...]");
  if (Door().PortNumber != 0) environment::AnnounceCaller(kAnnounceTitle);
  std::int32_t code = RunProgram("PKZIP", s.ZipFileName + " " + s.ListFileName + "  -m");
  WriteBoth("\r\nPKZIP ended with completion code of " + NumText(code) + "\r\n\r\n");
  environment::WriteLog(".   PKZIP returned code of " + NumText(code));
  s.SendFileName = s.ZipFileName;
  if (code != 0) {
    environment::SysopAlert(".   PKZIP returned code of " + NumText(code));
    console::CaptureScreen();
    WriteBoth("PKZIP Failed  -  Sysop has been notified!\r\n");
    s.SendFileName = s.ListFileName;
  }
}

void Transfer() {
  SessionState& s = Session();
  WriteBoth("Ready to transfer " + s.SendFileName + " ( " + NumText(hostdata::FileSizeBytes(s.SendFileName)) +
            " bytes );\r\n\r\n");
  WriteBoth("Please select a transfer protocol: \r\n\r\n");
  for (const Protocol& p : kProtocols) WriteBoth(ShortText(p.menu_line) + "\r\n");
  WriteBoth("\r\n");
  WriteBoth("   <Q>  Quit and return to menu\r\n\r\n");
  WriteBoth("ENTER CHOICE  [X Y B Z Q] ");
  char key = console::GetHotKey("XYZBQ", ' ');
  environment::JournalEvent("choice", "protocol " + ShortText(1, key));
  WriteBoth(ShortText(1, key) + "\r\n\r\n");
  if (key == 'Q') return;

  const char* command = "";
  for (const Protocol& p : kProtocols)
    if (p.key == key) command = p.command;
  WriteBoth("Begin Receiving " + s.SendFileName + "\r\n\r\n");
  ShortText tail = "port " + NumText(Door().PortNumber) + " est 0 " + NumText(Door().BaudRate) + command +
                   s.SendFileName;
  environment::AnnounceCaller(kAnnounceTitle);
  std::int32_t code = RunProgram("DSZ", tail);
  runtime::Delay(1000);
  // A receiver goes on sending for a moment after the transfer (Zmodem's
  // closing frames hold digits): none of that may be taken for a menu key.
  console::FlushInput();
  WriteBoth("\r\n\r\nDSZ ended with completion code of " + NumText(code) + "\r\n\r\n");
  environment::WriteLog(".   DSZ returned code of " + NumText(code));
  if (code != 0) {
    environment::SysopAlert(".   DSZ returned code of " + NumText(code));
    console::CaptureScreen();
    WriteBoth("DSZ Failed  -  Sysop has been notified!\r\n");
  }
}

}  // namespace

void SendList() {
  SessionState& s = Session();
  WriteBoth("Should I PKZIP the file? [Y/n] ");
  char answer = console::GetHotKey("YN", 'Y');
  environment::JournalEvent("choice", "PKZIP " + ShortText(1, answer));
  WriteBoth(ShortText(1, answer) + "\r\n\r\n");
  s.SendFileName = s.ListFileName;
  if (answer == 'Y') Compress();
  WriteBoth("\r\n\r\n");
  if (Door().PortNumber == 0) return;  // a local session keeps the files where they are
  Transfer();
}

}  // namespace session
