/*
 * Moves host files through one large buffer per object, taken from DOS memory or the heap, and
 * repeats opens and record loads while another process is in the way. Init copies the shared
 * settings into the object and takes the buffer, Open needs that buffer, reads are served from it,
 * and Close must come before Done gives it back. Each step overwrites Status, so a caller has to
 * look at it before the next step. LastDosError is shared by all objects and tells only of the
 * latest DOS allocation or release.
 */
#include "hostdata/quern.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "hostdata/io_errors.h"
#include "platform/env_lookup.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "runtime/console_io.h"
#include "runtime/crt.h"
#include "runtime/files.h"
#include "runtime/system.h"

namespace hostdata {

std::int32_t QuernMaxBuffer = kQuernBufferCeiling;
std::uint8_t QuernMemorySource = kQuernDosMemory;
std::uint8_t LastDosError = 0;

namespace {

// The same number as kDosShortfall: after Init it means too little memory, after ReadNext the end
// of the records.
constexpr std::int32_t kNoRecordLeft = -252;
constexpr std::int32_t kDosShortfall = -252;
constexpr std::int32_t kHeapShortfall = -253;
constexpr std::int32_t kTextShortfall = -255;
constexpr std::int32_t kNoRoom = 8;  // an object without room for one record
constexpr std::int32_t kHeapOverflow = 203;

// Sizes are 32-bit signed throughout the layer, so a larger heap is reported as INT32_MAX instead
// of turning negative.
std::int32_t HeapMaxFree() {
  std::size_t avail = platform::M().heap().MaxAvail();
  return avail > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(avail);
}

// Looked up as DOS looks it up: the exact name, the first such entry; an
// empty value counts as unset.
bool DebugWanted() {
  std::optional<std::string_view> value = platform::LookUpEnv(platform::M().Environment(), "DEBUG");
  return value && !value->empty();
}

void Diagnostics(const char* title, std::int32_t max_buffer, std::int32_t rec_len,
                 std::int32_t capacity) {
  using runtime::WriteLn;
  WriteLn();
  WriteLn(std::string("< QUERN Memory Allocation Diagnostics: ") + title + " >");
  WriteLn();
  WriteLn("Maximum size of buffersize is:      " + std::to_string(max_buffer));
  WriteLn("Calculated Record length is:        " + std::to_string(rec_len));
  // Divides by the record length, so Init must have turned away lengths below 1 before this is
  // called.
  WriteLn("No. of records requested to load:   " + std::to_string(max_buffer / rec_len));
  WriteLn("Maximum records loaded into buffer: " + std::to_string(capacity));
  WriteLn();
}

// Takes the buffer of an object, as Init does for both kinds.
std::uint8_t* TakeBuffer(std::uint8_t source, std::int32_t rec_len, std::int32_t max_buffer,
                         std::int32_t shortfall_code, std::int32_t& capacity, std::int32_t& status) {
  bool dos = source == kQuernDosMemory;
  std::int32_t avail = dos ? DosMaxFree() : HeapMaxFree();
  // Rounds down to whole records: with 256-byte records the 65534 ceiling gives 255 of them (65280
  // bytes), and 1000 free bytes give 3.
  capacity = avail < max_buffer ? avail / rec_len : max_buffer / rec_len;
  if (capacity < 0) capacity = 0;  // only a negative ceiling stored by hand gets here
  // Tests free memory only. A record longer than the ceiling but not than free memory gives
  // capacity 0 without this code, which is why Open checks Capacity for itself.
  if ((dos ? DosMaxFree() : HeapMaxFree()) < rec_len) status = shortfall_code;
  std::int32_t bytes = capacity * rec_len;
  if (dos) {
    void* block = DosAlloc(bytes, 0);
    // The DOS code replaces a shortfall code set above.
    if (block == nullptr) status = LastDosError;
    return static_cast<std::uint8_t*>(block);
  }
  // Nothing to allocate: the shortfall code, if one was set, stays as the result.
  if (bytes == 0) return nullptr;
  void* block = platform::M().heap().Allocate(static_cast<std::size_t>(bytes));
  if (block == nullptr) {
    status = kHeapOverflow;
    return nullptr;
  }
  std::memset(block, 0, static_cast<std::size_t>(bytes));
  return static_cast<std::uint8_t*>(block);
}

// Done's release, shared by both kinds: the DOS result, or 0 for the heap.
std::int32_t GiveBack(std::uint8_t source, std::uint8_t*& buffer, std::int32_t bytes) {
  if (source == kQuernDosMemory) {
    void* block = buffer;
    // DosFree clears only the local copy of the pointer, so the object's own pointer is cleared
    // separately below.
    DosFree(block);
    buffer = nullptr;
    return LastDosError;
  }
  // The heap is told the size again, so Capacity and RecLen must not change between Init and Done.
  if (buffer != nullptr) platform::M().heap().Free(buffer, static_cast<std::size_t>(bytes));
  buffer = nullptr;
  return 0;
}

// The destructor's release: quiet, no setting touched.
void GiveBackQuietly(std::uint8_t source, std::uint8_t*& buffer, std::int32_t bytes) {
  // After Done the pointer is null, so nothing is released twice; without a machine there is no
  // memory pool left to return it to.
  if (buffer == nullptr || !platform::HaveMachine()) return;
  platform::Machine& m = platform::M();
  if (source == kQuernDosMemory) {
    // Goes to the arena directly, because DosFree would change LastDosError.
    if (std::optional<std::uint32_t> segment = m.arena().SegmentOf(buffer)) m.arena().Free(*segment);
  } else {
    m.heap().Free(buffer, static_cast<std::size_t>(bytes));
  }
  buffer = nullptr;
}

}  // namespace

void ResetQuernSettings() {
  QuernMaxBuffer = kQuernBufferCeiling;
  QuernMemorySource = kQuernDosMemory;
  LastDosError = 0;
}

void SetMaxBuffer(std::int32_t n) {
  QuernMaxBuffer = n;
  if (QuernMaxBuffer > kQuernBufferCeiling || QuernMaxBuffer < 1) QuernMaxBuffer = kQuernBufferCeiling;
}

void UseDosMemory() { QuernMemorySource = kQuernDosMemory; }

void* DosAlloc(std::int32_t size, std::uint8_t fill) {
  if (size < 0) {
    LastDosError = 8;
    return nullptr;
  }
  // Rounds up to whole 16-byte paragraphs: 65280 bytes take exactly 4080, 65534 bytes take 4096.
  std::uint32_t paragraphs = static_cast<std::uint32_t>(size) / platform::kParagraphBytes +
                             (size % platform::kParagraphBytes != 0 ? 1 : 0);
  platform::MemoryArena& arena = platform::M().arena();
  std::uint32_t segment = 0;
  std::uint16_t code = arena.Allocate(paragraphs, segment);
  if (code != 0) {
    LastDosError = static_cast<std::uint8_t>(code);
    return nullptr;
  }
  std::byte* block = arena.Address(segment);
  // A size of 65536 would fill nothing; a buffer within the 65534 ceiling is filled whole.
  std::memset(block, fill, static_cast<std::uint32_t>(size) & 0xFFFF);
  LastDosError = 0;
  return block;
}

void DosFree(void*& p) {
  if (p == nullptr) {
    LastDosError = 9;
    return;
  }
  platform::MemoryArena& arena = platform::M().arena();
  std::optional<std::uint32_t> segment = arena.SegmentOf(p);
  // A pointer the arena does not know gives 9 as well, and p is cleared even when the release
  // fails.
  LastDosError = static_cast<std::uint8_t>(segment ? arena.Free(*segment) : 9);
  p = nullptr;
}

std::int32_t DosMaxFree() {
  // Multiplied in 64 bits, so that the clamp below sees the true size and not a wrapped one.
  std::uint64_t bytes = std::uint64_t{platform::M().arena().LargestFree()} * platform::kParagraphBytes;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(bytes);
}

std::int32_t FileSizeOf(const ShortText& name) {
  std::int32_t saved = QuernMaxBuffer;
  // A ceiling of 1 keeps this object's buffer to a single byte, as only the size is wanted; record
  // length 1 makes Size count bytes.
  QuernMaxBuffer = 1;
  QuernFile file;
  file.Init(1);
  // Init has already copied the ceiling into the object, so the shared setting can go back before
  // the file is touched.
  QuernMaxBuffer = saved;
  file.Open(name, false, OpenReadShared);
  std::int32_t result = 0;
  if (file.Status != 0) {
    // A file that is not found (code 2) gives -2, which callers can tell from an empty file's 0.
    result = -file.Status;
  } else {
    result = file.Size();
    file.Close();
  }
  // Done overwrites Status, so the result had to be taken before it.
  file.Done();
  return result;
}

std::int32_t FileSizeBytes(const ShortText& name) {
  runtime::BinaryFile file;
  file.Assign(name);
  if (file.Reset(1) != 0) return -1;
  std::int32_t size = file.CheckedFileSize();
  runtime::CheckIo(file.Close());
  return size;
}

bool IsRetryableError(std::int16_t code) { return code == 5 || code == 162 || code == 163; }

double SecondsOfDay() {
  platform::DosTime t = platform::M().Time();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

bool RetryTimeUp(double start, std::int16_t limit) {
  double now = SecondsOfDay();
  // Start 86395 (23:59:55) and now 5 make start -5, and the difference comes out as 10 seconds.
  if (now < start) start -= 86400;  // the window crossed midnight
  // The clock counts hundredths: round to them before cutting the fraction,
  // so that 10.30 - 0.30 is ten seconds and not 9.999...
  long long hundredths = std::llround((now - start) * 100.0);
  return hundredths / 100 >= limit;
}

// --- QuernFile

QuernFile::~QuernFile() { GiveBackQuietly(MemorySource, Buffer, Capacity * RecLen); }

void QuernFile::Init(std::int32_t rec_len) {
  if (QuernMaxBuffer > kQuernBufferCeiling) {
    runtime::WriteLn("QRN: Adjusting max buffer under 64k");
    QuernMaxBuffer = kQuernBufferCeiling;
  }
  MaxBuffer = QuernMaxBuffer;
  // The object remembers its memory source, so a later change of the setting cannot send the
  // buffer back to the wrong pool.
  MemorySource = QuernMemorySource;
  Status = 0;
  RecLen = rec_len;
  Buffer = nullptr;
  Capacity = 0;
  // Must come before TakeBuffer, which divides by RecLen. The teller is told first, since Halt
  // does not come back.
  if (RecLen < 1) {
    TellEnd({}, "a QUERN file's record length is below 1", 0);
    runtime::WriteLn("Record length set to < 1");
    runtime::WriteLn("Aborting");
    runtime::Halt(0);
  }
  Buffer = TakeBuffer(MemorySource, RecLen, MaxBuffer,
                      MemorySource == kQuernDosMemory ? kDosShortfall : kHeapShortfall, Capacity, Status);
  // Equal counters mean that nothing is buffered, so the first ReadNext goes to the file.
  LoadedCount = 0;
  NextIndex = 0;
  if (DebugWanted()) {
    Diagnostics("Debug", MaxBuffer, RecLen, Capacity);
    runtime::Delay(500);
  }
}

void QuernFile::Open(const ShortText& name, bool create, std::uint8_t mode) {
  // A failed Init ends the program here. When Status is 0 despite the empty buffer, ReportError
  // returns and the refusal below takes over.
  if (Capacity == 0) ReportError("INIT for this file reported bad return code");
  if (Capacity <= 0 || Buffer == nullptr) {
    Status = kNoRoom;
    return;
  }
  DataFile.Assign(name);
  runtime::FileModeScope scope(mode);
  double start = SecondsOfDay();
  std::uint16_t code = 0;
  for (;;) {
    code = create ? DataFile.Rewrite(static_cast<std::uint32_t>(RecLen))
                  : DataFile.Reset(static_cast<std::uint32_t>(RecLen));
    bool retry = IsRetryableError(static_cast<std::int16_t>(code));
    // The wait comes before the clock is asked, so a file that stays locked is tried about twenty
    // times in ten seconds, and the last wait is followed by no further try.
    if (retry) runtime::Delay(kQuernRetryWaitMs);
    if (retry && !RetryTimeUp(start, QuernRetryLimit)) continue;
    break;
  }
  Status = code;
}

bool QuernFile::AtEnd() {
  if (Capacity <= 0 || Buffer == nullptr) return true;  // it could never hand a record out
  // The file position runs ahead of the reader. With 300 records and room for 255, the second load
  // reaches the file's end while its 45 records are still to be handed out.
  if (LoadedCount != 0 && NextIndex < LoadedCount) return false;
  return DataFile.CheckedEof();
}

void QuernFile::LoadChunk() {
  double start = SecondsOfDay();
  std::uint16_t code = 0;
  for (;;) {
    std::uint32_t got = 0;
    code = DataFile.BlockRead(Buffer, static_cast<std::uint32_t>(Capacity), got);
    // The count is 16 bits wide; it fits because the ceiling keeps even one-byte records at 65534
    // or fewer.
    LoadedCount = static_cast<std::uint16_t>(got);
    if (IsRetryableError(static_cast<std::int16_t>(code))) {
      runtime::Delay(kQuernRetryWaitMs);
      if (RetryTimeUp(start, QuernRetryLimit)) {
        // One last read once the window is over: CheckIo ends the program if it fails, and if it
        // succeeds the cleared code lets the loop finish normally.
        runtime::CheckIo(DataFile.BlockRead(Buffer, static_cast<std::uint32_t>(Capacity), got));
        LoadedCount = static_cast<std::uint16_t>(got);
        code = 0;
      }
    }
    if (IsRetryableError(static_cast<std::int16_t>(code)) && !RetryTimeUp(start, QuernRetryLimit))
      continue;
    break;
  }
  Status = code;
  NextIndex = 0;
}

void QuernFile::ReadNext(void* rec) {
  if (Capacity <= 0 || Buffer == nullptr) {
    Status = kNoRecordLeft;
    return;
  }
  if (NextIndex == LoadedCount) {
    if (DataFile.CheckedEof()) {
      Status = kNoRecordLeft;
      return;
    }
    LoadChunk();
    if (Status != 0) return;
  }
  if (NextIndex >= LoadedCount) {  // the file shrank under us: nothing whole arrived
    Status = kNoRecordLeft;
    return;
  }
  // Counted before the copy, so the record lies at NextIndex - 1 and Position can use NextIndex as
  // the number already taken from this load.
  ++NextIndex;
  std::memcpy(rec, Buffer + static_cast<std::size_t>(NextIndex - 1) * static_cast<std::size_t>(RecLen),
              static_cast<std::size_t>(RecLen));
  Status = 0;
}

// The file stands after the whole load, so the unread part is taken off: at file position 300 with
// 45 loaded and 10 taken, the result is 265.
std::int32_t QuernFile::Position() { return DataFile.CheckedFilePos() - LoadedCount + NextIndex; }

std::int32_t QuernFile::Size() { return DataFile.CheckedFileSize(); }

void QuernFile::Close() { Status = DataFile.Close(); }

void QuernFile::ReportError(const ShortText& title) {
  if (Status != 0) FatalIoReport(title, Status);
}

void QuernFile::Done() { Status = GiveBack(MemorySource, Buffer, Capacity * RecLen); }

// Not virtual: it hides the base Init, so the record length stays 256 when called on this type.
void QuernFile256::Init() { QuernFile::Init(kRecLen); }

void QuernFile256::Done() { QuernFile::Done(); }

// --- QuernText

QuernText::~QuernText() {
  // The text file uses the buffer: close it before the buffer goes.
  if (TextFile.IsOpen() && platform::HaveMachine()) {
    // Closing can fail, and an exception leaving a destructor would end the program, so it is
    // swallowed.
    try {
      TextFile.Close();
    } catch (...) {
    }
  }
  GiveBackQuietly(MemorySource, Buffer, Capacity);
}

void QuernText::Init() {
  MaxBuffer = QuernMaxBuffer;
  MemorySource = QuernMemorySource;
  Status = 0;
  // With one-byte records the shared allocation code yields a capacity in bytes.
  RecLen = 1;
  Buffer = nullptr;
  Capacity = 0;
  Buffer = TakeBuffer(MemorySource, RecLen, MaxBuffer, kTextShortfall, Capacity, Status);
  if (DebugWanted()) {
    Diagnostics(" Text Debug", MaxBuffer, RecLen, Capacity);
    runtime::Delay(500);
  }
}

void QuernText::Open(const ShortText& name, std::uint8_t kind, std::uint8_t mode) {
  if (Capacity == 0) ReportError("INIT for this file reported bad return code");
  if (Capacity <= 0 || Buffer == nullptr) {
    Status = LastCode = kNoRoom;
    return;
  }
  OpenKind = kind;
  TextFile.Assign(name);
  // The text file now works directly in the object's buffer, so it must be closed before Done
  // releases that memory.
  runtime::CheckIo(TextFile.SetTextBuf(reinterpret_cast<char*>(Buffer), static_cast<std::uint32_t>(Capacity)));
  runtime::FileModeScope scope(mode);
  StartTime = SecondsOfDay();
  for (;;) {
    std::uint16_t code = 0;
    if (kind == 0) {
      code = TextFile.Reset();
    } else if (kind == 1) {
      code = TextFile.Rewrite();
    } else {
      code = TextFile.Append();
      // Only a missing file is created. Any other error stays an error, so a locked file is
      // retried and never emptied by Rewrite.
      if (code == 2) code = TextFile.Rewrite();
    }
    // LastCode keeps the open's result after ReadLine, Close and Done have overwritten Status.
    Status = LastCode = code;
    bool retry = IsRetryableError(static_cast<std::int16_t>(code));
    if (retry) runtime::Delay(kQuernRetryWaitMs);
    if (retry && !RetryTimeUp(StartTime, QuernRetryLimit)) continue;
    break;
  }
}

void QuernText::ReadLine(ShortText& line) { Status = TextFile.ReadLine(line); }

bool QuernText::AtEnd() { return TextFile.CheckedEof(); }

void QuernText::Close() { Status = TextFile.Close(); }

void QuernText::ReportError(const ShortText& title) {
  if (Status != 0) FatalIoReport(title, Status);
}

void QuernText::Done() { Status = GiveBack(MemorySource, Buffer, Capacity); }

}  // namespace hostdata
