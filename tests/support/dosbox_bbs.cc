/*
 * Boots DOSBox on a BBS tree and decides whether it is fit for calls. The constructor prepares the
 * directories and the drop file, then tries Boot up to three times, with Stop after each failure.
 * Boot succeeds once the BBS's log begins with "ready" and Listening finds the port among DOSBox's
 * own sockets. failure_ carries the last reason and is what ok() looks at; Record and Log read
 * their files afresh on each call.
 */
#include "tests/support/dosbox_bbs.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/bbs_writer.h"

namespace testing_support {
namespace {

constexpr char kDosBox[] = "/usr/bin/dosbox";
constexpr char kStdbuf[] = "/usr/bin/stdbuf";

// A TCP port that nothing listens on just now, on every interface, where
// DOSBox's modem listens.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof a;
  int port = -1;
  // The port in a is still 0, so bind has the kernel choose a free one, and getsockname tells
  // which; -1 is left when either fails.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// In the autoexec the mounts come first, then the path, then the change to C:, so that bbs is
// found through the path while the BBS tree is the current drive.
std::string Config(const std::string& bbs_dir, int node, int port) {
  std::string dos = std::string(LISTARA_BIN_DIR) + "/dos";
  std::ostringstream c;
  // Everything a BBS does not need is off: no sound, no MIDI, no joystick.
  c << "[sdl]\noutput=surface\n"
    << "[dosbox]\nmemsize=4\n"
    << "[mixer]\nnosound=true\n"
    << "[midi]\nmpu401=none\nmididevice=none\n"
    << "[sblaster]\nsbtype=none\n"
    << "[gus]\ngus=false\n"
    << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    << "[joystick]\njoysticktype=none\n"
    << "[serial]\nserial1=modem listenport:" << port << "\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    << "[autoexec]\n"
    << "mount c \"" << bbs_dir << "\"\n"
    << "mount l \"" << dos << "\"\n"
    << "mount t \"" << dos << "/test\"\n"
    << "path Z:\\;L:\\;T:\\\n"
    << "c:\n"
    << "bbs " << node << "\n";
  return c.str();
}

}  // namespace

bool DosBoxBbs::Available() { return ::access(kDosBox, X_OK) == 0; }

DosBoxBbs::DosBoxBbs(int node, std::string bbs_dir, int port, std::string config)
    : node_(node), config_(std::move(config)), bbs_dir_(std::move(bbs_dir)) {
  if (bbs_dir_.empty()) bbs_dir_ = own_.Join("bbs");
  std::filesystem::create_directories(node_dir());
  std::string drop = bbs_dir_ + "/DROP" + std::to_string(node) + ".TPL";
  // A drop file already in the tree stays, so a test can put its own there first.
  if (!std::filesystem::exists(drop)) {
    bbsfiles::DropSpec spec;
    spec.node = node;
    spec.port = 1;
    spec.baud_rate = 19200;
    bbsfiles::WriteHostFile(drop, bbsfiles::DropFile(spec));
  }
  std::filesystem::create_directories(own_.Join("home"));
  // Another test may take the port between the look and DOSBox's bind;
  // DOSBox then runs without a listening modem, and a new port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // ok() is an empty failure_, so the reason of an earlier attempt must not outlast a boot that
    // works.
    failure_.clear();
    if (Boot(port > 0 ? port : FreePort())) return;
    Stop();
  }
}

DosBoxBbs::~DosBoxBbs() { Stop(); }

std::string DosBoxBbs::node_dir() const { return bbs_dir_ + "/NODE" + std::to_string(node_); }

