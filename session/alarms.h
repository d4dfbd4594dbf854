// The speaker alarms that call the sysop to the local machine: a rising
// siren, a warble and a short beep. They go to the local speaker only.
#pragma once

#include <cstdint>

namespace session {

// Five rising sweeps, 500 to 1,200 Hz; a local key ends it at once and
// stays waiting. Silenced when the DOS command tail's first word is
// exactly "/SHHH".
void Siren();
// Five passes of four sweeps between the two frequencies, as fast as the
// tone can be set.
void Warble(std::int16_t low_hz, std::int16_t high_hz);
// Count warbles (0 counts as 1) with a pause between them; with
// stop_on_key a waiting local key ends the series after a warble.
void WarbleTimes(std::int16_t low_hz, std::int16_t high_hz, std::uint32_t pause_ms,
                 std::uint16_t count, bool stop_on_key);
// 900 Hz for 75 ms, then 75 ms of silence.
void ShortBeep();

}  // namespace session
