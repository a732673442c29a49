#include "upgrade/upgrade.h"

#include <cstdint>
#include <iterator>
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

// Why a stage's steps come in this order. A power cut keeps each link,
// create or rename whole or not at all, but of two with no directory sync
// between them it may keep the later without the earlier: POSIX promises no
// order. So the backup is made first, as a second name of the old file,
// which keeps its live name until the rename that replaces it; no order of
// the steps before that rename can leave the old file without a name, and
// none of them needs a sync. Each new file is synced before it is named, so
// that a name never holds bytes that are not on the disk. The directory is
// synced after the backups' names and before any new file takes a live
// name (else the live name might hold the new file while the old one had
// no name at all), and again after, before a stage is shown upgraded. Where
// the old file is renamed to the backup instead, its live name is missing
// until the new file takes it, and only the temporary file tells the next
// run that the stage was in hand: that name is synced before the rename.
//
// A stage from its start until it is on the screen. The stages convert one
// after the other, but their new files are synced and named together at
// the end (FinishStages), so that a board costs two directory syncs, not
// two for each file, and a file's sync finds the others' bytes already on
// their way to the disk.
struct StageRun {
  const Stage* stage = nullptr;
  Outcome outcome = Outcome::kAlreadyUpgraded;
  OutputFile new_file;  // of an upgraded stage
  // The converter returned: the stage is shown once its file is named. A
  // converter that stops after finishing its file has its file named, but
  // the stop is what the screen shows for it.
  bool converted = false;
  // The warnings held until its line, counted from the first stage's.
  std::size_t warnings_end = 0;
  // The backup made as a second name of the live file, and its names.
  bool backup_is_second_name = false;
  StageNames names;
};

StageRun g_runs[std::size(kStages)];
std::size_t g_run_count = 0;
std::size_t g_shown_count = 0;  // the runs before it are on the screen

StageRun& NewRun(const Stage& stage, Outcome outcome) {
  StageRun& run = g_runs[g_run_count++];
  run.stage = &stage;
  run.outcome = outcome;
  return run;
}

// The last run, refused before its file was more than made and removed.
void DropLastRun() { g_runs[--g_run_count] = StageRun{}; }

void WriteLineEnds(int count) {
  for (int i = 0; i < count; ++i) ConsoleWriteLine("");
}

// Syncs the files the stages since the last call finished, gives them their
// names and shows those stages, in their order. A failure stops at the
// first stage it hits: the stages before it are still named and shown, so
// the screen ends with the stop of the stage that failed, as if the stages
// had each been finished on their own. What a stage stopped while
// converting left stays under its temporary name.
void FinishStages() {
  // A stop from here on is shown as it is, not finished again.
  SetBeforeStop(nullptr);
  std::size_t end = g_shown_count;
  Operation failed_operation = Operation::kSync;
  int error = 0;
  for (; end < g_run_count; ++end) {
    OutputFile& file = g_runs[end].new_file;
    if (g_runs[end].outcome != Outcome::kUpgraded) continue;
    if (!file.finished) break;
    if ((error = file.SyncAndClose(failed_operation)) != 0) break;
  }
  // The stage whose failure is the stop, if one failed.
  const StageRun* failed = error != 0 ? &g_runs[end] : nullptr;
  // The backups' names are on the disk before any new file takes a live
  // name: a live name that held a new file while its old one had no name
  // would lose the original. And the new names are, before they are shown.
  const StageRun* first_named = nullptr;
  for (std::size_t i = g_shown_count; i < end; ++i) {
    const StageRun& run = g_runs[i];
    if (run.outcome != Outcome::kUpgraded) continue;
    if (first_named == nullptr) {
      if (int sync_error = SyncDirectoryOf(run.new_file.name);
          sync_error != 0) {
        error = sync_error;
        failed_operation = Operation::kSyncDirectory;
        failed = &run;
        end = i;
        break;
      }
      first_named = &run;
    }
    if (int rename_error =
            RenameFile(run.new_file.temporary_name, run.new_file.name);
        rename_error != 0) {
      error = rename_error;
      failed_operation = Operation::kRename;
      failed = &run;
      end = i;
      break;
    }
  }
  // The stages named are shown once their names are on the disk; where
  // that is not known, none is, and the stop is reported for the first
  // file this sync names.
  std::size_t shown_end = end;
  if (first_named != nullptr) {
    if (int sync_error = SyncDirectoryOf(first_named->new_file.name);
        sync_error != 0) {
      error = sync_error;
      failed_operation = Operation::kSyncDirectory;
      failed = first_named;
      shown_end = g_shown_count;
    }
  }
  // A stage not named keeps its old file under its live name: the second
  // name goes, so that the live file, used or edited before the next run,
  // does not change the backup too. The next run makes it again. Before
  // anything is shown, since a screen that cannot be written is a stop too.
  for (std::size_t i = end; i < g_run_count; ++i) {
    const StageNames& names = g_runs[i].names;
    // A second name this run made, or found with the live file's bytes.
    if (g_runs[i].backup_is_second_name && SameFile(names.live, names.backup)) {
      DeleteFile(names.backup);  // on the way to a stop: left if it fails
    }
  }
  for (std::size_t i = g_shown_count; i < shown_end && g_runs[i].converted;
       ++i) {
    const Stage& stage = *g_runs[i].stage;
    ShowWarnings(g_runs[i].warnings_end);
    WriteLineEnds(stage.line_ends_before_completion);
    ConsoleWriteLine(g_runs[i].outcome == Outcome::kUpgraded
                         ? stage.completion_text
                         : stage.already_upgraded_text);
  }
  g_shown_count = end;
  // What comes next, a refusal or a stop, follows the warnings of its stage.
  ReleaseWarnings();
  if (failed != nullptr) {
    SetFileGroup(failed->stage->file_group);
    FatalSystemError(failed_operation, failed->new_file.name, error);
  }
}

