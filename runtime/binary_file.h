// Untyped binary files with a record size, as the run time has them: opened
// in the default open mode, read and written in whole records, the file
// pointer counted in records. Operations give the I/O result (0, a DOS
// code or a run-time number); the Checked forms end the program with the
// run-time error instead.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

namespace runtime {

class BinaryFile {
 public:
  BinaryFile() = default;
  // Closes a file still open, quietly.
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  void Assign(const ShortText& name);
  const ShortText& Name() const { return name_; }

  // Opens the existing file in FileMode(); an open file is closed first.
  std::uint16_t Reset(std::uint32_t record_size = 128);
  // Creates the file, or empties an existing one.
  std::uint16_t Rewrite(std::uint32_t record_size = 128);
  // Up to count records in one read; records is the number of whole
  // records that arrived (a short read at the end is no error). The file
  // pointer moves by every byte read, a partial last record included.
  std::uint16_t BlockRead(void* buffer, std::uint32_t count, std::uint32_t& records);
  std::uint16_t BlockWrite(const void* buffer, std::uint32_t count, std::uint32_t& records);
  std::uint16_t Seek(std::int32_t record);
  // Records before the file pointer; whole records in the file; the end
  // test (no whole record left to read).
  std::uint16_t FilePos(std::int32_t& record) const;
  std::uint16_t FileSize(std::int32_t& records);
  std::uint16_t Eof(bool& at_end);
  std::uint16_t Close();

  std::int32_t CheckedFilePos() const;
  std::int32_t CheckedFileSize();
  bool CheckedEof();

  bool IsOpen() const { return handle_ >= 0; }
  std::uint32_t RecordSize() const { return record_size_; }

 private:
  std::uint16_t Open(bool create, std::uint32_t record_size);

  ShortText name_;
  std::int16_t handle_ = -1;
  std::uint32_t record_size_ = 128;
  std::uint32_t position_ = 0;  // bytes
};

}  // namespace runtime
