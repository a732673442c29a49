// The screen and the keyboard: the POSIX terminal (console_posix.cc) or
// the Win32 console (console_win32.cc).
#pragma once

#include <string_view>

// GetKey's answer when standard input has no more bytes.
inline constexpr int kEndOfInput = -1;

// Arms the break key and the termination signals, and puts a terminal on
// standard input into key-at-a-time mode without echo. The terminal is
// handed back on every way out.
void ConsoleInit();

// Puts the terminal back as it was at the start; safe to call again.
void ConsoleRestore();

// Blanks the screen and homes the cursor; writes nothing when standard
// output is not a terminal, so a log holds just the texts.
void ClearScreen();

// Writes the bytes at the cursor, shown at once.
void ConsoleWrite(std::string_view text);

// Writes the bytes and CR LF.
void ConsoleWriteLine(std::string_view text);

// One byte of input, not shown: 0 to 255, or kEndOfInput.
int GetKey();
