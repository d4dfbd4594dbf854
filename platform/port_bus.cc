/*
 * Routes each port access to the handler of the first claimed range that holds the port. Ranges
 * are kept in the order of their claims and known by their first port.
 */
#include "platform/port_bus.h"

#include <algorithm>

namespace platform {

// Replaces only a range with the same first port; where others overlap, the older claim answers.
void PortBus::Claim(std::uint16_t first, std::uint16_t count, ReadHandler read, WriteHandler write) {
  Release(first);
  ranges_.push_back(Range{first, count, std::move(read), std::move(write)});
}

void PortBus::Release(std::uint16_t first) {
  ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(),
                               [first](const Range& r) { return r.first == first; }),
                ranges_.end());
}

// With first 3F8h and count 8, port 3FFh is 7 in and matches; 400h is 8 in and does not.
const PortBus::Range* PortBus::Find(std::uint16_t port) const {
  for (const Range& r : ranges_)
    if (port >= r.first && port - r.first < r.count) return &r;
  return nullptr;
}

std::uint8_t PortBus::In(std::uint16_t port) const {
  const Range* r = Find(port);
  return r && r->read ? r->read(port) : 0xFF;
}

void PortBus::Out(std::uint16_t port, std::uint8_t value) const {
  const Range* r = Find(port);
  if (r && r->write) r->write(port, value);
}

}  // namespace platform
