#include "upgrade/upgrade.h"

#include <iterator>
#include <string_view>

#include "convert/convert.h"
#include "services/ascii_case.h"
#include "services/console.h"
#include "services/fatal.h"
#include "services/screen_line.h"
#include "upgrade/commit.h"
#include "upgrade/stage.h"

namespace {

constexpr std::string_view kWarning =
    "WARNING: This file should only be ran ONCE.";
constexpr std::string_view kPrompt =
    "Do you want to upgrade from Beta6 [y,n]: ";
constexpr std::string_view kCanceled = "Canceled!";
constexpr std::string_view kClosingLines[] = {
    "Backups were created and have the extension *.*b6",
    "These files and quomup.exe can be deleted.",
};

// The stages in the order they run; a fourth file would be one more row.
constexpr Stage kStages[] = {
    {"QUOMBAR.DAT", "QUOMBAR.DB6", "QUOMBAR.DA$", 0x0001, UpgradeLinerFile,
     IsLinerFileUpgraded, 2, "QUOMBAR.DAT upgraded.",
     "QUOMBAR.DAT is already upgraded.", "Unable to rename QUOMBAR.DAT!"},
    {"QUOMBAR.STG", "QUOMBAR.SB6", "QUOMBAR.ST$", 0x0002, UpgradeStringsFile,
     IsStringsFileUpgraded, 0, "QUOMBAR.STG upgraded.",
     "QUOMBAR.STG is already upgraded.", "Unable to rename QUOMBAR.STG!"},
    {"QUOMBAR.CFG", "QUOMBAR.CB6", "QUOMBAR.CF$", 0x0003, UpgradeSettingsFile,
     IsSettingsFileUpgraded, 0, "QUOMBAR.CFG upgraded.",
     "QUOMBAR.CFG is already upgraded.", "Unable to rename QUOMBAR.CFG!"},
};

// An upgrade that could not run is no success, so a script does not go on
// to start the board.
constexpr int kRefusedExitStatus = 1;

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

}  // namespace

int RunUpgrade() {
  ClearScreen();
  ConsoleWriteLine(kWarning);
  ConsoleWriteLine("");
  ConsoleWrite(kPrompt);
  if (!Confirmed()) {
    ConsoleWriteLine(kCanceled);
    return 0;
  }
  // Another run at work on this board would have its files replaced under
  // it: this one touches nothing.
  if (LockCurrentDirectory() == kTakenError) {
    ConsoleWriteLine(kStages[0].failure_text);
    WarnLine(kStages[0].live_name,
             "another run of quomup is upgrading this board: wait for it to "
             "end (one stopped with Ctrl-Z goes on after fg), then run again");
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
