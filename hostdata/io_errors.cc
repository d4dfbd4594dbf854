/*
 * Turns numeric I/O and run-time error codes into readable text and ends the program with a
 * framed, centred report of such an error. The fatal report formats the code through the message
 * table, hands the failure to a registered teller, draws the screen, sounds the siren and halts.
 * The teller is the one piece of shared state; it has to be registered before a failure for that
 * failure to reach it. The remaining helpers measure and pad the report's lines.
 */
#include "hostdata/io_errors.h"

#include <string>

#include "runtime/console_io.h"
#include "runtime/crt.h"
#include "runtime/system.h"

namespace hostdata {
namespace {

constexpr const char* kDefaultMessage = "Unknown error occurred - save number! ";
constexpr const char* kReserved = "Reserved error code";
// This frame is 50 characters wide, the width that CentrePad centres against; changing its length
// means changing the 50 there too.
constexpr const char* kFrame = "------- An Unexpected IOError Has Occurred -------";

// While this is null, ends are told to nobody and the report still runs in full.
EndTeller g_end_teller = nullptr;

// Takes a signed 16-bit code, so a negative one matches no case and falls through to the default
// message. The returned pointers are to string literals and stay valid for the whole run.
const char* Message(std::int16_t code) {
  switch (code) {
    case 0: return "No Error Occurred";
    case 1: return "Function number invalid";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "Access denied";
    case 6: return "Handle invalid";
    case 7: return "Memory control blocks destroyed";
    case 8: return "Insufficient Memory";
    case 9: return "Memory block address invalid";
    case 10: return "Environment invalid";
    case 11: return "Format invalid";
    case 12: return "Access code invalid";
    case 13: return "Data Invalid";
    case 14: return "Unknown unit";
    case 15: return "Disk drive invalid";
    case 16: return "Attempted to remove current directory";
    case 17: return "Not same device";
    case 18: return "No more files";
    case 19: return "Write protected disk";
    case 20: return "Unknow unit";
    case 21: return "Drive not ready";
    case 22: return "Unknown command";
    case 23: return "Data error (CRC)";
    case 24: return "Bad request-structure length";
    case 25: return "Seek error";
    case 26: return "Unknown media type";
    case 27: return "Sector not found";
    case 28: return "Printer out of paper";
    case 29: return "Write fault";
    case 30: return "Read fault";
    case 31: return "General Failure!";
    case 32: return "Sharing violation";
    case 33: return "File-lock violation";
    case 34: return "Disk change invalid";
    case 35: return "FCB unavailable";
    case 36: return "Sharing buffer exceeded";
    case 50: return "Unsupported Network Request";
    case 51: return "Remote machine not listening";
    case 52: return "Duplicate name on network";
    case 53: return "Network name not found";
    case 54: return "Network busy";
    case 55: return "Device no longer exists on network";
    case 56: return "NetBIOS command limit exceeded";
    case 57: return "Error in network adapter hardware";
    case 58: return "Incorrect response from network";
    case 59: return "Unexpected network error";
    case 60: return "Remote adapter incompatible";
    case 61: return "Print queue full";
    case 62: return "Not enough room for print file";
    case 63: return "Print file was deleted";
    case 64: return "Network name deleted";
    case 65: return "Network name denied";
    case 66: return "Incorrect network device type";
    case 67: return "Network name not found";
    case 68: return "Network name limit exceeded";
    case 69: return "NetBIOS session limit exceeded";
    case 70: return "Temporary pause";
    case 71: return "Network request not accepted";
    case 72: return "Print or disk redirection paused";
    case 80: return "File already exists";
    case 81: return kReserved;
    case 82: return "Cannot make directory";
    case 83: return "Fail on Int 24H (critical error)";
    case 84: return "Too many redirections";
    case 85: return "Duplicate redirection";
    case 86: return "Invalid password";
    case 87: return "Inavlid parameter";
    case 88: return "Net write fault";
    case 100: return "Disk Read Error";
    case 101: return "Disk Write Error";
    case 102: return "File not assigned";
    case 103: return "File not opened";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid Numeric Format";
    case 144: return "Record length mismatch";
    case 145: return "Seek beyond end-of-file";
    // 150 to 162 cover the same device faults as 19 to 31, shifted up by 131: 21 and 152 both read
    // "Drive not ready".
    case 150: return "Disk is write-protected";
    case 151: return "Unknown unit";
    case 152: return "Drive not ready";
    case 153: return "Unknown command";
    case 154: return "Crc error in data";
    case 155: return "Bad drive request structure length";
    case 156: return "Disk seek error";
    case 157: return "Unknown media type";
    case 158: return "Sector not found";
    case 159: return "Printer out of paper";
    case 160: return "Device write fault";
    case 161: return "Device read fault";
    case 162: return "Hardware failure";
    case 200: return "Division by zero";
    case 201: return "Range check error";
    case 202: return "Stack Overflow Error";
    case 203: return "Heap Overflow Error";
    case 204: return "Invalid pointer operation";
    case 205: return "Floating point overflow";
    case 206: return "Floating point underflow";
    case 207: return "Invalid floating point operation";
    case 208: return "Overlay manager not installed";
    case 209: return "Overlay file read error";
    case 240: return "Disk Write Error!";
    case 241: return "Directory is full";
    case 242: return "File Size overflow";
    case 243: return "Too many open files";
    case 255: return "File disappeared";
    default: break;
  }
  // The gaps 37 to 49 and 73 to 79 share the text of case 81. Other gaps, such as 89 to 99, get
  // the default message.
  if ((code >= 37 && code <= 49) || (code >= 73 && code <= 79)) return kReserved;
  return kDefaultMessage;
}

void FrameLine() {
  runtime::HighVideo();
  runtime::WriteLn(kFrame);
  runtime::NormVideo();
}

}  // namespace

// The number shown comes from the full 32-bit code, the message from its low 16 bits alone. For
// 65538 the low half is 2, which gives "(65538) File not found".
ShortText IoErrorText(std::int32_t code) {
  auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(code) & 0xFFFF));
  // Keeps the first five characters, a minus sign included: 131074 shows as "13107", though its
  // message is still looked up from the low half, 2.
  std::string number = std::to_string(code).substr(0, 5);
  return ShortText("(" + number + ") ") + Message(low);
}

