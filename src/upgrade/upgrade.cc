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
#include "upgrade/commit.h"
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
     IsLinerFileUpgraded, nullptr, 2, "QUOMBAR.DAT upgraded.",
     "QUOMBAR.DAT is already upgraded.", "Unable to rename QUOMBAR.DAT!",
     "QUOMBAR.DAT restored.", "QUOMBAR.DAT has no backup, left as it is.",
     "Unable to restore QUOMBAR.DAT!"},
    {"QUOMBAR.STG", "QUOMBAR.SB6", "QUOMBAR.ST$", 0x0002, UpgradeStringsFile,
     IsStringsFileUpgraded, WhyEditedStringsFile, 0, "QUOMBAR.STG upgraded.",
     "QUOMBAR.STG is already upgraded.", "Unable to rename QUOMBAR.STG!",
     "QUOMBAR.STG restored.", "QUOMBAR.STG has no backup, left as it is.",
     "Unable to restore QUOMBAR.STG!"},
    {"QUOMBAR.CFG", "QUOMBAR.CB6", "QUOMBAR.CF$", 0x0003, UpgradeSettingsFile,
     IsSettingsFileUpgraded, WhyEditedSettingsFile, 0, "QUOMBAR.CFG upgraded.",
     "QUOMBAR.CFG is already upgraded.", "Unable to rename QUOMBAR.CFG!",
     "QUOMBAR.CFG restored.", "QUOMBAR.CFG has no backup, left as it is.",
     "Unable to restore QUOMBAR.CFG!"},
};

// An upgrade that could not run is no success, so a script does not go on
// to start the board.
constexpr int kRefusedExitStatus = 1;

// What --check exits with: a run would change nothing, would upgrade or
// complete something, or would refuse a file.
constexpr int kNothingToDoStatus = 0;
constexpr int kWorkToDoStatus = 1;
constexpr int kWouldRefuseStatus = 3;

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

// Another run at work on this board would have its files replaced under
// it: this one touches nothing, and says so with the first stage's line.
bool LockedBoard(std::string_view failure_text, std::string_view work) {
  if (LockCurrentDirectory() != kTakenError) return true;
  ConsoleWriteLine(failure_text);
  WarnLine(kStages[0].live_name,
           "another run of quomup is " + std::string(work) +
               " this board: wait for it to end (one stopped with Ctrl-Z "
               "goes on after fg), then run again");
  return false;
}

// What --check says a run would do with a stage, one line.
std::string CheckLine(const Stage& stage, const StageDecision& decision) {
  std::string line(stage.live_name);
  switch (decision.kind) {
    case StageDecision::Kind::kUpgrade:
      return line + ": Beta6: a run upgrades it";
    case StageDecision::Kind::kComplete:
      return line + ": an upgrade of it was stopped: a run completes it";
    case StageDecision::Kind::kAlreadyUpgraded:
      return line + ": already upgraded: a run leaves it";
    case StageDecision::Kind::kRefuse:
      break;
  }
  return line + ": a run refuses it: " + decision.refusal.name + ": " +
         decision.refusal.reason;
}

}  // namespace

int RunCheck() {
  // Reads leave even the access times as they were, where the system lets
  // this user.
  KeepAccessTimes();
  int status = kNothingToDoStatus;
  std::string_view refused;  // the first stage a run would refuse
  std::string lines;
  for (const Stage& stage : kStages) {
    SetFileGroup(stage.file_group);
    StageDecision decision;
    try {
      decision = DecideStage(stage);
    } catch (const Stop& stop) {
      // A file that cannot be read is a refusal here, with its reason.
      if (stop.cause != Stop::Cause::kFailure) throw;
      decision.kind = StageDecision::Kind::kRefuse;
      decision.refusal = {stop.name, stop.reason};
    }
    std::string line = CheckLine(stage, decision);
    if (!refused.empty()) {
      line += "; a run stops before it, at " + std::string(refused);
    }
    lines += line + "\n";
    if (decision.kind == StageDecision::Kind::kRefuse) {
      if (refused.empty()) refused = stage.live_name;
      status = kWouldRefuseStatus;
    } else if (decision.kind != StageDecision::Kind::kAlreadyUpgraded &&
               status == kNothingToDoStatus) {
      status = kWorkToDoStatus;
    }
  }
  // A Unix tool's answer, its lines ending as a shell's do.
  if (int error = WriteText(StandardOutput(), lines); error != 0) {
    WarnLine("standard output", ErrorText(error));
    return kRefusedExitStatus;
  }
  return status;
}

int RunUndo() {
  if (!Asked(kUndoWarning, kUndoPrompt)) return 0;
  if (!LockedBoard(kStages[0].restore_failure_text, "at work on")) {
    return kRefusedExitStatus;
  }
  for (const Stage& stage : kStages) {
    // A break or a termination signal during the stage before ends the
    // run here, where every file is whole.
    StopIfInterrupted();
    SetFileGroup(stage.file_group);
    Refusal refusal;
    Restore restore = RestoreStage(stage, refusal);
    if (restore == Restore::kRefused) {
      ConsoleWriteLine(stage.restore_failure_text);
      WarnLine(refusal.name, refusal.reason);
      return kRefusedExitStatus;
    }
    for (int i = 0; i < stage.line_ends_before_completion; ++i) {
      ConsoleWriteLine("");
    }
    ConsoleWriteLine(restore == Restore::kRestored ? stage.restored_text
                                                   : stage.no_backup_text);
  }
  return 0;
}

int RunUpgrade() {
  if (!Asked(kWarning, kPrompt)) return 0;
  if (!LockedBoard(kStages[0].failure_text, "upgrading")) {
    return kRefusedExitStatus;
  }
  PendingStages pending;
  pending.stages.reserve(std::size(kStages));
  const Stage* refused = nullptr;
  Refusal refusal;
  try {
    for (const Stage& stage : kStages) {
      // A break or a termination signal during the stage before ends the
      // run here, where every file is whole.
      StopIfInterrupted();
      SetFileGroup(stage.file_group);
      if (!UpgradeStage(stage, pending, refusal)) {
        refused = &stage;
        break;
      }
    }
  } catch (const Stop&) {
    // Whatever stops the run, the stages finished before it are named and
    // shown first; a failure while naming them is the stop shown instead.
    CommitStages(pending);
    throw;
  }
  CommitStages(pending);
  if (refused != nullptr) {
    ConsoleWriteLine(refused->failure_text);
    WarnLine(refusal.name, refusal.reason);
    return kRefusedExitStatus;
  }
  StopIfInterrupted();
  ConsoleWriteLine("");
  for (std::string_view line : kClosingLines) ConsoleWriteLine(line);
  return 0;
}
