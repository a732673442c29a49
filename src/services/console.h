// The screen and the keyboard: the POSIX terminal (console_posix.cc) or
// the Win32 console (console_win32.cc), and what both do alike (console.cc).
#pragma once

#include <string_view>

#include "services/fatal.h"

// GetKey's answer when standard input has no more bytes.
inline constexpr int kEndOfInput = -1;

// Arms the break key and the signals that end or stop a program, and puts a
// terminal on standard input into key-at-a-time mode without echo. The
// terminal is handed back on every way out, and while Ctrl-Z has the program
// stopped.
void ConsoleInit();

// Blanks the screen and homes the cursor; writes nothing when standard
// output is not a terminal, so a log holds just the texts.
void ClearScreen();

// Writes the bytes at the cursor, shown at once.
void ConsoleWrite(std::string_view text);

// Writes the bytes and CR LF.
void ConsoleWriteLine(std::string_view text);

// One byte of input, not shown: 0 to 255, or kEndOfInput. A break or a
// termination signal that came before or with the key wins over it.
int GetKey();

// A break or a termination signal that came since the last key read takes
// effect here, where every file is whole: a Stop is thrown (fatal.h).
// Returns when none came.
void StopIfInterrupted();

// Shows a stop that reached main and ends the program by it, the one place
// a stop is shown, for both platforms:
//   a failure: "Runtime error ...", its line on standard error, its notes;
//     returns its code;
//   the break: "^C", its notes, the keys typed ahead dropped; returns 255;
//   a termination signal: the open line ended, its notes; ends by the
//     signal itself.
// Its notes follow its own lines, and the terminal is handed back.
int EndByStop(const Stop& stop);

// The last step on every way out of main; returns `status`. A console
// window of the program's own closes as it ends (Windows started it from
// Explorer, say): there it says so on the last line and waits for a key,
// so that the SysOp can read the lines. Anywhere else nothing waits.
int LeaveConsole(int status);
