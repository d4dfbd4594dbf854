// The hand-over between a BBS in a DOS emulator and listara-call, by files
// in the node's directory. The emulator cannot start a host program, so the
// BBS's door batch file asks for the door with a request file and waits for
// a reply file; listara-call runs the door on the caller's connection in
// between and answers "back" (the caller is still there) or "hung up".
//
// Every name is 8.3, so that DOS reads and writes them as they are. Each
// side writes its file under another name and renames it, so that the
// other side never reads one half written: the batch file writes
// LISTARA.$RQ and renames it LISTARA.REQ; listara-call writes LISTARA.$RP
// and renames it LISTARA.OK or LISTARA.HUP. The request is the one line
//     LISTARA NODE n
// that the batch file writes with `echo` (n the node's number, 1-255; the
// words in any case, blanks between them and after them, CR LF or LF at
// the end). A request that is anything else is answered "back" without the
// door, so that the BBS goes on with its caller, and the reason is
// journalled. The emulator's DOS (DOSBox) sees files made on the host only
// after RESCAN, which the batch file runs in its wait.
#pragma once

#include <string>
#include <string_view>

namespace call {

inline constexpr std::string_view kRequestName = "LISTARA.REQ";
inline constexpr std::string_view kRequestWritingName = "LISTARA.$RQ";  // the batch file's, until renamed
inline constexpr std::string_view kBackName = "LISTARA.OK";
inline constexpr std::string_view kHungUpName = "LISTARA.HUP";
inline constexpr std::string_view kReplyWritingName = "LISTARA.$RP";  // ours, until renamed
// Ours while the door runs for a request, until its reply: the mark that
// the BBS waits in its batch file. A call that dies meanwhile (kill -9)
// leaves it behind, and whoever finds it with the node free answers the
// BBS "hung up" (ClearLeftovers, listara-call --watch).
inline constexpr std::string_view kDoorRunningName = "LISTARA.$DR";

// The request for this node as the batch file writes it: "LISTARA NODE 1\r\n".
std::string RequestText(int node);

enum class RequestState {
  kNone,       // no request in the directory
  kValid,      // the request for this node: run the door
  kOtherNode,  // a well-formed request for another node
  kMalformed,  // not a request's line
  kUnreadable, // there is one that could not be read, or the directory could not be (path is the directory)
};

struct Request {
  RequestState state = RequestState::kNone;
  int node = 0;       // the node it names (kValid, kOtherNode)
  std::string path;   // the host path of the file ("" for kNone)
  std::string text;   // the first 80 bytes it held, as one line for the journal
  std::string reason; // why it is not valid, in words for the journal; "" for kValid and kNone
  bool removed = false;  // TakeRequest removed the file
  std::string remove_failure;  // why it could not (then answering it would only meet it again)
};

// What the request held, for a journal line: its text without the line
// end the batch file's echo gave it.
std::string HeldText(const Request& request);

// What a request's bytes say, for this node: TakeRequest's check, on bytes
// at hand (path and removed stay empty).
Request CheckRequest(std::string_view bytes, int node);

// Looks for the request in the node's directory (its name in any case),
// reads and checks it against the node's number, and removes it: a request
// is answered once, whatever it held. The file is read only when it is a
// regular file of a request's size; anything else is kMalformed or
// kUnreadable and removed too. A request whose file could not be removed
// has removed false and remove_failure set.
Request TakeRequest(const std::string& node_dir, int node);

// Whether a request is there (its name in any case), without reading or
// taking it; a directory that cannot be read has none.
bool RequestWaiting(const std::string& node_dir);

// The door runs for the BBS's request: kDoorRunningName is made. False,
// with the reason, when it cannot be.
bool MarkDoorRunning(const std::string& node_dir, std::string* failure);
// Whether the mark is there, left by a call that ran the door.
bool DoorRunningMarked(const std::string& node_dir);

enum class Reply { kBack, kHungUp };

// Writes the reply whole: under kReplyWritingName, then renamed to its own
// name. An earlier reply of either kind is removed first, so that the
// batch file never meets the other one; the door's mark goes once the reply
// is there. False, with the reason in `failure`, when it could not be
// written; nothing is left under the writing name.
bool WriteReply(const std::string& node_dir, Reply reply, std::string* failure);

// Clears what an earlier call left, before a call is relayed: the replies
// and both writing names go, so that an old reply cannot end the BBS's
// next wait, and a request still there is taken and answered "hung up",
// since its BBS may be waiting in the batch file for a caller who is gone
// (or for none: the sysop's own logon); `pending` gets that request
// (kNone when there was none), for the journal. So is the BBS of a door
// whose call died (the door's mark without its reply): `abandoned` says so
// when given. False, with the first reason in `failure`, when something
// could not be removed or written, or the directory could not be read.
bool ClearLeftovers(const std::string& node_dir, int node, Request* pending, std::string* failure,
                    bool* abandoned = nullptr);

}  // namespace call
