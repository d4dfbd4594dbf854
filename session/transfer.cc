#include "session/transfer.h"

#include "console/console_io.h"
#include "console/local_screen.h"
#include "console/serial.h"
#include "environment/announce.h"
#include "environment/door_info.h"
#include "environment/journal.h"
#include "environment/logs.h"
#include "environment/text_utils.h"
#include "hostdata/quern.h"
#include "platform/dos_files.h"
#include "platform/host_failure.h"
#include "platform/machine.h"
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

// After a failed transfer the caller's receiver may still be waiting for
// the file: rz repeats its opening header (digits, a B and a CR among its
// bytes) every ten seconds, and at the menu those would choose an option
// and answer the questions after it. The receiver is sent the X/Y/Zmodem
// abort (CAN bytes, then backspaces that wipe them off a terminal that
// shows them), and what the line brings is thrown away until it has been
// quiet for a while.
constexpr char kCan = 24, kBackspace = 8;
constexpr int kCancelBytes = 10;
constexpr std::uint32_t kQuietMs = 3000;         // the line is quiet after this long without a byte
constexpr std::uint32_t kSettleLimitMs = 20000;  // the most the menu waits for it
constexpr std::uint32_t kRecancelAfterMs = 1000;  // traffic this long after the abort: it was lost
constexpr int kMostAborts = 2;
constexpr std::uint32_t kSettleSliceMs = 50;

void CancelReceiver() {
  const ShortText cancel = ShortText(kCancelBytes, kCan) + ShortText(kCancelBytes, kBackspace);
  const auto port = static_cast<std::uint16_t>(Door().PortNumber);
  console::WriteRemote(cancel);
  int aborts = 1;
  std::uint32_t waited_ms = 0, quiet_ms = 0, since_cancel_ms = 0;
  while (quiet_ms < kQuietMs && waited_ms < kSettleLimitMs) {
    runtime::Delay(kSettleSliceMs);
    waited_ms += kSettleSliceMs;
    quiet_ms += kSettleSliceMs;
    since_cancel_ms += kSettleSliceMs;
    if (!console::CarrierDetected()) console::EndForLostCarrier();
    bool heard = false;
    std::uint8_t byte = 0;
    while (console::ComReadChar(port, byte)) heard = true;
    if (!heard) continue;
    quiet_ms = 0;
    // A receiver answers an abort at once (rz with one of its own); one
    // still talking a second later did not get it, so it gets one more.
    if (aborts < kMostAborts && since_cancel_ms >= kRecancelAfterMs) {
      console::WriteRemote(cancel);
      ++aborts;
    }
  }
  console::FlushInput();
}

// An archive already in the directory is not this session's: PKZIP adds
// to what it holds (another session's list, or any file put there), and
// the caller would get all of it. It goes first; one that cannot go is
// PKZIP's failure with the DOS code of that delete, and PKZIP is not run.
std::int32_t RemoveOldArchive() {
  const ShortText& zip = Session().ZipFileName;
  platform::DosFiles& files = platform::M().files();
  std::uint8_t attributes = 0;
  if (files.GetAttributes(zip.View(), attributes) != 0) return 0;
  std::uint16_t code = files.Delete(zip.View());
  if (code == 0) {
    environment::JournalEvent("warning", "removed " + zip + ", left by an earlier session, before PKZIP ran");
    return 0;
  }
  platform::NoteHostFailure({code, std::string(zip.View()), files.Resolve(zip.View()).path, 0,
                             (attributes & platform::kAttrDirectory) ? "a directory" : "it cannot be removed"});
  environment::JournalFailure(zip + ", left by an earlier session, cannot be removed, so PKZIP was not run", code);
  return code;
}

void Compress() {
  SessionState& s = Session();
  WriteBoth("PKZIP " + s.ZipFileName + " " + s.ListFileName + "  -m   [Please Wait...]");
  if (Door().PortNumber != 0) environment::AnnounceCaller(kAnnounceTitle);
  std::int32_t code = RemoveOldArchive();
  if (code == 0) code = RunProgram("PKZIP", s.ZipFileName + " " + s.ListFileName + "  -m");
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
  if (code == 0) {
    console::FlushInput();
  } else {
    CancelReceiver();
  }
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
