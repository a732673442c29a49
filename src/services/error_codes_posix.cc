// The error numbers on POSIX: errno, reported by the codes MS-DOS gave.
#include <cerrno>
#include <cstring>
#include <string>

#include "services/error_codes.h"

const int kMissingError = ENOENT;
const int kTakenError = EEXIST;
const int kDeniedError = EACCES;
const int kReadOnlyError = EROFS;

unsigned ErrorCodeFor(Operation operation, int error_number) {
  // Numbers as MS-DOS gave them, so that a SysOp's old notes still apply.
  switch (error_number) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    // A disk quota used up is a full disk for this user.
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return IsReadOperation(operation) ? ENOSPC : 101;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return 152;
    case EIO:
      return IsReadOperation(operation) ? 161 : 160;
    // A network file system whose server or link failed, or a FUSE mount
    // whose daemon is gone: DOS knew such a device only as failing.
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ESTALE:
    case EPROTO:
#ifdef ESHUTDOWN
    case ESHUTDOWN:
#endif
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
#ifdef ENONET
    case ENONET:
#endif
#ifdef EREMOTEIO
    case EREMOTEIO:
#endif
#ifdef ENOLINK
    case ENOLINK:
#endif
#ifdef ECOMM
    case ECOMM:
#endif
      return kGeneralFailureCode;
    default:
      break;
  }
  // Any other number is shown as it is, unless the stop would show it as a
  // code that means something else here.
  unsigned number = static_cast<unsigned>(error_number);
  return ShowsAsOwnCode(number) ? kGeneralFailureCode : number;
}

std::string ErrorText(int error_number) { return std::strerror(error_number); }
