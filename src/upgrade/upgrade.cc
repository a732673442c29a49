#include "upgrade/upgrade.h"

#include <iterator>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "services/ascii_case.h"
#include "services/console.h"
#include "services/fatal.h"
#include "services/screen_line.h"
#include "services/standard_text.h"
#include "upgrade/board_lock.h"
#include "upgrade/commit.h"
#include "upgrade/decide.h"
#include "upgrade/observe.h"
#include "upgrade/restore.h"
#include "upgrade/stage.h"

namespace {

constexpr std::string_view kWarning =
    "WARNING: This file should only be ran ONCE.";
constexpr std::string_view kPrompt =
    "Do you want to upgrade from Beta6 [y,n]: ";
constexpr std::string_view kCanceled = "Canceled!";
constexpr std::string_view kUndoWarning =
    "WARNING: This puts back the Beta6 files from their backups *.*b6.";
constexpr std::string_view kUndoPrompt =
    "Do you want to restore the Beta6 files [y,n]: ";
constexpr std::string_view kClosingLines[] = {
    "Backups were created and have the extension *.*b6",
    "These files and quomup.exe can be deleted.",
};

// The stages in the order they run; a fourth file would be one more row.
constexpr Stage kStages[] = {
    {"QUOMBAR.DAT", "QUOMBAR.DB6", "QUOMBAR.DA$", 0x0001, UpgradeLinerFile,
     LinerFileLayout, nullptr, nullptr, 2, "QUOMBAR.DAT upgraded.",
     "QUOMBAR.DAT is already upgraded.", "Unable to rename QUOMBAR.DAT!",
     "QUOMBAR.DAT restored.", "QUOMBAR.DAT has no backup, left as it is.",
     "Unable to restore QUOMBAR.DAT!"},
    {"QUOMBAR.STG", "QUOMBAR.SB6", "QUOMBAR.ST$", 0x0002, UpgradeStringsFile,
     nullptr, StringsFileLayout, StringsFileLines, 0, "QUOMBAR.STG upgraded.",
     "QUOMBAR.STG is already upgraded.", "Unable to rename QUOMBAR.STG!",
     "QUOMBAR.STG restored.", "QUOMBAR.STG has no backup, left as it is.",
     "Unable to restore QUOMBAR.STG!"},
    {"QUOMBAR.CFG", "QUOMBAR.CB6", "QUOMBAR.CF$", 0x0003, UpgradeSettingsFile,
     nullptr, SettingsFileLayout, SettingsFileLines, 0, "QUOMBAR.CFG upgraded.",
     "QUOMBAR.CFG is already upgraded.", "Unable to rename QUOMBAR.CFG!",
     "QUOMBAR.CFG restored.", "QUOMBAR.CFG has no backup, left as it is.",
     "Unable to restore QUOMBAR.CFG!"},
};

// An upgrade that could not run is no success, so a script does not go on
// to start the board.
constexpr int kRefusedExitStatus = 1;

// What --check exits with: a run would change nothing, would upgrade or
// complete something, or would refuse a file; or the answer could not be
// written, which no script may read as either of the first two.
constexpr int kNothingToDoStatus = 0;
constexpr int kWorkToDoStatus = 1;
constexpr int kWouldRefuseStatus = 3;
constexpr int kNoAnswerStatus = 4;

// Waits for y or n; end of input counts as n, so a script never hangs.
bool Confirmed() {
  for (;;) {
    int key = GetKey();
    if (key == kEndOfInput) return false;
    char upper = AsciiUpperCase(static_cast<char>(key));
    if (upper == 'Y') return true;
    if (upper == 'N') return false;
  }
}

// The screen up to the question, and the answer: false when declined.
bool Asked(std::string_view warning, std::string_view prompt) {
  ClearScreen();
  ConsoleWriteLine(warning);
  ConsoleWriteLine("");
  ConsoleWrite(prompt);
  if (Confirmed()) return true;
  ConsoleWriteLine(kCanceled);
  return false;
}

// Shows a stage refused: its line on the screen, the reason on standard
// error.
void ShowRefusal(std::string_view failure_text, const Refusal& refusal) {
  ConsoleWriteLine(failure_text);
  WarnLine(refusal.name, refusal.reason);
}

// The refusal of a run that could not take the board's lock, which names
// the first stage's file where another run is at work, else the lock file.
Refusal LockRefusal(const Reason& reason, std::string_view words = "") {
  Observation first;
  first.names.live = kStages[0].live_name;
  return RefusalOf(reason, first, words);
}

// Another run at work on this board would have its files replaced under
// it: this one touches nothing, and says so with the first stage's line.
// True when this run holds the board (or can change nothing on it).
bool HoldsBoard(BoardLock& lock, std::string_view failure_text,
                const Reason& another_run) {
  const Reason* refused = nullptr;
  std::string words;
  if (TakeBoardLock(lock, another_run, refused, words)) return true;
  ShowRefusal(failure_text, LockRefusal(*refused, words));
  return false;
}

// What ends a run before any stage changes anything, from the look at the
// board: a failure while a stage was looked at, which is the stop; else a
// file that a program has open to write (a board that runs), which is
// refused. `stage` is the board's size where nothing does.
struct EndBeforeAnyStage {
  std::size_t stage;
  const Stop* stop;  // null for a file in use
};

EndBeforeAnyStage EndOf(const std::vector<Observation>& board) {
  for (std::size_t i = 0; i < board.size(); ++i) {
    if (board[i].stopped) return {i, &board[i].stop};
  }
  for (std::size_t i = 0; i < board.size(); ++i) {
    if (!board[i].in_use.empty()) return {i, nullptr};
  }
  return {board.size(), nullptr};
}

// The stop a stage's look ended with, as --check tells it.
std::string StopsAt(const Stop& stop) {
  return "a run stops at it: " + StopLocation(stop) + ": " + stop.name + ": " +
         stop.reason;
}

// A refusal as --check tells it.
std::string RefusesIt(const Refusal& refusal) {
  return "a run refuses it: " + refusal.name + ": " + refusal.reason;
}

}  // namespace

