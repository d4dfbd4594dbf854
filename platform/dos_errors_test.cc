/*
 * Runs one table of errno values through all three mappings, so that a row shows where they part:
 * EBADF is 6 as a DOS code but 103 for reads and writes, and ENOSPC is 29 except for a write, 101.
 */
#include "platform/dos_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(DosErrors, HostErrorsInDosTerms) {
  struct Case {
    int error;
    std::uint16_t dos, read, write;
  } cases[] = {
      {0, 0, 0, 0},          {ENOENT, 2, 2, 2},     {ENOTDIR, 3, 3, 3},    {EMFILE, 4, 4, 4},
      {EACCES, 5, 5, 5},     {EPERM, 5, 5, 5},      {EISDIR, 5, 5, 5},     {EBADF, 6, 103, 103},
      {ENOMEM, 8, 8, 8},     {ENOSPC, 29, 29, 101}, {EFBIG, 29, 29, 101},  {EDQUOT, 29, 29, 101},
      {EIO, 31, 100, 101},   {EEXIST, 80, 80, 80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.error), c.dos) << c.error;
    EXPECT_EQ(ReadErrorFromErrno(c.error), c.read) << c.error;
    EXPECT_EQ(WriteErrorFromErrno(c.error), c.write) << c.error;
  }
}

}  // namespace
}  // namespace platform
