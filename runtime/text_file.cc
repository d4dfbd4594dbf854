#include "runtime/text_file.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "runtime/files.h"

namespace runtime {
namespace {

constexpr std::uint16_t kNotAssigned = 102;
constexpr std::uint16_t kNotOpen = 103;
constexpr std::uint16_t kNotInput = 104;
constexpr std::uint16_t kNotOutput = 105;
constexpr std::uint16_t kShortWrite = 101;
constexpr std::uint16_t kBadPointer = 204;

platform::DosFiles& Dos() { return platform::M().files(); }

// Where appended text goes: the first Ctrl-Z of the last 128-byte block,
// or the end of the file (mark == size when there is no mark).
std::uint16_t TextEnd(std::int16_t handle, std::uint32_t& size, std::uint32_t& mark) {
  platform::DosFiles& dos = Dos();
  std::uint32_t at = 0;
  if (std::uint16_t code = dos.Seek(handle, 0, platform::SeekFrom::kEnd, size)) return code;
  mark = size;
  if (size == 0) return 0;
  std::uint32_t block = (size - 1) / 128 * 128;
  if (std::uint16_t code = dos.Seek(handle, static_cast<std::int32_t>(block), platform::SeekFrom::kStart, at))
    return code;
  char tail[128];
  std::size_t got = 0;
  if (std::uint16_t code = dos.Read(handle, tail, sizeof tail, got)) return code;
  const char* found = static_cast<const char*>(std::memchr(tail, kCtrlZ, got));
  if (found) mark = block + static_cast<std::uint32_t>(found - tail);
  return 0;
}

// The first CR, LF or Ctrl-Z in [start, end), or end. One pass: sixteen
// bytes at a time are compared with all three at once, so a line costs
// one look at each of its bytes whatever it ends with.
const char* LineStop(const char* start, const char* end) {
  const char* p = start;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eof = _mm_set1_epi8(kCtrlZ);
  // Runs only while sixteen bytes remain, so the load never reads past end; the byte loop below
  // takes the rest.
  for (; end - p >= 16; p += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)),
                                _mm_cmpeq_epi8(chunk, eof));
    // Bit i of the mask stands for byte i, so the lowest set bit is the earliest hit.
    if (int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p)
    if (*p == '\r' || *p == '\n' || *p == kCtrlZ) return p;
  return end;
}

}  // namespace

TextFile::TextFile() { buf_ptr = buffer.data(); }

TextFile::~TextFile() {
  // Without a machine there is nothing to close the file through. Otherwise Close also writes out
  // waiting output, and its code is dropped here.
  if (mode == TextMode::kClosed || !platform::HaveMachine()) return;
  try {
    Close();
  } catch (...) {
    // A destructor never ends the program; the file is left to the host.
  }
}

void TextFile::Assign(const ShortText& file_name) {
  handle = -1;
  mode = TextMode::kClosed;
  buf_size = kTextRecordBuffer;
  // Goes back to the built-in buffer, so SetTextBuf has to be called after Assign.
  buf_ptr = buffer.data();
  buf_pos = buf_end = 0;
  open_func = DosTextOpen;
  in_out_func = flush_func = close_func = nullptr;
  name = file_name;
}

// The storage is used in place and must outlive its use by the file. Bytes waiting in the old
// buffer are forgotten, so call this before opening.
std::uint16_t TextFile::SetTextBuf(char* storage, std::uint32_t size) {
  if (storage == nullptr || size == 0) return kBadPointer;
  buf_ptr = storage;
  buf_size = size;
  buf_pos = buf_end = 0;
  return 0;
}

std::uint16_t TextFile::OpenAs(TextMode open_mode) {
  if (open_func == nullptr) return kNotAssigned;
  if (mode != TextMode::kClosed) Close();
  // Set before the call because the open function chooses what to do by the mode.
  mode = open_mode;
  buf_pos = buf_end = 0;
  std::uint16_t code = open_func(*this);
  if (code != 0) {
    mode = TextMode::kClosed;
    return code;
  }
  // kInOut only asks for an append. Once open, the file is plain output, the one mode Write and
  // WriteLine accept.
  if (mode == TextMode::kInOut) mode = TextMode::kOutput;
  return 0;
}

std::uint16_t TextFile::Reset() { return OpenAs(TextMode::kInput); }
std::uint16_t TextFile::Rewrite() { return OpenAs(TextMode::kOutput); }
std::uint16_t TextFile::Append() { return OpenAs(TextMode::kInOut); }

// End of file is not an error: the code is 0 and buf_end is 0, which callers test for.
std::uint16_t TextFile::Fill() {
  std::uint16_t code = in_out_func ? in_out_func(*this) : kNotInput;
  // A failed read is never taken for data.
  if (code != 0 || buf_end > buf_size) buf_pos = buf_end = 0;
  return code;
}

