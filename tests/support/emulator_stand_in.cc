#include "tests/support/emulator_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "call/handover.h"

namespace testing_support {
namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

EmulatorStandIn::EmulatorStandIn(std::string node_dir, StandInScript script)
    : node_dir_(std::move(node_dir)), script_(std::move(script)) {
  if (!script_.request_set) script_.request = call::RequestText(script_.node);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  Note(kRecordReady);
  thread_ = std::thread([this] { Run(); });
}

EmulatorStandIn::~EmulatorStandIn() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::vector<std::string> EmulatorStandIn::Record() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

std::vector<std::string> EmulatorStandIn::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<std::string> EmulatorStandIn::Replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_;
}

void EmulatorStandIn::RequestWithNoCaller() { no_caller_request_ = true; }
void EmulatorStandIn::StopListening() { stop_listening_ = true; }

void EmulatorStandIn::Note(std::string_view entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.emplace_back(entry);
}

void EmulatorStandIn::Run() {
  while (!stop_) {
    if (stop_listening_ && listener_ >= 0) {
      ::close(listener_);
      listener_ = -1;
    }
    if (no_caller_request_.exchange(false)) {
      bool link_up = false;
      WaitForReply(-1, &link_up);
      Note(kRecordBackWithoutCarrier);
      continue;
    }
    if (listener_ < 0) {
      Sleep(10);
      continue;
    }
    // Calls that come while one is up wait in the backlog here; DOSBox's
    // modem refuses them, as it stops listening for the length of a call.
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    int link = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (link < 0) continue;
    Serve(link);
    ::close(link);
  }
}

void EmulatorStandIn::Serve(int link) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.emplace_back();
  }
  // The ring: the modem has taken the connection, the BBS has not answered.
  for (int waited = 0; waited < script_.ring_ms && !stop_; waited += 10) Sleep(10);
  bool link_up = true;
  dsr_seen_ = false;
  after_escape_ = false;
  // DOSBox's nullmodem sends its own line bits on the connection: DTR and RTS up.
  if (script_.nullmodem) ::send(link, "\xff\x03", 2, MSG_NOSIGNAL);
  // A nullmodem's call is DSR raised by the other side.
  for (long long end = NowMs() + 5000; script_.nullmodem && !dsr_seen_ && link_up && !stop_ && NowMs() < end;)
    ReadLink(link, 10, &link_up);
  Note(kRecordCall);
  Send(link, testing_support::BbsGreeting(script_.node), &link_up);
  if (script_.hang_up_after_greeting) {
    // Noted first, so that the record holds it once the caller sees the hang-up.
    Note(kRecordCarrierGone);
    if (!script_.nullmodem) {
      ::shutdown(link, SHUT_RDWR);
      return;
    }
    // The BBS drops DTR; the nullmodem keeps its connection until the other side closes it.
    ::send(link, "\xff\x01", 2, MSG_NOSIGNAL);
    while (link_up && !stop_) ReadLink(link, 10, &link_up);
    return;
  }
  Send(link, script_.bulletin, &link_up);
  for (long long end = NowMs() + script_.request_after_ms; link_up && !stop_ && NowMs() < end;)
    ReadLink(link, 10, &link_up);
  if (!link_up) {
    Note(kRecordCarrierGone);
    return;
  }
  WaitForReply(link, &link_up);
  if (link_up) {
    Note(kRecordBackWithCarrier);
    Send(link, testing_support::BbsBackText(script_.node), &link_up);
    while (link_up && !stop_) ReadLink(link, 10, &link_up);
  } else {
    Note(kRecordBackWithoutCarrier);
  }
  Note(kRecordCarrierGone);
}

// The door's batch file: old replies and requests go, the request is
// written under its writing name and renamed, and the node's directory is
// looked at until a reply is there, which is taken away.
void EmulatorStandIn::WaitForReply(int link, bool* link_up) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (std::string_view name : {call::kBackName, call::kHungUpName, call::kRequestName})
    fs::remove(node_dir_ + "/" + std::string(name), ignored);
  if (!script_.drop_file.empty()) WriteFile(node_dir_ + "/SFDOORS.DAT", script_.drop_file);
  std::string writing = node_dir_ + "/" + std::string(call::kRequestWritingName);
  WriteFile(writing, script_.request);
  fs::rename(writing, node_dir_ + "/" + std::string(call::kRequestName), ignored);
  if (link >= 0) Send(link, script_.after_request, link_up);
  long long talk_at = NowMs() + script_.during_door_ms;
  long long hang_up_at = NowMs() + script_.hang_up_after_request_ms;
  bool talked = script_.during_door.empty();
  while (!stop_) {
    if (!talked && link >= 0 && *link_up && NowMs() >= talk_at) {
      talked = true;
      Send(link, script_.during_door, link_up);
    }
    if (link >= 0 && *link_up && script_.hang_up_after_request_ms >= 0 && NowMs() >= hang_up_at) {
      ::shutdown(link, SHUT_RDWR);
      *link_up = false;
    }
    for (auto [name, reply] : {std::pair{call::kBackName, "OK"}, std::pair{call::kHungUpName, "HUP"}}) {
      std::string path = node_dir_ + "/" + std::string(name);
      if (fs::exists(path)) {
        fs::remove(path, ignored);
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.emplace_back(reply);
        return;
      }
    }
    // DOSBox's modem reads the link while the batch file waits; the BBS
    // sees the carrier only once the batch file has ended.
    if (link >= 0 && *link_up)
      ReadLink(link, script_.reply_look_ms, link_up);
    else
      Sleep(script_.reply_look_ms);
  }
}

bool EmulatorStandIn::Send(int link, const std::string& raw, bool* link_up) {
  std::string text;
  for (char c : raw) {
    if (script_.nullmodem && c == '\xff') text += c;
    text += c;
  }
  std::size_t chunk = script_.bytes_per_second > 0 ? std::max(1, script_.bytes_per_second / 50) : text.size();
  for (std::size_t at = 0; at < text.size() && *link_up && !stop_; at += chunk) {
    std::size_t size = std::min(chunk, text.size() - at);
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::send(link, text.data() + at + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *link_up = false;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    if (script_.bytes_per_second > 0) {
      Sleep(20);
      ReadLink(link, 0, link_up);
    }
  }
  return *link_up;
}

void EmulatorStandIn::ReadLink(int link, int timeout_ms, bool* link_up) {
  pollfd p{link, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return;
  char chunk[4096];
  ssize_t n = ::recv(link, chunk, sizeof chunk, 0);
  if (n > 0) {
    std::string data = Unframe(std::string_view(chunk, static_cast<std::size_t>(n)), link_up);
    std::lock_guard<std::mutex> lock(mutex_);
    received_.back().append(data);
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // A half close is a hang-up to DOSBox's modem too.
  *link_up = false;
}

std::string EmulatorStandIn::Unframe(std::string_view bytes, bool* link_up) {
  if (!script_.nullmodem) return std::string(bytes);
  std::string data;
  for (char c : bytes) {
    if (!after_escape_ && c == '\xff') {
      after_escape_ = true;
    } else if (after_escape_ && c != '\xff') {
      after_escape_ = false;
      bool dsr = (static_cast<unsigned char>(c) & 0x02) != 0;
      if (dsr) dsr_seen_ = true;
      // DSR gone: the nullmodem BBS's carrier.
      if (!dsr && dsr_seen_) *link_up = false;
    } else {
      after_escape_ = false;
      data += c;
    }
  }
  return data;
}

}  // namespace testing_support
