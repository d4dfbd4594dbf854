/*
 * Offers delay, sound, keyboard and text colour calls, each passed on to the current machine. The
 * one piece of state kept here is the second half of an extended key, shared by ReadKey and the
 * KeyPressed pair and cleared by ResetCrtState.
 */
#include "runtime/crt.h"

#include <optional>

#include "platform/console_device.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace runtime {
namespace {
// The scan code still owed after ReadKey gave 0 for an extended key.
std::optional<std::uint8_t> g_pending_scan;
}  // namespace

void ResetCrtState() { g_pending_scan.reset(); }

void Delay(std::uint32_t ms) { platform::M().Delay(ms); }

void Sound(std::uint16_t hz) {
  platform::Machine& m = platform::M();
  m.speaker().Tone(hz == 0 ? 1 : hz, m.Ticks());
}

void NoSound() {
  platform::Machine& m = platform::M();
  m.speaker().Off(m.Ticks());
}

// An owed scan code counts as a key, so a caller that polls first still fetches the second half.
bool KeyPressed() { return g_pending_scan.has_value() || platform::M().KeyWaiting(); }
bool KeyPressedNow() { return g_pending_scan.has_value() || platform::M().KeyWaitingNow(); }

char ReadKey() {
  if (g_pending_scan) {
    char scan = static_cast<char>(*g_pending_scan);
    g_pending_scan.reset();
    return scan;
  }
  platform::BiosKey key = platform::M().ReadKey();
  // An extended key takes two calls: this one returns 0, the next returns the scan code without
  // touching the keyboard.
  if (key.ascii == 0) g_pending_scan = key.scan;
  return static_cast<char>(key.ascii);
}

std::uint8_t TextAttr() { return platform::M().console().TextAttribute(); }
void SetTextAttr(std::uint8_t attribute) { platform::M().console().SetTextAttribute(attribute); }
// Sets the intensity bit of the foreground, so 07h becomes 0Fh; the background stays.
void HighVideo() { SetTextAttr(static_cast<std::uint8_t>(TextAttr() | 0x08)); }
void NormVideo() { SetTextAttr(platform::M().console().StartAttribute()); }

}  // namespace runtime
