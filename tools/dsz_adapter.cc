// DSZ.EXE: the door's DSZ, on lrzsz.
//
//   DSZ port N [est A RATE] sx FILE        Xmodem          (lrzsz sx)
//                           sx -k FILE     1K-Xmodem       (sx -k)
//                           sb [-k] FILE...  Ymodem batch  (sb -k)
//                           sz FILE...     Zmodem          (sz)
//
// Keywords in either case. The line is the one LISTARA_COMn names for port
// N (1 to 4): a tty or pty device, opened with O_NOCTTY and set raw for the
// run, or fd:N, a socket or tty inherited from the door and used as it is;
// after "telnet:", a line that carries the telnet protocol, which lrzsz
// then gets through the door's own codec (telnet_codec.h) in the relay, so
// that every FFh goes out doubled and the caller's negotiation, even late
// answers to the door's offers, never reaches lrzsz. The relay goes on
// from where the door's line left the options (LISTARA_COMn_TELNET, which
// the door sets for the programs it runs): to a caller that refused
// binary each CR goes out as CR NUL, as the caller's client expects.
// The tty keeps the rate the door opened it at: behind a modem locked at
// its DTE rate, RATE (the caller's connect rate) would be the wrong rate for
// the port, so it is only shown, and it sizes lrzsz's waits for the
// receiver (TimeoutOptions).
// FILE names are DOS names, resolved through the door's drive map.
//
// lrzsz talks on its stdin and stdout, so it gets the line as both (a tty
// without modem lines, a pty or a telnet line, through a relay: see
// line_relay.h); what it says goes to stderr, the door's local screen, its
// lines as they come and its progress a few updates a second. The exit status is lrzsz's
// own (0 only on a complete transfer; 128 + the signal when a signal ended
// it). Before lrzsz runs: 1 a bad command tail, 2 a file that is not there,
// 3 no line for the port, 4 lrzsz cannot be run.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_setting.h"
#include "platform/serial_line_host.h"
#include "platform/telnet_codec.h"
#include "tools/adapter_support.h"
#include "tools/line_relay.h"

namespace {

using adapters::Say;

constexpr std::string_view kName = "DSZ";

enum Status {
  kDone = 0,
  kBadTail = 1,
  kNoFile = 2,
  kNoLine = 3,
  kNoLrzsz = 4,
};

struct Protocol {
  std::string_view word;  // in the tail, and lrzsz's program of the same name
  bool one_k;
  std::string_view name;
};
constexpr Protocol kProtocols[] = {
    {"sx", false, "Xmodem"},
    {"sx", true, "1K-Xmodem"},
    {"sb", false, "Ymodem batch (128-byte blocks)"},
    {"sb", true, "Ymodem batch"},
    {"sz", false, "Zmodem"},
};

struct Request {
  int port = 0;
  std::string rate;  // as the tail gave it
  const Protocol* protocol = nullptr;
  std::vector<std::string> files;  // DOS names
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsInteger(std::string_view word, long long& value) {
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return !word.empty() && ec == std::errc() && end == word.data() + word.size();
}

int BadTail(std::string_view problem) {
  Say(kName, problem);
  Say(kName, "usage: DSZ port N [est 0 RATE] sx|sx -k|sb -k|sz FILE  (N from 1 to 4)");
  return kBadTail;
}

int Parse(int argc, char** argv, Request& request) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  std::size_t i = 0;
  bool have_est = false;
  for (; i < words.size(); ++i) {
    long long n = 0, m = 0;
    if (EqualNoCase(words[i], "port")) {
      if (request.port != 0) return BadTail("port is given twice");
      if (i + 1 >= words.size() || !IsInteger(words[i + 1], n) || n < 1 || n > 4)
        return BadTail("port needs a number from 1 to 4");
      request.port = static_cast<int>(n);
      ++i;
    } else if (EqualNoCase(words[i], "est")) {
      if (have_est) return BadTail("est is given twice");
      if (i + 2 >= words.size() || !IsInteger(words[i + 1], n) || !IsInteger(words[i + 2], m))
        return BadTail("est needs two numbers (est 0 RATE)");
      request.rate = words[i + 2];
      have_est = true;
      i += 2;
    } else {
      break;
    }
  }
  if (request.port == 0) return BadTail("no port given");
  if (i >= words.size()) return BadTail("no protocol given");
  std::string_view command = words[i++];
  bool one_k = i < words.size() && EqualNoCase(words[i], "-k");
  if (one_k) ++i;
  for (const Protocol& p : kProtocols)
    if (EqualNoCase(command, p.word) && p.one_k == one_k) request.protocol = &p;
  if (!request.protocol) {
    return BadTail(std::string("unknown protocol ") + std::string(command) + (one_k ? " -k" : "") +
                   " (sx, sx -k, sb -k or sz)");
  }
  for (; i < words.size(); ++i) request.files.emplace_back(words[i]);
  if (request.files.empty()) return BadTail("no file named to send");
  if (request.protocol->word == "sx" && request.files.size() > 1)
    return BadTail("Xmodem sends one file only");
  return kDone;
}

// The caller's line for the length of the run, given back as it was found.
class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() { Close(); }

