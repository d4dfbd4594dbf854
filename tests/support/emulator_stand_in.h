// A scripted stand-in of a DOS emulator's serial port with the tests'
// stand-in BBS behind it, in this process: what DOSBox's modem backend and
// tools/dos/test/bbs.bat do, as DosBoxBbs shows them, without booting an
// emulator. It listens on a TCP port of the loopback and takes one call at
// a time (DOSBox stops listening while a call is up); for each call it
// answers after the ring, greets the caller, writes the drop file and the
// request as the door's batch file does (under LISTARA.$RQ, then renamed),
// and waits for the reply: on "back" with the link still up it greets the
// caller again and waits for the link to close; the record is DosBoxBbs's.
// What it reads from the link is kept per call. The script's knobs make
// the odd moments: a request that is not one, an emulator that hangs up,
// output while the door should be running, a slow line.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/emulated_bbs.h"

namespace testing_support {

struct StandInScript {
  int node = 1;
  // The request the batch file writes; RequestText(node) when unset.
  std::string request;
  bool request_set = false;
  // Written into the node's directory as its drop file before the request; none when empty.
  std::string drop_file;
  int ring_ms = 0;          // from the connection to the answer
  std::string bulletin;     // sent after the greeting, before the request
  std::string after_request;  // sent once the request is written: the BBS talking over the door
  bool hang_up_after_greeting = false;  // the emulator closes the link instead of asking for the door
  int hang_up_after_request_ms = -1;    // the emulator closes the link that long after it asked for the door
  int request_after_ms = 0;             // from the greeting to the request (the link gone meanwhile: none)
  // Sent that long after the request: the BBS talking while the door runs.
  std::string during_door;
  int during_door_ms = 0;
  // DOSBox's nullmodem (not transparent): the modem lines go in the
  // stream as 0xFF and a byte of bits, 0xFF 0xFF is a data byte; the BBS
  // takes its carrier from DSR, which is the other side's DTR.
  bool nullmodem = false;
  int bytes_per_second = 0;  // the line's pace; 0: at once (DOSBox's COM1 at 9600 bps gives 960)
  int reply_look_ms = 20;    // how often the batch file looks for the reply (DOSBox's: about 1000)

  StandInScript& Request(std::string text) {
    request = std::move(text);
    request_set = true;
    return *this;
  }
};

class EmulatorStandIn : public EmulatedBbs {
 public:
  EmulatorStandIn(std::string node_dir, StandInScript script = {});
  ~EmulatorStandIn() override;
  EmulatorStandIn(const EmulatorStandIn&) = delete;
  EmulatorStandIn& operator=(const EmulatorStandIn&) = delete;

  bool ok() const { return port_ > 0; }
  int node() const override { return script_.node; }
  int port() const override { return port_; }
  std::string node_dir() const override { return node_dir_; }
  std::vector<std::string> Record() const override;

  // The bytes the BBS read from the link in each call so far, in order.
  std::vector<std::string> Received() const;
  // The replies the BBS met, "OK" or "HUP", in order.
  std::vector<std::string> Replies() const;
  // The BBS runs the door with nobody on the line (the sysop's own logon):
  // the request is written now, with no call, and answered as any other.
  void RequestWithNoCaller();
  // The emulator is gone: its port refuses connections from now on.
  void StopListening();

 private:
  void Run();
  void Listen();
  void Serve(int link);
  void WaitForReply(int link, bool* link_up);
  bool Send(int link, const std::string& text, bool* link_up);
  void ReadLink(int link, int timeout_ms, bool* link_up);
  // The nullmodem's data bytes of what came, and DSR from its line bytes.
  std::string Unframe(std::string_view bytes, bool* link_up);
  bool dsr_seen_ = false;
  bool after_escape_ = false;
  void Note(std::string_view entry);

  std::string node_dir_;
  StandInScript script_;
  int port_ = -1;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> no_caller_request_{false};
  std::atomic<bool> stop_listening_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> record_;
  std::vector<std::string> received_;
  std::vector<std::string> replies_;
  std::thread thread_;
};

}  // namespace testing_support
