// Host errors in DOS terms, in one place. File services give DOS error
// codes; the run time's reads and writes give its I/O error numbers.
#pragma once

#include <cstdint>

namespace platform {

// DOS error code for a failed host call (errno): missing file 2, missing
// directory 3, too many open files 4, permission or sharing conflict 5, ...
std::uint16_t DosErrorFromErrno(int error);

// The run time's number for a failed or short read (100) or write (101,
// also for a full disk or a file-size limit).
std::uint16_t ReadErrorFromErrno(int error);
std::uint16_t WriteErrorFromErrno(int error);

}  // namespace platform
