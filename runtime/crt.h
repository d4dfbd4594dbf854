// The run time's Crt services: delays, the speaker, the keyboard as
// characters, and the attribute of the program's own screen output.
#pragma once

#include <cstdint>

namespace runtime {

void Delay(std::uint32_t ms);
void Sound(std::uint16_t hz);
void NoSound();

// True when a key waits at the local keyboard; gives up the time slice in
// a busy loop.
bool KeyPressed();
// The same, never giving up the time slice: for a wait that sleeps by
// itself once it has found nothing to do.
bool KeyPressedNow();
// The next character; an extended key gives 0 and then, on the next call,
// its scan code. Waits for a key.
char ReadKey();

std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attribute);
// Sets the intensity bit of the current attribute.
void HighVideo();
// Back to the attribute the screen had when the program started.
void NormVideo();

// Back to the start values; Run() calls it for every program.
void ResetCrtState();

}  // namespace runtime
