#include "hostdata/shared_text.h"

#include <cstring>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "runtime/crt.h"
#include "runtime/files.h"

namespace hostdata {
namespace {

std::int16_t g_shared_error = 0;

platform::DosFiles& Dos() { return platform::M().files(); }

// What the driver keeps in the record's user data while a file is open for
// writing: where this open's text begins, and whether some of it could not
// be written.
struct WriteState {
  std::uint32_t start = 0;
  std::uint8_t lost = 0;
  std::uint8_t appending = 0;
};
static_assert(sizeof(WriteState) <= sizeof(runtime::TextFile::user_data));

WriteState GetWriteState(const runtime::TextFile& t) {
  WriteState state;
  std::memcpy(&state, t.user_data.data(), sizeof state);
  return state;
}
void PutWriteState(runtime::TextFile& t, const WriteState& state) {
  std::memcpy(t.user_data.data(), &state, sizeof state);
}

// The append open: the existing file, or a new one made only while there
// is still none (an emptied file could be another node's fresh log).
std::uint16_t OpenForAppend(std::string_view name, platform::DosHandle& handle) {
  platform::DosFiles& dos = Dos();
  std::uint16_t code = dos.Open(name, runtime::FileMode(), handle);
  if (code == 0) return 0;
  std::uint16_t created = dos.CreateNew(name, 0, handle);
  if (created == 0) return 0;
  // Someone made it between our two calls: it can be opened now.
  if (created == 80 && code == 2) return dos.Open(name, runtime::FileMode(), handle);
  // The file is there but cannot be opened: its error is the one that tells.
  return created == 80 ? code : created;
}

}  // namespace

void AssignShared(runtime::TextFile& t, const ShortText& name) {
  if (t.IsOpen()) t.Close();
  t.handle = -1;
  t.mode = runtime::TextMode::kClosed;
  t.buf_size = runtime::kTextRecordBuffer;
  t.buf_ptr = t.buffer.data();
  t.buf_pos = t.buf_end = 0;
  t.open_func = SharedOpen;
  t.in_out_func = t.flush_func = t.close_func = nullptr;
  t.name = name;
}

void SetShareMode(std::uint8_t kind) {
  static constexpr std::uint8_t kDos3[] = {0x20, 0x11, 0x02, 0x40, 0x41};
  static constexpr std::uint8_t kDos2[] = {0x00, 0x01, 0x02, 0x00, 0x01};
  if (kind > ShareWriteDenyNone) return;
  bool dos3 = platform::M().Version().major >= 3;
  runtime::SetFileMode(dos3 ? kDos3[kind] : kDos2[kind]);
}

std::int16_t SharedError() { return g_shared_error; }
void ResetSharedText() { g_shared_error = 0; }

std::uint16_t SharedOpen(runtime::TextFile& t) {
  t.close_func = SharedClose;
  t.flush_func = SharedFlush;
  std::string_view name = t.name.View();
  name = name.substr(0, name.find('\0'));
  platform::DosHandle handle = platform::kNoHandle;
  std::uint16_t code = 0;
  bool appending = false;
  if (t.mode == runtime::TextMode::kInput) {
    SetShareMode(ShareReadDenyNone);
    code = Dos().Open(name, runtime::FileMode(), handle);
    t.in_out_func = SharedInput;
  } else if (t.mode == runtime::TextMode::kOutput) {
    code = Dos().Create(name, 0, handle);
    t.in_out_func = SharedOutput;
  } else {
    appending = true;
    SetShareMode(ShareCompatible);
    code = OpenForAppend(name, handle);
    if (code == 0) {
      code = runtime::GuardAppend(handle);
      if (code == 0) code = FindEofMark(handle);
      if (code != 0) Dos().Close(handle);
    }
    t.mode = runtime::TextMode::kOutput;
    t.in_out_func = SharedOutput;
  }
  t.buf_pos = t.buf_end = 0;
  t.handle = code == 0 ? handle : -1;
  if (code != 0) g_shared_error = static_cast<std::int16_t>(code);
  WriteState state;
  state.appending = appending;
  if (code == 0 && t.mode == runtime::TextMode::kOutput)
    Dos().Seek(handle, 0, platform::SeekFrom::kCurrent, state.start);
  PutWriteState(t, state);
  SetShareMode(ShareCompatible);
  return code;
}

std::uint16_t SharedInput(runtime::TextFile& t) {
  std::size_t got = 0;
  std::uint16_t code = Dos().Read(t.handle, t.buf_ptr, t.buf_size, got);
  t.buf_pos = 0;
  t.buf_end = code == 0 ? static_cast<std::uint32_t>(got) : 0;
  return code;
}

std::uint16_t SharedOutput(runtime::TextFile& t) {
  WriteState state = GetWriteState(t);
  if (t.buf_pos > 0 && !state.lost) {
    std::size_t done = 0;
    std::uint16_t code = Dos().Write(t.handle, t.buf_ptr, t.buf_pos, done);
    if (code != 0 || done < t.buf_pos) {
      // A full disk: the text goes as a whole, so that the file never ends
      // in a cut line that the next writer's line would run into. A file
      // made by this open holds only our text; one appended to loses only
      // the bytes of this write, and only while nobody has written after
      // them: what follows is another writer's.
      std::uint32_t cut = state.start, here = 0, end = 0, at = 0;
      if (state.appending) {
        bool last = Dos().Seek(t.handle, 0, platform::SeekFrom::kCurrent, here) == 0 &&
                    Dos().Seek(t.handle, 0, platform::SeekFrom::kEnd, end) == 0 && end == here;
        cut = last ? here - static_cast<std::uint32_t>(done) : here;
      }
      if (cut != here || !state.appending)
        if (Dos().Seek(t.handle, static_cast<std::int32_t>(cut), platform::SeekFrom::kStart, at) == 0)
          Dos().Write(t.handle, t.buf_ptr, 0, done);  // a write of nothing ends the file here
      state.lost = 1;
      PutWriteState(t, state);
    }
  }
  t.buf_pos = 0;
  t.buf_end = 0;
  return 0;
}

bool SharedWriteLost(const runtime::TextFile& t) { return GetWriteState(t).lost != 0; }

std::uint16_t SharedFlush(runtime::TextFile& t) {
  (void)t;  // text stays in the buffer until it is full or the file closes
  return 0;
}

std::uint16_t SharedClose(runtime::TextFile& t) {
  Dos().Close(t.handle);
  t.handle = -1;
  t.buf_pos = 0;
  t.buf_end = 0;
  SetShareMode(ShareCompatible);
  return 0;
}

std::uint16_t FindEofMark(std::int16_t handle) { return runtime::AppendAtTextEnd(handle); }

void Chirp() {
  runtime::Sound(800);
  runtime::Delay(150);
  runtime::Sound(600);
  runtime::Delay(100);
  runtime::NoSound();
}

void FlushKeyboard() { platform::M().FlushKeyboard(); }

}  // namespace hostdata
