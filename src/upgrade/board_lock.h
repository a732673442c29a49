// The mark of a run at work on a board: a lock file in its directory,
// made exclusively, that names its holder ("HOST:NUMBER:START:BOOT").
// Unlike the directory lock, which the system keeps where it can, the file
// holds however the directory is reached: by two mounts, over a network
// share, on a file system with no locks. A lock file whose holder has
// ended on this machine (a kill, a power cut) is taken over. One of
// another machine, or one that names nobody, is left for the SysOp, with
// the reason.
#pragma once

#include <string>

#include "upgrade/decide.h"

// What stands under the lock file's name, as a run finds it.
enum class LockFound {
  kNone,
  kLeftByAnEndedRun,  // its holder, of this machine, has ended
  kHeldHere,          // by a process of this machine that still runs
  kHeldElsewhere,     // by a process of another machine
  kUnreadable,        // not a lock file, or one that names nobody
};

// What a look at the lock found: the holder as "HOST (process NUMBER)", or
// the system's words for what is wrong with the file.
struct LockLook {
  LockFound found = LockFound::kNone;
  std::string words;
};

// Looks at the board's lock without taking it or writing anything, as
// --check does; the directory lock of a run by the same path included.
LockLook LookAtBoardLock();

// Why a lock found so ends a run before any stage: `another_run` for a
// holder that runs here, else the lock file's own reason; null where the
// lock is free or is taken over.
const Reason* LockReason(const LockLook& look, const Reason& another_run);

// The board taken for this run until the object ends, which gives it up.
struct BoardLock {
  bool held = false;  // false too where this user cannot write the directory
  BoardLock() = default;
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  ~BoardLock();
};

// Takes the board, or tells why not: `refused` is the reason, with `words`
// for its {error}, and `another_run` where another run is at work. True
// when this run may go on: where this user cannot write the directory, it
// goes on without the lock, as it can change nothing there.
bool TakeBoardLock(BoardLock& lock, const Reason& another_run,
                   const Reason*& refused, std::string& words);
