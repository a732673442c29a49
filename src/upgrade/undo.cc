// quomup --undo: each stage's backup put back where that loses nothing.
#include <string_view>
#include <vector>

#include "services/console.h"
#include "upgrade/commit.h"
#include "upgrade/restore.h"
#include "upgrade/run_steps.h"
#include "upgrade/upgrade.h"

namespace {

constexpr std::string_view kUndoWarning =
    "WARNING: This puts back the Beta6 files from their backups *.*b6.";
constexpr std::string_view kUndoPrompt =
    "Do you want to restore the Beta6 files [y,n]: ";

// Every stage is decided before any changes: where one is refused, none
// is restored, and each refused file says why. Returns the decisions, or
// an empty list after the refusals are shown.
std::vector<const DecisionRow*> DecideEveryStage(
    std::span<const Stage> stages, const std::vector<Observation>& board) {
  std::vector<const DecisionRow*> decisions;
  bool any_refused = false;
  for (const Observation& seen : board) {
    decisions.push_back(&Decide(UndoTable(), seen));
    any_refused = any_refused || decisions.back()->action == Action::kRefuse;
  }
  if (!any_refused) return decisions;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (decisions[i]->action != Action::kRefuse) continue;
    ShowRefusal(stages[i].restore_failure_text,
                RefusalOf(*decisions[i]->reason, board[i]));
  }
  return {};
}

}  // namespace

int RunUndo() {
  if (!Confirmed(kUndoWarning, kUndoPrompt)) return 0;
  const std::span<const Stage> stages = StageTable();
  BoardLock lock;
  if (!HoldsBoard(lock, stages.front().restore_failure_text,
                  kAnotherRunUndoing)) {
    return kRefusedExitStatus;
  }
  const std::vector<Observation> board = ObserveBoard(stages, true);
  // Its own table refuses a file in use, with the others it refuses.
  if (const EndBeforeAnyStage end = EndOf(board); end.stop != nullptr) {
    throw *end.stop;
  }
  const std::vector<const DecisionRow*> decisions =
      DecideEveryStage(stages, board);
  if (decisions.empty()) return kRefusedExitStatus;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const Stage& stage = stages[i];
    // A break or a termination signal during the stage before ends the
    // run here, where every file is whole.
    StopIfInterrupted();
    Refusal refusal;
    const Restore restore = InFileGroup(stage.file_group, [&] {
      return RestoreStage(board[i], *decisions[i], refusal);
    });
    if (restore == Restore::kRefused) {
      ShowRefusal(stage.restore_failure_text, refusal);
      return kRefusedExitStatus;
    }
    ShowStageLine(stage, restore == Restore::kRestored ? stage.restored_text
                                                       : stage.no_backup_text);
  }
  return 0;
}
