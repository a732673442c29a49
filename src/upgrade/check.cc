// quomup --check: what a run would do now, one line a stage, touching
// nothing; and quomup --diff: what a run would write, or what an upgrade
// wrote, against what was there.
#include <string>
#include <vector>

#include "services/error_codes.h"
#include "services/platform_files.h"
#include "services/screen_line.h"
#include "services/standard_streams.h"
#include "upgrade/board_lock.h"
#include "upgrade/file_diff.h"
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

// What a stage's text becomes in a run: the stage's own converter, its
// output collected instead of written.
std::string Upgraded(const Stage& stage, std::string_view name,
                     std::string_view bytes) {
  InputFile old_file;
  old_file.OpenBytes(name, bytes);
  std::string upgraded;
  OutputFile new_file;
  new_file.CollectInto(upgraded);
  stage.convert(old_file, new_file);
  return upgraded;
}

// What a run writes of a Beta6 strings or settings file, against the file.
FileDiff UpgradeDiff(const Stage& stage, const Observation& seen) {
  return DiffOf(seen.names.live, seen.live_bytes,
                seen.names.live + " (upgraded)",
                Upgraded(stage, seen.names.live, seen.live_bytes));
}

// The check's line of each stage, whether a run acts on that stage by its
// row (no refusal, stop or earlier end in the way), the diff of what a run
// writes of a Beta6 strings or settings file it acts on (whose lines the
// check counts, and --diff shows), and the exit status.
struct CheckAnswer {
  std::vector<std::string> lines;
  std::vector<bool> acted_on;
  std::vector<FileDiff> upgrade_diffs;
  int status = kNothingToDoStatus;
};

// The line of each stage: what ends the run before any stage, at its own;
// else the stop its look ended with, or its row of the upgrade table, with
// how many of a strings or settings file's lines a run replaces. A run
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
    bool acted_on = false;
    FileDiff upgrade_diff;
    if (i == stopped_at && before_any_stage) {
      line += ": " + end.told;
    } else if (board[i].stopped) {
      line += ": " + StopsAt(board[i].stop);
    } else if (row.action == Action::kRefuse) {
      line += ": " + RefusesIt(RefusalOf(*row.reason, board[i]));
      answer.status = kWouldRefuseStatus;
    } else {
      acted_on = true;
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
      acted_on = false;
    } else if (acted_on && row.action == Action::kUpgrade &&
               stages[i].text_layout != nullptr &&
               board[i].live_bytes.size() < kSmallFileLimit) {
      upgrade_diff = UpgradeDiff(stages[i], board[i]);
      const std::size_t replaced = upgrade_diff.removed_lines;
      if (replaced == 1) {
        line += "; 1 line is replaced by a new text: see quomup --diff";
      } else if (replaced > 1) {
        line += "; " + std::to_string(replaced) +
                " lines are replaced by new texts: see quomup --diff";
      }
    }
    answer.lines.push_back(line);
    answer.acted_on.push_back(acted_on);
    answer.upgrade_diffs.push_back(std::move(upgrade_diff));
    if (row.action == Action::kRefuse && stopped_at == stages.size()) {
      stopped_at = i;
    }
  }
  return answer;
}

// The one look at the board, and the check's answer from it.
struct BoardChecked {
  std::vector<Observation> board;
  CheckAnswer answer;
};
BoardChecked CheckBoard(std::span<const Stage> stages) {
  // Reads leave even the access times as they were, where the system lets
  // this user.
  KeepAccessTimes();
  const LockLook lock = LookAtBoardLock();
  BoardChecked checked{ObserveBoard(stages, false), {}};
  checked.answer = CheckLines(stages, checked.board,
                              EndBeforeAnyStageTold(lock, checked.board));
  return checked;
}

// A count of one-liners, "1 one-liner" or "N one-liners".
std::string OneLiners(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " one-liner" : " one-liners");
}

