/*
 * Sounds the alarms by setting a speaker tone, letting time pass and setting the next; a tone
 * holds until it is replaced, so every way out after the first tone goes through NoSound.
 */
#include "session/alarms.h"

#include "runtime/command_tail.h"
#include "runtime/crt.h"

namespace session {
namespace {

void Tone(int hz) { runtime::Sound(static_cast<std::uint16_t>(hz)); }

}  // namespace

void Siren() {
  if (runtime::ParamStr(1) == "/SHHH") return;
  while (runtime::KeyPressed()) runtime::ReadKey();
  for (int pass = 0; pass < 5; ++pass) {
    for (int hz = 500; hz <= 1200; hz += 2) {
      Tone(hz);
      runtime::Delay(2);
      // Only looks at the key and does not read it, so whoever waits for it still gets it.
      if (runtime::KeyPressed()) {
        runtime::NoSound();
        return;
      }
    }
  }
  runtime::NoSound();
}

void Warble(std::int16_t low_hz, std::int16_t high_hz) {
  for (int pass = 0; pass < 5; ++pass) {
    for (int sweep = 0; sweep < 2; ++sweep) {
      // The counter is an int, so a high_hz of 32767 cannot overflow it and loop for ever.
      for (int hz = low_hz; hz <= high_hz; ++hz) Tone(hz);
      for (int hz = high_hz; hz >= low_hz; --hz) Tone(hz);
    }
  }
  runtime::NoSound();
}

void WarbleTimes(std::int16_t low_hz, std::int16_t high_hz, std::uint32_t pause_ms,
                 std::uint16_t count, bool stop_on_key) {
  if (count == 0) count = 1;
  while (count > 0) {
    Warble(low_hz, high_hz);
    --count;
    if (stop_on_key && runtime::KeyPressed()) return;
    // No pause follows the last warble: 3 warbles have 2 pauses.
    if (count > 0) runtime::Delay(pause_ms);
  }
}

void ShortBeep() {
  runtime::Sound(900);
  runtime::Delay(75);
  runtime::NoSound();
  runtime::Delay(75);
}

}  // namespace session
