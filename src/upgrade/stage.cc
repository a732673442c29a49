#include "upgrade/stage.h"

#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/file_names.h"
#include "services/platform_files.h"

namespace {

bool Refuse(Refusal& refusal, const Reason& reason, const Observation& seen,
            std::string_view error = "") {
  refusal = RefusalOf(reason, seen, error);
  return false;
}

// Gives up the pending stage whose new file was just made, before anything
// else changed: the old file is closed, the new one removed; what its file
// could not take from the old one still shows before the refusal.
bool Discard(InputFile& old_file, PendingStage& discarded, Refusal& refusal,
             const Reason& reason, const Observation& seen,
             std::string_view error = "") {
  old_file.Close();
  DiscardStage(discarded);
  return Refuse(refusal, reason, seen, error);
}

void Convert(const Stage& stage, InputFile& old_file,
             PendingStage& converting) {
  stage.convert(old_file, converting.new_file);
  StageConverted(converting);
}

// A stage that an earlier run began: the old file is already the backup,
// and the temporary file that was made before it became one is still there.
// The backup is read as it stands and never renamed over; the live name,
// missing or empty, takes the new file. The stage is pending from the start:
// where its file is never named, a refusal or a stop before it is even
// begun, the backup takes the live name back, as for any stage.
bool CompleteStage(const Stage& stage, const Observation& seen,
                   PendingStages& pending, Refusal& refusal) {
  const StageNames& names = seen.names;
  PendingStage& completed =
      BeginStage(pending, stage, names, Backup::kByRename);
  InputFile old_file;
  old_file.Open(names.backup);
  if (completed.new_file.Reuse(names.live, names.temporary, old_file) != 0) {
    old_file.Close();
    return Refuse(refusal, kTemporaryNotReusable, seen);
  }
  Convert(stage, old_file, completed);
  return true;
}

// Makes the live file the stage's backup. By hard link where the system
// lets a run keep one: the old file keeps its live name until the new file
// replaces it, so at no moment does it lack a name, and nothing needs to
// be on the disk before the new file is named. By rename where it does
// not, or where an equal file of its own holds the backup's name: the live
// name is then missing until the new file takes it, and only the temporary
// name tells a later run that the stage was begun, so that name is synced
// first.
Backup MakeBackup(const StageNames& names, EntryKind backup,
                  bool backup_is_live, int& error) {
  if (kBackupByHardLink && backup_is_live) return Backup::kByHardLink;
  if (kBackupByHardLink && backup == EntryKind::kMissing) {
    error = MakeHardLink(names.live, names.backup);
    if (error == 0) return Backup::kByHardLink;
    // A file that took the name since it was looked at may be an original
    // of its own.
    if (error == kTakenError) return Backup::kNameTaken;
  }
  SyncDirectoryOrStop(names.temporary);
  // An equal backup, or the reservation a stopped run left, is replaced; a
  // missing one must still be missing.
  error = backup == EntryKind::kMissing
              ? RenameFileToReservedName(names.live, names.backup,
                                         kBackupReservation)
              : RenameFile(names.live, names.backup);
  if (error == kTakenError) return Backup::kNameTaken;
  return error == 0 ? Backup::kByRename : Backup::kRenameFailed;
}

// A Beta6 file upgraded: its new file made under the temporary name, the
// old file made the backup, then converted.
bool UpgradeFile(const Stage& stage, const Observation& seen,
                 PendingStages& pending, Refusal& refusal) {
  const StageNames& names = seen.names;
  InputFile old_file;
  old_file.Open(names.live);
  // Called by the backup name it is about to take: a warning about it, or a
  // failed read, is read once it has that name.
  old_file.name = old_file.kept_name = names.backup;
  OutputFile new_file;
  if (int error = new_file.Create(names.live, names.temporary, &old_file,
                                  seen.temporary == EntryKind::kMissing);
      error != 0) {
    old_file.Close();
    return Refuse(refusal, kTemporaryNotMade, seen, ErrorText(error));
  }
  PendingStage& upgrading =
      BeginStage(pending, stage, names, Backup::kNotMade, std::move(new_file));
  int error = 0;
  BackupMade(upgrading,
             MakeBackup(names, seen.backup, seen.backup_is_live, error));
  switch (upgrading.backup) {
    case Backup::kByHardLink:
      // A stop before the stage is named removes the hard link again: a
      // failed read names the one the old file keeps then.
      old_file.name = names.live;
      break;
    case Backup::kByRename:
    case Backup::kNotMade:
      break;
    case Backup::kNameTaken:
      return Discard(old_file, upgrading, refusal, kBackupAppeared, seen);
    case Backup::kRenameFailed:
      return Discard(old_file, upgrading, refusal, kRenameToBackupFailed, seen,
                     ErrorText(error));
  }
  Convert(stage, old_file, upgrading);
  return true;
}

}  // namespace

bool UpgradeStage(const Stage& stage, const Observation& seen,
                  const DecisionRow& decision, PendingStages& pending,
                  Refusal& refusal) {
  switch (decision.action) {
    case Action::kRefuse:
      return Refuse(refusal, *decision.reason, seen);
    case Action::kComplete:
      return CompleteStage(stage, seen, pending, refusal);
    case Action::kLeave:
    case Action::kRestore:
      AddUpgradedStage(pending, stage);
      return true;
    case Action::kUpgrade:
      break;
  }
  return UpgradeFile(stage, seen, pending, refusal);
}
