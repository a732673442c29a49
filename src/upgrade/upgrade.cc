// The upgrade run: the question, then each stage decided and acted on in
// the table's order, and the stages' files named together.
#include "upgrade/upgrade.h"

#include <string_view>
#include <vector>

#include "services/console.h"
#include "services/screen_line.h"
#include "upgrade/commit.h"
#include "upgrade/run_steps.h"
#include "upgrade/stage.h"

namespace {

constexpr std::string_view kWarning =
    "WARNING: This file should only be ran ONCE.";
constexpr std::string_view kPrompt =
    "Do you want to upgrade from Beta6 [y,n]: ";
constexpr std::string_view kClosingLines[] = {
    "Backups were created and have the extension *.*b6",
    "These files and quomup.exe can be deleted.",
};

// Acts on each stage's decision, in order, up to the first it refuses,
// which it returns (null where none is); each stage's file failures are
// reported in its file group.
const Stage* UpgradeStages(std::span<const Stage> stages,
                           const std::vector<Observation>& board,
                           PendingStages& pending, Refusal& refusal) {
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const Stage& stage = stages[i];
    // A break or a termination signal during the stage before ends the
    // run here, where every file is whole.
    StopIfInterrupted();
    const bool upgraded = InFileGroup(stage.file_group, [&] {
      return UpgradeStage(stage, board[i], Decide(UpgradeTable(), board[i]),
                          pending, refusal);
    });
    if (!upgraded) return &stage;
  }
  return nullptr;
}

}  // namespace

int RunUpgrade() {
  if (!Confirmed(kWarning, kPrompt)) return 0;
  const std::span<const Stage> stages = StageTable();
  BoardLock lock;
  if (!HoldsBoard(lock, stages.front().failure_text, kAnotherRunUpgrading)) {
    return kRefusedExitStatus;
  }
  const std::vector<Observation> board = ObserveBoard(stages, false);
  if (const EndBeforeAnyStage end = EndOf(board); end.stop != nullptr) {
    throw *end.stop;
  } else if (end.stage < board.size()) {
    ShowRefusal(stages[end.stage].failure_text,
                RefusalOf(kInUse, board[end.stage]));
    return kRefusedExitStatus;
  }
  PendingStages pending;
  pending.stages.reserve(stages.size());
  const Stage* refused = nullptr;
  Refusal refusal;
  try {
    refused = UpgradeStages(stages, board, pending, refusal);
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
