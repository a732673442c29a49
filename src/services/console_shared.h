// What the POSIX terminal and the Win32 console share; only the console's
// own sources (console.cc, console_posix.cc, console_win32.cc) include it.
#pragma once

#include <string_view>

#include "services/error_codes.h"
#include "services/fatal.h"

// The names a console failure is reported against.
inline constexpr std::string_view kStandardInputName = "standard input";
inline constexpr std::string_view kStandardOutputName = "standard output";

// A break shows as DOS showed it, on a line of its own.
inline constexpr std::string_view kBreakText = "^C\r\n";

// Blanks the screen, then homes the cursor.
inline constexpr std::string_view kClearScreenText = "\x1b[2J\x1b[H";

// A terminal with its signals on sends the interrupt key as SIGINT, a console
// as a control event; where either hands it through as a byte, it is this one.
inline constexpr unsigned char kBreakByte = 0x03;

// The exit status of a run that a break ended, as the manual gives it.
inline constexpr int kBreakExitStatus = 255;

// The fatal stop for a failed call on standard input or output: the code
// from the error number, the reason in the system's own words.
[[noreturn]] void FatalConsoleError(Operation operation, std::string_view name,
                                    int error);

// What ending by a stop takes on each platform (EndByStop, console.cc).

// Puts the terminal or console back as it was at the start; safe to call
// again.
void LeaveRawMode();

// Drops the keys typed ahead, so that none reaches the shell after the
// program.
void DropKeysTypedAhead();

// Ends the program by the termination signal, with the terminal back.
[[noreturn]] void EndBySignal(int signal_number);
