#include "upgrade/restore.h"

#include "services/fatal.h"

namespace {

Restore Refuse(Refusal& refusal, const Reason& reason, const Observation& seen,
               std::string_view error = "") {
  refusal = RefusalOf(reason, seen, error);
  return Restore::kRefused;
}

void SyncDirectory(const StageNames& names) {
  if (int error = SyncDirectoryOf(names.live); error != 0) {
    FatalSystemError(Operation::kSyncDirectory, names.live, error);
  }
}

}  // namespace

Restore RestoreStage(const Observation& seen, const DecisionRow& decision,
                     Refusal& refusal) {
  const StageNames& names = seen.names;
  switch (decision.action) {
    case Action::kRefuse:
      return Refuse(refusal, *decision.reason, seen);
    case Action::kRestore:
      break;
    default:
      return Restore::kNoBackup;
  }
  // An upgrade stopped after its hard link: the live file is still the old
  // one, and only the backup's name goes.
  if (seen.live != EntryKind::kMissing && seen.backup_is_live) {
    if (int error = DeleteFile(names.backup); error != 0) {
      return Refuse(refusal, kBackupNameNotRemoved, seen, ErrorText(error));
    }
    SyncDirectory(names);
    return Restore::kRestored;
  }
  // A live name that is missing must still be missing.
  const bool live_missing = seen.live == EntryKind::kMissing;
  int error = live_missing ? RenameFileNoReplace(names.backup, names.live)
                           : RenameFile(names.backup, names.live);
  if (error != 0) {
    return Refuse(refusal, kRestoreRenameFailed, seen, ErrorText(error));
  }
  SyncDirectory(names);
  return Restore::kRestored;
}
