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

// Ends the program by a stop that reached main: a failure as the fatal
// stop shows it (ShowFailure); a break with "^C", the keys typed ahead
// dropped and the terminal handed back, status 255; a termination signal
// with the open line ended and the terminal handed back, by the signal
// itself. Returns the exit status where the program ends by returning it.
int EndByStop(const Stop& stop);

// The last step on every way out of main, given the exit status: where the
// program has a console window to itself, which closes as it ends (Windows
// started it from Explorer, say), says so on the last line and waits for a
// key, so that the SysOp can read the lines before it. A shell's window or
// terminal, a file and a pipe stay as they are, and nothing waits. Returns
// `status`.
int LeaveConsole(int status);
