// Runs the door for a call and waits for it. The door gets the node's
// directory as its working directory, the caller's connection as
// descriptor 3 (LISTARA_COM1=telnet:fd:3, or fd:3 for raw TCP) with nothing
// else reading it, the node's lock as descriptor 4 (LISTARA_NODE_LOCK=fd:4,
// the very lock this process took, so the node is never free in between),
// no keyboard, and its local screen in a file or nowhere.
//
// While it runs, a stop signal for listara-call goes on to the door, except
// SIGTERM once the caller has hung up: socat sends that half a second after
// the connection closes, and the door is ending on the lost carrier then.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "call/call_settings.h"

namespace call {

inline constexpr int kDoorConnectionFd = 3;
inline constexpr int kDoorLockFd = 4;

struct DoorLaunch {
  std::string door;                // the binary
  std::vector<std::string> args;   // the command tail's words
  std::vector<std::string> env;    // the door's whole environment
  std::string dir;                 // the node's directory
  int connection = -1;             // -1: none
  int lock = -1;                   // -1: none
  int screen = -1;                 // its stdout; -1: /dev/null
  int error_output = -1;           // its stderr; -1: /dev/null
};

// The door's environment: listara-call's own, then the settings' LISTARA_*
// lines, then what each call sets itself: drive C: the BBS, COM1 the
// connection as descriptor 3, the node's lock as descriptor 4 (with_lock),
// the adapters first on PATH.
std::vector<std::string> DoorEnvironment(const Settings& settings, bool with_lock = true);

struct DoorEnd {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  long long ms = 0;      // how long it ran
  int passed_on = 0;     // a stop signal passed on to it (the last), 0: none
};

// Blocks the stop signals (SIGTERM, SIGHUP, SIGINT) so that they are taken
// only while the door runs; call first of all.
void HoldStopSignals();

// Starts the door; its pid, or -1 with exec_error set when it could not be
// run at all (exec_error is the errno of fork or exec).
pid_t StartDoor(const DoorLaunch& launch, int& exec_error);

// What to say of a stop signal: "SIGTERM after the caller hung up: ...".
using StopNote = std::function<void(const std::string& text)>;
// A descriptor read while the door runs (the emulator's link, which must
// not be left unread): readable is called when it has something, and says
// whether to go on watching it.
struct DoorWatch {
  int fd = -1;
  std::function<bool()> readable;
};
// Waits for the door to end.
DoorEnd WaitForDoor(pid_t door, int connection, const StopNote& note, const DoorWatch& watch = {});

// A descriptor that gives the stop signals (SIGTERM, SIGHUP, SIGINT) and
// SIGCHLD once HoldStopSignals has held them; -1 when it cannot be had.
int StopSignalDescriptor();
// The signal waiting on it, or 0.
int TakeStopSignal(int descriptor);

// The caller has hung up, or the connection is broken (nothing is read).
bool ConnectionGone(int fd);

// Milliseconds on the steady clock.
long long NowMs();

}  // namespace call
