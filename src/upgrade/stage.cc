#include "upgrade/stage.h"

#include "services/fatal.h"
#include "services/file_names.h"

namespace {

bool Refuse(Refusal& refusal, const Reason& reason, const Observation& seen,
            std::string_view error = "") {
  refusal = RefusalOf(reason, seen, error);
  return false;
}

// A new pending stage that converts into a new file of the stage's.
PendingStage& AddPendingStage(const Stage& stage, PendingStages& pending,
                              const StageNames& names) {
  PendingStage& added = pending.stages.emplace_back();
  added.has_new_file = true;
  added.live_name = names.live;
  added.backup_name = names.backup;
  added.file_group = stage.file_group;
  added.line_ends_before = stage.line_ends_before_completion;
  added.shown_line = stage.completion_text;
  return added;
}

// Gives up the pending stage whose new file was just made, before anything
// else changed: the old file is closed, the new one removed; what its file
// could not take from the old one still shows before the refusal.
bool GiveUp(InputFile& old_file, PendingStage& given_up, Refusal& refusal,
            const Reason& reason, const Observation& seen,
            std::string_view error = "") {
  old_file.Close();
  given_up.new_file.Discard();
  given_up.state = PendingStage::State::kGivenUp;
  return Refuse(refusal, reason, seen, error);
}

void Convert(const Stage& stage, InputFile& old_file,
             PendingStage& converting) {
  stage.convert(old_file, converting.new_file);
  converting.state = PendingStage::State::kConverted;
}

// A stage that an earlier run began: the old file is already the backup,
// and the temporary file that was made before it became one is still there.
// The backup is read as it stands and never renamed over; the live name,
// missing or empty, takes the new file. The stage is pending from the start:
// where its file is never named, a refusal or a stop before it is even
// begun, the backup takes the live name back, as for any stage.
bool ResumeStage(const Stage& stage, const Observation& seen,
                 PendingStages& pending, Refusal& refusal) {
  const StageNames& names = seen.names;
  PendingStage& resumed = AddPendingStage(stage, pending, names);
  resumed.backup_only = true;
  InputFile old_file;
  old_file.Open(names.backup);
  if (resumed.new_file.Restart(names.live, names.temporary, old_file) != 0) {
    old_file.Close();
    return Refuse(refusal, kTemporaryNotReusable, seen);
  }
  Convert(stage, old_file, resumed);
  return true;
}

// How RenameToBackup made the backup, or why it did not.
enum class Backup { kByHardLink, kByRename, kNameTaken, kRenameFailed };

// Makes the live file the stage's backup. By hard link where the file
// system keeps them: the old file keeps its live name until the new file
// replaces it, so at no moment does it lack a name, and nothing needs to
// be on the disk before the new file is named. By rename where it keeps
// none, or where an equal file of its own holds the backup's name: the live
// name is then missing until the new file takes it, and only the temporary
// name tells a later run that the stage was in hand, so that name is
// synced first.
Backup RenameToBackup(const StageNames& names, EntryKind backup,
                      bool backup_is_live, int& error) {
  if (kHardLinksKept && backup_is_live) return Backup::kByHardLink;
  if (kHardLinksKept && backup == EntryKind::kMissing) {
    error = MakeHardLink(names.live, names.backup);
    if (error == 0) return Backup::kByHardLink;
    // A file that took the name since it was looked at may be an original
    // of its own.
    if (error == kTakenError) return Backup::kNameTaken;
  }
  if (int sync_error = SyncDirectoryOf(names.temporary); sync_error != 0) {
    FatalSystemError(Operation::kSyncDirectory, names.temporary, sync_error);
  }
  // An equal backup, or the reservation a stopped run left, is replaced; a
  // missing one must still be missing.
  error = backup == EntryKind::kMissing
              ? RenameFileToReservedName(names.live, names.backup,
                                         kBackupReservation)
              : RenameFile(names.live, names.backup);
  if (error == kTakenError) return Backup::kNameTaken;
  return error == 0 ? Backup::kByRename : Backup::kRenameFailed;
}

}  // namespace

bool UpgradeStage(const Stage& stage, const Observation& seen,
                  const DecisionRow& decision, PendingStages& pending,
                  Refusal& refusal) {
  const StageNames& names = seen.names;
  switch (decision.action) {
    case Action::kRefuse:
      return Refuse(refusal, *decision.reason, seen);
    case Action::kComplete:
      return ResumeStage(stage, seen, pending, refusal);
    case Action::kLeave:
    case Action::kRestore: {
      PendingStage& done = pending.stages.emplace_back();
      done.state = PendingStage::State::kConverted;
      done.line_ends_before = stage.line_ends_before_completion;
      done.shown_line = stage.already_upgraded_text;
      return true;
    }
    case Action::kUpgrade:
      break;
  }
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
  PendingStage& upgrading = AddPendingStage(stage, pending, names);
  upgrading.new_file = std::move(new_file);
  int error = 0;
  switch (RenameToBackup(names, seen.backup, seen.backup_is_live, error)) {
    case Backup::kByHardLink:
      upgrading.backup_by_hard_link = true;
      // A stop before the stage is named removes the hard link again: a
      // failed read names the one the old file keeps then.
      old_file.name = names.live;
      break;
    case Backup::kByRename:
      upgrading.backup_only = true;
      break;
    case Backup::kNameTaken:
      return GiveUp(old_file, upgrading, refusal, kBackupAppeared, seen);
    case Backup::kRenameFailed:
      return GiveUp(old_file, upgrading, refusal, kRenameToBackupFailed, seen,
                    ErrorText(error));
  }
  Convert(stage, old_file, upgrading);
  return true;
}
