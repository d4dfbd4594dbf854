/*
 * Tells what a session on this node would meet, without starting one. NodeCheckProgram runs the
 * steps in order, and each writes its findings through one Report, whose fault count decides the
 * verdict and the exit status. CheckDropFile fills the shared Door(), and CheckHostFiles fills
 * Node() and System(); later steps read these, so they are skipped when their input could not be
 * had. The steps share helpers with the session, such as SecurityAdmits, AreaVisible and
 * ListingFileName, so that both reach the same answers. The file probes open and read, but write
 * nothing.
 */
#include "session/node_check.h"

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_io.h"
#include "console/serial.h"
#include "console/session_clock.h"
#include "environment/door_info.h"
#include "environment/drop_file.h"
#include "environment/host_settings.h"
#include "environment/logs.h"
#include "environment/switch_table.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "environment/working_directory.h"
#include "hostdata/io_errors.h"
#include "hostdata/master_directory.h"
#include "hostdata/quern.h"
#include "hostdata/shared_text.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/env_lookup.h"
#include "platform/host_failure.h"
#include "platform/host_programs.h"
#include "platform/host_user.h"
#include "platform/line_setting.h"
#include "platform/machine.h"
#include "platform/node_lock.h"
#include "runtime/command_tail.h"
#include "runtime/files.h"
#include "runtime/system.h"
#include "runtime/text_file.h"
#include "session/area_formats.h"
#include "session/clock_text.h"
#include "session/driver.h"
#include "session/list_builder.h"
#include "session/node_claim.h"
#include "session/program_runner.h"
#include "session/session_state.h"

namespace session {
namespace {

using environment::Door;
using environment::DoorInfo;
using environment::NumText;

// The values index the word table in Report::Line, so a new one needs its word at the same
// position there.
enum class Status : std::uint8_t { kOk, kWarn, kFail, kSkip };

// Writes the report and keeps the counts behind the verdict. Faults and warnings are counted in
// Line alone, so anything sent through Title leaves the result as it was.
class Report {
 public:
  explicit Report(std::FILE* out) : out_(out) {}

  void Title(const std::string& text) { Put(text); }
  void Line(Status status, std::string_view topic, const std::string& text) {
    // Each word is four characters wide, "ok" being padded with blanks, so that the topics line
    // up.
    static constexpr const char* kWords[] = {"ok  ", "warn", "FAIL", "skip"};
    if (status == Status::kFail) ++faults_;
    if (status == Status::kWarn) ++warnings_;
    Put(std::string(kWords[static_cast<int>(status)]) + " " + std::string(topic) + ": " + text);
  }
  void Ok(std::string_view topic, const std::string& text) { Line(Status::kOk, topic, text); }
  void Warn(std::string_view topic, const std::string& text) { Line(Status::kWarn, topic, text); }
  void Fail(std::string_view topic, const std::string& text) { Line(Status::kFail, topic, text); }
  void Skip(std::string_view topic, const std::string& text) { Line(Status::kSkip, topic, text); }

  int faults() const { return faults_; }
  int warnings() const { return warnings_; }

