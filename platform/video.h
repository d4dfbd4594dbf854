// Text-mode video: 4000 bytes of video memory and the BIOS video services.
#pragma once

namespace platform {

class PortBus;

class Video {
 public:
  explicit Video(PortBus& ports) : ports_(ports) {}

 private:
  [[maybe_unused]] PortBus& ports_;
};

}  // namespace platform
