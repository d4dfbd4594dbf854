// What the PKZIP and DSZ adapters share. The door runs them as DOS
// programs, so the names they are given are DOS names; the work is done by
// host programs (Info-ZIP zip, lrzsz), found on the host's PATH and run with
// exec and no shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace adapters {

// The process environment as NAME=VALUE entries, and the working directory.
std::vector<std::string> ProcessEnvironment();
std::string WorkingDirectory();

// A DOS name (drive letter, '\' or '/', any case) resolved as the door
// resolves it: LISTARA_DRIVE_X maps the drives, names match without regard
// to case. `problem` is empty when the name leads somewhere; otherwise it
// says why not, ready to print after the name.
struct ResolvedName {
  std::string host_path;
  std::string problem;
};
ResolvedName ResolveDosName(std::string_view dos_name);

// A regular file that exists under a DOS name; `problem` as above ("not
// found", "is a directory", ...).
ResolvedName ResolveExistingFile(std::string_view dos_name);

// The host path of an executable named `name` on the host's PATH, read as
// the door reads PATH (a ':' list of host directories, or a ';' list of DOS
// directories); empty when there is none.
std::string FindHostProgram(std::string_view name);

// How a host program ended.
struct ChildResult {
  int start_errno = 0;  // not 0: it could not be started
  bool exited = false;  // ended by itself, with `status`
  int status = 0;
  int signal = 0;       // the signal that ended it, when !exited
  // The status to pass on: `status`, 128 + `signal`, or 127 when it did not start.
  int ExitCode() const;
  // "ended with status 12", "was stopped by signal 9", "could not be started: ...".
  std::string Describe() const;
};

// Runs argv[0] (a host path) with argv and the process environment, no
// shell, and waits for it. stdin and stdout are the given descriptors (-1:
// ours); stderr is ours, so what the program says reaches the door's local
// screen.
ChildResult RunHostProgram(const std::vector<std::string>& argv, int stdin_fd = -1, int stdout_fd = -1);

// The same in two steps, for a caller with work to do while it runs.
struct StartedProgram {
  int pid = -1;
  int start_errno = 0;  // not 0: it could not be started
};
// stderr_fd: the program's stderr (-1: ours).
StartedProgram StartHostProgram(const std::vector<std::string>& argv, int stdin_fd = -1, int stdout_fd = -1,
                                int stderr_fd = -1);
// How it ended; with `wait` false, exited false and signal 0 while it runs.
ChildResult WaitHostProgram(int pid, bool wait = true);

// The adapters end with the door. A stop (SIGTERM, SIGINT, SIGHUP) is what
// the door sends its program's process group when it stops, and what the
// adapter gets by itself when the door ends however it ends, SIGKILL
// included (the door asks for that before it runs a program). A stop is
// passed on to the host program running, whose end the adapter then waits
// for as usual, so that it can take away what the program left. With no
// program running, a stop ends the adapter at once, unless it tidies up
// first (tidy_up: it looks at StopRequested and returns). What it writes to
// a door that is gone fails quietly instead of ending it (SIGPIPE ignored).
void EndWithTheDoor(bool tidy_up);
// The stop signal received, or 0.
int StopRequested();

// One line on stdout, "NAME: text", flushed at once so it keeps its place
// among the host program's own output.
void Say(std::string_view program, std::string_view text);

}  // namespace adapters
