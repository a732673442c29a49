#include "services/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/ascii_case.h"
#include "services/byte_file.h"
#include "services/console.h"

namespace {

bool IsReadOperation(Operation operation) {
  return operation == Operation::kOpen || operation == Operation::kRead ||
         operation == Operation::kSize ||
         operation == Operation::kListDirectory;
}

}  // namespace

FileGroup FileGroupOf(std::string_view name) {
  struct Extension {
    std::string_view text;
    FileGroup group;
  };
  static const Extension kExtensions[] = {
      {".DAT", FileGroup::kLiners},   {".DB6", FileGroup::kLiners},
      {".STG", FileGroup::kStrings},  {".SB6", FileGroup::kStrings},
      {".CFG", FileGroup::kSettings}, {".CB6", FileGroup::kSettings},
  };
  for (const Extension& e : kExtensions) {
    if (name.size() >= e.text.size() &&
        EqualsIgnoringCase(name.substr(name.size() - e.text.size()), e.text)) {
      return e.group;
    }
  }
  return FileGroup::kOther;
}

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
  ConsoleBeginErrorLine();
  std::string line = "quomup: ";
  line += name;
  line += ": ";
  line += reason;
  // On the terminal, lines end as the screen's do; in a log, as Unix's do.
  line += isatty(STDERR_FILENO) ? "\r\n" : "\n";
  // A stop must not stop twice: a failure here is ignored.
  WriteAll(STDERR_FILENO, line);
}

void FatalIoError(unsigned code, FileGroup group, Operation operation,
                  std::string_view name, std::string_view reason) {
  // Everything converted before a short last record is right and stays; a
  // file cut short by a failed write must not stand under the live name.
  FinishOpenOutputQuietly(code == kShortRecordCode);
  char message[64];
  int length = std::snprintf(message, sizeof message,
                             "Runtime error %03u at %04X:%04X.\r\n", code % 256,
                             static_cast<unsigned>(group),
                             static_cast<unsigned>(operation));
  ConsoleWriteStopLine(
      std::string_view(message, static_cast<std::size_t>(length)));
  WarnLine(name, reason);
  // The terminal is handed back on the way out (ConsoleRestore at exit).
  std::exit(static_cast<int>(code % 256));
}

void FatalSystemError(Operation operation, std::string_view name,
                      int error_number) {
  FileGroup group = FileGroupOf(name);
  FatalIoError(ErrorCodeFor(operation, error_number), group, operation, name,
               std::strerror(error_number));
}
