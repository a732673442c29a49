#include "upgrade/upgrade.h"

#include <cstdint>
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

struct Stage {
  std::string_view live_name;
  std::string_view backup_name;
  // The first group of a "Runtime error" location for this stage's files.
  std::uint16_t file_group;
  void (*convert)(const StageFiles& files);
  bool (*is_upgraded)(std::string_view live_name);
  // The first stage's line ends also end the prompt's line, which is still
  // open after the key, and then leave an empty line; the later stages
  // follow a line that is already ended.
  int line_ends_before_completion;
  std::string_view completion_text;
  std::string_view already_upgraded_text;
  std::string_view failure_text;
};

// The stages in the order they run; a fourth file would be one more row.
constexpr Stage kStages[] = {
    {"QUOMBAR.DAT", "QUOMBAR.DB6", 0x0001, UpgradeLinerFile,
     IsLinerFileUpgraded, 2, "QUOMBAR.DAT upgraded.",
     "QUOMBAR.DAT is already upgraded.", "Unable to rename QUOMBAR.DAT!"},
    {"QUOMBAR.STG", "QUOMBAR.SB6", 0x0002, UpgradeStringsFile,
     IsStringsFileUpgraded, 0, "QUOMBAR.STG upgraded.",
     "QUOMBAR.STG is already upgraded.", "Unable to rename QUOMBAR.STG!"},
    {"QUOMBAR.CFG", "QUOMBAR.CB6", 0x0003, UpgradeSettingsFile,
     IsSettingsFileUpgraded, 0, "QUOMBAR.CFG upgraded.",
     "QUOMBAR.CFG is already upgraded.", "Unable to rename QUOMBAR.CFG!"},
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
    SetFileGroup(stage.file_group);
    std::string live_name = FindName(stage.live_name);
    // A second run must not turn the backups into converted files.
    if (IsRegularFile(live_name) && stage.is_upgraded(live_name)) {
      WriteLineEnds(stage.line_ends_before_completion);
      ConsoleWriteLine(stage.already_upgraded_text);
      continue;
    }
    std::string backup_name = BackupNameFor(live_name, stage.backup_name);
    if (!RenameToBackup(live_name, backup_name)) {
      ConsoleWriteLine(stage.failure_text);
      return 0;
    }
    // The converter commits the new file: once it returns, file and name
    // are on the disk.
    stage.convert({live_name, backup_name});
    WriteLineEnds(stage.line_ends_before_completion);
    ConsoleWriteLine(stage.completion_text);
  }
  ConsoleWriteLine("");
  for (std::string_view line : kClosingLines) ConsoleWriteLine(line);
  return 0;
}