std::span<const Stage> StageTable() { return kStages; }

int RunCheck() {
  // Reads leave even the access times as they were, where the system lets
  // this user.
  KeepAccessTimes();
  // What ends the run before any stage: the lock, where another run holds
  // it or it cannot be taken over; then what a run finds so.
  const LockLook lock = LookAtBoardLock();
  const Reason* lock_refusal = LockReason(lock, kAnotherRunUpgrading);
  const std::vector<Observation> board = ObserveBoard(kStages, false);
  const EndBeforeAnyStage end = EndOf(board);
  std::size_t stopped_at = lock_refusal != nullptr ? 0 : end.stage;
  std::string before_any =
      lock_refusal != nullptr
          ? RefusesIt(LockRefusal(*lock_refusal, lock.words))
      : end.stop != nullptr ? StopsAt(*end.stop)
      : end.stage < board.size()
          ? RefusesIt(RefusalOf(kInUse, board[end.stage]))
          : "";
  const bool before_any_stage = stopped_at < std::size(kStages);
  int status = before_any_stage ? kWouldRefuseStatus : kNothingToDoStatus;
  std::string lines;
  for (std::size_t i = 0; i < std::size(kStages); ++i) {
    const DecisionRow& row = Decide(UpgradeTable(), board[i]);
    std::string line(kStages[i].live_name);
    if (i == stopped_at && before_any_stage) {
      line += ": " + before_any;
    } else if (board[i].stopped) {
      line += ": " + StopsAt(board[i].stop);
    } else if (row.action == Action::kRefuse) {
      line += ": " + RefusesIt(RefusalOf(*row.reason, board[i]));
      status = kWouldRefuseStatus;
    } else {
      line += ": " + std::string(row.told);
      if (row.action != Action::kLeave && status == kNothingToDoStatus) {
        status = kWorkToDoStatus;
      }
    }
    // A run stops at the first stage it refuses; one refused before any
    // stage reaches none of the others.
    if (stopped_at < std::size(kStages) && i != stopped_at &&
        (before_any_stage || i > stopped_at)) {
      // The system's words may end a sentence of their own (Windows').
      if (line.ends_with('.')) line.pop_back();
      line += "; a run stops before it, at " +
              std::string(kStages[stopped_at].live_name);
    }
    lines += line + "\n";
    if (row.action == Action::kRefuse && stopped_at == std::size(kStages)) {
      stopped_at = i;
    }
  }
  // A Unix tool's answer, its lines ending as a shell's do.
  if (int error = WriteText(StandardOutput(), lines); error != 0) {
    WarnLine("standard output", ErrorText(error));
    return kNoAnswerStatus;
  }
  return status;
}

