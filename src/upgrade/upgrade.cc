#include "upgrade/upgrade.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "convert/convert.h"
#include "services/ascii_case.h"
#include "services/console.h"
#include "services/fatal.h"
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
// A run that could not upgrade every file is no success: a script must not
// start the board on half-upgraded files.
constexpr int kRenameFailedExitStatus = 1;

struct Stage {
  std::string_view live_name;
  std::string_view backup_name;
  void (*convert)(const StageFiles& files);
  bool (*is_upgraded)(std::string_view live_name);
  int line_ends_before_completion;
  std::string_view completion_text;
  std::string_view already_upgraded_text;
  std::string_view failure_text;
};

// The stages in the order they run; a fourth file would be one more row.
constexpr Stage kStages[] = {
    {"QUOMBAR.DAT", "QUOMBAR.DB6", UpgradeLinerFile, IsLinerFileUpgraded, 2,
     "QUOMBAR.DAT upgraded.", "QUOMBAR.DAT is already upgraded.",
     "Unable to rename QUOMBAR.DAT!"},
    {"QUOMBAR.STG", "QUOMBAR.SB6", UpgradeStringsFile, IsStringsFileUpgraded, 0,
     "QUOMBAR.STG upgraded.", "QUOMBAR.STG is already upgraded.",
     "Unable to rename QUOMBAR.STG!"},
    {"QUOMBAR.CFG", "QUOMBAR.CB6", UpgradeSettingsFile, IsSettingsFileUpgraded,
     0, "QUOMBAR.CFG upgraded.", "QUOMBAR.CFG is already upgraded.",
     "Unable to rename QUOMBAR.CFG!"},
};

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

// The backup an earlier run left, in whatever case, is the one replaced;
// otherwise the backup follows the live file: lower case beside a lower-case
// live name, upper case beside any other.
std::string BackupNameFor(std::string_view found_live_name,
                          std::string_view backup_name) {
  std::string existing = FindName(backup_name);
  if (NameExists(existing) || !IsAllLowerCase(found_live_name)) return existing;
  std::string lower(backup_name);
  for (char& c : lower) c = AsciiLowerCase(c);
  return lower;
}

void WriteLineEnds(int count) {
  for (int i = 0; i < count; ++i) ConsoleWriteLine("");
}

}  // namespace

std::string RenameToBackup(std::string_view live_name,
                           std::string_view backup_name) {
  // Without a live file there is nothing to back up, and the last backup
  // must survive.
  struct stat info;
  int error = StatFile(live_name, info);
  if (error != 0) return std::strerror(error);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  error = RenameFile(live_name, backup_name);
  if (error != 0) {
    return "cannot rename it to " + std::string(backup_name) + ": " +
           std::strerror(error);
  }
  return "";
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
    // A termination signal during the stage before ends the run here, once
    // that stage is on the screen too.
    StopIfTerminated();
    std::string live_name = FindName(stage.live_name);
    // A second run must not turn the backups into converted files.
    if (IsRegularFile(live_name) && stage.is_upgraded(live_name)) {
      WriteLineEnds(stage.line_ends_before_completion);
      ConsoleWriteLine(stage.already_upgraded_text);
      continue;
    }
    std::string backup_name = BackupNameFor(live_name, stage.backup_name);
    std::string why_not = RenameToBackup(live_name, backup_name);
    if (!why_not.empty()) {
      ConsoleWriteLine(stage.failure_text);
      WarnLine(live_name, why_not);
      return kRenameFailedExitStatus;
    }
    stage.convert({live_name, backup_name});
    // Reported done only once the new name is on disk too.
    SyncDirectoryOf(live_name);
    WriteLineEnds(stage.line_ends_before_completion);
    ConsoleWriteLine(stage.completion_text);
  }
  StopIfTerminated();
  ConsoleWriteLine("");
  for (std::string_view line : kClosingLines) ConsoleWriteLine(line);
  return 0;
}