std::uint16_t TextFile::EndOperation() { return flush_func ? flush_func(*this) : 0; }

// Fills the buffer and hands it over each time it is full. With a 128-byte buffer at 120, a text
// of 20 puts in 8, passes on 128 and starts again with 12.
std::uint16_t TextFile::Put(std::string_view text) {
  while (!text.empty()) {
    std::size_t room = buf_size - std::min(buf_pos, buf_size);
    std::size_t count = std::min(room, text.size());
    std::memcpy(buf_ptr + buf_pos, text.data(), count);
    buf_pos += static_cast<std::uint32_t>(count);
    text.remove_prefix(count);
    if (buf_pos >= buf_size) {
      std::uint16_t code = in_out_func ? in_out_func(*this) : kNotOutput;
      if (code != 0) return code;
      if (buf_pos >= buf_size) buf_pos = 0;  // a driver that kept its bytes cannot stall us
    }
  }
  return 0;
}

// Accepts CR, LF or CR LF as the line end. A line of 300 characters gives the first 255 and the
// rest is read and dropped, so the next call starts on the next line. At the end of the text it
// gives an empty line and code 0; only Eof tells that from a real empty line.
std::uint16_t TextFile::ReadLine(ShortText& line) {
  line.Clear();
  if (mode != TextMode::kInput) return mode == TextMode::kClosed ? kNotOpen : kNotInput;
  bool after_cr = false;
  for (;;) {
    if (buf_pos >= buf_end) {
      if (std::uint16_t code = Fill()) return code;
      if (buf_end == 0) break;
    }
    // Looked at only after the refill above, so a CR LF split between two buffers still counts as
    // one line end.
    if (after_cr) {
      if (buf_ptr[buf_pos] == '\n') ++buf_pos;
      break;
    }
    const char* start = buf_ptr + buf_pos;
    const char* end = buf_ptr + buf_end;
    const char* p = LineStop(start, end);
    std::size_t length = static_cast<std::size_t>(p - start);
    std::size_t room = ShortText::kMaxLength - line.Length();
    if (room > 0) line.Append(std::string_view(start, std::min(length, room)));
    buf_pos += static_cast<std::uint32_t>(length);
    // No stop byte in this buffer: the line goes on in the next one.
    if (p == end) continue;
    if (*p == kCtrlZ) break;  // left in place: it ends the text
    ++buf_pos;
    if (*p == '\n') break;
    after_cr = true;  // a LF may follow, perhaps in the next buffer
  }
  return EndOperation();
}

// Looks at the next byte without taking it, refilling if need be. At a Ctrl-Z it keeps answering
// true, and at_end is also true when a code is returned.
std::uint16_t TextFile::Eof(bool& at_end) {
  at_end = true;
  if (mode != TextMode::kInput) return mode == TextMode::kClosed ? kNotOpen : kNotInput;
  if (buf_pos >= buf_end)
    if (std::uint16_t code = Fill()) return code;
  at_end = buf_end == 0 || buf_ptr[buf_pos] == kCtrlZ;
  return 0;
}

bool TextFile::CheckedEof() {
  bool at_end = true;
  CheckIo(Eof(at_end));
  return at_end;
}

std::uint16_t TextFile::Write(std::string_view text) {
  if (mode != TextMode::kOutput) return mode == TextMode::kClosed ? kNotOpen : kNotOutput;
  if (std::uint16_t code = Put(text)) return code;
  return EndOperation();
}

std::uint16_t TextFile::WriteLine(std::string_view text) {
  if (mode != TextMode::kOutput) return mode == TextMode::kClosed ? kNotOpen : kNotOutput;
  // The usual case, a line that fits the buffer, is one copy.
  if (buf_pos + text.size() + 2 < buf_size) {
    if (!text.empty()) std::memcpy(buf_ptr + buf_pos, text.data(), text.size());
    buf_pos += static_cast<std::uint32_t>(text.size());
    buf_ptr[buf_pos++] = '\r';
    buf_ptr[buf_pos++] = '\n';
  } else {
    // A 126-byte line in an empty 128-byte buffer comes here: 126 + 2 is not below 128. Put then
    // passes the full buffer on at once, while a 125-byte line takes the short way.
    if (std::uint16_t code = Put(text)) return code;
    if (std::uint16_t code = Put("\r\n")) return code;
  }
  return EndOperation();
}

// Calls in_out_func itself, unlike EndOperation, whose flush function does nothing for disk files.
std::uint16_t TextFile::Flush() {
  if (mode != TextMode::kOutput) return mode == TextMode::kClosed ? kNotOpen : kNotOutput;
  return in_out_func ? in_out_func(*this) : 0;
}

