// quomup --check: what a run would do now, one line a stage, touching
// nothing.
#include <string>

#include "services/error_codes.h"
#include "services/platform_files.h"
#include "services/screen_line.h"
#include "services/standard_streams.h"
#include "upgrade/board_lock.h"
#include "upgrade/run_steps.h"
#include "upgrade/upgrade.h"

namespace {

// What --check exits with: a run would change nothing, would upgrade or
// complete something, or would refuse a file; or the answer could not be
// written, which no script may read as either of the first two.
constexpr int kNothingToDoStatus = 0;
constexpr int kWorkToDoStatus = 1;
constexpr int kWouldRefuseStatus = 3;
constexpr int kNoAnswerStatus = 4;

// The stop a stage's look ended with, as --check tells it.
std::string StopsAt(const Stop& stop) {
  return "a run stops at it: " + StopLocation(stop) + ": " + stop.name + ": " +
         stop.reason;
}

// A refusal as --check tells it.
std::string RefusesIt(const Refusal& refusal) {
  return "a run refuses it: " + refusal.name + ": " + refusal.reason;
}

// Where a run ends before any stage acts, and what it says there: the
// lock, where another run holds it or it cannot be taken over; then what
// the look at the board ends by. `stage` is the board's size where a run
// reaches every stage.
struct EndTold {
  std::size_t stage;
  std::string told;
};

EndTold EndBeforeAnyStageTold(const LockLook& lock,
                              const std::vector<Observation>& board) {
  if (const Reason* refused = LockReason(lock, kAnotherRunUpgrading)) {
    return {0, RefusesIt(LockRefusal(*refused, lock.words))};
  }
  const EndBeforeAnyStage end = EndOf(board);
  if (end.stop != nullptr) return {end.stage, StopsAt(*end.stop)};
  if (end.stage < board.size()) {
    return {end.stage, RefusesIt(RefusalOf(kInUse, board[end.stage]))};
  }
  return {board.size(), ""};
}

// The lines of the check and its exit status.
struct CheckAnswer {
  std::string lines;
  int status = kNothingToDoStatus;
};

// The line of each stage: what ends the run before any stage, at its own;
// else the stop its look ended with, or its row of the upgrade table. A run
// stops at the first stage it refuses, and one refused before any stage
// reaches none of the others: their lines say so.
CheckAnswer CheckLines(std::span<const Stage> stages,
                       const std::vector<Observation>& board,
                       const EndTold& end) {
  const bool before_any_stage = end.stage < stages.size();
  CheckAnswer answer;
  if (before_any_stage) answer.status = kWouldRefuseStatus;
  std::size_t stopped_at = end.stage;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const DecisionRow& row = Decide(UpgradeTable(), board[i]);
    std::string line(stages[i].live_name);
    if (i == stopped_at && before_any_stage) {
      line += ": " + end.told;
    } else if (board[i].stopped) {
      line += ": " + StopsAt(board[i].stop);
    } else if (row.action == Action::kRefuse) {
      line += ": " + RefusesIt(RefusalOf(*row.reason, board[i]));
      answer.status = kWouldRefuseStatus;
    } else {
      line += ": " + std::string(row.told);
      if (row.action != Action::kLeave && answer.status == kNothingToDoStatus) {
        answer.status = kWorkToDoStatus;
      }
    }
    if (stopped_at < stages.size() && i != stopped_at &&
        (before_any_stage || i > stopped_at)) {
      // The system's words may end a sentence of their own (Windows').
      if (line.ends_with('.')) line.pop_back();
      line += "; a run stops before it, at " +
              std::string(stages[stopped_at].live_name);
    }
    answer.lines += line + "\n";
    if (row.action == Action::kRefuse && stopped_at == stages.size()) {
      stopped_at = i;
    }
  }
  return answer;
}

}  // namespace

int RunCheck() {
  // Reads leave even the access times as they were, where the system lets
  // this user.
  KeepAccessTimes();
  const std::span<const Stage> stages = StageTable();
  const LockLook lock = LookAtBoardLock();
  const std::vector<Observation> board = ObserveBoard(stages, false);
  const CheckAnswer answer =
      CheckLines(stages, board, EndBeforeAnyStageTold(lock, board));
  // A Unix tool's answer, its lines ending as a shell's do.
  if (int error = WriteText(StandardOutput(), answer.lines); error != 0) {
    WarnLine("standard output", ErrorText(error));
    return kNoAnswerStatus;
  }
  return answer.status;
}