// True when this user may replace the live file; otherwise the refusal says
// who may, before anything has changed: the rename that names the new file
// would fail only once every stage was converted.
bool MayReplaceLive(const StageNames& names, Refusal& refusal) {
  if (MayReplace(names.live)) return true;
  refusal = {names.live,
             "belongs to another user, and this directory lets only a "
             "file's owner replace it: run quomup as the board's user, or as "
             "root"};
  return false;
}

// A stage that an earlier run began: the old file is already the backup,
// and the temporary file that was made before it became one is still there.
// The backup is read as it stands and never renamed over; the live name,
// missing or empty, takes the new file.
Outcome ResumeStage(const Stage& stage, const StageNames& names,
                    Refusal& refusal) {
  InputFile old_file;
  old_file.Open(names.backup);
  StageRun& run = NewRun(stage, Outcome::kUpgraded);
  if (run.new_file.Restart(names.live, names.temporary, old_file) != 0) {
    old_file.Close();
    DropLastRun();
    refusal = {names.temporary,
               "has another name too, or is another user's, or is no plain "
               "file, so it is not this upgrade's to write again: move it "
               "away, put " +
                   names.backup + " back as " + names.live +
                   ", then run again"};
    return Outcome::kRefused;
  }
  stage.convert(old_file, run.new_file);
  run.converted = true;
  return Outcome::kUpgraded;
}

enum class SecondName { kMade, kNotKept, kNameTaken };

