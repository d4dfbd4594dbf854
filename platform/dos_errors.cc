/*
 * Maps host errno values to DOS error codes, and to the run time's own numbers for reads and
 * writes. The read and write functions pick out just the errors they number differently and leave
 * the rest to the DOS table.
 */
#include "platform/dos_errors.h"

#include <cerrno>

namespace platform {

std::uint16_t DosErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case E2BIG: return 10;
    case ENOEXEC: return 11;
    case EINVAL: return 12;
    case ENXIO:
    case ENODEV: return 15;
    case EXDEV: return 17;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 29;  // write fault
    case EIO: return 31;    // general failure
    case EEXIST: return 80;
    // An errno not listed counts as a general failure, so only errno 0 gives 0.
    default: return 31;
  }
}

std::uint16_t ReadErrorFromErrno(int error) {
  switch (error) {
    case EIO: return 100;
    case EBADF: return 103;
    default: return DosErrorFromErrno(error);
  }
}

std::uint16_t WriteErrorFromErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return 101;
    case EBADF: return 103;
    default: return DosErrorFromErrno(error);
  }
}

}  // namespace platform
