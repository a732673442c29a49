#include "upgrade/stage.h"

#include <vector>

#include "services/fatal.h"
#include "services/file_names.h"

bool FindStageNames(const Stage& stage, StageNames& names, Refusal& refusal) {
  const std::string_view fixed_names[] = {stage.live_name, stage.backup_name,
                                          stage.temporary_name};
  std::vector<std::vector<std::string>> entries = FindEntries(fixed_names);
  std::string* found[] = {&names.live, &names.backup, &names.temporary};
  for (std::size_t i = 0; i < std::size(found); ++i) {
    if (!FindOne(entries[i], *found[i], refusal.reason)) {
      refusal.name = *found[i];
      return false;
    }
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

namespace {

bool Refuse(Refusal& refusal, std::string name, std::string reason) {
  refusal = {std::move(name), std::move(reason)};
  return false;
}

}  // namespace

bool MayReplaceLive(const StageNames& names, Refusal& refusal) {
  bool may = false;
  if (int error = MayReplace(names.live, may); error != 0) {
    FatalSystemError(Operation::kOpen, names.live, error);
  }
  if (may) return true;
  return Refuse(refusal, names.live,
                "belongs to another user, and this directory lets only a "
                "file's owner replace it: run quomup as the board's user, or "
                "as root");
}

bool IsPlainLiveFile(EntryKind live, const StageNames& names,
                     Refusal& refusal) {
  if (live == EntryKind::kSymbolicLink) {
    return Refuse(refusal, names.live,
                  "is a symbolic link: upgrade the file it points to, in its "
                  "own directory");
  }
  if (live != EntryKind::kRegularFile) {
    return Refuse(refusal, names.live, "is not a regular file");
  }
  return true;
}

bool IsBackupOf(const StageNames& names, EntryKind backup) {
  return backup == EntryKind::kRegularFile &&
         SameFile(names.live, names.backup) &&
         SameBytes(names.live, names.backup);
}

namespace {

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
            std::string name, std::string reason) {
  old_file.Close();
  given_up.new_file.Discard();
  given_up.state = PendingStage::State::kGivenUp;
  return Refuse(refusal, std::move(name), std::move(reason));
}

void Convert(const Stage& stage, InputFile& old_file,
             PendingStage& converting) {
  stage.convert(old_file, converting.new_file);
  converting.state = PendingStage::State::kConverted;
}

// A stage that an earlier run began: the old file is already the backup,
// and the temporary file that was made before it became one is still there.
// The backup is read as it stands and never renamed over; the live name,
// missing or empty, takes the new file.
bool ResumeStage(const Stage& stage, const StageNames& names,
                 PendingStages& pending, Refusal& refusal) {
  InputFile old_file;
  old_file.Open(names.backup);
  OutputFile new_file;
  if (new_file.Restart(names.live, names.temporary, old_file) != 0) {
    old_file.Close();
    return Refuse(refusal, names.temporary,
                  "has another name too, or is another user's, or is no "
                  "plain file, so it is not this upgrade's to write again: "
                  "move it away, put " +
                      names.backup + " back as " + names.live +
                      ", then run again");
  }
  PendingStage& resumed = AddPendingStage(stage, pending, names);
  resumed.new_file = std::move(new_file);
  resumed.backup_only = true;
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
  // An equal backup is replaced; a missing one must still be missing.
  error = backup == EntryKind::kMissing
              ? RenameFileNoReplace(names.live, names.backup)
              : RenameFile(names.live, names.backup);
  return error == 0 ? Backup::kByRename : Backup::kRenameFailed;
}

}  // namespace

StageDecision DecideStage(const Stage& stage) {
  StageDecision decision;
  StageNames& names = decision.names;
  Refusal& refusal = decision.refusal;
  if (!FindStageNames(stage, names, refusal)) return decision;
  EntryKind live = KindOf(names.live);
  EntryKind backup = decision.backup = KindOf(names.backup);
  if (live == EntryKind::kMissing) {
    if (backup == EntryKind::kRegularFile &&
        KindOf(names.temporary) == EntryKind::kRegularFile) {
      decision.kind = StageDecision::Kind::kComplete;
      return decision;
    }
    // Without that evidence a missing file is the SysOp's business, and the
    // backup, perhaps the only copy, stays as it is.
    Refuse(refusal, names.live,
           backup == EntryKind::kMissing
               ? ErrorText(kMissingError)
               : "missing beside its backup " + names.backup +
                     ": put the file back, then run again");
    return decision;
  }
  if (!IsPlainLiveFile(live, names, refusal)) return decision;
  // A file that another program still has open to write (a board that
  // runs) could change while it is read and converted.
  if (int error = CheckNotInUse(names.live); error != 0) {
    Refuse(refusal, names.live, ErrorText(error));
    return decision;
  }
  // A stop after the hard link of an earlier run left the backup a hard
  // link to the live file. File numbers alone may repeat on a network or
  // user-space file system, so the bytes must agree too.
  const bool backup_is_live = decision.backup_is_live =
      IsBackupOf(names, backup);
  // A backup that is a file of its own, and whether the live file beside
  // it holds nothing, which decides twice below.
  const bool separate_backup =
      backup == EntryKind::kRegularFile && !backup_is_live;
  const bool live_is_empty = separate_backup && IsEmptyFile(names.live);
  // A backup beside the stage's temporary file, and no hard link: an
  // earlier run was stopped while the stage was in hand, and the live file
  // is either still the old one (the backup an equal copy), or took the
  // name since the old one became the backup.
  if (separate_backup && KindOf(names.temporary) == EntryKind::kRegularFile) {
    // Nothing the board can have written since: the stage is completed.
    if (live_is_empty) {
      if (MayReplaceLive(names, refusal)) {
        decision.kind = StageDecision::Kind::kComplete;
      }
      return decision;
    }
    if (!SameBytes(names.live, names.backup)) {
      Refuse(refusal, names.live,
             "took its name after an upgrade of it was stopped, and " +
                 names.backup + " holds the old file: move " + names.live +
                 " away to complete that upgrade, or remove " +
                 names.temporary + " and move " + names.backup +
                 " away to upgrade " + names.live + " as it is");
      return decision;
    }
  }
  // A second run must not turn the backups into converted files. An empty
  // file is in both layouts, but beside a backup that is not it is no
  // upgrade of that backup: something emptied it, and the backup may hold
  // the only copy.
  const bool emptied_beside_backup =
      live_is_empty && !IsEmptyFile(names.backup);
  if (!emptied_beside_backup && stage.is_upgraded(names.live)) {
    decision.kind = StageDecision::Kind::kAlreadyUpgraded;
    return decision;
  }
  // An upgraded file edited out of its layout is no Beta6 file: converted
  // again, its lines would shift. Following the reason never converts it.
  if (stage.why_edited != nullptr) {
    if (std::string why = stage.why_edited(names.live); !why.empty()) {
      Refuse(refusal, names.live,
             "is an upgraded file edited out of its layout (" + why +
                 "), so it is not converted again: mend its layout" +
                 (backup == EntryKind::kRegularFile
                      ? ", or move it away and put " + names.backup +
                            " back as " + names.live + " to upgrade that again"
                      : std::string()));
      return decision;
    }
  }
  if (!MayReplaceLive(names, refusal)) return decision;
  if (backup != EntryKind::kMissing) {
    if (backup != EntryKind::kRegularFile) {
      Refuse(refusal, names.backup,
             "is in the way of the backup and is not a regular file: move it "
             "away, then run again");
      return decision;
    }
    // A backup with other bytes may be the only copy of an original.
    if (!backup_is_live && !SameBytes(names.live, names.backup)) {
      Refuse(refusal, names.backup,
             "differs from " + names.live +
                 " and may be the only copy of an earlier original: move it "
                 "away to upgrade " +
                 names.live + " again");
      return decision;
    }
  }
  decision.kind = StageDecision::Kind::kUpgrade;
  return decision;
}

bool UpgradeStage(const Stage& stage, PendingStages& pending,
                  Refusal& refusal) {
  StageDecision decision = DecideStage(stage);
  const StageNames& names = decision.names;
  switch (decision.kind) {
    case StageDecision::Kind::kRefuse:
      refusal = decision.refusal;
      return false;
    case StageDecision::Kind::kComplete:
      return ResumeStage(stage, names, pending, refusal);
    case StageDecision::Kind::kAlreadyUpgraded: {
      PendingStage& done = pending.stages.emplace_back();
      done.state = PendingStage::State::kConverted;
      done.line_ends_before = stage.line_ends_before_completion;
      done.shown_line = stage.already_upgraded_text;
      return true;
    }
    case StageDecision::Kind::kUpgrade:
      break;
  }
  InputFile old_file;
  old_file.Open(names.live);
  // Called by the backup name it is about to take: a warning about it, or a
  // failed read, is read once it has that name.
  old_file.name = old_file.kept_name = names.backup;
  OutputFile new_file;
  if (int error = new_file.Create(names.live, names.temporary, &old_file);
      error != 0) {
    old_file.Close();
    return Refuse(refusal, names.temporary, ErrorText(error));
  }
  PendingStage& upgrading = AddPendingStage(stage, pending, names);
  upgrading.new_file = std::move(new_file);
  int error = 0;
  switch (
      RenameToBackup(names, decision.backup, decision.backup_is_live, error)) {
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
      return GiveUp(
          old_file, upgrading, refusal, names.backup,
          "appeared while " + names.live + " was being upgraded: run again");
    case Backup::kRenameFailed:
      return GiveUp(
          old_file, upgrading, refusal, names.live,
          "cannot rename it to " + names.backup + ": " + ErrorText(error));
  }
  Convert(stage, old_file, upgrading);
  return true;
}
