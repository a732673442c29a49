// The error numbers on Win32: the DOS numbers below 256 as they are, the
// later ones by the DOS code of their kind.
#include <windows.h>

#include <string>

#include "services/error_codes.h"

const int kMissingError = ERROR_FILE_NOT_FOUND;
const int kTakenError = ERROR_ALREADY_EXISTS;
const int kDeniedError = ERROR_ACCESS_DENIED;
const int kReadOnlyError = ERROR_WRITE_PROTECT;

namespace {

// Numbers of later Windows that mingw-w64's headers do not all name.
constexpr int kDirectoryNotSupported = 336;
constexpr int kStoppedOnSymbolicLink = 681;
constexpr int kDiskQuotaExceeded = 1295;

}  // namespace

unsigned ErrorCodeFor(Operation operation, int error_number) {
  // The Win32 numbers below 256 are the DOS numbers and are reported as they
  // are; the few that DOS programs reported otherwise get the same codes as
  // on POSIX.
  switch (error_number) {
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return 101;
    case ERROR_WRITE_PROTECT:
      return 150;
    case ERROR_NOT_READY:
      return 152;
    case ERROR_WRITE_FAULT:
      return 160;
    case ERROR_READ_FAULT:
      return 161;
    case ERROR_HANDLE_EOF:
      return 100;
    // A share whose server, name or link failed, whatever its number: DOS
    // named some of these, but a SysOp reads them all as a failing device.
    case ERROR_REM_NOT_LIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETWORK_BUSY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_ADAP_HDW_ERR:
    case ERROR_BAD_NET_RESP:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_REM_ADAP:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
    case ERROR_SEM_TIMEOUT:
    case ERROR_CONNECTION_UNAVAIL:
    case ERROR_NO_NET_OR_BAD_PATH:
    case ERROR_NO_NETWORK:
    case ERROR_CONNECTION_REFUSED:
    case ERROR_CONNECTION_INVALID:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_PROTOCOL_UNREACHABLE:
    case ERROR_PORT_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_NOT_CONNECTED:
      return kGeneralFailureCode;
    default:
      break;
  }
  // Any other DOS number is shown as it is, unless it would read as a code
  // that means something else here.
  if (error_number >= 0 && error_number < 256) {
    unsigned number = static_cast<unsigned>(error_number);
    return ShowsAsOwnCode(number) ? kGeneralFailureCode : number;
  }
  // Later numbers have no DOS code; each gets the code of its kind, never
  // the number modulo 256, which would name an unrelated DOS error.
  switch (error_number) {
    case kDiskQuotaExceeded:
      return 101;
    case ERROR_DIRECTORY:
      return 3;
    case ERROR_CANT_RESOLVE_FILENAME:
      return 2;
    case ERROR_DELETE_PENDING:
    case kDirectoryNotSupported:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
    case kStoppedOnSymbolicLink:
      return 5;
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_WORKING_SET_QUOTA:
      return 8;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_REMOVED:
      return 152;
    default:
      // A failure of the device or the file system: read or write fault.
      return IsReadOperation(operation) ? 161 : 160;
  }
}

std::string ErrorText(int error_number) {
  // The wide call gives the words whole in any language, where the ANSI
  // one gives them in a code page the console does not show; they are
  // carried on as UTF-8 (standard_streams.h).
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(error_number), 0,
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0) {
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length),
                            nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      text.resize(static_cast<std::size_t>(bytes));
      if (WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length),
                              text.data(), bytes, nullptr, nullptr) != bytes) {
        text.clear();
      }
    }
  }
  if (message != nullptr) LocalFree(message);
  // The system's texts end in CR LF, and the reason is one line.
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(error_number);
  // Windows names no culprit; on a board it is nearly always the board
  // itself, or a program reading its files.
  if (error_number == ERROR_SHARING_VIOLATION ||
      error_number == ERROR_LOCK_VIOLATION) {
    text +=
        " Another program (the board?) has it open: stop that program, then "
        "run again.";
  }
  // The code of a number past the DOS range does not tell the number.
  if (error_number >= 256)
    text += " (error " + std::to_string(error_number) + ")";
  return text;
}
