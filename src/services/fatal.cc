#include "services/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/platform_files.h"
#include "services/screen_line.h"

namespace {

std::uint16_t g_file_group = kNoStageGroup;

}  // namespace

void WarnLine(std::string_view name, std::string_view reason) {
  BeginErrorLine();
  std::string line = "quomup: ";
  line += name;
  line += ": ";
  line += reason;
  // On the terminal, lines end as the screen's do; in a log, as Unix's do.
  line += IsTerminal(StandardError()) ? "\r\n" : "\n";
  // A stop must not stop twice: a failure here is ignored.
  WriteAll(StandardError(), line);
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
                 ErrorText(error_number));
}