bool DosBoxBbs::Boot(int port) {
  port_ = port;
  // A log left by an earlier boot may begin with "ready", and the wait below would take it for
  // this one.
  std::filesystem::remove(bbs_dir_ + "/CARRIER" + std::to_string(node_) + ".LOG");
  own_.Write("dosbox.conf", config_.empty() ? Config(bbs_dir_, node_, port) : config_);
  std::string conf = own_.Join("dosbox.conf"), log = own_.Join("dosbox.log");
  std::string home = "HOME=" + own_.Join("home");
  // Child and parent both set the process group, so it exists whichever of them runs first; Stop
  // kills by group.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // SDL's dummy drivers need no display or sound device, and HOME points into own_, away from
    // the settings of the user running the test.
    char* env[] = {const_cast<char*>("SDL_VIDEODRIVER=dummy"), const_cast<char*>("SDL_AUDIODRIVER=dummy"),
                   const_cast<char*>("PATH=/usr/bin:/bin"), home.data(), nullptr};
    // stdbuf: DOSBox's messages line by line, so that a failure can show them.
    if (::access(kStdbuf, X_OK) == 0) {
      char* argv[] = {const_cast<char*>(kStdbuf), const_cast<char*>("-oL"), const_cast<char*>(kDosBox),
                      const_cast<char*>("-conf"), conf.data(), nullptr};
      ::execve(argv[0], argv, env);
    }
    // Reached when stdbuf is missing or its exec failed; DOSBox then runs without line buffering.
    char* argv[] = {const_cast<char*>(kDosBox), const_cast<char*>("-conf"), conf.data(), nullptr};
    ::execve(argv[0], argv, env);
    ::_exit(127);
  }
  if (pid_ < 0) {
    failure_ = "cannot start dosbox";
    return false;
  }
  ::setpgid(pid_, pid_);
  long long end = NowMs() + 15000;
  for (std::vector<std::string> record = Record(); record.empty() || record.front() != kRecordReady;
       record = Record()) {
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Already reaped, so Stop must not signal a number the system may have given to another
      // process.
      pid_ = -1;
      failure_ = "dosbox ended before the BBS was ready:\n" + Log();
      return false;
    }
    if (NowMs() >= end) {
      failure_ = "the BBS in DOSBox was not ready within 15 s:\n" + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The BBS can say "ready" although the modem failed to bind, so the port needs its own check.
  if (!Listening()) {
    failure_ = "DOSBox's modem does not listen on port " + std::to_string(port) + ":\n" + Log();
    return false;
  }
  return true;
}

// Whether one of DOSBox's own sockets listens on the port (and not some
// other program's, which took it first).
bool DosBoxBbs::Listening() const {
  std::ifstream tcp("/proc/net/tcp");
  std::string line, inode;
  // The first line holds the column headings.
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    std::size_t colon = local.find(':');
    // State 0A is LISTEN, and the local address is in hex: "00000000:1F90" is port 8080 on every
    // interface.
    if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port_)
      break;
    // After the loop inode is set only if a line matched and broke out.
    inode.clear();
  }
  if (inode.empty()) return false;
  std::string fd_dir = "/proc/" + std::to_string(pid_) + "/fd";
  std::string wanted = "socket:[" + inode + "]";
  DIR* d = ::opendir(fd_dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(d)) {
    char target[64];
    // readlinkat adds no terminating null, so n gives the length. Entries that are not links, "."
    // and "..", fail here and are passed over.
    ssize_t n = ::readlinkat(::dirfd(d), entry->d_name, target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == wanted) found = true;
  }
  ::closedir(d);
  return found;
}

void DosBoxBbs::Stop() {
  // kill takes a negated pid as a group, and a 0 would mean the test's own group, so only a real
  // pid may pass. This also makes a second Stop harmless.
  if (pid_ <= 0) return;
  // DOSBox takes a second and a half to end on SIGTERM, and keeps nothing
  // worth it: its log is written line by line.
  ::kill(-pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::vector<std::string> DosBoxBbs::Record() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(bbs_dir_ + "/CARRIER" + std::to_string(node_) + ".LOG"));
  std::string line;
  while (std::getline(in, line)) {
    // DOS ends lines with CR LF; without this "ready\r" would not equal kRecordReady.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string DosBoxBbs::Log() const { return ReadFile(own_.Join("dosbox.log")); }

}  // namespace testing_support
