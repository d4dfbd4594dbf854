// The QUERN layer: the door's way of reading the host BBS's data files.
// QuernFile hands out fixed-length records from one large buffer,
// QuernFile256 is the same with 256-byte records, QuernText reads text
// through a large buffer of its own. Buffers come from DOS memory (at most
// 65,534 bytes each); opens and buffer loads are retried for ten seconds
// while another process holds the file in a conflicting sharing mode.
//
// Every object keeps a Status; the caller checks each step with
// ReportError, which ends the program with the fatal I/O report when the
// step failed. Objects live as locals of the routine that uses them: Init
// takes the buffer, Done gives it back. The C++ destructor only catches
// what Done was never called for (a program ended early): it gives the
// buffer back quietly and never ends the program itself.
#pragma once

#include <cstdint>

#include "runtime/binary_file.h"
#include "runtime/short_text.h"
#include "runtime/text_file.h"

namespace hostdata {

using runtime::ShortText;

// --- Layer settings (read by Init; one for the whole run).
inline constexpr std::int32_t kQuernBufferCeiling = 65534;
inline constexpr std::uint8_t kQuernDosMemory = 0;
inline constexpr std::uint8_t kQuernHeapMemory = 1;
// Ceiling on the buffer of every object made after it is set.
extern std::int32_t QuernMaxBuffer;
// Where objects take their buffer: kQuernDosMemory or kQuernHeapMemory.
extern std::uint8_t QuernMemorySource;
// Seconds of the retry window of every open and buffer load.
inline constexpr std::uint16_t QuernRetryLimit = 10;
// DOS code of the layer's last memory allocation or release.
extern std::uint8_t LastDosError;
// The open mode every caller passes: read access, deny none.
inline constexpr std::uint8_t OpenReadShared = 0x40;
inline constexpr std::uint32_t kQuernRetryWaitMs = 500;

// Back to the start values (65534, DOS memory, no error).
void ResetQuernSettings();

// --- Layer operations.
// QuernMaxBuffer := n, then anything above 65534 or below 1 becomes 65534.
void SetMaxBuffer(std::int32_t n);
void UseDosMemory();
// A DOS block of size bytes (whole paragraphs), its first size bytes (size
// modulo 65536) set to fill; nullptr on failure. Sets LastDosError.
void* DosAlloc(std::int32_t size, std::uint8_t fill);
// Gives the block back and sets p to nullptr; LastDosError is the DOS
// result, 9 when p was already nullptr.
void DosFree(void*& p);
// Bytes in the largest free DOS block.
std::int32_t DosMaxFree();
// Bytes in the file, or minus the open's error code; opened through the
// layer with its retries, nothing reported.
std::int32_t FileSizeOf(const ShortText& name);
// Bytes in the file, or -1 when it cannot be opened (default open mode, no
// retries). A failing size query or close ends the program.
std::int32_t FileSizeBytes(const ShortText& name);

// --- Retry helpers.
// True for 5, 162 and 163.
bool IsRetryableError(std::int16_t code);
// Seconds since midnight, with hundredths.
double SecondsOfDay();
// At least limit whole seconds since start, across midnight.
bool RetryTimeUp(double start, std::int16_t limit);

class QuernFile {
 public:
  QuernFile() = default;
  virtual ~QuernFile();
  QuernFile(const QuernFile&) = delete;
  QuernFile& operator=(const QuernFile&) = delete;

  // Takes a buffer of as many whole records as the ceiling and the free
  // memory allow. Record length below 1: two lines and the end of the
  // program with exit code 0.
  void Init(std::int32_t rec_len);
  // Creates (Create) or opens the file in the DOS open mode Mode, retrying
  // sharing conflicts. An object without room for one record refuses with
  // Status 8 (insufficient memory) instead of opening.
  void Open(const ShortText& name, bool create, std::uint8_t mode);
  // No record left.
  bool AtEnd();
  // The next record, RecLen bytes, copied into rec; Status -252 (rec left
  // alone) when none is left.
  void ReadNext(void* rec);
  // Records handed out since Open: the number of the last one delivered.
  std::int32_t Position();
  // Whole records in the file.
  std::int32_t Size();
  void Close();
  // Returns only when Status is 0; otherwise the fatal I/O report ends the
  // program with Status as exit code.
  void ReportError(const ShortText& title);
  // Gives the buffer back; Status is the result (9 when there was none).
  virtual void Done();

  std::int32_t Status = 0;
  std::uint8_t MemorySource = kQuernDosMemory;
  std::int32_t MaxBuffer = 0;
  std::uint16_t LoadedCount = 0;  // records the last load delivered
  std::int32_t NextIndex = 0;     // of those, handed out already
  std::int32_t Capacity = 0;      // records the buffer holds
  std::uint8_t* Buffer = nullptr;
  std::int32_t RecLen = 0;
  runtime::BinaryFile DataFile;

 private:
  void LoadChunk();
};

class QuernFile256 : public QuernFile {
 public:
  static constexpr std::int32_t kRecLen = 256;
  void Init();
  void Done() override;
};

class QuernText {
 public:
  QuernText() = default;
  virtual ~QuernText();
  QuernText(const QuernText&) = delete;
  QuernText& operator=(const QuernText&) = delete;

  // Takes a buffer of as many bytes as the ceiling and the free memory allow.
  void Init();
  // Kind 0 opens for reading, 1 creates, any other appends (creating the
  // file when it does not exist); retries sharing conflicts. Refuses with
  // Status 8 when the buffer came out empty.
  void Open(const ShortText& name, std::uint8_t kind, std::uint8_t mode);
  // The next line, 255 characters at most (the rest of a longer one skipped).
  void ReadLine(ShortText& line);
  // No text left; a Ctrl-Z ends the text.
  bool AtEnd();
  void Close();
  void ReportError(const ShortText& title);
  virtual void Done();

  std::int32_t LastCode = 0;
  double StartTime = 0;
  std::int32_t Status = 0;
  std::int32_t MaxBuffer = 0;
  std::uint8_t MemorySource = kQuernDosMemory;
  std::int32_t RecLen = 1;
  std::uint8_t OpenKind = 0;
  std::int32_t Capacity = 0;  // bytes
  std::uint8_t* Buffer = nullptr;
  runtime::TextFile TextFile;
};

}  // namespace hostdata
