// The console's calls that are the same on both platforms, built on each
// platform's ConsoleWrite.
#include "services/console.h"

#include <string>

#include "services/console_shared.h"
#include "services/dos_text.h"
#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/screen_line.h"

void ConsoleWriteLine(std::string_view text) {
  // One write a line, so a log never holds a line without its end.
  std::string line(text);
  line += kLineEnd;
  ConsoleWrite(line);
}

void FatalConsoleError(Operation operation, std::string_view name, int error) {
  FatalIoError(ErrorCodeFor(operation, error), kConsoleGroup, operation, name,
               ErrorText(error));
}

namespace {

// "Runtime error NNN at GGGG:OOOO." on standard output and the line naming
// the file and the reason on standard error. Returns the exit status, the
// code modulo 256; the terminal is handed back on the way out
// (LeaveRawMode at exit).
int ShowFailure(const Stop& stop) {
  WriteStopLine(StopLocation(stop) + ".\r\n");
  WarnLine(stop.name, stop.reason);
  ShowNotes(stop.notes);
  return static_cast<int>(stop.code % 256);
}

}  // namespace

int EndByStop(const Stop& stop) {
  switch (stop.cause) {
    case Stop::Cause::kFailure:
      return ShowFailure(stop);
    case Stop::Cause::kBreak:
      DropKeysTypedAhead();
      // A line of its own, so that a last line after it follows at once.
      WriteStopLine(kBreakText);
      ShowNotes(stop.notes);
      LeaveRawMode();
      return kBreakExitStatus;
    case Stop::Cause::kSignal:
      // The shell's prompt starts on a line of its own.
      if (ScreenLineOpen()) WriteStopLine(kLineEnd);
      ShowNotes(stop.notes);
      LeaveRawMode();
      EndBySignal(stop.signal_number);
  }
  return kBreakExitStatus;  // no other cause
}