// Strips blanks only, so tabs stay, and raises only a to z. A text of nothing but blanks comes
// back empty; the argument itself is untouched.
ShortText TrimUpper(const ShortText& text) {
  std::string_view v = text.View();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  ShortText upper(v);
  for (std::size_t i = 0; i < upper.Length(); ++i)
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  return upper;
}

// Gives the blanks to put before a text of this length, rounded down: 14 characters get (50 - 14)
// / 2 = 18, and 47 get 1.
ShortText CentrePad(std::int16_t length) {
  // Without this guard a length of 52 or more would make the count negative, and the cast to
  // size_t would turn it into a huge one.
  if (length > 48) return {};
  return ShortText(static_cast<std::size_t>((50 - length) / 2), ' ');
}

// Six sweeps up and down in steps of 1 Hz. There is no delay between the steps, so the siren lasts
// as long as the Sound calls themselves take.
void ErrorSiren() {
  for (int round = 0; round < 3; ++round) {
    for (int sweep = 0; sweep < 2; ++sweep) {
      for (int hz = 1760; hz <= 3520; ++hz) runtime::Sound(static_cast<std::uint16_t>(hz));
      for (int hz = 3520; hz >= 1760; --hz) runtime::Sound(static_cast<std::uint16_t>(hz));
    }
  }
  // A tone goes on until it is stopped, so the last 1760 Hz would otherwise sound on through the
  // pause that follows.
  runtime::NoSound();
}

// A later call replaces the earlier teller, and nullptr switches the telling off.
void TellEndsTo(EndTeller teller) { g_end_teller = teller; }

void TellEnd(const ShortText& failure, const ShortText& cause, std::int32_t code) {
  if (g_end_teller != nullptr) g_end_teller(failure, cause, code);
}

// Does not come back to its caller, since it ends in Halt. The teller is called first, so the
// failure is passed on before the siren and the pause.
void FatalIoReport(const ShortText& title, std::int32_t status) {
  // The step's file, its host path and what the host said, on a line of
  // its own as for every failure the door reports.
  TellEnd(title + ": " + IoErrorText(status), "fatal I/O report \"" + title + "\": " + IoErrorText(status), status);
  runtime::WriteLn();
  FrameLine();
  runtime::WriteLn();
  // TrimUpper serves only to measure the title without its outer blanks; the title is written as
  // given. Leading blanks therefore push it further right: two blanks and five letters get a pad
  // of 22, and the letters start after 24.
  runtime::WriteLn((CentrePad(static_cast<std::int16_t>(TrimUpper(title).Length())) + title).View());
  ShortText error = IoErrorText(status);
  runtime::WriteLn((CentrePad(static_cast<std::int16_t>(TrimUpper(error).Length())) + error).View());
  runtime::WriteLn();
  FrameLine();
  runtime::WriteLn();
  ErrorSiren();
  runtime::Delay(500);
  // Passes on the same low 16 bits that chose the message, so 65538 halts with 2 and -1 with
  // 65535.
  runtime::Halt(static_cast<std::uint16_t>(static_cast<std::uint32_t>(status) & 0xFFFF));
}

}  // namespace hostdata
