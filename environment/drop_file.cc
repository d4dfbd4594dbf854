/*
 * Fills the caller record from a drop file, a text file with one value per line whose meaning
 * depends only on its position. LoadDropFile clears the record, writes a file of its own first in
 * local test mode, picks a file name, opens the file and passes its lines to ReadDropFile through
 * the DropLines interface. The parser itself opens nothing and reports bad numbers through a
 * callback, so it works on another source of lines too. A malformed number is journalled and
 * replaced by 0, while a file that cannot be created or opened ends the program.
 */
#include "environment/drop_file.h"

#include <cstdint>
#include <string>

#include "console/session_clock.h"
#include "environment/door_info.h"
#include "environment/journal.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "hostdata/io_errors.h"
#include "hostdata/master_directory.h"
#include "hostdata/shared_text.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "runtime/console_io.h"
#include "runtime/crt.h"
#include "runtime/files.h"
#include "runtime/system.h"
#include "runtime/text_file.h"
#include "session/clock_text.h"

namespace environment {
namespace {

constexpr const char* kHostDropFiles[] = {"SFDOORS.DAT", "SFMAIN.DAT", "SFMESS.DAT", "SFFILE.DAT"};
constexpr std::uint32_t kProblemPauseMs = 500;
constexpr int kDiskWriteError = 101;
// What the local test mode writes for the caller's phone and city.
constexpr const char* kLocalPhone = "000-000-0000";
constexpr const char* kLocalCity = "Local Console";

const char* Flag(bool on) { return on ? "TRUE" : "FALSE"; }

void MakeLocalDropFile() {
  runtime::WriteLn("<<<<<     Running this program locally     >>>>>");
  runtime::TextFile file;
  hostdata::AssignShared(file, kLocalDropFile);
  if (std::uint16_t code = file.Rewrite(); code != 0) {
    JournalFailure(ShortText("cannot create the local test mode's ") + kLocalDropFile, code);
    JournalEndCause("no local drop file");
    runtime::WriteLn(std::string("Unable to create the file ") + kLocalDropFile);
    runtime::WriteLn("IO Error: " + hostdata::IoErrorText(code));
    runtime::Halt(0);
  }
  for (const ShortText& line : LocalDropLines()) runtime::CheckIo(file.WriteLine(line));
  runtime::CheckIo(file.Close());
  // The driver keeps write errors to itself; a drop file that did not reach
  // the disk whole cannot be read back as this caller's.
  if (hostdata::SharedWriteLost(file)) runtime::RunError(kDiskWriteError);
}

// The DOS time stamp as one number, date in the high half; 0 when absent.
std::int32_t TimeStamp(const char* name) {
  platform::FoundFile found;
  if (platform::M().files().FindFirst(name, 0, found) != 0) return 0;
  // With the date above the time, plain comparison puts a later day first: date 2 at time 0 gives
  // 131072, date 1 at time 49152 only 114688.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(found.date) << 16 | found.time);
}

// Starts from the first name and moves on only for a strictly newer stamp, so a tie keeps the
// earlier name in the list. When none of the files exists the first name is still returned, and
// the failure shows up when LoadDropFile opens it.
ShortText NewestHostDropFile() {
  const char* chosen = kHostDropFiles[0];
  std::int32_t newest = TimeStamp(chosen);
  for (std::size_t i = 1; i < std::size(kHostDropFiles); ++i) {
    std::int32_t stamp = TimeStamp(kHostDropFiles[i]);
    if (stamp != 0 && stamp > newest) {
      chosen = kHostDropFiles[i];
      newest = stamp;
    }
  }
  return chosen;
}

// Each of Line, Text, FlagLine and Number takes exactly one line, whatever it holds, so a bad
// value never shifts the fields after it. The references are kept, not copied: source and callback
// must outlive the reader.
class DropReader {
 public:
  DropReader(DropLines& lines, const DropProblem& problem) : lines_(lines), problem_(problem) {}

  ShortText Line() { return lines_.Next(); }
  ShortText Text(std::size_t width) { return Line().Left(width); }
  // Only the first character counts: "TRUE" and "t" are true, while "yes", "1" or a T after a
  // leading blank are false.
  bool FlagLine() {
    ShortText line = Line();
    return line.First() == 't' || line.First() == 'T';
  }
  std::int32_t Number(const char* label) {
    ShortText line = Line();
    NumberRead read = ReadNumber(line);
    if (read.ok) return read.value;
    problem_(label, line);
    return 0;
  }
  bool AtEnd() { return lines_.AtEnd(); }

 private:
  DropLines& lines_;
  const DropProblem& problem_;
};

// Returns to the parser after the pause, so one file can bring up this report several times, once
// for each bad number.
void ProblemReport(const char* label, const ShortText& line) {
  JournalEvent("failure", "drop file " + DropFileName() + ": " + label + " is not a number: \"" + line + "\"; 0 is used");
  for (int i = 0; i < 3; ++i) hostdata::Chirp();
  runtime::WriteLn("A problem occurred interpeting the SFDOORS.DAT file");
  runtime::WriteLn("This may be due to someone creating a \"non standard\" file!");
  runtime::WriteLn(label);
  runtime::Delay(kProblemPauseMs);
}

// The lines of an open text file; a read error ends the program.
class FileLines : public DropLines {
 public:
  explicit FileLines(runtime::TextFile& file) : file_(file) {}
  ShortText Next() override {
    ShortText line;
    runtime::CheckIo(file_.ReadLine(line));
    return line;
  }
  bool AtEnd() override { return file_.CheckedEof(); }