 private:
  // Flushed after each line, so that what has been found is already visible if a later step takes
  // long or ends the program.
  void Put(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

  std::FILE* out_;
  int faults_ = 0;
  int warnings_ = 0;
};

// A DOS text (code page 437, perhaps from the BBS's files) as UTF-8, as
// the journal shows it.
std::string Text(const ShortText& text) { return platform::DosTextLine(text.View()); }

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string Errno(int error) { return std::strerror(error); }

platform::HostPath Resolve(const ShortText& dos) { return platform::M().files().Resolve(dos.View()); }

// "C:\SF\SFNODE.DAT (/srv/bbs/SF/SFNODE.DAT)"
std::string Where(const ShortText& dos) {
  platform::HostPath host = Resolve(dos);
  // An unmapped drive has no host path to show. With Q: unmapped, Q:\A.LOG gives "Q:\A.LOG (drive
  // Q: is not mapped)".
  if (host.drive_invalid) return Text(dos) + " (drive " + Text(dos.Left(2)) + " is not mapped)";
  return Text(dos) + " (" + host.path + ")";
}

// "/srv/sf/x" gives "/srv/sf" and "x" gives ".". For "/x" the slash is at position 0, where
// cutting before it would leave an empty string, so "/" is returned instead.
std::string ParentOf(const std::string& host_path) {
  std::size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

// What the host said behind a DOS code that a file call has just given:
// the note the file services left for it (host_failure.h).
std::string HostSaid(std::uint16_t code) {
  // Without a note for this code the result is empty, and OpenFailure and ReadFailure then leave
  // off the colon and the host's words.
  const platform::HostFailure* f = platform::LastHostFailure(code);
  return f ? platform::HostReason(*f) : std::string();
}

// A DOS code from an open with the host's words behind it: "(2) File not
// found: No such file or directory".
std::string OpenFailure(std::uint16_t code, const std::string& said) {
  std::string text = Text(hostdata::IoErrorText(code));
  return said.empty() ? text : text + ": " + said;
}
std::string OpenFailure(std::uint16_t code) { return OpenFailure(code, HostSaid(code)); }
// The same for a read: "(100) Disk read error reading it: Input/output error".
std::string ReadFailure(std::uint16_t code) {
  std::string said = HostSaid(code);
  return Text(hostdata::IoErrorText(code)) + " reading it" + (said.empty() ? "" : ": " + said);
}

// Whether a file can be appended to as the shared driver does it (or made,
// when it is not there yet), without writing or making anything.
struct AppendLook {
  // The two flags are independent: ok without exists means that the file can be made, and exists
  // without ok that it is there but of no use. CheckListFiles relies on telling these apart.
  bool ok = false;
  bool exists = false;
  // A phrase without a subject, such as "can be appended to"; callers put the file's name in front
  // of it.
  std::string text;
};

// Looks from the outside in: the drive, the directory, the file's kind, its permissions and last a
// real open. The first obstacle decides the text, so each test may count on the ones before it.
AppendLook LookAtAppend(const ShortText& dos) {
  AppendLook look;
  platform::HostPath host = Resolve(dos);
  if (host.drive_invalid) {
    look.text = "cannot be opened: " + platform::UnmappedDriveReason(dos.View());
    return look;
  }
  if (host.directory_missing) {
    look.text = "cannot be made: " + platform::MissingDirectoryReason(host.path);
    return look;
  }
  platform::HostFileLook file = platform::LookAtHostFile(host.path);
  if (!file.exists) {
    // Only ENOENT shows that the file is absent. After any other error it may well be there, so
    // nothing can be said about making it.
    if (file.error != ENOENT) {
      look.text = "cannot be looked at: " + Errno(file.error);
      return look;
    }
    std::string dir = ParentOf(host.path);
    // Whether a new file can be made depends on write access to its directory. Testing that
    // answers the question without leaving an empty file behind.
    if (int error = platform::HostDirectoryWritable(dir); error != 0) {
      look.text = "cannot be made in " + dir + ": " + Errno(error);
      return look;
    }
    look.ok = true;
    look.text = "is not there yet and can be made";
    return look;
  }
  look.exists = true;
  // Has to be settled before the open below, since opening a pipe or a device could wait or have
  // an effect of its own.
  if (!file.regular) {
    look.text = file.directory ? "is a directory" : "is not a plain file";
    return look;
  }
  if (int error = platform::HostFileAppendable(host.path); error != 0) {
    look.text = "cannot be appended to: " + Errno(error);
    return look;
  }
  // The sharing modes another program holds it with: the driver's append
  // opens it read/write in compatibility mode.
  hostdata::SetShareMode(hostdata::ShareCompatible);
  platform::DosHandle handle = platform::kNoHandle;
  std::uint16_t code = platform::M().files().Open(dos.View(), runtime::FileMode(), handle);
  if (code == 0) platform::M().files().Close(handle);
  if (code != 0) {
    look.text = "cannot be opened as the door opens it: " + OpenFailure(code);
    return look;
  }
  look.ok = true;
  look.text = "can be appended to";
  return look;
}

// The result is empty both for an absent variable and for an empty one; set tells them apart,
// which CheckDrives needs to warn about an empty mapping.
std::string EnvEntry(std::string_view name, bool& set) {
  std::optional<std::string_view> value = platform::LookUpEnv(platform::M().Environment(), name);
  set = value.has_value();
  return std::string(value.value_or(""));
}

// --- The steps, in the order a session takes them.

void CheckDrives(Report& report) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string topic = std::string("drive ") + letter;
    std::string variable = std::string("LISTARA_DRIVE_") + letter;
    bool set = false;
    std::string value = EnvEntry(variable, set);
    // Falls back to the lower-case letter: for C, 67 - 65 + 97 is 99, a lower-case c, so
    // LISTARA_DRIVE_c is tried.
    if (!set) value = EnvEntry(std::string("LISTARA_DRIVE_") + static_cast<char>(letter - 'A' + 'a'), set);
    std::optional<std::string> root = platform::M().drives().Root(letter);
    if (set && value.empty()) {
      report.Warn(topic, variable + " is empty, so " + letter + ": is not mapped");
      continue;
    }
    // A letter with neither a variable nor a root is simply unused and gets no line in the report.
    if (!root) continue;
    // C: and Z: stand for the host's root when their variables are not set. For Z: that is passed
    // over in silence, while C: gets the warning below because the fallback log would land there.
    if (!set && letter == 'Z') continue;
    if (!set) {
      ShortText fallback = environment::LookAtLogs().fallback;
      report.Warn(topic, "LISTARA_DRIVE_C is not set, so C: is the host's root / and the fallback log " +
                             Text(fallback) + " would be " + Resolve(fallback).path);
      continue;
    }
    platform::HostFileLook dir = platform::LookAtHostFile(*root);
    int unreadable = 0;
    if (!dir.exists)
      report.Fail(topic, *root + ": " + Errno(dir.error));
    else if (!dir.directory)
      report.Fail(topic, *root + " is not a directory");
    else if ((unreadable = platform::HostDirectoryReadable(*root)) != 0)
      report.Fail(topic, *root + ": " + Errno(unreadable));
    else
      report.Ok(topic, *root);
  }
}

// The node's lock, looked at without taking it: a session needs it for its
// whole run.
void CheckNodeLock(Report& report) {
  const std::string& dir = platform::M().HostCwd();
  std::string path = platform::NodeLockPath(dir);
  bool first = false;
  // The look sets first when the lock file has yet to be made by a session, and the report then
  // says so beside the path.
  platform::NodeLockLook look = platform::LookAtNodeLockForSession(dir, first);
  auto one_line = [](std::string text) {
    // The refusal text is written for a screen, with CR LF line ends. Each pair becomes one blank
    // and blanks at the end are dropped, so that the finding stays on one report line.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  // A held lock means that the node is busy now, not that it is set up wrongly, so it only warns
  // and leaves the exit status alone. A lock that cannot be used is a fault.
  if (look.state == platform::NodeLockState::kHeld) {
    report.Warn("node lock", one_line(NodeRefusalText(dir, look)) + " A door started now would end at once.");
    return;
  }
  if (look.state == platform::NodeLockState::kUnusable) {
    report.Fail("node lock", one_line(NodeRefusalText(dir, look)));
    return;
  }
  report.Ok("node lock", path + (first ? " (made by the first session)" : "") + ": no session holds the node");
}

void CheckCommandLine(Report& report) {
  environment::CmdLineBuild build = environment::ComposeCmdLine();
  if (!build.switch_file.Empty()) {
    // The tests follow the way to the file: found, opened, read. In the first two cases the door
    // goes on without the file's switches, whereas a read error would stop it.
    if (build.found_path.Empty())
      report.Fail("switch file", "Unable to find " + Text(build.switch_file) +
                                     " anywhere in your PATH (neither in the node's directory nor along PATH): the "
                                     "door waits for Enter, then goes on without its switches");
    else if (build.open_code != 0)
      report.Fail("switch file", Where(build.found_path) + ": " + OpenFailure(build.open_code) +
                                     ": the door waits for Enter, then goes on without its switches");
    else if (build.io_error != 0)
      report.Fail("switch file", Where(build.found_path) + ": " + Text(hostdata::IoErrorText(build.io_error)) +
                                     ": the door would stop with run-time error " + std::to_string(build.io_error));
    else
      report.Ok("switch file", Where(build.found_path));
  }
  const ShortText& line = environment::CmdLine();
  // CmdLine is a ShortText and can hold no more than 255 characters, so the cut does not show in
  // it. running_length keeps the full length: 300 there means that the last 45 were lost.
  if (build.running_length > ShortText::kMaxLength)
    report.Fail("command line", std::to_string(build.running_length) +
                                    " characters, over 255: the door warns, waits " +
                                    std::to_string(environment::kCutLinePauseMs / 1000) +
                                    " seconds and goes on with the first 255: " + Quote(Text(line)));
  else
    report.Ok("command line", Quote(Text(line)));
  for (const environment::SwitchRemark& remark :
       environment::SwitchRemarks(line, runtime::ParamStr(1).View())) {
    report.Line(remark.fault ? Status::kFail : Status::kWarn, "switch " + remark.word, remark.remark);
  }
}

void CheckPrivateLog(Report& report) {
  environment::LogsLook logs = environment::LookAtLogs();
  const ShortText& log = logs.log;
  // Tested first because /NOLOG makes the log's name irrelevant: without it, an empty name means
  // that the door would end.
  if (logs.no_log) {
    report.Ok("private log", "/NOLOG: no private log is written");
    return;
  }
  if (log.Empty()) {
    report.Fail("private log", "/LOG= keyword is missing (or has embedded spaces): the door warbles, waits " +
                                   std::to_string(logs.missing_log_pause_s) +
                                   " seconds and ends; give /LOG=C:\\SF\\CALLERS.LOG (quoted when it holds blanks) "
                                   "or /NOLOG");
    return;
  }
  AppendLook look = LookAtAppend(log);
  if (look.ok) {
    report.Ok("private log", Where(log) + " " + look.text);
    return;
  }
  // A usable fallback does not turn this into a warning, because the log that was asked for would
  // still go unwritten. It only decides whether the door would go on or stop at its first line.
  const ShortText& fallback = logs.fallback;
  AppendLook second = LookAtAppend(fallback);
  report.Fail("private log", Where(log) + " " + look.text + "; the lines would go to " + Where(fallback) +
                                 (second.ok ? ", which " + second.text
                                            : ", which " + second.text + ", so the door would stop with a run-time "
                                                                         "error at its first line"));
}

// The lines of an open drop file; a read error is kept, not raised.
class CheckedLines : public environment::DropLines {
 public:
  // Keeps a reference to the file, which must stay open and outlive this object.
  explicit CheckedLines(runtime::TextFile& file) : file_(file) {}
  ShortText Next() override {
    ShortText line;
    // After the first error no more is read: Next gives empty lines and AtEnd gives true. The drop
    // file's reader can thus run to its end, and error() still holds the first code.
    if (error_ == 0) error_ = file_.ReadLine(line);
    return line;
  }
  bool AtEnd() override {
    bool at_end = true;
    if (error_ == 0) error_ = file_.Eof(at_end);
    return at_end;
  }
  std::uint16_t error() const { return error_; }

 private:
  runtime::TextFile& file_;
  std::uint16_t error_ = 0;
};

// Serves the local test mode's lines from memory, since the check may not make the drop file that
// the door would read. Reading past the end gives empty lines.
class VectorLines : public environment::DropLines {
 public:
  explicit VectorLines(std::vector<ShortText> lines) : lines_(std::move(lines)) {}
  ShortText Next() override { return next_ < lines_.size() ? lines_[next_++] : ShortText(); }
  bool AtEnd() override { return next_ >= lines_.size(); }

 private:
  std::vector<ShortText> lines_;
  std::size_t next_ = 0;
};

// 45296 gives 12:34:56: 45296 / 3600 is 12, 45296 / 60 is 754 and 754 % 60 is 34, and 45296 % 60
// is 56. The % 100 keeps the hours to two digits.
std::string Clock(std::int32_t seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
  return text;
}

// The file behind a DOS path, for when it was last written.
platform::HostFileLook LookAtDosFile(const ShortText& dos) {
  platform::HostPath host = Resolve(dos);
  return host.drive_invalid ? platform::HostFileLook{} : platform::LookAtHostFile(host.path);
}

// --drop-file: the host path of the drop file to read instead of the node's.
std::string& DropFileGiven() {
  // Set by NodeCheckProgram before the steps run; an empty path means that the node's own drop
  // file is chosen.
  static std::string path;
  return path;
}

// Gives true when DoorInfo holds a drop file's values (the steps after it
// have a BBS directory to look in).
bool CheckDropFile(Report& report) {
  // Starts from blank values, so that what the later steps see comes from this drop file.
  Door() = DoorInfo{};
  std::vector<std::string> problems;
  // Only the labels are collected here, so that the warnings about them come after the line that
  // shows the drop file's values.
  auto problem = [&problems](const char* label, const ShortText&) { problems.emplace_back(label); };
  bool local_mode = environment::LocalTestMode();
  if (!local_mode && environment::IsSwitch("/L"))
    report.Warn("drop file", "/L is given but LQ is not QUA, so the local test mode is off");
  bool read = false;
  std::string name_text;
  platform::HostFileLook written;
  if (local_mode) {
    ShortText made = environment::kLocalDropFile;
    AppendLook look = LookAtAppend(made);
    // Made anew each time: an existing one only has to be writable.
    if (look.ok)
      report.Ok("drop file", "local test mode (LQ=QUA and /L): the door first makes " + Where(made) + " anew");
    else
      report.Fail("drop file", "local test mode (LQ=QUA and /L): Unable to create the file " + Text(made) + ": " +
                                   Where(made) + " " + look.text);
  }
  // Tested before the local test mode, so /DOOR.SYS wins when both are given. read then stays
  // false, and the steps that need a caller are skipped.
  if (environment::IsSwitch("/DOOR.SYS")) {
    report.Fail("drop file", "/DOOR.SYS: no drop file is read, so the session has no caller, no BBS directory and "
                             "no minutes, and would end at its first prompt");
  } else if (local_mode && environment::SwitchText("/DAT").Empty()) {
    VectorLines lines(environment::LocalDropLines());
    environment::ReadDropFile(lines, Door(), problem);
    name_text = std::string("the local test mode's ") + environment::kLocalDropFile;
    read = true;
    if (Door().SystemPath.Empty())
      report.Warn("drop file", std::string("the local test mode takes the BBS directory from SFPATH, or from ") +
                                   hostdata::kBbsProgramFile + " in the node's directory, and neither gives one");
  } else {
    ShortText name = environment::ChooseDropFile();
    if (!DropFileGiven().empty()) {
      // The door opens files by DOS name, so the host path has to be turned into one. A path
      // outside all mapped drives has none, and the step ends there.
      name = ShortText(platform::M().drives().ToDos(DropFileGiven()));
      if (name.Empty()) {
        report.Fail("drop file", DropFileGiven() + ": no drive holds it, so the door could not read it");
        return false;
      }
    }
    runtime::TextFile file;
    file.Assign(name);
    std::uint16_t code = file.Reset();
    if (code != 0) {
      report.Fail("drop file", Where(name) + ": Unable to find " + Text(name) + ", " + OpenFailure(code) +
                                   ": run the door in the node's directory, where the BBS writes it");
      return false;
    }
    CheckedLines lines(file);
    environment::ReadDropFile(lines, Door(), problem);
    std::uint16_t error = lines.error();
    std::uint16_t closed = file.Close();
    // The close result counts only when the reading went well, so that the first error is the one
    // reported.
    if (error == 0) error = closed;
    if (error != 0) {
      report.Fail("drop file", Where(name) + ": " + Text(hostdata::IoErrorText(error)) +
                                   " while reading it: the door would stop with run-time error " +
                                   std::to_string(error));
      return false;
    }
    name_text = Where(name);
    read = true;
    // Only a drop file read from disk has a time of writing; the one made up in memory has no file
    // behind it.
    written = LookAtDosFile(name);
  }
  if (!read) return false;

  const DoorInfo& d = Door();
  std::string text = name_text + ": caller " + Quote(Text(d.UserName)) + ", level " + std::to_string(d.SecurityLevel) +
                     ", node " + std::to_string(d.NodeNumber) + ", " +
                     (d.PortNumber == 0 ? "a local session (port 0" : "port " + std::to_string(d.PortNumber)) +
                     ", rate " + std::to_string(d.BaudRate) + (d.PortNumber == 0 ? ")" : "") + ", BBS directory " +
                     Quote(Text(d.SystemPath));
  std::uint16_t minutes = console::MinutesLeft();
  std::string granted = "logged on at " + Clock(d.TimeOn) + " with " + std::to_string(d.ThisTime) + " minutes";
  if (minutes == 0)
    report.Fail("drop file", text + ", no minutes left (" + granted + "): the session would end at its first prompt "
                             "with \"YOU HAVE RUN OUT OF LOGON TIME!\"; a drop file is good only for its call "
                             "(makedemobbs writes one good for an hour)");
  else
    report.Ok("drop file", text + ", " + std::to_string(minutes) + " minutes left (" + granted + ")");
  // Line 15 holds a time of day only: written longer ago than its call can
  // last, the file is an earlier call's, and its minutes come out of
  // whatever time of day it is now.
  std::time_t call_s = static_cast<std::time_t>(d.ThisTime) * 60 + d.ExtraTime;
  // With 60 minutes and no extra time call_s is 3600, and the minute of grace makes the limit 3660
  // seconds: a file written 3700 seconds ago draws the warning, one of 3650 does not. Without any
  // minutes left the fault above already covers it.
  if (minutes > 0 && written.written_at > 0 && written.written_ago > call_s + 60) {
    char when[32];
    std::tm local;
    ::localtime_r(&written.written_at, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    report.Warn("drop file", std::string("written ") + when + ", longer ago than its call's " +
                                 std::to_string(d.ThisTime) + " minutes: it is an earlier call's, and line 15 holds "
                                 "only the time of day it logged on; a drop file is good only for its call");
  }
  for (const std::string& label : problems)
    report.Warn("drop file", "the " + Quote(label) + " line is not a number: the door shows its problem report and "
                             "reads 0" + (label == "Baud Rate" ? ", which makes the session local" : ""));
  // Only a warning: the node works as set up, and it is this one caller who would be turned away.
  if (!SecurityAdmits(d.SecurityLevel))
    report.Warn("security", "this caller's level " + std::to_string(d.SecurityLevel) + " is below /sec=" +
                                std::to_string(environment::SwitchNumber("/sec")) + ": the caller would be denied");
  // True even after a fault such as no minutes left, because the values were read and the later
  // steps can still use the BBS directory and the port.
  return true;
}

void CheckPort(Report& report) {
  const DoorInfo& d = Door();
  if (d.PortNumber == 0) {
    report.Ok("port", "a local session: no line is opened");
    return;
  }
  std::string topic = "port COM" + std::to_string(d.PortNumber);
  // ComOpen's result as OpenCallerPort shows it.
  auto failed = [](int code) { return ": Port open error: " + std::to_string(code); };
  std::uint16_t speed = console::CallerPortSpeed(d);
  // The port number and the rate are judged before the line itself is looked at. A bad port number
  // is blamed on the drop file, and any other error here on the rate.
  if (int error = console::CallerPortArgumentsError(d); error != console::ComOpenOk) {
    std::string what = console::ComOpenErrorText(error) + failed(error);
    if (error == console::ComOpenBadPort) {
      report.Fail(topic, "the drop file names it: " + what);
    } else {
      std::string which = d.DteLock ? " (the connect rate, DTE locked)" : " (the maximum rate)";
      report.Fail(topic, "the rate " + std::to_string(speed) + which + ": " + what);
    }
    return;
  }
  platform::LineLook look = platform::LookAtPortLine(platform::M().Environment(), d.PortNumber);
  if (!look.opens) {
    report.Fail(topic, platform::DescribeHostFailure(look.why) + failed(console::ComOpenNoUart));
    return;
  }
  std::string text = look.named + ": " + look.kind + ", opens at " + std::to_string(speed);
  // A line that opens is not enough: a missing carrier is a fault, since the session would take it
  // for a hang-up.
  if (look.carrier)
    report.Ok(topic, text + ", carrier present");
  else
    report.Fail(topic, text + ", but no carrier: the session would end at once, as when a caller hangs up");
}

// The settings files, as the installation check and the reader open them.
// Gives true when the reader would load both.
bool CheckHostFiles(Report& report) {
  const ShortText& dir = Door().SystemPath;
  // One look holds four results: for the node file and the system file, the installation check's
  // open and the reader's. The two opens can differ, because a directory without its final
  // backslash gives them different paths.
  environment::HostSettingsLook look = environment::LookAtHostSettings(dir);
  const char* report_text = ": the door shows the installation report \"Attempted to find ";
  auto failure = [&](const environment::SettingsFileLook& file) {
    std::string text = Where(file.path) + ": " + OpenFailure(file.code, file.host_said);
    // opened with a code set means that the open went well and the first record could not be read.
    // The door would then stop with a run-time error and not show its installation report, so the
    // text differs.
    if (file.opened)
      return Where(file.path) + ": " + Text(hostdata::IoErrorText(file.code)) + " reading its first record" +
             (file.host_said.empty() ? "" : ": " + file.host_said) +
             ": the door would stop with run-time error " + std::to_string(file.code);
    if (hostdata::IsRetryableError(static_cast<std::int16_t>(file.code)))
      text += ": the door tries for " + std::to_string(environment::kSettingsRetryLimitS) + " seconds";
    return text + report_text + Text(file.path) + "\"";
  };
  // The installation check's open, then the reader's: a file only the
  // reader finds was named without its backslash.
  auto opens = [&](const char* topic, const environment::SettingsFileLook& check,
                   const environment::SettingsFileLook& load, const std::string& backslash_hint) {
    // The check's result comes before the reader's, as in a session. When the check fails and the
    // reader succeeds, the backslash hint is added, as that pair of results points to a missing
    // backslash.
    if (check.code != 0) {
      report.Fail(topic, failure(check) + (load.code == 0 ? backslash_hint : std::string()));
      return false;
    }
    if (load.code != 0) {
      report.Fail(topic, Where(load.path) + ": " + OpenFailure(load.code, load.host_said) +
                             ": \"Unable to load Spitfire System files\"");
      return false;
    }
    return true;
  };
  // The node file has to come first: it names the system directory in which the system file is
  // looked for.
  if (!opens("node file", look.check_node, look.load_node, " (line 9 of the drop file must end with a backslash)"))
    return false;
  report.Ok("node file", Where(look.load_node.path) + ": system directory " + Quote(Text(look.node.NodeSystemDir)) +
                             ", listing directory " + Quote(Text(look.node.ListingDir)));
  if (!opens("system file", look.check_system, look.load_system,
             std::string(" (the system directory in ") + environment::kNodeFileName + " must end with a backslash)"))
    return false;
  report.Ok("system file", Where(look.load_system.path) + ": every area from level " +
                               std::to_string(look.system.AllAreasLevel));
  // Stored only when both files could be loaded. CheckFileAreas takes the listing directory from
  // Node(), and AreaVisible the all-areas level from System().
  environment::Node() = look.node;
  environment::System() = look.system;
  return true;
}

void CheckAlertLog(Report& report, bool settings_loaded) {
  ShortText log = environment::AlertLogName(settings_loaded);
  AppendLook look = LookAtAppend(log);
  if (look.ok) {
    report.Ok("alert log", Where(log) + " " + look.text);
    return;
  }
  // Without the settings there is just the one log name and nothing to fall back on, so a log that
  // cannot be used would stop the door.
  if (!settings_loaded) {
    report.Fail("alert log", Where(log) + " " + look.text + ", so the door would stop with a run-time error at its "
                                                               "first alert");
    return;
  }
  // With the settings loaded, the name used without them is the second choice, and the report says
  // how that one fares too.
  ShortText local = environment::AlertLogName(false);
  AppendLook fallback = LookAtAppend(local);
  report.Fail("alert log", Where(log) + " " + look.text + "; the alerts would go to " + Where(local) + ", which " +
                               fallback.text);
}

// Why a listing cannot be read through one open and one read; empty when
// it can. missing: it is not there at all.
std::string LookAtListing(const ShortText& dos, bool& missing) {
  // The caller must look at missing before the text, because an absent listing gives an empty text
  // just as a readable one does.
  missing = false;
  platform::HostPath host = Resolve(dos);
  if (host.drive_invalid) return platform::UnmappedDriveReason(dos.View());
  platform::HostFileLook file;
  // With its directory missing the file is not looked at: the blank result counts as not there,
  // and the listing is reported as missing and not as unreadable.
  if (!host.directory_missing) file = platform::LookAtHostFile(host.path);
  if (!file.exists) {
    missing = host.directory_missing || file.error == ENOENT;
    return missing ? "" : Errno(file.error);
  }
  // A pipe or a device would hold the open or the read; a directory the
  // open refuses at once.
  if (!file.regular && !file.directory) return "is not a plain file";
  platform::DosHandle handle = platform::kNoHandle;
  std::uint16_t code = platform::M().files().Open(dos.View(), hostdata::OpenReadShared, handle);
  if (code != 0) return OpenFailure(code);
  // One small read is enough to show that the open file gives data. An empty listing reads no
  // bytes without an error and counts as readable.
  char block[128];
  std::size_t got = 0;
  code = platform::M().files().Read(handle, block, sizeof block, got);
  platform::M().files().Close(handle);
  return code == 0 ? "" : ReadFailure(code);
}

void CheckFileAreas(Report& report) {
  ShortText area_file = AreaFileName(Door().SystemPath);
  platform::DosFiles& files = platform::M().files();
  std::string records;
  std::uint16_t code = 0;
  platform::HostPath host = Resolve(area_file);
  platform::HostFileLook file;
  if (!host.drive_invalid && !host.directory_missing) file = platform::LookAtHostFile(host.path);
  // Checked before the open, which could wait on a pipe or a device. A directory is let through,
  // because the open itself gives the error to report.
  if (file.exists && !file.regular && !file.directory) {
    report.Fail("file areas", Where(area_file) + " is not a plain file");
    return;
  }
  platform::DosHandle handle = platform::kNoHandle;
  code = files.Open(area_file.View(), hostdata::OpenReadShared, handle);
  if (code == 0) {
    char chunk[65536];
    for (;;) {
      std::size_t got = 0;
      code = files.Read(handle, chunk, sizeof chunk, got);
      // Ends both on an error and at the end of the file; the code is looked at after the close to
      // tell the two apart.
      if (code != 0 || got == 0) break;
      records.append(chunk, got);
    }
    files.Close(handle);
    if (code != 0) {
      report.Fail("file areas", Where(area_file) + ": " + Text(hostdata::IoErrorText(code)) +
                                    " reading it: the door would stop with \"Attempted to read " + Text(area_file) +
                                    "\" when the caller asks for a list");
      return;
    }
  } else {
    report.Fail("file areas", Where(area_file) + ": " + OpenFailure(code) +
                                  ": the door would stop with \"Attempted to open " + Text(area_file) +
                                  "\" when the caller asks for a list");
    return;
  }

  const ShortText listing_dir = WithBackslash(environment::Node().ListingDir, 255);
  // The division drops an incomplete last record: a file of two and a half records gives 2 areas,
  // and the summary mentions the rest.
  std::size_t areas = records.size() / kAreaRecordSize;
  std::size_t visible = 0, readable = 0, missing = 0;
  std::vector<std::string> unreadable, absent;
  for (std::size_t i = 0; i < areas; ++i) {
    AreaRec area = DecodeAreaRec(reinterpret_cast<const std::uint8_t*>(records.data()) + i * kAreaRecordSize);
    // Must stay the same as in BuildFileList, with the same limit of 60, or the listing paths
    // tried here would not be those a session opens.
    area.AreaPath = WithBackslash(area.AreaPath, 60);
    // Only counted: the listings of areas hidden from this caller are tried as well, since other
    // callers of the node may see them.
    if (AreaVisible(area)) ++visible;
    // Areas are numbered from 1, so the record at index 0 is area 1. ListingFileName takes this
    // number.
    auto number = static_cast<std::int32_t>(i + 1);
    ShortText listing = ListingFileName(area, number, listing_dir);
    bool is_missing = false;
    std::string problem = LookAtListing(listing, is_missing);
    std::string label = "area " + std::to_string(number) + " " + Quote(Text(area.AreaName)) + ", " + Where(listing);
    if (is_missing) {
      ++missing;
      absent.push_back(label);
    } else if (!problem.empty()) {
      unreadable.push_back(label + ": " + problem);
    } else {
      ++readable;
    }
  }
  std::string summary = Where(area_file) + ": " + std::to_string(areas) + " areas (" + std::to_string(visible) +
                        " for this caller), " + std::to_string(readable) + " listings can be read";
  if (missing > 0) summary += ", " + std::to_string(missing) + " not there";
  if (!unreadable.empty()) summary += ", " + std::to_string(unreadable.size()) + " cannot be read";
  if (records.size() % kAreaRecordSize != 0) summary += "; an incomplete last record is not used";
  // Only unreadable listings make this a fault; absent ones are counted in the summary and leave
  // it ok.
  report.Line(unreadable.empty() ? Status::kOk : Status::kFail, "file areas", summary);
  // An area without its listing is listed as such, as the BBS's own lists do.
  for (const std::string& label : absent)
    report.Ok("listing", label + " is not there: the list says \"Unable to process this file area!\" for it");
  for (const std::string& label : unreadable)
    report.Fail("listing", label + ": the list says \"Unable to process this file area!\" and the sysop is alerted");
}

void CheckListFiles(Report& report) {
  // The first pass looks at the list file and the second at the archive. An old list file is
  // harmless, because BuildFileList rewrites it from the start; an old archive needs the extra
  // care below.
  for (bool archive : {false, true}) {
    ShortText name = archive ? ZipFileNameOf(Door().NodeNumber) : ListFileNameOf(Door().NodeNumber);
    AppendLook look = LookAtAppend(name);
    if (archive && look.ok && look.exists) {
      // Whatever it holds is not the next caller's list: the door removes
      // it before PKZIP runs, and does not run PKZIP when it cannot.
      std::string dir = ParentOf(Resolve(name).path);
      // Removing a file takes write access to its directory and not to the file, so an archive
      // that can be appended to may still be impossible to remove.
      if (int error = platform::HostDirectoryWritable(dir); error != 0) {
        report.Fail("list file", Where(name) + " is there, left by an earlier session, and cannot be removed (" + dir +
                                     ": " + Errno(error) + "): PKZIP would not run");
      } else {
        report.Warn("list file", Where(name) + " is there, left by an earlier session; the door removes it before "
                                               "PKZIP runs, so that a caller gets only the list");
      }
      continue;
    }
    // LookAtAppend's words for an existing file speak of appending, but the list is written anew,
    // so they are replaced here.
    std::string text = look.ok && look.exists ? std::string("can be written") : look.text;
    report.Line(look.ok ? Status::kOk : Status::kFail, "list file", Where(name) + " " + text);
  }
}

// Follows the chain a session depends on: the DOS program is found along PATH, its host file can
// be run, and the host programs behind it are there. needed chooses between a fault and a warning
// for a break at any of these points.
void CheckProgram(Report& report, const char* program, std::vector<const char*> host_programs, bool needed,
                  const char* package) {
  ShortText found;
  if (!FindProgram(program, found)) {
    report.Line(needed ? Status::kFail : Status::kWarn, program,
                std::string("Unable to find ") + program + " in your PATH! (" + ProgramNotFoundText(program) +
                    "): put the adapters' directory (libexec/listara) on PATH" +
                    (needed ? "" : "; a local session never runs it"));
    return;
  }
  platform::HostPath host = Resolve(found);
  std::string text = Where(found);
  if (int error = platform::HostFileRunnable(host.path); error != 0) {
    report.Line(needed ? Status::kFail : Status::kWarn, program,
                text + " cannot be run: " + Errno(error) + " (" + Text(hostdata::IoErrorText(5)) + ")");
    return;
  }
  std::string missing, behind;
  std::string path = platform::HostPathValue();
  // Goes through all the names before reporting, so that one run of the check tells everything
  // there is to install.
  for (const char* name : host_programs) {
    std::string at = platform::FindHostProgram(name, path, platform::M().drives(), platform::M().HostCwd());
    if (at.empty())
      missing += (missing.empty() ? "" : ", ") + std::string(name);
    else
      behind += (behind.empty() ? "" : ", ") + std::string(name) + " " + at;
  }
  if (!missing.empty()) {
    report.Line(needed ? Status::kFail : Status::kWarn, program,
                text + ", but " + missing + " is not on PATH (install the " + package + " package)");
    return;
  }
  report.Ok(program, text + ", with " + behind);
}

}  // namespace

// Expects the machine and the command tail to be set already, and ends through Halt instead of
// returning. The order of the steps matters, as each group fills the shared state that the next
// one reads.
void NodeCheckProgram(std::FILE* out, const std::string& drop_file) {
  DropFileGiven() = drop_file;
  environment::ResetHostSettings();
  hostdata::ResetSharedText();
  hostdata::VersionQuery();

  Report report(out);
  platform::Machine& m = platform::M();
  // Empty when no mapped drive holds the working directory. The door would end at once in that
  // case, but the check goes on, so that the other faults show up in the same run.
  std::string dos_cwd = m.files().CurrentDirectory();
  report.Title("listara --check: the node in " + m.HostCwd() + " (" + (dos_cwd.empty() ? "no DOS name" : dos_cwd) +
               "), as " + platform::HostUserText());
  CheckDrives(report);
  if (dos_cwd.empty())
    report.Fail("working directory", m.HostCwd() + " has no DOS drive letter: no drive holds it (C: and Z: are / only "
                                     "while LISTARA_DRIVE_C and LISTARA_DRIVE_Z are not set), so the door warbles, "
                                     "waits " + std::to_string(environment::kNoDosNamePauseMs / 1000) +
                                     " seconds and ends; map a drive to it or to a directory above it");
  CheckNodeLock(report);
  CheckCommandLine(report);
  CheckPrivateLog(report);
  bool have_drop = CheckDropFile(report);
  if (have_drop) {
    CheckPort(report);
    // The result decides which name the alert log goes by, and whether the area file can be judged
    // at all.
    bool loaded = CheckHostFiles(report);
    CheckAlertLog(report, loaded);
    if (loaded)
      CheckFileAreas(report);
    else
      report.Skip("file areas", std::string(kAreaFileName) + " is read only once the node and system files are");
    CheckListFiles(report);
  } else {
    report.Skip("port", "no drop file, so no port");
    report.Skip("node file", "no drop file, so no BBS directory to look in");
  }
  bool remote = have_drop && Door().PortNumber != 0;
  CheckProgram(report, "PKZIP", {"zip"}, true, "zip");
  // Only a session known to be local can do without DSZ. When no drop file could be read the kind
  // of caller is unknown, and the program counts as needed: remote is false then, but !have_drop
  // is true.
  CheckProgram(report, "DSZ", {"sz", "sb", "sx"}, remote || !have_drop, "lrzsz");

  std::string verdict;
  if (report.faults() == 0) {
    verdict = "verdict: ok, a session would start";
    if (report.warnings() > 0)
      verdict += " (" + std::to_string(report.warnings()) + (report.warnings() == 1 ? " warning)" : " warnings)");
  } else {
    verdict = "verdict: FAIL, " + std::to_string(report.faults()) + (report.faults() == 1 ? " fault" : " faults") +
              " to put right first";
  }
  report.Title(verdict);
  // Warnings do not touch the exit status: three warnings and no fault give 0, a single fault
  // gives 1.
  runtime::Halt(report.faults() == 0 ? 0 : 1);
}

}  // namespace session
