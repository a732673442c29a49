#include "upgrade/restore.h"

#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/platform_files.h"
#include "upgrade/commit.h"

namespace {

Restore Refuse(Refusal& refusal, const Reason& reason, const Observation& seen,
               std::string_view error = "") {
  refusal = RefusalOf(reason, seen, error);
  return Restore::kRefused;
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
    SyncDirectoryOrStop(names.live);
    return Restore::kRestored;
  }
  // A live name that is missing must still be missing; a live file that is
  // the upgrade of the backup, or holds its bytes, is replaced.
  int error = seen.live == EntryKind::kMissing
                  ? GiveBackLiveName(names)
                  : RenameFile(names.backup, names.live);
  if (error != 0) {
    return Refuse(refusal, kRestoreRenameFailed, seen, ErrorText(error));
  }
  SyncDirectoryOrStop(names.live);
  return Restore::kRestored;
}
