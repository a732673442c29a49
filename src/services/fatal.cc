#include "services/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "services/platform_files.h"
#include "services/screen_line.h"

namespace {

std::uint16_t g_file_group = kNoStageGroup;
void (*g_before_stop)() = nullptr;

bool g_holding_warnings = false;
std::vector<std::string> g_held_warnings;
std::size_t g_warnings_shown = 0;

void ShowWarningLine(std::string_view line) {
  BeginErrorLine();
  // A stop must not stop twice: a failure here is ignored.
  WriteAll(StandardError(), line);
}

}  // namespace

void WarnLine(std::string_view name, std::string_view reason) {
  std::string line = "quomup: ";
  line += name;
  line += ": ";
  line += reason;
  // On the terminal, lines end as the screen's do; in a log, as Unix's do.
  line += IsTerminal(StandardError()) ? "\r\n" : "\n";
  if (g_holding_warnings) {
    g_held_warnings.push_back(std::move(line));
  } else {
    ShowWarningLine(line);
  }
}

void HoldWarnings() { g_holding_warnings = true; }

std::size_t WarningsHeld() { return g_held_warnings.size(); }

void ShowWarnings(std::size_t count) {
  for (; g_warnings_shown < count && g_warnings_shown < g_held_warnings.size();
       ++g_warnings_shown) {
    ShowWarningLine(g_held_warnings[g_warnings_shown]);
  }
}

void ReleaseWarnings() {
  ShowWarnings(g_held_warnings.size());
  g_holding_warnings = false;
  g_held_warnings.clear();
  g_warnings_shown = 0;
}

void SetFileGroup(std::uint16_t group) { g_file_group = group; }

void SetBeforeStop(void (*work)()) { g_before_stop = work; }

void RunBeforeStop() {
  void (*work)() = g_before_stop;
  g_before_stop = nullptr;
  if (work != nullptr) work();
  // No warning waits past a stop, and the stop's own line is not held.
  ReleaseWarnings();
}

void FatalIoError(unsigned code, std::uint16_t group, Operation operation,
                  std::string_view name, std::string_view reason) {
  RunBeforeStop();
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