  // Opens what `spec` (the value of `variable`) names; false with `problem`.
  bool Open(const std::string& variable, const std::string& spec, std::string& problem) {
    std::string named = variable + "=" + spec;
    if (spec.rfind("fd:", 0) == 0) {
      long long n = -1;
      if (!IsInteger(std::string_view(spec).substr(3), n) || n < 0 || n > 1 << 20) {
        problem = named + " does not name a descriptor (fd:N)";
        return false;
      }
      return OpenInherited(static_cast<int>(n), named, problem);
    }
    return OpenDevice(spec, named, problem);
  }

  int fd() const { return fd_; }
  // A pty, or another tty without modem lines: lrzsz must not hold it.
  bool needs_relay() const { return needs_relay_; }
  bool is_socket() const { return socket_; }

  void Close() {
    if (fd_ < 0) return;
    if (have_termios_) ::tcsetattr(fd_, TCSADRAIN, &saved_);
    if (restore_flags_ >= 0) ::fcntl(fd_, F_SETFL, restore_flags_);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  bool OpenDevice(const std::string& path, const std::string& named, std::string& problem) {
    // Without O_NONBLOCK a modem line without carrier would hold the open.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      problem = "cannot open " + named + ": " + std::strerror(errno);
      return false;
    }
    fd_ = fd;
    if (!::isatty(fd) || ::tcgetattr(fd, &saved_) != 0) {
      problem = named + " is not a tty";
      return false;
    }
    have_termios_ = true;
    termios raw = saved_;
    ::cfmakeraw(&raw);  // leaves the rate alone
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);  // our close must not drop the call
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    int flags = ::fcntl(fd, F_GETFL);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      problem = "cannot set up " + named + ": " + std::strerror(errno);
      return false;
    }
    needs_relay_ = !HasModemLines(fd);
    return true;
  }

  bool OpenInherited(int n, const std::string& named, std::string& problem) {
    struct stat st;
    if (::fstat(n, &st) != 0) {
      problem = named + ": descriptor " + std::to_string(n) + " is not open";
      return false;
    }
    if (!S_ISSOCK(st.st_mode) && !::isatty(n)) {
      problem = named + " is neither a socket nor a tty";
      return false;
    }
    // A copy above stdin, stdout and stderr, so that handing it to lrzsz
    // as both cannot step on itself.
    int fd = ::fcntl(n, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      problem = "cannot use " + named + ": " + std::strerror(errno);
      return false;
    }
    fd_ = fd;
    socket_ = S_ISSOCK(st.st_mode);
    needs_relay_ = !socket_ && !HasModemLines(fd);
    // lrzsz reads and writes blocking; the door's flags come back after.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) {
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      restore_flags_ = flags;
    }
    return true;
  }

  static bool HasModemLines(int fd) {
    int bits = 0;
    return ::ioctl(fd, TIOCMGET, &bits) == 0;
  }

  int fd_ = -1;
  bool needs_relay_ = false;
  bool socket_ = false;
  termios saved_{};
  bool have_termios_ = false;
  int restore_flags_ = -1;
};

