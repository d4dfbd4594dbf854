#include "environment/logs.h"

#include <array>
#include <string>
#include <utility>

#include "console/local_screen.h"
#include "environment/door_info.h"
#include "environment/host_settings.h"
#include "environment/journal.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "hostdata/master_directory.h"
#include "hostdata/shared_text.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "runtime/console_io.h"
#include "runtime/files.h"
#include "runtime/system.h"
#include "runtime/text_file.h"
#include "session/alarms.h"
#include "session/clock_text.h"

namespace environment {
namespace {

constexpr std::size_t kLogPathMax = 128;
constexpr std::size_t kAlertDirMax = 72;
constexpr const char* kFallbackLog = "C:\\PRIVATE.LOG";
constexpr const char* kAlertLogName = "HEYSYSOP.LOG";
constexpr const char* kLocalAlertLog = "ALERT.LOG";
constexpr const char* kLogIndent = "        ";
constexpr std::int16_t kMissingLogPauseMs = 32000;

struct LogState {
  ShortText log_path;
  ShortText alert_dir;
  bool first_alert = true;
  // The journal hears of a log that falls back once a run, not once a line.
  bool log_fallback_told = false;
  bool alert_fallback_told = false;
};

LogState& State() {
  static LogState state;
  return state;
}

bool Exists(const ShortText& name) {
  std::uint8_t attributes = 0;
  return !name.Empty() && platform::M().files().GetAttributes(name.View(), attributes) == 0;
}

// A log file with room for all the text of one call (the alert header and
// its line at most), so that it reaches the file in one write: a line that
// the BBS appends at the same moment lands before it or after it, never in
// the middle.
struct LogFile {
  std::array<char, 2 * (ShortText::kMaxLength + 2)> room;  // outlives the file, which may close in its destructor
  runtime::TextFile file;
};

void Bind(LogFile& log, const ShortText& name) {
  hostdata::AssignShared(log.file, name);
  log.file.SetTextBuf(log.room.data(), static_cast<std::uint32_t>(log.room.size()));
}

// Opens a log for appending; a file that is not there is made. Gives 0 or
// the error. A file that is there but cannot be appended to is left as it
// is rather than emptied: it is a log that others keep too.
std::uint16_t OpenLog(LogFile& log, const ShortText& name) {
  Bind(log, name);
  std::uint16_t code = log.file.Append();
  if (code == 0 || Exists(name)) return code;
  return log.file.Rewrite();
}

// Creating again after both an append and a create failed: once more, the
// same way.
std::uint16_t CreateLog(LogFile& log, const ShortText& name, std::uint16_t failed) {
  Bind(log, name);
  if (Exists(name)) return failed;
  return log.file.Rewrite();
}

// A log line holds no line break of its own and no Ctrl-Z: the next
// append would take that for the end of the text and write over what
// follows it. Such bytes come only from outside (a captured screen, a path
// in an area record) and become blanks.
ShortText OneLine(const ShortText& line) {
  ShortText text = line;
  for (std::size_t i = 1; i <= text.Length(); ++i)
    if (text.At(i) == '\r' || text.At(i) == '\n' || text.At(i) == runtime::kCtrlZ) text[i - 1] = ' ';
  return text;
}

void WriteAndClose(LogFile& log, const ShortText& line) {
  runtime::CheckIo(log.file.WriteLine(OneLine(line)));
  runtime::CheckIo(log.file.Close());
}

ShortText AlertHeader() {
  const DoorInfo& door = Door();
  return "    " + UpperText(door.UserName) + " issued warning on " + session::DateText() + " at " +
         session::TimeText() + " ( " + NumText(door.BaudRate) + " baud )";
}

ShortText LogSwitch() { return SwitchText("/LOG").Left(kLogPathMax); }

}  // namespace

void LogSetup() {
  State() = LogState{};
  if (LogSwitch().Empty() && !IsSwitch("/NOLOG")) {
    JournalEndCause("neither /LOG= nor /NOLOG on the command line");
    runtime::WriteLn();
    runtime::WriteLn("/LOG= keyword is missing (or has embedded spaces) !");
    runtime::WriteLn();
    runtime::WriteLn("/LOG= must be used to specify the full drive:\\path\\log");
    runtime::WriteLn("of the log file to be used! See the README.LOG file included...");
    runtime::WriteLn();
    runtime::WriteLn("For example: /LOG=C:\\SF\\CALLERS.TMP");
    runtime::WriteLn();
    session::WarbleTimes(450, 550, 75, 3, false);
    console::PauseOrKey(kMissingLogPauseMs);
    runtime::Halt(0);
  }
  State().log_path = LogSwitch();
}

const ShortText& LogPath() { return State().log_path; }

LogsLook LookAtLogs() {
  return {IsSwitch("/NOLOG"), LogSwitch(), kFallbackLog, kMissingLogPauseMs / 1000};
}

ShortText AlertLogName(bool settings_loaded) {
  return settings_loaded ? Node().NodeSystemDir + kAlertLogName : ShortText(kLocalAlertLog);
}

ShortText& AlertDir() { return State().alert_dir; }

void WriteLog(const ShortText& line) {
  if (IsSwitch("/NOLOG")) return;
  LogFile file;
  std::uint16_t code = OpenLog(file, State().log_path);
  if (code == 0) {
    WriteAndClose(file, kLogIndent + line);
    return;
  }
  if (!std::exchange(State().log_fallback_told, true))
    JournalFailure("private log " + State().log_path + " cannot be written; its lines go to " + kFallbackLog, code);
  runtime::CheckIo(OpenLog(file, kFallbackLog));
  WriteAndClose(file, line);
}

void SysopAlert(const ShortText& line) {
  LogState& state = State();
  state.alert_dir.Truncate(kAlertDirMax);
  if (state.first_alert && state.alert_dir.Empty()) state.alert_dir = hostdata::MasterDirectory().Left(kAlertDirMax);
  ShortText alert = "  " + line;
  // A settings file that cannot be read (one shorter than a record) fails
  // the load with a run-time error; the alert still has ALERT.LOG to go to,
  // and is most likely the report of that very error.
  if (!SettingsLoaded()) runtime::CompleteUnlessRunError([&] { LoadHostSettings(state.alert_dir); });

  LogFile file;
  bool in_system_dir = false;
  if (SettingsLoaded()) {
    ShortText name = AlertLogName(true);
    std::uint16_t code = OpenLog(file, name);
    if (code != 0) code = CreateLog(file, name, code);
    in_system_dir = code == 0;
  }
  if (!in_system_dir && !std::exchange(state.alert_fallback_told, true)) {
    if (SettingsLoaded())
      JournalFailure("alert log " + AlertLogName(true) + " cannot be written; alerts go to " + AlertLogName(false),
                     kNewestFailure);
    else
      JournalFailure("alert log: the host settings would not load; alerts go to " + AlertLogName(false),
                     kNewestFailure);
  }
  if (!in_system_dir) runtime::CheckIo(OpenLog(file, AlertLogName(false)));

  if (state.first_alert) {
    state.first_alert = false;
    runtime::CheckIo(file.file.WriteLine(OneLine(AlertHeader())));
  }
  WriteAndClose(file, in_system_dir ? "    " + alert : alert);
}

}  // namespace environment
