// The system's error numbers: the few that callers test for, the numbered
// code each is reported by, and the system's own words for it. One source
// per platform (error_codes_posix.cc, _win32.cc) knows its numbers.
#pragma once

#include <cstdint>
#include <string>

// What was being done when a call failed: the second group of a "Runtime
// error" location (fatal.h), and what decides between a read and a write
// fault.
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

// The error number of a name that is not there.
extern const int kMissingError;

// The error number of a name that is already taken.
extern const int kTakenError;

// The error number of a file this user may not use.
extern const int kDeniedError;

// The error number of a file system that takes no writes.
extern const int kReadOnlyError;

// The numbered code reported for error `error_number` during `operation`.
unsigned ErrorCodeFor(Operation operation, int error_number);

// The code of a failure that MS-DOS had no number for, a network's among
// them: DOS's general failure of a device.
inline constexpr unsigned kGeneralFailureCode = 162;

// True when `number`, shown as the stop shows a code (modulo 256), would
// read as a code that means something else: 0 (success), 1 (a refusal's
// status), 100 (a short record), 101 (disk full), 150 and up (the device
// codes, Ctrl-C's 255).
inline bool ShowsAsOwnCode(unsigned number) {
  unsigned shown = number % 256;
  return shown == 0 || shown == 1 || shown == 100 || shown == 101 ||
         shown >= 150;
}

// The system's own words for error `error_number`, one line.
std::string ErrorText(int error_number);
