#include "upgrade/restore.h"

#include "services/fatal.h"
#include "services/file_names.h"

namespace {

Restore Refuse(Refusal& refusal, std::string name, std::string reason) {
  refusal = {std::move(name), std::move(reason)};
  return Restore::kRefused;
}

// True when the live file holds exactly what upgrading the backup gives.
bool IsUpgradeOfBackup(const Stage& stage, const StageNames& names) {
  InputFile backup;
  backup.Open(names.backup);
  InputFile live;
  live.Open(names.live);
  OutputFile upgraded;
  upgraded.CompareWith(live);
  try {
    stage.convert(backup, upgraded);
  } catch (const Stop& stop) {
    // A short last record: the upgrade named the records before it, which
    // are what was just compared.
    if (stop.code != kShortRecordCode ||
        upgraded.state != OutputFile::State::kFinished) {
      throw;
    }
  }
  live.Close();
  return upgraded.same;
}

// The backup's name becomes the live one, on the disk before the stage is
// shown restored.
Restore Rename(const StageNames& names, bool live_missing, Refusal& refusal) {
  int error = live_missing ? RenameFileNoReplace(names.backup, names.live)
                           : RenameFile(names.backup, names.live);
  if (error != 0) {
    return Refuse(
        refusal, names.backup,
        "cannot rename it to " + names.live + ": " + ErrorText(error));
  }
  if (int sync_error = SyncDirectoryOf(names.live); sync_error != 0) {
    FatalSystemError(Operation::kSyncDirectory, names.live, sync_error);
  }
  return Restore::kRestored;
}

}  // namespace

Restore RestoreStage(const Stage& stage, Refusal& refusal) {
  StageNames names;
  if (!FindStageNames(stage, names, refusal)) return Restore::kRefused;
  EntryKind live = KindOf(names.live);
  EntryKind backup = KindOf(names.backup);
  if (backup == EntryKind::kMissing) return Restore::kNoBackup;
  if (backup != EntryKind::kRegularFile) {
    return Refuse(refusal, names.backup,
                  "is not a regular file: move it away, then run again");
  }
  // Nothing stands to lose: an upgrade stopped after renaming the old file,
  // or the SysOp moved the live file away to restore the backup anyway.
  if (live == EntryKind::kMissing) return Rename(names, true, refusal);
  if (!IsPlainLiveFile(live, names, refusal)) return Restore::kRefused;
  // A board that still runs could post while the files are compared.
  if (int error = CheckNotInUse(names.live); error != 0) {
    return Refuse(refusal, names.live, ErrorText(error));
  }
  if (!MayReplaceLive(names, refusal)) return Restore::kRefused;
  // An upgrade stopped after its hard link: the live file is still the old
  // one, and only the backup's name goes.
  if (IsBackupOf(names, backup)) {
    if (int error = DeleteFile(names.backup); error != 0) {
      return Refuse(refusal, names.backup, ErrorText(error));
    }
    if (int error = SyncDirectoryOf(names.live); error != 0) {
      FatalSystemError(Operation::kSyncDirectory, names.live, error);
    }
    return Restore::kRestored;
  }
  if (!SameBytes(names.live, names.backup) &&
      !IsUpgradeOfBackup(stage, names)) {
    return Refuse(refusal, names.live,
                  "differs from what upgrading " + names.backup +
                      " gives: it was changed since the upgrade, and "
                      "restoring " +
                      names.backup +
                      " would lose those changes: move it away to restore "
                      "the backup anyway");
  }
  return Rename(names, false, refusal);
}