// Makes the backup a second name of the live file, which keeps its own
// name until the new file replaces it: at no moment does the old file lack
// the live name, so no stop can strand it, and nothing needs to be on the
// disk before the new file is named. kNotKept where the file system keeps
// no second names, or another file holds the backup's name, and the live
// file must become the backup by a rename.
SecondName BackupAsSecondName(const StageNames& names, EntryKind backup,
                              bool backup_is_live) {
  if (!kSecondNamesKept) return SecondName::kNotKept;
  if (backup != EntryKind::kMissing) {
    return backup_is_live ? SecondName::kMade : SecondName::kNotKept;
  }
  int error = LinkFile(names.live, names.backup);
  if (error == 0) return SecondName::kMade;
  // A file that took the name since it was looked at may be an original of
  // its own.
  return error == kTakenError ? SecondName::kNameTaken : SecondName::kNotKept;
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
  // A stop after the link of an earlier run left the backup a second name
  // of the live file. File numbers alone may repeat on a network or
  // user-space file system, so the bytes must agree too.
  const bool backup_is_live = backup == EntryKind::kRegularFile &&
                              SameFile(names.live, names.backup) &&
                              SameBytes(names.live, names.backup);
  // A backup that is a file of its own, and whether the live file beside
  // it holds nothing, which decides twice below.
  const bool separate_backup =
      backup == EntryKind::kRegularFile && !backup_is_live;
  const bool live_is_empty = separate_backup && IsEmptyFile(names.live);
  // A backup beside the stage's temporary file, and no second name: an
  // earlier run was stopped while the stage was in hand, and the live file
  // is either still the old one (the backup an equal copy), or took the
  // name since the old one became the backup.
  if (separate_backup && KindOf(names.temporary) == EntryKind::kRegularFile) {
    // Nothing the board can have written since: the stage is completed.
    if (live_is_empty) {
      if (!MayReplaceLive(names, refusal)) return Outcome::kRefused;
      return ResumeStage(stage, names, refusal);
    }
    if (!SameBytes(names.live, names.backup)) {
      refusal = {names.live,
                 "took its name after an upgrade of it was stopped, and " +
                     names.backup + " holds the old file: move " + names.live +
                     " away to complete that upgrade, or remove " +
                     names.temporary + " and move " + names.backup +
                     " away to upgrade " + names.live + " as it is"};
      return Outcome::kRefused;
    }
  }
  // A second run must not turn the backups into converted files. An empty
  // file is in both layouts, but beside a backup that is not it is no
  // upgrade of that backup: something emptied it, and the backup may hold
  // the only copy.
  const bool emptied_beside_backup =
      live_is_empty && !IsEmptyFile(names.backup);
  if (!emptied_beside_backup && stage.is_upgraded(names.live)) {
    NewRun(stage, Outcome::kAlreadyUpgraded).converted = true;
    return Outcome::kAlreadyUpgraded;
  }
  if (!MayReplaceLive(names, refusal)) return Outcome::kRefused;
  if (backup != EntryKind::kMissing) {
    if (backup != EntryKind::kRegularFile) {
      refusal = {names.backup,
                 "is in the way of the backup and is not a regular file: move "
                 "it away, then run again"};
      return Outcome::kRefused;
    }
    // A backup with other bytes may be the only copy of an original.
    if (!backup_is_live && !SameBytes(names.live, names.backup)) {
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
  old_file.name = old_file.kept_name = names.backup;
  StageRun& run = NewRun(stage, Outcome::kUpgraded);
  OutputFile& new_file = run.new_file;
  if (int error = new_file.Create(names.live, names.temporary, &old_file);
      error != 0) {
    old_file.Close();
    DropLastRun();
    refusal = {names.temporary, ErrorText(error)};
    return Outcome::kRefused;
  }
  run.names = names;
  switch (BackupAsSecondName(names, backup, backup_is_live)) {
    case SecondName::kMade:
      run.backup_is_second_name = true;
      // A stop before the stage is named removes the second name again: a
      // failed read names the one the old file keeps then.
      old_file.name = names.live;
      break;
    case SecondName::kNameTaken:
      old_file.Close();
      new_file.Abandon();
      DropLastRun();
      refusal = {names.backup, "appeared while " + names.live +
                                   " was being upgraded: run again"};
      return Outcome::kRefused;
    case SecondName::kNotKept: {
      // The live name is missing from the rename on, and only the temporary
      // name tells a later run that the stage was in hand: it must be on the
      // disk first. An equal backup is replaced; a missing one must still be
      // missing.
      if (int error = SyncDirectoryOf(names.temporary); error != 0) {
        FatalSystemError(Operation::kSyncDirectory, names.temporary, error);
      }
      int error = backup == EntryKind::kMissing
                      ? RenameFileNoReplace(names.live, names.backup)
                      : RenameFile(names.live, names.backup);
      if (error != 0) {
        old_file.Close();
        new_file.Abandon();
        DropLastRun();
        refusal = {names.live, "cannot rename it to " + names.backup + ": " +
                                   ErrorText(error)};
        return Outcome::kRefused;
      }
      break;
    }
  }
  stage.convert(old_file, new_file);
  run.converted = true;
  return Outcome::kUpgraded;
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
  // Whatever stops the run from here on, the stages finished before it are
  // named and shown first.
  SetBeforeStop(FinishStages);
  HoldWarnings();
  for (const Stage& stage : kStages) {
    // A break or a termination signal during the stage before ends the run
    // here, once the stages finished so far are named and shown.
    StopIfInterrupted();
    SetFileGroup(stage.file_group);
    Refusal refusal;
    if (RunStage(stage, refusal) == Outcome::kRefused) {
      FinishStages();
      ConsoleWriteLine(stage.failure_text);
      WarnLine(refusal.name, refusal.reason);
      return kRefusedExitStatus;
    }
    g_runs[g_run_count - 1].warnings_end = WarningsHeld();
  }
  FinishStages();
  StopIfInterrupted();
  ConsoleWriteLine("");
  for (std::string_view line : kClosingLines) ConsoleWriteLine(line);
  return 0;
}
