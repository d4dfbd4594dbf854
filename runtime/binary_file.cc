/*
 * Maps record-based file operations onto the byte-based DOS calls of the current machine. Open
 * sets the handle, the record size and a byte position together; reads, writes and seeks then keep
 * that position in step with the DOS file pointer, and record numbers come from dividing it by the
 * record size. A negative handle means closed, and the operations that need an open file answer
 * 103 then. The Checked forms pass the same results to CheckIo.
 */
#include "runtime/binary_file.h"

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "runtime/files.h"

namespace runtime {
namespace {

constexpr std::uint16_t kNotOpen = 103;

platform::DosFiles& Dos() { return platform::M().files(); }

}  // namespace

BinaryFile::~BinaryFile() {
  // The machine may already be gone when a file object is destroyed, and Dos() needs one, so that
  // is asked first. The close result is dropped, as a destructor has nobody to hand it to.
  if (handle_ >= 0 && platform::HaveMachine()) Dos().Close(handle_);
}

void BinaryFile::Assign(const ShortText& name) { name_ = name; }

// An open file is closed before anything else, even when the new record size is then refused. Zero
// is refused because the size is a divisor later. The members change only after DOS succeeds, so a
// failed open leaves the object closed.
std::uint16_t BinaryFile::Open(bool create, std::uint32_t record_size) {
  if (handle_ >= 0) Close();
  if (record_size == 0) return 12;
  platform::DosHandle handle = platform::kNoHandle;
  std::uint16_t code = create ? Dos().Create(name_.View(), 0, handle)
                              : Dos().Open(name_.View(), FileMode(), handle);
  if (code != 0) return code;
  handle_ = handle;
  record_size_ = record_size;
  position_ = 0;
  return 0;
}

std::uint16_t BinaryFile::Reset(std::uint32_t record_size) { return Open(false, record_size); }
std::uint16_t BinaryFile::Rewrite(std::uint32_t record_size) { return Open(true, record_size); }

std::uint16_t BinaryFile::BlockRead(void* buffer, std::uint32_t count, std::uint32_t& records) {
  records = 0;
  if (handle_ < 0) return kNotOpen;
  std::size_t done = 0;
  std::uint16_t code = Dos().Read(handle_, buffer, std::size_t{count} * record_size_, done);
  // Counted in bytes, not records: with 10 bytes left and records of 4, the position moves by 10
  // while records becomes 2.
  position_ += static_cast<std::uint32_t>(done);
  records = static_cast<std::uint32_t>(done / record_size_);
  return code;
}

std::uint16_t BinaryFile::BlockWrite(const void* buffer, std::uint32_t count,
                                     std::uint32_t& records) {
  records = 0;
  if (handle_ < 0) return kNotOpen;
  if (count == 0) return 0;  // a zero-byte DOS write would cut the file
  std::size_t done = 0;
  std::uint16_t code = Dos().Write(handle_, buffer, std::size_t{count} * record_size_, done);
  position_ += static_cast<std::uint32_t>(done);
  records = static_cast<std::uint32_t>(done / record_size_);
  return code;
}

std::uint16_t BinaryFile::Seek(std::int32_t record) {
  if (handle_ < 0) return kNotOpen;
  if (record < 0) return 145;
  std::uint32_t position = 0;
  std::uint16_t code = Dos().Seek(
      handle_, static_cast<std::int32_t>(static_cast<std::uint32_t>(record) * record_size_),
      platform::SeekFrom::kStart, position);
  // A failed seek leaves the remembered position as it was.
  if (code == 0) position_ = position;
  return code;
}

std::uint16_t BinaryFile::FilePos(std::int32_t& record) const {
  record = 0;
  if (handle_ < 0) return kNotOpen;
  record = static_cast<std::int32_t>(position_ / record_size_);
  return 0;
}

// Finds the size by seeking to the end and then back to position_. Without the second seek the
// next read or write would happen at the end of the file. Ten bytes in records of 4 count as 2.
std::uint16_t BinaryFile::FileSize(std::int32_t& records) {
  records = 0;
  if (handle_ < 0) return kNotOpen;
  std::uint32_t end = 0, back = 0;
  if (std::uint16_t code = Dos().Seek(handle_, 0, platform::SeekFrom::kEnd, end)) return code;
  if (std::uint16_t code = Dos().Seek(handle_, static_cast<std::int32_t>(position_),
                                      platform::SeekFrom::kStart, back))
    return code;
  records = static_cast<std::int32_t>(end / record_size_);
  return 0;
}

// at_end starts as true, so a caller that loops until the end also stops on an error. The result
// of FilePos can be ignored, because FileSize has already shown the file to be open.
std::uint16_t BinaryFile::Eof(bool& at_end) {
  at_end = true;
  std::int32_t records = 0, here = 0;
  if (std::uint16_t code = FileSize(records)) return code;
  FilePos(here);
  at_end = here >= records;
  return 0;
}

std::uint16_t BinaryFile::Close() {
  if (handle_ < 0) return kNotOpen;
  std::uint16_t code = Dos().Close(handle_);
  // The handle is forgotten even if DOS reports an error, so a second Close gives 103 and the
  // destructor does not close again.
  handle_ = -1;
  return code;
}

std::int32_t BinaryFile::CheckedFilePos() const {
  std::int32_t record = 0;
  CheckIo(FilePos(record));
  return record;
}

std::int32_t BinaryFile::CheckedFileSize() {
  std::int32_t records = 0;
  CheckIo(FileSize(records));
  return records;
}

bool BinaryFile::CheckedEof() {
  bool at_end = true;
  CheckIo(Eof(at_end));
  return at_end;
}

}  // namespace runtime