std::uint16_t TextFile::Close() {
  if (mode == TextMode::kClosed) return kNotOpen;
  std::uint16_t written = 0;
  // Waiting bytes go out while the handle is still open. The close follows even when this write
  // fails, and the write's code is the one reported.
  if (mode == TextMode::kOutput && in_out_func) written = in_out_func(*this);
  std::uint16_t closed = close_func ? close_func(*this) : 0;
  mode = TextMode::kClosed;
  buf_pos = buf_end = 0;
  return written != 0 ? written : closed;
}

// Tries for a one-byte lock, waiting a tick between tries, and gives 5 once kAppendGuardWaitMs has
// passed. Only code 33 is tried again. On success the lock is still held on return.
std::uint16_t GuardAppend(std::int16_t handle) {
  platform::Machine& m = platform::M();
  std::uint64_t start = m.Ticks();
  for (;;) {
    std::uint16_t code = m.files().Lock(handle, kAppendGuardOffset, 1);
    if (code == 0) return 0;
    if (code != 33) return 0;  // no region locks here: go on unguarded
    if (m.Ticks() - start >= kAppendGuardWaitMs) return 5;
    m.Delay(1);
  }
}

std::uint16_t AppendAtTextEnd(std::int16_t handle) {
  platform::DosFiles& dos = Dos();
  // A file that grows between the look and the cut is looked at again: the
  // bytes after the old end are another writer's, and a mark the door
  // found before them is no longer the end of the text. One that keeps
  // growing keeps its mark.
  for (int look = 0; look < kEndMarkLooks; ++look) {
    std::uint32_t size = 0, mark = 0, now = 0, at = 0;
    std::size_t none = 0;
    if (std::uint16_t code = TextEnd(handle, size, mark)) return code;
    if (mark == size) break;
    if (std::uint16_t code = dos.Seek(handle, 0, platform::SeekFrom::kEnd, now)) return code;
    if (now != size) continue;
    if (std::uint16_t code = dos.Seek(handle, static_cast<std::int32_t>(mark), platform::SeekFrom::kStart, at))
      return code;
    if (std::uint16_t code = dos.Write(handle, nullptr, 0, none)) return code;  // a write of nothing cuts here
    break;
  }
  return dos.AppendAtEnd(handle);
}

std::uint16_t DosTextOpen(TextFile& file) {
  platform::DosFiles& dos = Dos();
  platform::DosHandle handle = platform::kNoHandle;
  std::uint8_t sharing = FileMode() & platform::kShareMask;
  std::uint16_t code = 0;
  switch (file.mode) {
    case TextMode::kInput:
      code = dos.Open(file.name.View(), sharing | platform::kAccessRead, handle);
      file.in_out_func = DosTextInput;
      break;
    case TextMode::kOutput:
      code = dos.Create(file.name.View(), 0, handle);
      file.in_out_func = DosTextOutput;
      break;
    default: {
      code = dos.Open(file.name.View(), sharing | platform::kAccessReadWrite, handle);
      if (code != 0) break;
      code = GuardAppend(handle);
      if (code == 0) code = AppendAtTextEnd(handle);
      if (code != 0) {
        dos.Close(handle);
        break;
      }
      file.mode = TextMode::kOutput;
      file.in_out_func = DosTextOutput;
      break;
    }
  }
  if (code != 0) return code;
  file.handle = handle;
  file.flush_func = DosTextFlush;
  file.close_func = DosTextClose;
  return 0;
}

std::uint16_t DosTextInput(TextFile& file) {
  std::size_t got = 0;
  std::uint16_t code = Dos().Read(file.handle, file.buf_ptr, file.buf_size, got);
  file.buf_pos = 0;
  // An error leaves an empty buffer, whatever the read put there.
  file.buf_end = code == 0 ? static_cast<std::uint32_t>(got) : 0;
  return code;
}

std::uint16_t DosTextOutput(TextFile& file) {
  std::uint32_t count = file.buf_pos;
  // Emptied before the write, so a block that fails is not sent again by a later flush or close.
  file.buf_pos = 0;
  // More than a shortcut: a write of zero bytes cuts the file at its position, as the append open
  // uses it.
  if (count == 0) return 0;
  std::size_t done = 0;
  std::uint16_t code = Dos().Write(file.handle, file.buf_ptr, count, done);
  if (code != 0) return code;
  // A write can succeed with fewer bytes than asked, as on a full disk: 100 of 128 gives 101.
  return done < count ? kShortWrite : 0;
}

std::uint16_t DosTextFlush(TextFile& file) {
  (void)file;  // disk files are written when the buffer fills or the file closes
  return 0;
}

std::uint16_t DosTextClose(TextFile& file) {
  std::uint16_t code = Dos().Close(file.handle);
  // Forgotten even when the close fails, so the old number is not used again.
  file.handle = -1;
  return code;
}

}  // namespace runtime
