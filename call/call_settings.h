// listara-call's settings: the file /etc/listara/call.conf (or the one
// given with --config), in the NAME=value lines of the files under
// /etc/default. A line is blank, a comment (# first), or NAME=value, with
// "export " allowed in front; a value in double or single quotes is what
// stands between them, anything else is taken as it is (backslashes too, as
// DOS paths have them). The last line that sets a name wins.
//
// Each value is checked here, with the line it came from, so that a call on
// bad settings is refused before anything is written; whether the
// directories are there and may be written is the pool's to say.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call/emulator_link.h"

namespace call {

// The settings file when --config gives none: where the install put it for
// the listara-call in program_dir, /etc/listara/call.conf for /usr/bin
// (and for a listara-call that is not in a bin directory), the prefix's
// etc/listara/call.conf under another prefix (/usr/local/bin: /usr/local).
std::string DefaultConfig(const std::string& program_dir);

// What the caller's connection speaks: the telnet protocol (the door
// decodes it) or raw bytes.
enum class LineMode { kTelnet, kRaw };
// How a call is run once its node is taken: the door on the connection, or
// the caller relayed to the node's BBS in a DOS emulator, which asks for
// the door when the caller picks it (call/emulator_call.h).
enum class CallMode { kDoor, kEmulator };
// Whether listara-call writes the node's drop file for each call (a guest,
// from the template) or leaves it to whatever else writes it (the BBS, in
// the emulator's mode).
enum class DropMode { kGuest, kKeep };

struct GuestTemplate {
  std::string name = "Guest";
  int level = 10;
  int minutes = 60;
  bool ansi = true;
  int rate = 19200;
};

struct Settings {
  std::string bbs = "/srv/bbs";
  int first_node = 1;
  int last_node = 1;
  std::string node_dir = "$BBS/NODE{node}";  // the pattern as written
  std::string switches = "/LOG=C:\\SF\\CALLERS.LOG /sec=10";
  LineMode line = LineMode::kTelnet;
  CallMode mode = CallMode::kDoor;
  DropMode drop = DropMode::kGuest;
  std::string emulator = "127.0.0.1:{5000+node}";  // the pattern as written
  EmulatorKind emulator_kind = EmulatorKind::kModem;
  GuestTemplate guest;
  int max_per_address = 2;  // 0: no limit
  std::string screen;       // empty: the local screen goes nowhere
  std::string door;         // the listara binary
  std::string adapters;     // PKZIP.EXE and DSZ.EXE
  // LISTARA_* lines for the door, as written (NAME=value), in file order.
  std::vector<std::string> door_environment;

  int NodeCount() const { return last_node - first_node + 1; }
  // The pattern with $BBS and {node} put in.
  std::string NodeDir(int node) const;
  // The file that keeps a node's last screen; empty when there is none.
  std::string ScreenPath(int node) const;
  // The door's command tail, word by word.
  std::vector<std::string> SwitchWords() const;
  // The node's emulator port (the settings' check has made sure there is one).
  EmulatorPort Emulator(int node) const;
};

// Where a value came from: its line (0: the default) and how it was written.
struct SettingSource {
  std::string name;
  int line = 0;
  std::string written;  // the value as the line had it (before quotes were taken off)
};

struct SettingProblem {
  int line = 0;      // 0: the file as a whole
  std::string text;
  std::string name;  // the setting it is about, when one is
};

struct SettingsRead {
  std::string file;
  Settings settings;
  std::vector<SettingSource> sources;  // every known name, in the order of the table
  std::vector<SettingProblem> problems;
  bool ok() const { return problems.empty(); }
  // "/etc/listara/call.conf line 4: GUEST_LEVEL=ten is not a number: ..."
  std::string ProblemText(const SettingProblem& problem) const;
};

// The settings in text, read as from file; program_dir is where
// listara-call is, for the defaults of DOOR and ADAPTERS.
SettingsRead ParseSettings(std::string_view text, const std::string& file, const std::string& program_dir);
// The same from the file itself; a file that cannot be read is a problem
// of line 0 with the host's reason.
SettingsRead ReadSettings(const std::string& file, const std::string& program_dir);

// The names a settings file may set, for --help and --check.
std::vector<std::string> SettingNames();

}  // namespace call
