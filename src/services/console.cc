// The console's calls that are the same on both platforms, built on each
// platform's ConsoleWrite.
#include "services/console.h"

#include <string>

#include "services/console_shared.h"
#include "services/dos_text.h"
#include "services/fatal.h"
#include "services/platform_files.h"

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
