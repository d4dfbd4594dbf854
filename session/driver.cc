/*
 * Runs one caller's session from greeting to exit. SessionMain hooks SessionExitProc into the exit
 * chain, prepares labels, logs and file names, opens the port, loads the host settings, checks
 * security and then loops on the menu. Quitting, a denial and missing settings all leave through
 * runtime::Halt, so the clean-up sits in the exit procedure and not where the session ends. The
 * menu choice, the date filter and the totals pass between the functions in the shared
 * SessionState.
 */
#include "session/driver.h"

#include <optional>
#include <string>
#include <string_view>

#include "console/console_io.h"
#include "console/session_clock.h"
#include "environment/door_info.h"
#include "environment/host_settings.h"
#include "environment/journal.h"
#include "environment/logs.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "hostdata/io_errors.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/line_setting.h"
#include "platform/machine.h"
#include "platform/peer_address.h"
#include "runtime/system.h"
#include "session/alarms.h"
#include "session/banner.h"
#include "session/clock_text.h"
#include "session/list_builder.h"
#include "session/session_state.h"

namespace session {
namespace {

using console::WriteBoth;
using environment::Door;
using environment::NumText;
using environment::SysopAlert;
using environment::WriteLog;

constexpr const char* kCrLf = "\r\n";
constexpr const char* kStars = "*** *** *** *** *** *** *** *** *** *** ***";

// The exit procedure that was in place before SessionMain. SessionExitProc puts it back as its
// first step, so a halt during the clean-up does not come back through this hook.
runtime::ExitProcedure g_saved_exit = nullptr;

ShortText Minutes() { return NumText(console::MinutesLeft()); }

// Returns only for a caller who is admitted; otherwise the program ends here. The cause goes to
// the journal before the first output to the caller.
void SecurityCheck() {
  std::int32_t level = Door().SecurityLevel;
  if (SecurityAdmits(level)) return;
  environment::JournalEndCause("security denied: level " + NumText(level) + " is below /sec=" +
                               NumText(environment::SwitchNumber("/sec")));
  console::SendBell();
  WriteBoth("Your security level does not allow you access to this door\r\n");
  WriteBoth(kCrLf);
  WriteLog(".   Denied access to security level of " + NumText(level));
  console::PressAnyKey();
  // Halt runs SessionExitProc, which calls ReleasePort again, so that call has to bear being made
  // twice.
  console::ReleasePort();
  runtime::Halt(0);
}

void ShowInfo() {
  WriteBoth("\r\n\r\n");
  WriteBoth("Listara will make a file containing a\r\n");
  WriteBoth("        list of all files on the BBS.\r\n\r\n");
  WriteBoth("        This list will contain all files\r\n");
  WriteBoth("        that you are authorized to download.");
  WriteBoth("\r\n\r\n");
  WriteBoth("        After building this list, you will be able \r\n");
  WriteBoth("        to download the list so you may view it\r\n");
  WriteBoth("        at your leisure...\r\n");
  WriteBoth("\r\n\r\n");
  console::PressAnyKey();
}

// The empty NewSinceKey makes the area reader take every entry, and the empty AsOfDate gives the
// list its undated title. Both must be cleared because an earlier choice of option 2 in the same
// session leaves its date behind.
void FullList() {
  SessionState& s = Session();
  s.AsOfDate.Clear();
  s.NewSinceKey.Clear();
  // ListArea only adds to GrandTotal, so without this a second list in one session would count the
  // first one's files too.
  s.GrandTotal = 0;
  s.AreaFileCount = 0;
  WriteLog(".   Option 1 selected - Building full list");
  WriteBoth("\r\nEXTRACTING: Please Wait...\r\n");
  BuildFileList();
}

// Copy counts from 1: for 03-15-97 it takes 97, 03 and 15 and gives the key 970315. The date
// 01-01-81 gives 810101, which is not empty, so entries still go through the date comparison,
// unlike in FullList.
void NewFilesList() {
  SessionState& s = Session();
  WriteBoth("\r\n\r\nListara will extract only those files new as of...\r\n\r\n");
  WriteBoth("...Press < ENTER > for all files or \r\n");
  WriteBoth("...Specify The Date For Processing [MM-DD-YY] ");
  s.AsOfDate = console::ReadDate("01-01-81").Left(20);
  environment::JournalEvent("choice", "files new as of " + s.AsOfDate);
  // MM-DD-YY becomes YYMMDD.
  s.NewSinceKey = (s.AsOfDate.Copy(7, 2) + s.AsOfDate.Copy(1, 2) + s.AsOfDate.Copy(4, 2)).Left(20);
  s.GrandTotal = 0;
  s.AreaFileCount = 0;
  WriteLog(".   Option 2 selected - Building list of files as of " + s.AsOfDate);
  WriteBoth("\r\nEXTRACTING: Please Wait...\r\n");
  BuildFileList();
}

// Does not return, which is why its case in SessionMain's switch needs no break. The files are
// removed afterwards by SessionExitProc, which Halt runs.
[[noreturn]] void Quit() {
  SessionState& s = Session();
  environment::JournalEndCause("Q with " + Minutes() + " minutes left");
  if (Door().Ansi) WriteBoth("\x1b[0m");
  WriteLog(".   Option Q selected with " + Minutes() + " minutes left");
  if (!s.BbsDisplayName.Empty())
    WriteBoth("< Returning to " + s.BbsDisplayName + " >\r\n");
  else
    WriteBoth("< Returning to your Spitfire BBS >\r\n");
  WriteBoth(kCrLf);
  console::ReleasePort();
  runtime::Halt(0);
}

// The sysop's record comes first, and each part of the report finishes on
// its own: a caller who drops while their copy goes out (every character
// waits on the carrier), or a log that cannot be written, takes nothing
// else of the report with it.
void ReportRunError() {
  int number = runtime::ExitCode();
  // Dereferenced without a test: this function may be called only while ErrorAddr holds a value,
  // which SessionExitProc checks first.
  runtime::ErrorAddress where = *runtime::ErrorAddr();
  ShortText address = HexAddress(where.segment, where.offset);
  ShortText text = hostdata::IoErrorText(number);
  ShortText at = "Error " + NumText(number) + " at " + address;
  // Code 101 adds a line to the log and the alert, and gives the caller another message, which
  // waits for a key and returns before the general one.
  bool disk_full = number == 101;
  runtime::CompleteUnlessHalted([&] {
    WriteLog(".");
    WriteLog(ShortText(".   ") + kStars);
    if (disk_full) WriteLog(".   Out of disk space");
    WriteLog(".   " + at);
    WriteLog(".   " + text);
    WriteLog(ShortText(".   ") + kStars);
  });
  runtime::CompleteUnlessHalted([&] {
    if (disk_full) SysopAlert("Out of disk space");
    SysopAlert(kStars);
    SysopAlert(at);
    SysopAlert(text);
    SysopAlert(kStars);
  });
  if (disk_full) {
    WriteBoth("\r\n\r\n\r\n\x07The disk is full - this program is not able to continue!\r\n");
    WriteBoth("Please notify the Sysop!\r\n\r\n");
    console::PressAnyKey();
    return;
  }
  // The literal is split because A is a hexadecimal digit: joined, \x07A would be read as the
  // single character 0x7A, a z, and the bell would be lost.
  WriteBoth("\r\n\r\n\r\n\x07" "An unexpected error occurred during Listara!\r\n");
  WriteBoth("Error type: " + text + kCrLf);
  WriteBoth("Error at  : " + address + kCrLf);
  WriteBoth("Please notify Sysop!\r\n\r\n");
}

// The journal's start line: the caller, the line and the minutes left,
// and the drop file.
std::string StartText() {
  auto dos = [](const ShortText& text) { return platform::DosTextLine(text.View()); };
  std::string text = "caller \"" + dos(Door().UserName) + "\" (level " + std::to_string(Door().SecurityLevel) + "), ";
  std::uint8_t port = Door().PortNumber;
  if (port == 0) {
    text += "local session";
  } else {
    // The line as the machine read it when it opened the ports.
    std::string setting = platform::PortSetting(port);
    // An absent variable is kept apart from an empty one: it is shown as "not set", while the line
    // parser below gets an empty string for it.
    std::optional<std::string_view> line = platform::PortLineValue(platform::M().Environment(), port);
    std::string named = line ? platform::HostTextLine(setting + "=" + std::string(*line)) : setting + " not set";
    text += "COM" + std::to_string(port) + " (" + named + ") at " + std::to_string(Door().BaudRate) + " baud";
    // A caller on a socket: where from.
    platform::LineSpec spec = platform::ParseLineSpec(line.value_or(""));
    if (spec.kind == platform::LineSpec::Kind::kDescriptor)
      if (std::string from = platform::PeerAddress(spec.fd); !from.empty()) text += " from " + from;
  }
  const ShortText& drop = environment::DropFileName();
  return text + ", " + std::to_string(console::MinutesLeft()) + " minutes left, drop file " + dos(drop) + " (" +
         platform::HostTextLine(platform::M().files().Resolve(drop.View()).path) + ")";
}

}  // namespace

// With /sec=50 a caller of level 20 fails the first test, but gets in when the command line also
// holds /20. The node check calls this too, so it foretells the same answer.
bool SecurityAdmits(std::int32_t level) {
  if (environment::SwitchNumber("/sec") <= level) return true;
  // A switch made of "/" and the caller's own level admits them too.
  return environment::IsSwitch("/" + NumText(level));
}

void ShowBanner() {
  WriteBoth(kCrLf);
  const auto& lines = Door().Ansi ? AnsiBanner() : PlainBanner();
  for (const ShortText& line : lines) WriteBoth(line + kCrLf);
  WriteBoth(kCrLf);
  console::PressAnyKey();
  WriteBoth("\x1b[0m");
  WriteBoth("\r\n\r\n");
}

void MainMenu() {
  WriteBoth(kCrLf);
  WriteBoth("<<<<<<<<<<< Listara Main Menu >>>>>>>>>>>>>\r\n\r\n");
  WriteBoth("   <1>  .... Download Entire File List\r\n");
  WriteBoth("   <2>  ... Download List of New Files\r\n\r\n");
  WriteBoth("   <?>  ...... General Info on Listara\r\n");
  WriteBoth("   <Q>  ....... Quit and return to BBS\r\n");
  WriteBoth("\r\nENTER CHOICE [1 2 ? Q]? ");
  char choice = console::GetHotKey("12?Q", ' ');
  Session().MenuChoice = choice;
  environment::JournalEvent("choice", "main menu " + ShortText(1, choice));
  WriteBoth(ShortText(1, choice) + "\r\n\r\n");
}

// The order matters: the error report goes out while the port is still open, the list file is
// closed before it is deleted, and the port is released last.
void SessionExitProc() {
  runtime::SetExitProc(g_saved_exit);
  environment::JournalEndNow();
  // A caller who drops while the report is written ends the report, not
  // the clean-up below, and the error's number stays the exit code.
  if (runtime::ErrorAddr()) runtime::CompleteUnlessHalted(ReportRunError);

  SessionState& s = Session();
  // An error in the middle of BuildFileList leaves the list open, so it may still need closing
  // here.
  if (ListFile().IsOpen()) ListFile().Close();  // whatever it says, the program is ending
  // Only a remote session's files are removed. With port 0 the list and the archive stay on disk
  // for the local user.
  if (Door().PortNumber != 0) {
    platform::DosFiles& files = platform::M().files();
    files.Delete(s.ListFileName.View());
    if (!s.SendFileName.Empty()) files.Delete(s.SendFileName.View());
    // What PKZIP made before it failed or was stopped is not offered, but
    // it is this session's list all the same.
    if (!s.ZipFileName.Empty()) files.Delete(s.ZipFileName.View());
  } else {
    console::ResetColors();
  }
  console::ReleasePort();
}

void SessionMain() {
  SessionState& s = Session();
  s.BbsDisplayName = EnvValue("LISTARA_BBSNAME");

  // Hooked in before the logs and the port are touched, so that an error in either is reported and
  // cleaned up by SessionExitProc.
  g_saved_exit = runtime::ExitProc();
  runtime::SetExitProc(SessionExitProc);

  if (!environment::IsSwitch("/NOLABELS")) {
    console::StatusUserLabel() = (" " + Door().UserName + " ").Left(80);
    console::StatusDoorLabel() = " LISTARA Door from Ned Varrick ";
  }
  environment::AlertDir() = Door().SystemPath.Left(72);
  // StartText looks up the line and resolves the drop file's path, so it is built only when a
  // journal is kept.
  environment::JournalStart(Door().NodeNumber, environment::JournalKept() ? StartText() : std::string());
  WriteLog(Door().UserName + " began Listara with " + Minutes() + " minutes left");
  // Both names carry the node number. SessionExitProc deletes by these names, whether or not a
  // list was built.
  s.ListFileName = ListFileNameOf(Door().NodeNumber);
  s.ZipFileName = ZipFileNameOf(Door().NodeNumber);

  // Has to come before the first WriteBoth, which sends to the caller as well as to the screen.
  console::OpenCallerPort();

  WriteBoth(kCrLf);
  WriteBoth("Listara - Download List of Available Files - Version 3.2\r\n");
  WriteBoth("Written by Ned Varrick of The Corvane BBS\r\n");
  WriteBoth("Now using QUERN Routines! The FASTEST Spitfire Routines Around!\r\n");
  ShowBanner();

  environment::CheckHostFiles(Door().SystemPath);
  environment::LoadHostSettings(Door().SystemPath);
  // The area list needs these settings for its directory and its access levels, so the session
  // ends here, before the security check and the menu.
  if (!environment::SettingsLoaded()) {
    environment::JournalFailure("Unable to load Spitfire System files: " + ShortText(environment::kNodeFileName) +
                                    " or " + environment::kSystemFileName + " from " +
                                    Door().SystemPath + " would not open",
                                environment::kNewestFailure);
    environment::JournalEndCause("host settings not loaded");
    WriteBoth("Unable to load Spitfire System files\r\n");
    Siren();
    WriteLog(".   Unable to load Spitfire System Files");
    runtime::Halt(0);
  }

  SecurityCheck();

  for (;;) {
    MainMenu();
    // Every choice but Q comes back to the menu, and so does a key outside the four.
    switch (s.MenuChoice) {
      case '?': ShowInfo(); break;
      case '1': FullList(); break;
      case '2': NewFilesList(); break;
      case 'Q': Quit();
      default: break;
    }
  }
}

}  // namespace session
