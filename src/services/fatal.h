// The one stop for unexpected failures: a numbered message, then exit.
#pragma once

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

// Writes "Runtime error NNN at GGGG:OOOO." to standard output and a line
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
