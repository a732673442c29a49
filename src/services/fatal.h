// The one stop: how the program ends early, for a failure it cannot go on
// from, or for the break key or a termination signal.
//
// A stop is found deep inside, where a file or the console failed, or where
// the break was seen; it travels up as a thrown Stop, a plain record, made
// here. On its way the stage loop stamps a file failure with the stage's
// file group (InFileGroup), and the run catches it to name and show the
// stages it finished (commit.h); main ends the program by it (EndByStop,
// console.h), the one place that shows a stop. No file is finished,
// restored or removed on the way but what the run's commit does, and open
// files are left to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_codes.h"

// The first group of a failure's location: the console, or the file of the
// stage in hand, whose number the stage table gives.
inline constexpr std::uint16_t kConsoleGroup = 0x0000;
// A file failure that no stage has stamped with its group.
inline constexpr std::uint16_t kNoStageGroup = 0x00FF;

// The second group of a failure's location, what was being done, is an
// Operation (error_codes.h).

// A record read that got less than one record: the old file ends early.
inline constexpr unsigned kShortRecordCode = 100;

// A line the SysOp must act on, "quomup: NAME: REASON", that a stop leaves
// behind it: a file it could not put back.
struct StopNote {
  std::string name;
  std::string reason;
};

// A stop on its way out.
struct Stop {
  enum class Cause { kFailure, kBreak, kSignal };
  Cause cause = Cause::kFailure;
  // A failure: "Runtime error CODE at GROUP:OPERATION." and "quomup: NAME:
  // REASON".
  unsigned code = 0;
  std::uint16_t group = kNoStageGroup;
  Operation operation = Operation::kOpen;
  std::string name;
  std::string reason;
  int signal_number = 0;  // a termination signal's
  // Shown after the stop's own lines, whatever its cause, so that the
  // last lines say what to do before the board starts.
  std::vector<StopNote> notes;
};

// Stops for a failure; the location's group is given.
[[noreturn]] void FatalIoError(unsigned code, std::uint16_t group,
                               Operation operation, std::string_view name,
                               std::string_view reason);

// The same for a failure of a file, in the group of the stage whose step
// it stops (InFileGroup).
[[noreturn]] void FatalFileError(unsigned code, Operation operation,
                                 std::string_view name,
                                 std::string_view reason);

// The same for a failed system call on a file: the code comes from the
// error number (ErrorCodeFor), the reason from the system's own words.
[[noreturn]] void FatalSystemError(Operation operation, std::string_view name,
                                   int error_number);

// The stops of the break key and of a termination signal.
[[noreturn]] void StopForBreak();
[[noreturn]] void StopForSignal(int signal_number);

// Runs `step`, a step on the files of the stage whose group is `group`: a
// file failure it stops with is reported in that group.
template <typename Step>
decltype(auto) InFileGroup(std::uint16_t group, Step&& step) {
  try {
    return step();
  } catch (Stop& stop) {
    if (stop.cause == Stop::Cause::kFailure && stop.group == kNoStageGroup) {
      stop.group = group;
    }
    throw;
  }
}

// "Runtime error CODE at GROUP:OPERATION", as a failure's stop shows it.
std::string StopLocation(const Stop& stop);