 private:
  runtime::TextFile& file_;
};

}  // namespace

// The order must match ReadDropFile line for line, since nothing in the file names a field. Baud
// rate and port are "0", which makes the session local, and the logon time is the present clock,
// so the 255 minutes granted start now.
std::vector<ShortText> LocalDropLines() {
  ShortText pos = SwitchText("/POS");
  return {
      pos.Empty() ? ShortText("0") : pos,
      "Sysop",
      "Sysop",
      "Sysop",
      "0",
      "0",
      "255",
      "999",
      hostdata::MasterDirectory(),
      Flag(IsSwitch("/ANSI")),
      "999",
      "0",
      "0",
      "255",
      NumText(console::ClockSeconds()),
      "0",
      Flag(IsSwitch("/SYSOP")),
      Flag(IsSwitch("/FRONTEND")),
      Flag(IsSwitch("/DTELOCK")),
      "19200",
      Flag(false),
      "1",
      "1",
      "1",
      "2",
      "3",
      "4",
      "5",
      "6",
      "7",
      kLocalPhone,
      kLocalCity,
  };
}

bool LocalTestMode() { return session::EnvValue("LQ") == "QUA" && IsSwitch("/L"); }

ShortText ChooseDropFile() {
  ShortText named = SwitchText("/DAT");
  return named.Empty() ? NewestHostDropFile() : named;
}

// The sequence of reads is the file format: adding, dropping or swapping one moves every later
// field onto the wrong line.
void ReadDropFile(DropLines& lines, DoorInfo& d, const DropProblem& problem) {
  DropReader r(lines, problem);
  d.UserNumber = r.Number("UserNumber");
  d.UserName = r.Text(30);
  d.NameLine2 = r.Text(30);
  d.NameLine3 = r.Text(30);
  d.BaudRate = r.Number("Baud Rate");
  d.PortNumber = static_cast<std::uint8_t>(r.Number("Com Port"));
  // A zero baud rate means a local session and overrides the port line: baud 0 with port 2 leaves
  // port 0. A baud line that is no number has the same effect, because Number gives 0 for it.
  if (d.BaudRate == 0) d.PortNumber = 0;
  d.TimeLeft = r.Number("Time Left");
  d.TimeMidnight = r.Number("Time Midnight");
  d.SystemPath = r.Text(80);
  d.Ansi = r.FlagLine();
  d.SecurityLevel = r.Number("Security Level");
  d.Uploads = r.Number("Uploads");
  d.Downloads = r.Number("Downloads");
  // This and the next two fields feed the session clock in mixed units: minutes, seconds after
  // midnight, seconds. With 30, 36000 and 120, 180 seconds are left at 10:29:00.
  d.ThisTime = r.Number("This time");
  d.TimeOn = r.Number("Time On");
  d.ExtraTime = r.Number("Extra Time");
  d.SysopFlag = r.FlagLine();
  d.FrontEndFlag = r.FlagLine();
  d.DteLock = r.FlagLine();
  d.MaxBaud = static_cast<std::uint16_t>(r.Number("Max Baud"));
  d.Line21Flag = r.FlagLine();
  d.LastMessageArea = static_cast<std::uint8_t>(r.Number("last message area"));
  d.LastFileArea = static_cast<std::uint8_t>(r.Number("last file area"));
  d.NodeNumber = static_cast<std::uint8_t>(r.Number("Node Number"));
  // Older BBS versions end the file here.
  d.DlsPerDay = r.AtEnd() ? 1 : r.Number("DLS_per_day");
  d.DlsToday = r.Number("dls_today");
  d.DailyBytes = r.Number("daily bytes");
  d.BytesToday = r.Number("bytes_today");
  d.KUploaded = r.Number("k uploaded");
  d.KDownloaded = r.Number("k downloaded");
  d.PhoneNumber = r.Text(12);
  d.City = r.Text(30);
}

void LoadDropFile() {
  Door() = DoorInfo{};
  // This name stands when /DOOR.SYS skips the block below; the record then keeps its defaults from
  // the line above.
  DropFileName() = "SFDOORS.DAT";
  if (LocalTestMode()) MakeLocalDropFile();
  if (!IsSwitch("/DOOR.SYS")) {
    DropFileName() = ChooseDropFile();
    runtime::TextFile file;
    file.Assign(DropFileName());
    if (std::uint16_t code = file.Reset(); code != 0) {
      JournalFailure("drop file " + DropFileName() + " cannot be opened", code);
      JournalEndCause("no drop file " + DropFileName());
      runtime::WriteLn("Unable to find " + DropFileName());
      runtime::WriteLn(hostdata::IoErrorText(code));
      hostdata::Chirp();
      runtime::Halt(0);
    }
    FileLines lines(file);
    ReadDropFile(lines, Door(), ProblemReport);
    runtime::CheckIo(file.Close());
  }
  if (IsSwitch("/DEBUG")) runtime::WriteLn(UpperText(DropFileName()) + " processed!");
}

}  // namespace environment
