#include "services/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/screen_line.h"
#include "services/write_all.h"

namespace {

std::uint16_t g_file_group = kNoStageGroup;

bool IsReadOperation(Operation operation) {
  return operation == Operation::kOpen || operation == Operation::kRead ||
         operation == Operation::kSize ||
         operation == Operation::kListDirectory;
}

}  // namespace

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
    case ENOSPC:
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
    default:
      return static_cast<unsigned>(error_number);
  }
}

void WarnLine(std::string_view name, std::string_view reason) {
  BeginErrorLine();
  std::string line = "quomup: ";
  line += name;
  line += ": ";
  line += reason;
  // On the terminal, lines end as the screen's do; in a log, as Unix's do.
  line += isatty(STDERR_FILENO) ? "\r\n" : "\n";
  // A stop must not stop twice: a failure here is ignored.
  WriteAll(STDERR_FILENO, line);
}

void SetFileGroup(std::uint16_t group) { g_file_group = group; }

void FatalIoError(unsigned code, std::uint16_t group, Operation operation,
                  std::string_view name, std::string_view reason) {
  char message[64];
  int length = std::snprintf(message, sizeof message,
                             "Runtime error %03u at %04X:%04X.\r\n", code % 256,
                             static_cast<unsigned>(group),
                             static_cast<unsigned>(operation));
  WriteStopLine(std::string_view(message, static_cast<std::size_t>(length)));
  WarnLine(name, reason);
  // The terminal is handed back on the way out (ConsoleRestore at exit).
  std::exit(static_cast<int>(code % 256));
}

void FatalFileError(unsigned code, Operation operation, std::string_view name,
                    std::string_view reason) {
  FatalIoError(code, g_file_group, operation, name, reason);
}

void FatalSystemError(Operation operation, std::string_view name,
                      int error_number) {
  FatalFileError(ErrorCodeFor(operation, error_number), operation, name,
                 std::strerror(error_number));
}
