/*
 * Turns a DOS program name into a path, runs it through the current machine and reduces the
 * outcome to one number. RunProgram asks FindProgram for the path, whose Search tries the name as
 * it stands and then behind each of PathEntries, and hands the outcome to JournalProgram before it
 * writes to the screen. An empty found path is what tells JournalProgram that the search failed.
 * PATH is split anew for each search, so nothing is kept between calls.
 */
#include "session/program_runner.h"

#include <string>
#include <vector>

#include "environment/journal.h"
#include "environment/text_utils.h"
#include "hostdata/io_errors.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/program_exec.h"
#include "runtime/console_io.h"
#include "runtime/crt.h"
#include "session/clock_text.h"

namespace session {
namespace {

using runtime::ShortText;

const ShortText kBoxLine(49, '*');

// A directory or volume label of the wanted name does not count, so the search goes on past it.
bool Exists(const ShortText& candidate) {
  std::uint8_t attributes = 0;
  if (platform::M().files().GetAttributes(candidate.View(), attributes) != 0) return false;
  return (attributes & (platform::kAttrDirectory | platform::kAttrVolume)) == 0;
}

// PATH's entries in order, the empty ones left out.
std::vector<ShortText> PathEntries() {
  std::vector<ShortText> entries;
  ShortText path = EnvValue("PATH");
  for (std::size_t start = 1; start <= path.Length();) {
    std::size_t semicolon = path.Pos(";", start);
    std::size_t end = semicolon == 0 ? path.Length() + 1 : semicolon;
    ShortText entry = path.Copy(start, end - start);
    start = end + 1;
    if (!entry.Empty()) entries.push_back(entry);
  }
  return entries;
}

// The name as given, then along PATH; the first candidate found, as built.
bool Search(const ShortText& name, ShortText& found) {
  if (Exists(name)) {
    found = name;
    return true;
  }
  for (const ShortText& entry : PathEntries()) {
    ShortText candidate = entry;
    if (entry.Last() != ':' && entry.Last() != '\\') candidate += '\\';
    candidate += name;
    if (Exists(candidate)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

// The journal's line for a program: not found (found empty), not started,
// or its run with its host path and exit code.
void JournalProgram(const ShortText& name, const ShortText& found, const ShortText& tail,
                    const platform::ExecResult& result) {
  if (!environment::JournalKept()) return;
  auto text = [](const ShortText& dos) { return platform::DosTextLine(dos.View()); };
  if (found.Empty()) {
    environment::JournalEventText("failure", text(name) + " not found: " + ProgramNotFoundText(name));
    return;
  }
  std::string program =
      text(found) + " (" + platform::HostTextLine(platform::M().files().Resolve(found.View()).path) + ")";
  // Must agree with RunProgram's order of tests: a non-zero exit word counts as a run, whatever
  // dos_error holds.
  if (result.exit_word == 0 && result.dos_error != 0) {
    std::string said = environment::HostFailureText(result.dos_error);
    environment::JournalEventText("failure", text(name) + " did not start: " + program + ": " +
                                                 text(hostdata::IoErrorText(result.dos_error)) +
                                                 (said.empty() ? "" : ": " + said));
    return;
  }
  std::string how = result.signal != 0 ? "ended by " + platform::SignalName(result.signal) + ", completion code "
                                       : "exit code ";
  environment::JournalEventText("program", program + " \"" + text(environment::TrimChar('B', ' ', tail)) +
                                               "\": " + how + std::to_string(result.exit_word));
}

}  // namespace

bool FindProgram(const ShortText& name, ShortText& found) {
  // A name with a dot is taken as complete. Otherwise the whole .COM search comes first, so
  // PKZIP.COM in the last PATH entry wins over PKZIP.EXE in the current directory.
  return name.Pos(".") != 0 ? Search(name, found) : Search(name + ".COM", found) || Search(name + ".EXE", found);
}

std::string ProgramNotFoundText(const ShortText& name) {
  ShortText names = name.Pos(".") != 0 ? name : name + ".COM or " + name + ".EXE";
  std::string places = platform::M().HostCwd();
  for (const ShortText& entry : PathEntries()) places += ", " + platform::M().files().Resolve(entry.View()).path;
  return "no " + platform::DosTextLine(names.View()) + " in " + platform::HostTextLine(places);
}

std::int32_t RunProgram(const ShortText& name, const ShortText& command_tail) {
  ShortText found;
  if (!FindProgram(name, found)) {
    JournalProgram(name, {}, command_tail, {});
    runtime::WriteLn();
    runtime::WriteLn(kBoxLine);
    runtime::WriteLn((" Unable to find " + name + " in your PATH!").View());
    runtime::WriteLn(" Request to run this program has been ignored!");
    runtime::WriteLn(kBoxLine);
    runtime::Delay(500);
    return 255;
  }

  platform::ExecResult result = platform::M().exec().Run(found.View(), command_tail.View());
  JournalProgram(name, found, command_tail, result);
  // The exit word goes before dos_error, and the caller cannot tell them apart: a program that
  // exits with 5 and a start that fails with DOS error 5 both give 5.
  if (result.exit_word != 0) return result.exit_word;
  if (result.dos_error != 0) {
    runtime::WriteLn(kBoxLine);
    runtime::WriteLn((" Attempted to run " + name).View());
    runtime::WriteLn((" Passed control to " + found).View());
    runtime::WriteLn((" Dos Return Code of " + hostdata::IoErrorText(result.dos_error)).View());
    runtime::WriteLn(kBoxLine);
    runtime::Delay(500);
    return result.dos_error;
  }
  return 0;
}

}  // namespace session
