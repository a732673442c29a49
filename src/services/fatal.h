// The one stop for unexpected failures: a numbered message, then exit.
#pragma once

#include <cstdint>
#include <string_view>

// The first group of a failure's location: which file, or the console.
enum class FileGroup : std::uint16_t {
  kConsole = 0x0000,
  kLiners = 0x0001,    // QUOMBAR.DAT and its backup QUOMBAR.DB6
  kStrings = 0x0002,   // QUOMBAR.STG and QUOMBAR.SB6
  kSettings = 0x0003,  // QUOMBAR.CFG and QUOMBAR.CB6
  kOther = 0x00FF,
};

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

// A record read that got less than one record: the old file ends early.
inline constexpr unsigned kShortRecordCode = 100;

// The group a file belongs to, from its extension, whatever its case.
FileGroup FileGroupOf(std::string_view name);

// Puts out what the open written file still holds (and, when the old file
// only ended early, gives the new file its name), writes "Runtime error NNN
// at GGGG:OOOO." to standard output and a line naming the file and the
// reason to standard error, then exits with the code modulo 256, which
// hands the terminal back. No file is deleted or restored on the way out.
[[noreturn]] void FatalIoError(unsigned code, FileGroup group,
                               Operation operation, std::string_view name,
                               std::string_view reason);

// The same for a failed system call: the code comes from errno, the reason
// from the system's own words.
[[noreturn]] void FatalSystemError(Operation operation, std::string_view name,
                                   int error_number);

// The numbered code reported for errno `error_number` during `operation`.
unsigned ErrorCodeFor(Operation operation, int error_number);

// A line for standard error only, "quomup: NAME: REASON"; not a stop. It
// ends with CR LF on a terminal and LF elsewhere, and never splits a line of
// the dialogue that shows in the same place.
void WarnLine(std::string_view name, std::string_view reason);
