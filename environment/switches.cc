#include "environment/switches.h"

#include <string>

#include "environment/journal.h"
#include "environment/switch_scanner.h"
#include "environment/text_utils.h"
#include "hostdata/shared_text.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "runtime/command_tail.h"
#include "runtime/console_io.h"
#include "runtime/crt.h"
#include "runtime/files.h"
#include "runtime/text_file.h"
#include "session/clock_text.h"

namespace environment {
namespace {

ShortText& WorkingLine() {
  static ShortText line;
  return line;
}

// A normal file (not a directory, not a volume label) at this DOS path.
bool IsPlainFile(const std::string& dos_path) {
  // Wildcards are refused up front, since such a name could stand for several files.
  if (dos_path.empty() || dos_path.find_first_of("*?") != std::string::npos) return false;
  std::uint8_t attributes = 0;
  if (platform::M().files().GetAttributes(dos_path, attributes) != 0) return false;
  return (attributes & (platform::kAttrDirectory | platform::kAttrVolume)) == 0;
}

// The switch file: a name with a drive or a directory is taken as it is;
// a bare name is looked for in the current directory, then along PATH.
// The result is the path under which it was found, so that the open meets
// the very file the search did. Empty when nothing matches.
std::string FindSwitchFile(const ShortText& name) {
  std::string wanted = name.Str();
  if (wanted.find_first_of(":\\/") != std::string::npos) return IsPlainFile(wanted) ? wanted : "";
  if (IsPlainFile(wanted)) return wanted;
  std::string list = session::EnvValue("PATH").Str();
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t semicolon = list.find(';', from);
    // The end of the list counts as a semicolon, which puts from at size + 1 after the last entry
    // and ends the loop.
    if (semicolon == std::string::npos) semicolon = list.size();
    std::string dir = list.substr(from, semicolon - from);
    from = semicolon + 1;
    if (dir.empty()) continue;
    // An entry such as D: gets no backslash: D:NAME means the drive's current directory, D:\NAME
    // its root.
    if (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
    if (IsPlainFile(dir + wanted)) return dir + wanted;
  }
  return "";
}

// Appends the switch file's lines to the working line. Gives the open's
// error (nothing appended), or the first read or close error.
std::uint16_t ReadSwitchFile(CmdLineBuild& build) {
  ShortText& line = WorkingLine();
  // Counts the full length the line would have, so that BuildCmdLine can tell when the 255 limit
  // was passed; the line's own length cannot show it.
  build.running_length = line.Length();
  build.found_path = ShortText(FindSwitchFile(build.switch_file));
  runtime::TextFile file;
  hostdata::AssignShared(file, build.found_path);
  if (std::uint16_t code = file.Reset(); code != 0) {
    // A failed open is kept apart from the returned code, so io_error stays 0 and BuildCmdLine
    // gets to its own message.
    build.open_code = code;
    return 0;
  }
  while (!file.CheckedEof()) {
    ShortText text;
    if (std::uint16_t code = file.ReadLine(text); code != 0) return code;
    // Pos counts from 1 and gives 0 for no match. For "/LOG=X ;note" it gives 8, so 7 characters
    // stay and the trim takes the last blank. A line that is all comment becomes empty and is
    // skipped.
    if (std::size_t comment = text.Pos(";"); comment != 0) text.Truncate(comment - 1);
    text = TrimChar('R', ' ', text);
    if (text.Empty()) continue;
    // The blank keeps the file's first switch from running into the word before it; it is the + 1
    // in the count below.
    line += ' ';
    line += text;
    build.running_length += text.Length() + 1;
  }
  return file.Close();
}

}  // namespace

const ShortText& CmdLine() { return WorkingLine(); }
void SetCmdLine(const ShortText& line) { WorkingLine() = line; }

CmdLineBuild ComposeCmdLine() {
  CmdLineBuild build;
  WorkingLine() = runtime::CommandTail();
  build.running_length = WorkingLine().Length();
  // Searches the working line, so the tail has to be in place by now. It is asked once only: a
  // /cmdline inside the file is not followed.
  build.switch_file = SwitchText("/cmdline");
  if (!build.switch_file.Empty()) build.io_error = ReadSwitchFile(build);
  return build;
}

void BuildCmdLine() {
  CmdLineBuild build = ComposeCmdLine();
  runtime::CheckIo(build.io_error);
  if (!build.switch_file.Empty() && build.open_code != 0) {
    JournalFailure("/cmdline=" + build.switch_file + ": no such file in the current directory nor along PATH", 0);
    runtime::WriteLn("Unable to find " + build.switch_file + " anywhere in your PATH");
    runtime::WriteLn("Press ENTER to continue");
    runtime::ReadLn();
  }
  if (build.running_length > ShortText::kMaxLength) {
    JournalEvent("warning",
                 "the command line with /cmdline=" + build.switch_file + " passes 255 characters and is cut");
    runtime::WriteLn();
    runtime::WriteLn("WARNING - Limit of 255 characters exceeded building command line!");
    runtime::WriteLn("Command line processed is:");
    runtime::WriteLn(WorkingLine());
    runtime::WriteLn();
    runtime::WriteLn();
    runtime::Sound(900);
    runtime::Delay(75);
    runtime::NoSound();
    runtime::Delay(kCutLinePauseMs);
  }
  if (IsSwitch("/DEBUG")) {
    runtime::WriteLn();
    runtime::WriteLn("Command Line Length: " + NumText(static_cast<std::int32_t>(WorkingLine().Length())));
    // In two writes: the label and a full line of 255 do not fit one text.
    runtime::Write("Command Line: ");
    runtime::WriteLn(WorkingLine());
    runtime::WriteLn();
    runtime::Delay(1000);
  }
}

std::size_t FindSwitch(const ShortText& name, bool want_value) {
  const ShortText& line = WorkingLine();
  ShortText copy = line;
  for (std::size_t i = 0; i < copy.Length(); ++i)
    if (copy[i] == '-') copy[i] = '/';
  copy = UpperText(copy);
  ShortText wanted = UpperText(name);
  if (wanted.Empty()) return 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = copy.Pos(wanted.View(), start + 1);
    if (p == 0) return 0;
    std::size_t last = p + wanted.Length() - 1;
    if (last == copy.Length()) return p;
    char next = copy.At(last + 1);
    if (want_value ? IsValueIntroducer(next) : IsSwitchEnd(next)) return p;
    start = p;
  }
}

bool IsSwitch(const ShortText& name) { return FindSwitch(name, false) != 0; }

ShortText SwitchValueAt(std::size_t position) {
  if (position < 1) return {};
  return ShortText(ScanValue(WorkingLine().View(), position - 1).text);
}

ShortText SwitchText(const ShortText& name) {
  std::size_t p = FindSwitch(name, true);
  if (p == 0) return {};
  // Steps over the name and its = or : sign. In " /POS=3" p is 2, so the value starts at 2 + 4 + 1
  // = 7.
  return SwitchValueAt(p + name.Length() + 1);
}

// A missing switch gives 0, the same as /sec=0, so callers cannot tell the two apart.
std::int32_t SwitchNumber(const ShortText& name) {
  std::size_t p = FindSwitch(name, true);
  if (p == 0) return 0;
  ShortText value = TrimChar('B', ' ', SwitchValueAt(p + name.Length() + 1));
  return ReadNumber(value).value;
}

}  // namespace environment
