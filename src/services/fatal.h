// The one stop for unexpected failures: a numbered message, then exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The first group of a failure's location: the console, or the file of the
// stage in hand, whose number the stage table gives.
inline constexpr std::uint16_t kConsoleGroup = 0x0000;
// A file failure before any stage has named its file.
inline constexpr std::uint16_t kNoStageGroup = 0x00FF;

// The second group of a failure's location: what was being done.
enum class Operation : std::uint16_t {
  kOpen = 0x0001,
  kCreate = 0x0002,
  kRead = 0x0003,
  kWrite = 0x0004,
  kClose = 0x0005,
  kSize = 0x0006,
  kSync = 0x0007,
  kSyncDirectory = 0x0008,
  kListDirectory = 0x000A,
  kRename = 0x000B,  // giving a new file its name
};

// True for the operations that only read: a device failure there is a
// read fault, elsewhere a write fault.
inline bool IsReadOperation(Operation operation) {
  return operation == Operation::kOpen || operation == Operation::kRead ||
         operation == Operation::kSize ||
         operation == Operation::kListDirectory;
}

// A record read that got less than one record: the old file ends early.
inline constexpr unsigned kShortRecordCode = 100;

// Every file failure from now on is reported in `group`; each stage names
// its own before it touches its files.
void SetFileGroup(std::uint16_t group);

// What must be done before any stop, a signal's included, is shown: the
// upgrade gives the files it finished their names and shows their stages
// done, so that a stop never leaves a finished stage off the screen. It
// runs at most once; a stop inside it is shown on its own. Warnings held
// until then are shown after it.
void SetBeforeStop(void (*work)());
void RunBeforeStop();

// Runs the work before a stop, then writes "Runtime error NNN at GGGG:OOOO."
// to standard output and a line
// naming the file and the reason to standard error, then exits with the
// code modulo 256, which hands the terminal back. No file is deleted,
// finished or restored on the way out: open files are left to the system.
[[noreturn]] void FatalIoError(unsigned code, std::uint16_t group,
                               Operation operation, std::string_view name,
                               std::string_view reason);

// The same for a failure of a file of the stage in hand.
[[noreturn]] void FatalFileError(unsigned code, Operation operation,
                                 std::string_view name,
                                 std::string_view reason);

// The same for a failed system call on a file of the stage in hand: the
// code comes from the error number (ErrorCodeFor), the reason from the
// system's own words.
[[noreturn]] void FatalSystemError(Operation operation, std::string_view name,
                                   int error_number);

// A line for standard error only, "quomup: NAME: REASON"; not a stop. It
// ends with CR LF on a terminal and LF elsewhere, and never splits a line of
// the dialogue that shows in the same place.
void WarnLine(std::string_view name, std::string_view reason);

// While held, warning lines wait, in order, and show with the lines of their
// stage, which the upgrade shows only once the stage's file is named.
void HoldWarnings();
// How many lines have waited since the hold began, shown or not.
std::size_t WarningsHeld();
// Shows the waiting lines up to the `count`th since the hold began.
void ShowWarnings(std::size_t count);
// Shows every waiting line, and ends the hold.
void ReleaseWarnings();
