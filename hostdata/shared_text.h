// The door's own text-file driver for the files it shares with the BBS
// (its logs, the made-up drop file, the command-line file). AssignShared
// binds a text file to it; the run time's text operations then call the
// Shared* functions. Reading denies nothing to others, appending and
// creating use compatibility mode, appended text starts at the Ctrl-Z end
// mark of the last 128-byte block, and the buffer is the record's own 128
// bytes. After every open and close the default open mode is 2 again.
//
// Appending holds the file against other doors from the moment it is
// opened until it is closed (runtime::GuardAppend), and every write lands
// at the end of the file as it is then, so a BBS that appends to the same
// log without our lock loses nothing either. A Ctrl-Z end mark is cut off
// only with what follows it in the last block; a file without one is never
// cut. An append to a file that is not there creates it only while it is
// still not there: creating would empty a file another process has just
// made.
//
// A name is kept whole, whatever its length: the DOS form of a host path is
// often longer than a DOS name's 64 characters, and a shortened name would
// mean another file.
#pragma once

#include <cstdint>

#include "hostdata/quern.h"  // the retry helpers, offered here as well
#include "runtime/short_text.h"
#include "runtime/text_file.h"

namespace hostdata {

using runtime::ShortText;

inline constexpr std::uint8_t ShareReadDenyWrite = 0;
inline constexpr std::uint8_t ShareWriteDenyAll = 1;
inline constexpr std::uint8_t ShareCompatible = 2;
inline constexpr std::uint8_t ShareReadDenyNone = 3;
inline constexpr std::uint8_t ShareWriteDenyNone = 4;

// T is closed and bound to the driver with its own 128-byte buffer.
void AssignShared(runtime::TextFile& t, const ShortText& name);
// Sets the default open mode for a sharing kind by the DOS version; any
// other kind leaves it alone.
void SetShareMode(std::uint8_t kind);
// The DOS code of the driver's last failed open or create.
std::int16_t SharedError();
// Back to the start (no error yet), for a program run again in one process.
void ResetSharedText();

// The driver's functions, called by the run time.
std::uint16_t SharedOpen(runtime::TextFile& t);
// Refills the buffer; a failed read leaves it empty and gives the error.
std::uint16_t SharedInput(runtime::TextFile& t);
// Writes the buffer out; write errors are not reported. When the disk
// takes only part of it, the rest of the text is dropped and what was
// written is taken back (all this open wrote to a file it made; this
// write's bytes in a file appended to, while they are still its end), so
// that a file holds whole lines only.
std::uint16_t SharedOutput(runtime::TextFile& t);
// True when text written since the file's last open was lost that way.
bool SharedWriteLost(const runtime::TextFile& t);
std::uint16_t SharedFlush(runtime::TextFile& t);
std::uint16_t SharedClose(runtime::TextFile& t);

// Readies a file opened for appending: a Ctrl-Z in its last 128-byte
// block is cut off with what follows it there, and every write then lands
// at the end of the file as it is at that write (runtime::AppendAtTextEnd).
std::uint16_t FindEofMark(std::int16_t handle);

// 800 Hz for 150 ms, 600 Hz for 100 ms.
void Chirp();
// Empties the BIOS type-ahead buffer.
void FlushKeyboard();

}  // namespace hostdata
