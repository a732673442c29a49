#include "upgrade/upgrade.h"

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "services/ascii_case.h"
#include "services/byte_file.h"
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
  // The new file is written under this name first. Each stage has its own,
  // so what one stage left never makes another convert.
  std::string_view temporary_name;
  // The first group of a "Runtime error" location for this stage's files.
  std::uint16_t file_group;
  void (*convert)(InputFile& old_file, OutputFile& new_file);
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

// The names of one stage's three files, as the directory holds them.
struct StageNames {
  std::string live;
  std::string backup;
  std::string temporary;
};

// Why a stage did not run: the entry at fault and what is wrong with it,
// for one line on standard error.
struct Refusal {
  std::string name;
  std::string reason;
};

enum class Outcome { kUpgraded, kAlreadyUpgraded, kRefused };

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

// `fixed_name` in the case of the board's other names: lower case beside a
// lower-case name, as given beside any other.
std::string InCaseOf(std::string_view fixed_name, std::string_view beside) {
  std::string name(fixed_name);
  if (!beside.empty() && IsAllLowerCase(beside)) {
    for (char& c : name) c = AsciiLowerCase(c);
  }
  return name;
}

// The one entry of `entries`, those that match a name, or "" when there is
// none. Two entries that both match it ignoring case are a refusal: a DOS
// program may open either, and the one not upgraded would stay in the old
// layout, even when both are names of one file.
bool FindOne(const std::vector<std::string>& entries, std::string& found,
             Refusal& refusal) {
  found = entries.empty() ? "" : entries.front();
  if (entries.size() < 2) return true;
  const std::string& other = entries[1];
  refusal = {found, SameFile(found, other)
                        ? "two names of one file match this name when case "
                          "is ignored, " +
                              found + " and " + other +
                              ": remove one of them, then run again"
                        : "two files match this name when case is ignored, " +
                              found + " and " + other +
                              ": keep one of them, then run again"};
  return false;
}

bool FindStageNames(const Stage& stage, StageNames& names, Refusal& refusal) {
  const std::string_view fixed_names[] = {stage.live_name, stage.backup_name,
                                          stage.temporary_name};
  std::vector<std::vector<std::string>> entries = FindEntries(fixed_names);
  if (!FindOne(entries[0], names.live, refusal) ||
      !FindOne(entries[1], names.backup, refusal) ||
      !FindOne(entries[2], names.temporary, refusal)) {
    return false;
  }
  // A name not found follows the case of one that was.
  std::string_view beside = !names.live.empty()     ? names.live
                            : !names.backup.empty() ? names.backup
                                                    : names.temporary;
  if (names.live.empty()) names.live = InCaseOf(stage.live_name, beside);
  if (names.backup.empty()) names.backup = InCaseOf(stage.backup_name, beside);
  if (names.temporary.empty()) {
    names.temporary = InCaseOf(stage.temporary_name, beside);
  }
  return true;
}

// Makes the live file the backup, replacing an equal older backup in one
// step. Returns 0, or the errno of the failure with every file as it was.
// The stage has made sure before that nothing else is lost by it.
int RenameToBackup(std::string_view live_name, std::string_view backup_name) {
  return RenameFile(live_name, backup_name);
}

// A stage that an earlier run began: the old file is already the backup,
// and the temporary file that was made before it became one is still there.
// The backup is read as it stands and never renamed over.
Outcome ResumeStage(const Stage& stage, const StageNames& names,
                    Refusal& refusal) {
  InputFile old_file;
  old_file.Open(names.backup);
  OutputFile new_file;
  if (int error = new_file.Restart(names.live, names.temporary, &old_file);
      error != 0) {
    old_file.Close();
    refusal = {names.temporary, ErrorText(error)};
    return Outcome::kRefused;
  }
  stage.convert(old_file, new_file);
  return Outcome::kUpgraded;
}