int RunUndo() {
  if (!Asked(kUndoWarning, kUndoPrompt)) return 0;
  BoardLock lock;
  if (!HoldsBoard(lock, kStages[0].restore_failure_text, kAnotherRunUndoing)) {
    return kRefusedExitStatus;
  }
  const std::vector<Observation> board = ObserveBoard(kStages, true);
  // Its own table refuses a file in use, with the others it refuses.
  if (const EndBeforeAnyStage end = EndOf(board); end.stop != nullptr) {
    throw *end.stop;
  }
  // Every stage is decided before any changes: where one is refused, none
  // is restored, and each refused file says why.
  std::vector<const DecisionRow*> decisions;
  bool any_refused = false;
  for (const Observation& seen : board) {
    decisions.push_back(&Decide(UndoTable(), seen));
    any_refused = any_refused || decisions.back()->action == Action::kRefuse;
  }
  if (any_refused) {
    for (std::size_t i = 0; i < std::size(kStages); ++i) {
      if (decisions[i]->action != Action::kRefuse) continue;
      ShowRefusal(kStages[i].restore_failure_text,
                  RefusalOf(*decisions[i]->reason, board[i]));
    }
    return kRefusedExitStatus;
  }
  for (std::size_t i = 0; i < std::size(kStages); ++i) {
    const Stage& stage = kStages[i];
    // A break or a termination signal during the stage before ends the
    // run here, where every file is whole.
    StopIfInterrupted();
    SetFileGroup(stage.file_group);
    Refusal refusal;
    Restore restore = RestoreStage(board[i], *decisions[i], refusal);
    if (restore == Restore::kRefused) {
      ShowRefusal(stage.restore_failure_text, refusal);
      return kRefusedExitStatus;
    }
    for (int n = 0; n < stage.line_ends_before_completion; ++n) {
      ConsoleWriteLine("");
    }
    ConsoleWriteLine(restore == Restore::kRestored ? stage.restored_text
                                                   : stage.no_backup_text);
  }
  return 0;
}

int RunUpgrade() {
  if (!Asked(kWarning, kPrompt)) return 0;
  BoardLock lock;
  if (!HoldsBoard(lock, kStages[0].failure_text, kAnotherRunUpgrading)) {
    return kRefusedExitStatus;
  }
  const std::vector<Observation> board = ObserveBoard(kStages, false);
  if (const EndBeforeAnyStage end = EndOf(board); end.stop != nullptr) {
    throw *end.stop;
  } else if (end.stage < board.size()) {
    ShowRefusal(kStages[end.stage].failure_text,
                RefusalOf(kInUse, board[end.stage]));
    return kRefusedExitStatus;
  }
  PendingStages pending;
  pending.stages.reserve(std::size(kStages));
  const Stage* refused = nullptr;
  Refusal refusal;
  try {
    for (std::size_t i = 0; i < std::size(kStages); ++i) {
      const Stage& stage = kStages[i];
      // A break or a termination signal during the stage before ends the
      // run here, where every file is whole.
      StopIfInterrupted();
      SetFileGroup(stage.file_group);
      if (!UpgradeStage(stage, board[i], Decide(UpgradeTable(), board[i]),
                        pending, refusal)) {
        refused = &stage;
        break;
      }
    }
  } catch (Stop& stop) {
    // Whatever stops the run, the stages finished before it are named and
    // shown first; a failure while naming them is the stop shown instead.
    std::vector<StopNote> notes = CommitStages(pending);
    stop.notes.insert(stop.notes.end(), notes.begin(), notes.end());
    throw;
  }
  const std::vector<StopNote> notes = CommitStages(pending);
  if (refused != nullptr) {
    ShowRefusal(refused->failure_text, refusal);
    ShowNotes(notes);
    return kRefusedExitStatus;
  }
  StopIfInterrupted();
  ConsoleWriteLine("");
  for (std::string_view line : kClosingLines) ConsoleWriteLine(line);
  return 0;
}
