#include "upgrade/upgrade.h"

#include "convert/convert.h"
#include "services/console.h"
#include "services/file_names.h"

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

struct Stage {
  std::string_view live_name;
  std::string_view backup_name;
  void (*convert)(const StageFiles& files);
  int line_ends_before_completion;
  std::string_view completion_text;
  std::string_view failure_text;
};

// The stages in the order they run; a fourth file would be one more row.
constexpr Stage kStages[] = {
    {"QUOMBAR.DAT", "QUOMBAR.DB6", UpgradeLinerFile, 2,
     "QUOMBAR.DAT upgraded.", "Unable to rename QUOMBAR.DAT!"},
    {"QUOMBAR.STG", "QUOMBAR.SB6", UpgradeStringsFile, 0,
     "QUOMBAR.STG upgraded.", "Unable to rename QUOMBAR.STG!"},
    {"QUOMBAR.CFG", "QUOMBAR.CB6", UpgradeSettingsFile, 0,
     "QUOMBAR.CFG upgraded.", "Unable to rename QUOMBAR.CFG!"},
};

int UpperCase(int key) {
  return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

// Waits for y or n; end of input counts as n, so a script never hangs.
bool Confirmed() {
  for (;;) {
    int key = UpperCase(GetKey());
    if (key == 'Y') return true;
    if (key == 'N' || key == kEndOfInput) return false;
  }
}

}  // namespace

bool RenameToBackup(std::string_view live_name, std::string_view backup_name) {
  // Without a live file there is nothing to back up, and the last backup
  // must survive.
  if (!IsRegularFile(live_name)) return false;
  return RenameFile(live_name, backup_name) == 0;
}

int RunUpgrade() {
  ClearScreen();
  ConsoleWriteLine(kWarning);
  ConsoleWriteLine("");
  ConsoleWrite(kPrompt);
  if (!Confirmed()) {
    ConsoleWriteLine(kCanceled);
    return 0;
  }
  for (const Stage& stage : kStages) {
    if (!RenameToBackup(stage.live_name, stage.backup_name)) {
      ConsoleWriteLine(stage.failure_text);
      return 0;
    }
    SyncDirectory(stage.live_name);
    stage.convert({stage.live_name, stage.backup_name});
    SyncDirectory(stage.live_name);
    for (int i = 0; i < stage.line_ends_before_completion; ++i) {
      ConsoleWriteLine("");
    }
    ConsoleWriteLine(stage.completion_text);
  }
  ConsoleWriteLine("");
  for (std::string_view line : kClosingLines) ConsoleWriteLine(line);
  return 0;
}