// One stage: decides from what the directory holds whether the stage runs,
// resumes, is done already or is refused, and runs it. Everything that can
// refuse it is tried before the live file becomes the backup, so a refusal
// leaves every file where it was.
Outcome RunStage(const Stage& stage, Refusal& refusal) {
  StageNames names;
  if (!FindStageNames(stage, names, refusal)) return Outcome::kRefused;
  EntryKind live = KindOf(names.live);
  EntryKind backup = KindOf(names.backup);
  if (live == EntryKind::kMissing) {
    if (backup == EntryKind::kRegularFile &&
        KindOf(names.temporary) == EntryKind::kRegularFile) {
      return ResumeStage(stage, names, refusal);
    }
    // Without that evidence a missing file is the SysOp's business, and the
    // backup, perhaps the only copy, stays as it is.
    refusal = {names.live, backup == EntryKind::kMissing
                               ? ErrorText(kMissingError)
                               : "missing beside its backup " + names.backup +
                                     ": put the file back, then run again"};
    return Outcome::kRefused;
  }
  if (live == EntryKind::kSymbolicLink) {
    refusal = {names.live,
               "is a symbolic link: upgrade the file it points to, in its "
               "own directory"};
    return Outcome::kRefused;
  }
  if (live != EntryKind::kRegularFile) {
    refusal = {names.live, "is not a regular file"};
    return Outcome::kRefused;
  }
  // A second run must not turn the backups into converted files.
  if (stage.is_upgraded(names.live)) return Outcome::kAlreadyUpgraded;
  if (backup != EntryKind::kMissing) {
    if (backup != EntryKind::kRegularFile) {
      refusal = {names.backup,
                 "is in the way of the backup and is not a regular file: move "
                 "it away, then run again"};
      return Outcome::kRefused;
    }
    // A backup with other bytes may be the only copy of an original.
    if (!SameBytes(names.live, names.backup)) {
      refusal = {names.backup, "differs from " + names.live +
                                   " and may be the only copy of an earlier "
                                   "original: move it away to upgrade " +
                                   names.live + " again"};
      return Outcome::kRefused;
    }
  }
  InputFile old_file;
  old_file.Open(names.live);
  // Called by the backup name it is about to take: a warning about it, or a
  // failed read, is read once it has that name.
  old_file.name = names.backup;
  OutputFile new_file;
  if (int error = new_file.Create(names.live, names.temporary, &old_file);
      error != 0) {
    old_file.Close();
    refusal = {names.temporary, ErrorText(error)};
    return Outcome::kRefused;
  }
  if (int error = RenameToBackup(names.live, names.backup); error != 0) {
    old_file.Close();
    new_file.Abandon();
    refusal = {names.live,
               "cannot rename it to " + names.backup + ": " + ErrorText(error)};
    return Outcome::kRefused;
  }
  stage.convert(old_file, new_file);
  return Outcome::kUpgraded;
}

void WriteLineEnds(int count) {
  for (int i = 0; i < count; ++i) ConsoleWriteLine("");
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
  for (const Stage& stage : kStages) {
    // A termination signal during the stage before ends the run here, once
    // that stage is on the screen too.
    StopIfTerminated();
    SetFileGroup(stage.file_group);
    Refusal refusal;
    Outcome outcome = RunStage(stage, refusal);
    if (outcome == Outcome::kRefused) {
      ConsoleWriteLine(stage.failure_text);
      WarnLine(refusal.name, refusal.reason);
      return kRefusedExitStatus;
    }
    // Once the converter has returned, file and name are on the disk.
    WriteLineEnds(stage.line_ends_before_completion);
    ConsoleWriteLine(outcome == Outcome::kUpgraded
                         ? stage.completion_text
                         : stage.already_upgraded_text);
  }
  StopIfTerminated();
  StopIfTerminated();
  ConsoleWriteLine("");
  for (std::string_view line : kClosingLines) ConsoleWriteLine(line);
  return 0;
}
