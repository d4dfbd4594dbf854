// listara: the door's entry on Linux. Everything after the program name is
// the DOS command tail, except a lone --help (or /? or -h, the DOS way to
// ask) or --version, which answer as any Linux program does, and --check
// as the first word, which looks at the node instead of starting a session.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_machine.h"
#include "runtime/command_tail.h"
#include "runtime/system.h"
#include "session/node_check.h"
#include "session/node_claim.h"
#include "session/program.h"

#ifndef LISTARA_VERSION
#error "LISTARA_VERSION is set by the build (cmake/Install.cmake)"
#endif

namespace {

// The literals are joined at compile time, so LISTARA_VERSION must itself be a string literal; a
// bare number would not compile here.
constexpr std::string_view kVersion =
    "listara " LISTARA_VERSION "\n"
    "Listara, a BBS door: the list of the BBS's files, zipped with PKZIP and\n"
    "sent with DSZ.\n";

constexpr std::string_view kHelp =
    "Usage: listara [SWITCH]...\n"
    "       listara --check [--drop-file=FILE] [SWITCH]...\n"
    "       listara --help | --version\n"
    "\n"
    "A door for one caller on one node: the BBS writes the drop file, then runs\n"
    "listara in the node's directory. It builds the list of the files the caller\n"
    "may download, offers to zip it with PKZIP and sends it with DSZ.\n"
    "\n"
    "Everything on the command line is the door's DOS command tail; only a lone\n"
    "--help or --version is read as a Linux option (/? and -h alone ask for this\n"
    "help too), and --check as the first word. Switch names are matched in any\n"
    "case and '-' is the same as '/'; a value follows '=' or ':'.\n"
    "\n"
    "  --check SWITCH...\n"
    "                   start no session: with the node's own switches, in the\n"
    "                   node's directory and environment, say what a session\n"
    "                   would meet, one line each with the host paths (drives,\n"
    "                   switches, logs, drop file, line, BBS files, listings,\n"
    "                   PKZIP and DSZ), then a verdict. Exit status 0 when a\n"
    "                   session would start as set up, 1 when a line says FAIL.\n"
    "                   It writes nothing and waits for nothing.\n"
    "  --check --drop-file=FILE SWITCH...\n"
    "                   the same with FILE (a host path) as the drop file, as\n"
    "                   listara-call --check looks at the drop file it writes\n"
    "\n"
    "  /LOG=FILE        private log, a DOS path (required unless /NOLOG)\n"
    "  /NOLOG           write no private log\n"
    "  /cmdline=FILE    read more switches from FILE (looked for along PATH)\n"
    "  /sec=LEVEL       lowest security level admitted (0: everyone)\n"
    "  /LEVEL           admit this exact level too, for example /20\n"
    "  /DAT=FILE        read this drop file instead of the newest SF*.DAT\n"
    "  /DOOR.SYS        read no drop file\n"
    "  /L               local test mode, with LQ=QUA: write a made-up SFDOORS.DAT\n"
    "  /POS=N /ANSI /SYSOP /FRONTEND /DTELOCK   values of that made-up drop file\n"
    "  /NOLABELS        no status rows at the top of the local screen\n"
    "  /NOTRAP          no screen capture in the private log\n"
    "  /TRAP            send a screen capture to the caller as well\n"
    "  /syncdelay=MS    pause MS milliseconds before each character sent\n"
    "  /DEBUG           start-up reports on the local screen\n"
    "  /SHHH            as the very first word: no siren\n"
    "\n"
    "Environment: LISTARA_DRIVE_A..LISTARA_DRIVE_Z (host directory of each DOS\n"
    "drive), LISTARA_COM1..LISTARA_COM4 (the line of each port: a tty or pty\n"
    "path, or fd:N; after telnet: for a line that carries the telnet protocol),\n"
    "LISTARA_CALLER_CHARSET (UTF-8 for a caller whose terminal is not code page\n"
    "437), LISTARA_JOURNAL (the file for the journal of each run; unset: stderr),\n"
    "LISTARA_BBSNAME, LISTARA_SPEAKER, LISTARA_TRAP_NAMES, SFPATH,\n"
    "PATH (must hold the directory of the PKZIP.EXE and DSZ.EXE adapters,\n"
    "libexec/listara under the install prefix), LQ, DEBUG.\n"
    "\n"
    "The exit status is 0 on every orderly end. When the door will not start as\n"
    "it should, run listara --check with its switches. See listara(1), and the\n"
    "sysop's guide GUIDE.md in the door's documentation directory.\n";

// A lone --help (or /? or -h) or --version; nothing else on the command line
// is ours.
bool AnswerLinuxOption(int argc, char** argv) {
  // Just one word after the program name counts: "listara --help /NOLOG" has argc 3, is not
  // answered here and goes on as a DOS command tail.
  if (argc != 2) return false;
  std::string_view option = argv[1];
  std::string_view text;
  if (option == "--help" || option == "/?" || option == "-h") {
    text = kHelp;
  } else if (option == "--version") {
    text = kVersion;
  } else {
    return false;
  }
  // The result of the write is not looked at here; main flushes stdout and tests its error flag
  // before it chooses the exit status.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return true;
}

// --check and the node's switches: a look at the node on a machine that
// leaves the terminal and the caller's line alone.
int CheckNode(int argc, char** argv) {
  // --drop-file=PATH right after --check: that file instead of the node's own.
  std::string drop_file;
  int first = 2;
  if (argc > 2 && std::string_view(argv[2]).starts_with("--drop-file=")) {
    drop_file = std::string(argv[2] + std::string_view("--drop-file=").size());
    first = 3;
  }
  std::vector<std::string> words(argv + first, argv + argc);
  runtime::SetCommandTail(runtime::CommandTailFromArgs(words));
  platform::HostMachine machine(platform::HostRole::kLookOnly);
  platform::SetMachine(&machine);
  int code = runtime::Run([&drop_file] { session::NodeCheckProgram(stdout, drop_file); });
  platform::SetMachine(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerLinuxOption(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;

  std::signal(SIGPIPE, SIG_IGN);
  if (argc >= 2 && std::string_view(argv[1]) == "--check") return CheckNode(argc, argv);
  std::vector<std::string> words(argv + 1, argv + argc);
  runtime::SetCommandTail(runtime::CommandTailFromArgs(words));

  // The node first: a door that may not run here must not open its line.
  session::ClaimNode();
  platform::HostMachine machine(platform::HostRole::kSession, session::NodeClaimed());
  platform::SetMachine(&machine);
  int code = runtime::Run(session::ListaraProgram);
  machine.Restore();
  platform::SetMachine(nullptr);
  return code;
}
