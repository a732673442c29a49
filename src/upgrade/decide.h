// What is done with a stage, decided from its observation by a table of
// rows read top to bottom, the first that holds deciding: one table for a
// run (which --check reads too), one for --undo. A refusing row's words are
// a Reason, written once and shared by both tables where the situation is
// the same; the README's tables of reasons are checked against them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "upgrade/observe.h"
#include "upgrade/stage_table.h"

enum class Action {
  kUpgrade,   // a Beta6 file: converted, the old one the backup
  kComplete,  // an upgrade of it was stopped: converted again from the backup
  kLeave,     // left as it is (already upgraded; for an undo, no backup)
  kRestore,   // the undo: the backup takes the live name back
  kRefuse,    // left as it is, and the run ends there
};

// Which of a stage's names a refusal names, or the board's lock file.
enum class Named { kLive, kBackup, kTemporary, kClashing, kLock };

// The lock file of a run at work on the board (board_lock.h).
inline constexpr std::string_view kLockFileName = "QUOMBAR.LK$";

// Why a stage is refused and what to do, as one line on standard error:
// "quomup: NAME: REASON: ADVICE". Both texts may hold {live}, {backup},
// {temporary} (the stage's names as the directory holds them), {other} (the
// second name of a clash), {why} (where an edited file's explanation
// stands) and {error} (the system's words).
struct Reason {
  Named named;
  std::string_view reason;
  std::string_view advice;  // "" where the system's words carry it
  // The system's words for {error}, where the observation holds them;
  // otherwise the caller gives them.
  std::string (*words)(const Observation& seen) = nullptr;
};

struct DecisionRow {
  bool (*holds)(const Observation& seen);
  Action action;
  const Reason* reason;  // for kRefuse
  // What --check says of a stage a run leaves or acts on; "" for a refusal.
  std::string_view told;
};

// The run's table and the undo's; each ends with a row that always holds.
std::span<const DecisionRow> UpgradeTable();
std::span<const DecisionRow> UndoTable();

// The first row of `table` that holds for `seen`.
const DecisionRow& Decide(std::span<const DecisionRow> table,
                          const Observation& seen);

// The refusals that the action itself meets, after a decision to act: the
// words of each, for the README's check as much as for the tool.
extern const Reason kInUse;  // a program has the file open to write
extern const Reason kTemporaryNotReusable;
extern const Reason kTemporaryNotMade;
extern const Reason kBackupAppeared;
extern const Reason kRenameToBackupFailed;
extern const Reason kAnotherRunUpgrading;
extern const Reason kRestoreRenameFailed;
extern const Reason kBackupNameNotRemoved;
extern const Reason kAnotherRunUndoing;
// Why the board's lock could not be had, for a run and an undo alike.
extern const Reason kLockHeldElsewhere;
extern const Reason kLockUnreadable;
extern const Reason kLockNotMade;
extern const Reason kLockNotRemoved;
// Every reason there is, for the README's check.
std::span<const Reason* const> UpgradeReasons();
std::span<const Reason* const> UndoReasons();

// The refusal a reason gives for `seen`, its texts filled in; `error` is
// the system's words where the reason holds {error} and the observation
// does not give them.
Refusal RefusalOf(const Reason& reason, const Observation& seen,
                  std::string_view error = "");

// The line a reason gives with the README's names for any stage
// (QUOMBAR.xxx, QUOMBAR.xx6, QUOMBAR.xx$) and "..." for what varies.
std::string DocumentedLine(const Reason& reason);