// lrzsz waits up to a minute for each answer of the receiver, and its
// Xmodem sender gives up only after twelve such waits (the first NAK, then
// eleven tries at the first block): twelve minutes for a caller whose
// receiver never answers. Four seconds a wait keep that under a minute;
// only where a block takes long on the line at the caller's rate is the
// wait longer: twice a block's time, and a second. Zmodem is left with
// lrzsz's own waits: its sender gives up on a silent receiver after 30
// seconds by itself, and the one wait at the end of a file must outlast
// what is still in the line's buffers.
std::vector<std::string> TimeoutOptions(const Request& request) {
  if (request.protocol->word == "sz") return {};
  constexpr long long kLeastTenths = 40, kMostTenths = 1000;  // lrzsz takes 10 to 1000
  constexpr long long kBitsPerByte = 10;
  long long block_bytes = (request.protocol->one_k ? 1024 : 128) + 5;
  long long rate = 0;
  long long tenths = kLeastTenths;
  if (IsInteger(request.rate, rate) && rate > 0) {
    rate = std::min(rate, 1'000'000'000LL);
    long long line_tenths = (2 * block_bytes * kBitsPerByte * 10 + rate - 1) / rate;
    tenths = std::clamp(line_tenths + 10, kLeastTenths, kMostTenths);
  }
  return {"-t", std::to_string(tenths)};
}

// Where the door's line left the telnet options: CR goes out as CR NUL to
// a caller that does not receive binary, and the answers to offers still
// open are taken without a word. Run by hand, with nothing handed over,
// DSZ takes the door's offers as agreed.
platform::TelnetState HandedTelnetState(int port) {
  const char* handed = std::getenv(platform::TelnetStateSetting(port).c_str());
  if (handed == nullptr) return platform::TelnetState::Agreed();
  std::optional<platform::TelnetState> state = platform::TelnetState::FromText(handed);
  if (!state) {
    Say(kName, platform::TelnetStateSetting(port) + "=" + handed + " is not a telnet state; taking the offers as agreed");
    return platform::TelnetState::Agreed();
  }
  return *state;
}

int Run(const Request& request) {
  std::vector<std::string> host_files;
  for (const std::string& dos_name : request.files) {
    adapters::ResolvedName file = adapters::ResolveExistingFile(dos_name);
    if (!file.problem.empty()) {
      Say(kName, dos_name + " " + file.problem);
      return kNoFile;
    }
    host_files.push_back(file.host_path);
  }

  std::string variable = "LISTARA_COM" + std::to_string(request.port);
  const char* spec = std::getenv(variable.c_str());
  if (!spec || !*spec) {
    Say(kName, variable + " is not set, so port " + std::to_string(request.port) + " has no line");
    return kNoLine;
  }
  std::string_view line_spec = spec;
  bool telnet = line_spec.starts_with(platform::kTelnetPrefix);
  if (telnet) line_spec.remove_prefix(platform::kTelnetPrefix.size());
  Line line;
  std::string problem;
  if (!line.Open(variable, std::string(line_spec), problem)) {
    Say(kName, problem);
    return kNoLine;
  }
  if (telnet && line.is_socket()) platform::ReadUrgentDataInline(line.fd());

  std::string program(request.protocol->word);
  std::string lrzsz = adapters::FindHostProgram(program);
  if (lrzsz.empty()) {
    Say(kName, "lrzsz's " + program + " is not on PATH (install the lrzsz package)");
    return kNoLrzsz;
  }
  std::vector<std::string> argv = {lrzsz};
  if (request.protocol->one_k) argv.push_back("-k");
  for (std::string& option : TimeoutOptions(request)) argv.push_back(std::move(option));
  // Host paths are absolute, so none can pass for an option.
  for (const std::string& f : host_files) argv.push_back(f);

  std::string what;
  for (const std::string& f : request.files) what += (what.empty() ? "" : " ") + f;
  Say(kName, "sending " + what + " by " + std::string(request.protocol->name) + " on port " +
                 std::to_string(request.port) + (request.rate.empty() ? "" : " (connect rate " + request.rate + ")"));
  adapters::ChildResult result;
  if (telnet) {
    platform::TelnetCodec codec(platform::TelnetCodec::Role::kRelay, HandedTelnetState(request.port));
    result = adapters::RunOverRelay(argv, line.fd(), &codec);
  } else if (line.needs_relay()) {
    result = adapters::RunOverRelay(argv, line.fd());
  } else {
    result = adapters::RunOnLine(argv, line.fd());
  }
  line.Close();
  if (result.start_errno != 0) {
    Say(kName, program + " " + result.Describe());
    return kNoLrzsz;
  }
  if (result.ExitCode() == 0) {
    Say(kName, "transfer complete");
  } else {
    Say(kName, "transfer failed: " + program + " " + result.Describe());
  }
  return result.ExitCode();
}

}  // namespace

int main(int argc, char** argv) {
  adapters::EndWithTheDoor(/*tidy_up=*/false);
  Request request;
  if (int status = Parse(argc, argv, request); status != kDone) return status;
  return Run(request);
}
