#include "platform/console_device.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

FdConsoleSink::~FdConsoleSink() { Flush(); }

void FdConsoleSink::Write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= 4096) Flush();
}

void FdConsoleSink::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a closed stdout loses the screen copy, nothing more
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

ConsoleDevice::ConsoleDevice(std::unique_ptr<ConsoleSink> sink) : sink_(std::move(sink)) {}
ConsoleDevice::~ConsoleDevice() { Flush(); }

void ConsoleDevice::Write(std::string_view bytes) { sink_->Write(bytes); }
void ConsoleDevice::WriteOutput(std::string_view bytes) { sink_->Write(bytes); }
void ConsoleDevice::Flush() { sink_->Flush(); }

}  // namespace platform
