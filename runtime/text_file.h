// Text files as the run time has them: a record with a buffer and four
// driver functions (open, buffer transfer, flush, close) that do the real
// work, so that a unit can bind a file to a driver of its own. Lines end
// CR LF when written; a line read ends at CR LF, CR or LF. A Ctrl-Z ends
// the text. Operations give the I/O result: 0, a DOS code, or a run-time
// number (102 not assigned, 103 not open, 104 not open for input, 105 not
// open for output, 101 a short write).
//
// The record's fields are public because drivers work on them, as the
// run time's text-file record always allowed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/short_text.h"

namespace runtime {

enum class TextMode : std::uint16_t {
  kClosed = 0xD7B0,
  kInput = 0xD7B1,
  kOutput = 0xD7B2,
  kInOut = 0xD7B3,  // set by Append before the open function runs
};

class TextFile;
// A driver function: 0 or an I/O error number.
using TextDriverFunction = std::uint16_t (*)(TextFile& file);

inline constexpr std::uint32_t kTextRecordBuffer = 128;
inline constexpr char kCtrlZ = 26;

class TextFile {
 public:
  TextFile();
  // Closes a file still open (writing out its buffer), quietly.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // --- The record.
  std::int16_t handle = -1;
  TextMode mode = TextMode::kClosed;
  std::uint32_t buf_size = kTextRecordBuffer;
  std::uint32_t buf_pos = 0;  // next byte to read or write
  std::uint32_t buf_end = 0;  // valid bytes after a read
  char* buf_ptr = nullptr;    // the record's own buffer, or the caller's
  // open_func is called by Reset, Rewrite and Append and installs the other
  // three; in_out_func refills the buffer (input) or writes out its first
  // buf_pos bytes (output); flush_func ends every read and write operation.
  TextDriverFunction open_func = nullptr;
  TextDriverFunction in_out_func = nullptr;
  TextDriverFunction flush_func = nullptr;
  TextDriverFunction close_func = nullptr;
  std::array<std::uint8_t, 32> user_data{};
  ShortText name;
  std::array<char, kTextRecordBuffer> buffer{};

  // --- Operations.
  // Binds the file to the run time's own DOS driver; the file is closed.
  void Assign(const ShortText& file_name);
  // The caller's buffer from now on (set it before the open). A null or
  // empty buffer gives 204.
  std::uint16_t SetTextBuf(char* storage, std::uint32_t size);
  std::uint16_t Reset();    // for reading
  std::uint16_t Rewrite();  // created or emptied, for writing
  std::uint16_t Append();   // for writing at the end of the text
  // The next line, at most 255 characters kept: the rest of a longer line
  // is read past. At a Ctrl-Z or the end of the file the line is empty.
  std::uint16_t ReadLine(ShortText& line);
  // No more text: the end of the file or a Ctrl-Z next.
  std::uint16_t Eof(bool& at_end);
  bool CheckedEof();
  std::uint16_t Write(std::string_view text);
  std::uint16_t WriteLine(std::string_view text = {});
  // Writes out the buffer of a file open for writing.
  std::uint16_t Flush();
  // Writes out the buffer of a file open for writing, then closes it.
  std::uint16_t Close();
  bool IsOpen() const { return mode != TextMode::kClosed; }

 private:
  std::uint16_t OpenAs(TextMode open_mode);
  std::uint16_t Fill();
  std::uint16_t EndOperation();
  // Copies text into the buffer, handing full buffers to the driver.
  std::uint16_t Put(std::string_view text);
};

// The run time's own driver, which Assign installs. Reading uses the
// sharing bits of FileMode() with read access, appending the same bits with
// read/write access and AppendAtTextEnd.
std::uint16_t DosTextOpen(TextFile& file);
std::uint16_t DosTextInput(TextFile& file);
std::uint16_t DosTextOutput(TextFile& file);
std::uint16_t DosTextFlush(TextFile& file);
std::uint16_t DosTextClose(TextFile& file);

// Holds a file just opened for appending against every other appender
// until it is closed, so that two processes appending at once cannot both
// find the same end: an exclusive DOS region lock on a byte far beyond any
// data, waited for up to kAppendGuardWaitMs on the machine's clock. 0 once
// held (or where the host keeps no such locks), 5 when the wait ran out.
inline constexpr std::uint32_t kAppendGuardOffset = 0xFFFFFFFEu;
inline constexpr std::uint32_t kAppendGuardWaitMs = 10000;
std::uint16_t GuardAppend(std::int16_t handle);

// Readies a file just opened (and guarded) for appending. A Ctrl-Z in its
// last 128-byte block ends the text: the mark and what follows it in that
// block are cut off, so the new text takes the mark's place. Then every
// write lands at the end of the file as it is at that write, whoever else
// appends (DosFiles::AppendAtEnd): the BBS appends to its logs without our
// lock. A file without a mark is never cut, nor one that grew after its
// mark was found (it is looked at again, kEndMarkLooks times at most).
inline constexpr int kEndMarkLooks = 4;
std::uint16_t AppendAtTextEnd(std::int16_t handle);

}  // namespace runtime
