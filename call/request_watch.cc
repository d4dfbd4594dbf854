/*
 * Answers door requests that BBSes leave on nodes with no call to serve them, so that the BBS does
 * not go on waiting. WatchPool reads the settings and runs a Watch on them until a signal comes:
 * SIGHUP starts over with fresh settings, SIGTERM or SIGINT ends it. Inside Watch, inotify events
 * and timeouts put nodes into look_, and Examine decides for each whether to reply hung up or
 * leave the request to the call that holds the lock.
 */
#include "call/request_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "call/call_journal.h"
#include "call/call_settings.h"
#include "call/door_runner.h"
#include "call/handover.h"
#include "platform/node_lock.h"
#include "platform/program_exec.h"

namespace call {
namespace {

// A node with a request whose call holds the lock is looked at again this
// often, in case the call ends without having answered it.
constexpr int kHeldLookMs = 1000;
// A node directory that could not be watched is tried again this often.
constexpr int kRetryWatchMs = 5000;

// Why Run returned: WatchPool reads the settings again on kReload and leaves on kStop.
enum class Ended { kReload, kStop };

// One run of the watch over one reading of the settings. It keeps references to the settings and
// the journal, which must outlive it, and does not own the signal descriptor, which serves the
// next run too.
class Watch {
 public:
  Watch(const Settings& s, CallJournal& journal, int signals) : s_(s), journal_(journal), signals_(signals) {}
  ~Watch() {
    // Closing the descriptor drops its watches with it, so a reload begins with none left over.
    if (events_ >= 0) ::close(events_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  Ended Run() {
    // Non-blocking, because TakeEvents reads until nothing is left and would otherwise hang there.
    events_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (int node = s_.first_node; node <= s_.last_node; ++node) {
      unwatched_.insert(node);
      // Requests may have been there before the watch began and raise no event, so the first round
      // looks at all the nodes.
      look_.insert(node);
    }
    // Set up before the first look: a request that arrives during it raises an event and is not
    // missed.
    AddWatches(true);
    std::string nodes = s_.NodeCount() == 1 ? "node " + std::to_string(s_.first_node)
                                            : "nodes " + std::to_string(s_.first_node) + "-" + std::to_string(s_.last_node);
    journal_.Line(0, "watch", nodes + ": a request from a BBS with no caller on its node is answered hung up");
    for (;;) {
      std::set<int> again;
      for (int node : look_)
        if (!Examine(node)) again.insert(node);
      // What remains are the nodes whose request waits on a lock that is not free; the others come
      // back through an event or a retry.
      look_ = again;
      // The shorter wait wins: 1000 ms while a node is to be looked at again, else 5000 ms while a
      // directory is unwatched, else no limit, until an event or a signal.
      int timeout = !look_.empty() ? kHeldLookMs : !unwatched_.empty() ? kRetryWatchMs : -1;
      // poll() passes over a negative descriptor, so without inotify the loop still runs, on its
      // timeouts.
      pollfd p[2] = {{events_, POLLIN, 0}, {signals_, POLLIN, 0}};
      // The pause keeps an error that persists from turning the loop into a busy one. An
      // interrupted poll() needs none.
      if (::poll(p, 2, timeout) < 0 && errno != EINTR) ::usleep(100'000);
      if (p[1].revents & POLLIN) {
        int signal = TakeStopSignal(signals_);
        if (signal == SIGHUP) return Ended::kReload;
        if (signal == SIGTERM || signal == SIGINT) {
          journal_.Line(0, "watch", platform::SignalName(signal) + ": the watch ends");
          return Ended::kStop;
        }
      }
      if (p[0].revents & POLLIN) TakeEvents();
      // Runs after any wakeup, not just the timeout, so a directory may be tried again sooner than
      // kRetryWatchMs.
      if (!unwatched_.empty()) AddWatches(false);
    }
  }

 private:
  // Tries the directories not yet watched and puts their nodes into look_ either way: one that
  // failed gets no events, and one just watched may hold a request from before. first limits the
  // warning to the start, so that retries do not fill the journal.
  void AddWatches(bool first) {
    for (auto it = unwatched_.begin(); it != unwatched_.end();) {
      std::string dir = s_.NodeDir(*it);
      // The three events cover a file made in place, one renamed into the directory and one
      // written and closed.
      int wd = events_ < 0 ? -1 : ::inotify_add_watch(events_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
      if (wd < 0) {
        if (first)
          journal_.Line(*it, "warning", "the directory " + dir + " cannot be watched (" + std::strerror(errno) +
                                            "): it is looked at every " + std::to_string(kRetryWatchMs / 1000) +
                                            " s instead");
        look_.insert(*it);
        ++it;
        continue;
      }
      nodes_[wd] = *it;
      look_.insert(*it);
      it = unwatched_.erase(it);
    }
  }

  void TakeEvents() {
    // Aligned because the bytes are read as inotify_event structures.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(events_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (auto node = nodes_.find(event->wd); node != nodes_.end()) look_.insert(node->second);
        // The kernel sends this when a watch has ended, as when the directory is deleted. The
        // number is then dead, so its entry is dropped.
        if (event->mask & IN_IGNORED) {
          // The directory went away: watched again once it is back.
          if (auto node = nodes_.find(event->wd); node != nodes_.end()) {
            unwatched_.insert(node->second);
            nodes_.erase(node);
          }
        }
        // An event is followed by a name of len bytes, so the step differs from one event to the
        // next.
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

  // False when the node has a request that its call should answer: it is
  // looked at again, in case the call ends first.
  bool Examine(int node) {
    std::string dir = s_.NodeDir(node);
    // The mark that a door was running counts as work even without a request file: its call may
    // have died after taking the request.
    bool abandoned = DoorRunningMarked(dir);
    if (!abandoned && !RequestWaiting(dir)) return true;
    // Must come before TakeRequest: while the lock is held the request belongs to that call, and
    // taking it here would rob the caller of the door. An unusable lock is treated the same way.
    if (platform::LookAtNodeLock(dir).state != platform::NodeLockState::kFree) return false;
    Request request = TakeRequest(dir, node);
    if (request.state == RequestState::kNone && abandoned) {
      // A call that died while the door ran: its BBS still waits.
      std::string failure;
      if (WriteReply(dir, Reply::kHungUp, &failure))
        journal_.Line(node, "watch", "a call ended without answering its BBS, which asked for the door; the BBS "
                                     "was answered hung up");
      else
        journal_.Line(node, "failure", "the BBS of a call that ended cannot be answered: " + failure);
      return true;
    }
    // The request was gone by the time it was to be taken, and no door was marked as running:
    // there is nobody to answer.
    if (request.state == RequestState::kNone) return true;
    std::string held = HeldText(request);
    std::string what = request.path + (held.empty() ? "" : ", \"" + held + "\"");
    if (!request.removed) {
      journal_.Line(node, "failure", "a request with no caller (" + what + ") cannot be removed: " +
                                         request.remove_failure + "; it is answered hung up nonetheless");
    }
    std::string failure;
    if (WriteReply(dir, Reply::kHungUp, &failure))
      journal_.Line(node, "watch", "a request with no caller on the node (" + what + ") was answered hung up");
    else
      journal_.Line(node, "failure", "a request with no caller (" + what + ") cannot be answered: " + failure);
    // True even when the reply failed, so the failure is not journaled again each second.
    return true;
  }

  const Settings& s_;
  CallJournal& journal_;
  int signals_;
  int events_ = -1;
  std::map<int, int> nodes_;  // inotify's watch to the node
  std::set<int> unwatched_;   // nodes whose directory is not watched (yet)
  // A set, so several events for one node lead to one look.
  std::set<int> look_;        // nodes to look at now
};

}  // namespace

// The signals are held once, before their descriptor is made, and both last across reloads. The
// settings, the journal and the Watch are made anew in each round. 0 after a stop signal, 1 when
// the settings cannot be used.
int WatchPool(const std::string& config, const std::string& program_dir) {
  HoldStopSignals();
  int signals = StopSignalDescriptor();
  for (;;) {
    SettingsRead read = ReadSettings(config, program_dir);
    CallJournal journal(read.settings.door_environment, -1);
    // Applies to a reload as well: a SIGHUP after a faulty edit of the settings ends the watch
    // with 1 instead of going on with the old ones.
    if (!read.ok()) {
      for (const SettingProblem& problem : read.problems) {
        journal.Line(0, "failure", read.ProblemText(problem));
        std::fprintf(stderr, "listara-call --watch: %s\n", read.ProblemText(problem).c_str());
      }
      return 1;
    }
    // Without emulators no BBS leaves requests, so this is reported as a mistake in the setup
    // rather than watched in vain.
    if (read.settings.mode != CallMode::kEmulator) {
      std::string text = config + " has MODE=door: there are no BBSes to watch (--watch is for MODE=emulator)";
      journal.Line(0, "failure", text);
      std::fprintf(stderr, "listara-call --watch: %s\n", text.c_str());
      return 1;
    }
    Watch watch(read.settings, journal, signals);
    if (watch.Run() == Ended::kStop) break;
    journal.Line(0, "watch", "SIGHUP: the settings in " + config + " are read again");
  }
  if (signals >= 0) ::close(signals);
  return 0;
}

}  // namespace call