// What a run makes of the one-liner file `name`, or, after the upgrade,
// made of its backup: a line of counts.
std::string LinerCounts(std::string_view live, std::string_view name,
                        bool upgraded) {
  const LinerUpgradeCount count = CountLinerUpgrade(name);
  std::string line(live);
  line += ": " + OneLiners(count.kept + count.filled_out + count.set_to_77);
  if (name != live) line += " in " + std::string(name);
  line += upgraded ? ": the upgrade filled out " : ": a run fills out ";
  line += std::to_string(count.filled_out) + " to 77 characters, " +
          std::to_string(count.kept);
  line += upgraded ? " had" : (count.kept == 1 ? " has" : " have");
  line += " 77 already";
  if (count.set_to_77 > 0) {
    line += ", " + std::to_string(count.set_to_77);
    line += upgraded
                ? (count.set_to_77 == 1 ? " said it was" : " said they were")
                : (count.set_to_77 == 1 ? " says it is" : " say they are");
    line += " longer and ";
    line += upgraded ? (count.set_to_77 == 1 ? "was" : "were")
                     : (count.set_to_77 == 1 ? "is" : "are");
    line += " set to 77";
  }
  if (count.short_last_record) {
    line += "; its last record is short (" + std::to_string(count.short_bytes) +
            " of " + std::to_string(kLinerRecordSize) +
            " bytes): a run stops there";
  }
  return line + "\n";
}

// What --diff shows of a stage that a run acts on by its row: the diff of
// what the run would write against the old file (of a Beta6 file, the one
// the check made, `upgrade_diff`), or, once upgraded, of the live file
// against its backup; of the one-liners, a line of counts.
std::string DiffShown(const Stage& stage, const Observation& seen,
                      Action action, const FileDiff& upgrade_diff) {
  const StageNames& names = seen.names;
  const bool backup_beside = seen.backup == EntryKind::kRegularFile;
  if (action == Action::kLeave && !backup_beside) {
    return names.live +
           ": already upgraded, and no backup to compare it with: nothing "
           "to show\n";
  }
  // The stage's old file: the live one, or, once the live name was given
  // up or upgraded, the backup.
  const std::string& old_name =
      action == Action::kUpgrade ? names.live : names.backup;
  if (stage.text_layout == nullptr) {
    return LinerCounts(names.live, old_name, action == Action::kLeave);
  }
  // The look read both where both stand; a stage being completed, only its
  // backup is read here.
  const std::string old_bytes = action == Action::kUpgrade ? seen.live_bytes
                                : seen.live == EntryKind::kRegularFile
                                    ? seen.backup_bytes
                                    : ReadSmallFile(names.backup);
  if (old_bytes.size() >= kSmallFileLimit ||
      seen.live_bytes.size() >= kSmallFileLimit) {
    return names.live + ": larger than 1 MiB: not shown\n";
  }
  const FileDiff diff =
      action == Action::kUpgrade ? upgrade_diff
      : action == Action::kLeave
          ? DiffOf(old_name, old_bytes, names.live, seen.live_bytes)
          : DiffOf(old_name, old_bytes, names.live + " (upgraded)",
                   Upgraded(stage, old_name, old_bytes));
  if (diff.text.empty()) {
    return names.live + ": the same as " + old_name + ": nothing to show\n";
  }
  return diff.text;
}

// A Unix tool's answer, its lines ending as a shell's do; a failure to
// write it is told on standard error.
int Answered(const std::string& text, int status) {
  if (int error = WriteText(StandardOutput(), text); error != 0) {
    WarnLine("standard output", ErrorText(error));
    return kNoAnswerStatus;
  }
  return status;
}

}  // namespace

int RunCheck() {
  const CheckAnswer answer = CheckBoard(StageTable()).answer;
  std::string text;
  for (const std::string& line : answer.lines) text += line + "\n";
  return Answered(text, answer.status);
}

int RunDiff() {
  const std::span<const Stage> stages = StageTable();
  const BoardChecked checked = CheckBoard(stages);
  // A stage a run does not act on by its row shows the check's line.
  std::string text;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const Observation& seen = checked.board[i];
    text +=
        checked.answer.acted_on[i]
            ? DiffShown(stages[i], seen, Decide(UpgradeTable(), seen).action,
                        checked.answer.upgrade_diffs[i])
            : checked.answer.lines[i] + "\n";
  }
  return Answered(text, checked.answer.status);
}
