#include "upgrade/decide.h"

#include <iterator>

#include "services/error_codes.h"
#include "services/platform_files.h"

namespace {

// ------------------------------------------------------------ the reasons

std::string MissingWords(const Observation&) {
  return ErrorText(kMissingError);
}
std::string InUseWords(const Observation& seen) { return seen.in_use; }

}  // namespace

// Both a run and an undo meet these.
constexpr Reason kTwoFiles = {
    Named::kClashing,
    "two files match this name when case is ignored, {name} and {other}",
    "keep one of them, then run again"};
constexpr Reason kTwoNames = {
    Named::kClashing,
    "two names of one file match this name when case is ignored, {name} and "
    "{other}",
    "remove one of them, then run again"};
constexpr Reason kSymbolicLink = {
    Named::kLive,
    "is a symbolic link, and the board's files must stand in one directory",
    "replace the link by a copy of the file it points to, then run again"};
constexpr Reason kNotRegular = {Named::kLive, "is not a regular file", ""};
const Reason kInUse = {Named::kLive, "{error}", "", InUseWords};
constexpr Reason kNotOwner = {
    Named::kLive,
    "belongs to another user, and this directory lets only a file's owner "
    "replace it",
    "run quomup as the board's user, or as root"};
// Of a stage begun, whose live name is missing: the backup is renamed.
constexpr Reason kBackupNotOwner = {Named::kBackup, kNotOwner.reason,
                                    kNotOwner.advice};
constexpr Reason kBackupNotRegular = {Named::kBackup, "is not a regular file",
                                      "move it away, then run again"};

// A run's.
const Reason kMissing = {Named::kLive, "{error}", "", MissingWords};
constexpr Reason kMissingBesideBackup = {
    Named::kLive, "missing beside its backup {backup}",
    "move {backup} back as {live}, then run again"};
constexpr Reason kTookName = {
    Named::kLive,
    "took its name after an upgrade of it was stopped, and {backup} holds "
    "the old file",
    "move {live} away to complete that upgrade, or remove {temporary} and "
    "move {backup} away to upgrade {live} as it is"};
constexpr Reason kEmptiedBesideBackup = {
    Named::kLive,
    "is empty beside its backup {backup}, which holds the old file",
    "move {backup} back as {live}, then run again"};
constexpr Reason kEditedBesideBackup = {
    Named::kLive,
    "is an upgraded file edited out of its layout ({why}), so it is not "
    "converted again",
    "mend its layout, or move it away and put {backup} back as {live} to "
    "upgrade that again"};
constexpr Reason kEdited = {
    Named::kLive,
    "is an upgraded file edited out of its layout ({why}), so it is not "
    "converted again",
    "mend its layout"};
constexpr Reason kBackupDiffers = {
    Named::kBackup,
    "differs from {live} and may be the only copy of an earlier original",
    "move it away to upgrade {live} again"};
constexpr Reason kTemporaryNotReusable = {
    Named::kTemporary,
    "has another name too, or is another user's, or is no plain file, so it "
    "is not this upgrade's to write again",
    "move it away, then run again"};
constexpr Reason kTemporaryNotMade = {Named::kTemporary, "{error}", ""};
constexpr Reason kBackupAppeared = {
    Named::kBackup, "appeared while {live} was being upgraded", "run again"};
constexpr Reason kRenameToBackupFailed = {
    Named::kLive, "cannot rename it to {backup}: {error}", ""};
// What to do about another run at work, whatever it does; Windows stops no
// program with Ctrl-Z.
#ifdef _WIN32
constexpr std::string_view kWaitForTheOtherRun =
    "wait for it to end, then run again";
#else
constexpr std::string_view kWaitForTheOtherRun =
    "wait for it to end (one stopped with Ctrl-Z goes on after fg), then run "
    "again";
#endif

constexpr Reason kAnotherRunUpgrading = {
    Named::kLive, "another run of quomup is upgrading this board",
    kWaitForTheOtherRun};

// The board's lock, the same for a run and an undo. Its holder is told as
// "HOST (process NUMBER)".
constexpr Reason kLockHeldElsewhere = {
    Named::kLock, "says a run of quomup on {error} is at work on this board",
    "where none is at work there, remove it, then run again"};
constexpr Reason kLockUnreadable = {
    Named::kLock, "cannot be read as this board's lock: {error}",
    "where no run of quomup is at work on this board, remove it, then run "
    "again"};
constexpr Reason kLockNotMade = {
    Named::kLock, "cannot be made to keep other runs off this board: {error}",
    ""};
constexpr Reason kLockNotRemoved = {
    Named::kLock,
    "was left by a run that has ended, and cannot be removed: "
    "{error}",
    ""};

// An undo's.
constexpr Reason kChangedSinceUpgrade = {
    Named::kLive,
    "differs from what upgrading {backup} gives: it was changed since the "
    "upgrade, and restoring {backup} would lose those changes",
    "move it away to restore the backup anyway"};
constexpr Reason kRestoreRenameFailed = {
    Named::kBackup, "cannot rename it to {live}: {error}", ""};
constexpr Reason kBackupNameNotRemoved = {Named::kBackup, "{error}", ""};
constexpr Reason kAnotherRunUndoing = {
    Named::kLive, "another run of quomup is at work on this board",
    kWaitForTheOtherRun};

namespace {

// ------------------------------------------------------------- conditions

bool Always(const Observation&) { return true; }
bool TwoFiles(const Observation& s) { return s.clash == Clash::kTwoFiles; }
bool TwoNames(const Observation& s) { return s.clash == Clash::kTwoNames; }
bool LiveMissing(const Observation& s) { return s.live == EntryKind::kMissing; }
bool BackupFile(const Observation& s) {
  return s.backup == EntryKind::kRegularFile;
}
bool BackupMissing(const Observation& s) {
  return s.backup == EntryKind::kMissing;
}
bool TemporaryFile(const Observation& s) {
  return s.temporary == EntryKind::kRegularFile;
}
// A backup that is a file of its own, not a second name of the live file.
bool SeparateBackup(const Observation& s) {
  return BackupFile(s) && !s.backup_is_live;
}

// A backup beside the stage's temporary file, and no live file: an earlier
// run was stopped after the old file became the backup.
bool Interrupted(const Observation& s) {
  return LiveMissing(s) && BackupFile(s) && TemporaryFile(s) && s.may_replace;
}
// The same in a sticky directory, of another user: nothing of it could be
// renamed, so nothing of it is begun.
bool InterruptedOfAnotherUser(const Observation& s) {
  return LiveMissing(s) && BackupFile(s) && TemporaryFile(s);
}
// Without that evidence a missing file is the SysOp's business, and the
// backup, perhaps the only copy, stays as it is.
bool MissingAlone(const Observation& s) {
  return LiveMissing(s) && BackupMissing(s);
}
bool MissingBesideBackup(const Observation& s) {
  return LiveMissing(s) && BackupFile(s);
}
bool MissingBesideOther(const Observation& s) { return LiveMissing(s); }
bool SymbolicLink(const Observation& s) {
  return s.live == EntryKind::kSymbolicLink;
}
bool NotRegular(const Observation& s) {
  return s.live != EntryKind::kRegularFile;
}
// A program that still has it open to write (a board that runs) could
// change it while it is read and converted.
bool InUse(const Observation& s) { return !s.in_use.empty(); }
// A backup beside the temporary file, and no hard link: the live file is
// either still the old one (the backup an equal copy), or took the name
// since the old one became the backup. An empty one holds nothing the
// board can have written since: the stage is completed.
bool InterruptedBesideEmpty(const Observation& s) {
  return SeparateBackup(s) && TemporaryFile(s) && s.live_empty && s.may_replace;
}
// The live file beside the temporary file and the reservation of the
// backup's name: a run stopped as it renamed the old file to its backup.
// The name is free: the stage is upgraded, the reservation replaced.
bool BackupReserved(const Observation& s) { return s.backup_reserved; }
bool InterruptedAtTheBackupsName(const Observation& s) {
  return SeparateBackup(s) && TemporaryFile(s) && s.backup_reserved &&
         s.layout.layout == Layout::kBeta6 && s.may_replace;
}
bool InterruptedBesideOther(const Observation& s) {
  return SeparateBackup(s) && TemporaryFile(s) && !s.live_empty &&
         !s.same_bytes;
}
// An empty file is in both layouts, but beside a backup that is not, it is
// no upgrade of that backup: something emptied it, and the backup may hold
// the only copy.
bool EmptiedBesideBackup(const Observation& s) {
  return SeparateBackup(s) && s.live_empty && !s.backup_empty;
}
bool Upgraded(const Observation& s) {
  return s.layout.layout == Layout::kUpgraded;
}
// The upgrade of its backup with the explanation taken out: converted
// again, its lines would shift; as it stands, the board reads it right.
bool UpgradedWithoutExplanation(const Observation& s) {
  return s.upgrade_of_backup == UpgradeOfBackup::kWithoutExplanation;
}
// An upgraded file edited out of its layout is no Beta6 file: converted
// again, its lines would shift.
bool EditedBesideBackup(const Observation& s) {
  return s.layout.layout == Layout::kEdited && BackupFile(s);
}
bool Edited(const Observation& s) { return s.layout.layout == Layout::kEdited; }
bool NotOwner(const Observation& s) { return !s.may_replace; }
bool BackupNotRegular(const Observation& s) {
  return !BackupMissing(s) && !BackupFile(s);
}
// A backup with other bytes may be the only copy of an original.
bool BackupDiffers(const Observation& s) {
  return SeparateBackup(s) && !s.same_bytes;
}
// The undo's: an upgrade stopped after its hard link, or a live file that
// is still exactly the upgrade of its backup, or the backup's own bytes.
bool BackupIsLive(const Observation& s) { return s.backup_is_live; }
bool UnchangedSinceUpgrade(const Observation& s) {
  return s.same_bytes || s.upgrade_of_backup == UpgradeOfBackup::kWhole;
}

constexpr std::string_view kUpgradesIt = "Beta6: a run upgrades it";
constexpr std::string_view kCompletesIt =
    "an upgrade of it was stopped: a run completes it";
constexpr std::string_view kLeavesIt = "already upgraded: a run leaves it";
constexpr std::string_view kLeavesItWithoutExplanation =
    "already upgraded, its explanation taken out: a run leaves it";

// The run's rows, in the order of the README's table of reasons.
const DecisionRow kUpgradeRows[] = {
    {TwoFiles, Action::kRefuse, &kTwoFiles, ""},
    {TwoNames, Action::kRefuse, &kTwoNames, ""},
    {Interrupted, Action::kComplete, nullptr, kCompletesIt},
    {InterruptedOfAnotherUser, Action::kRefuse, &kBackupNotOwner, ""},
    {MissingAlone, Action::kRefuse, &kMissing, ""},
    {MissingBesideBackup, Action::kRefuse, &kMissingBesideBackup, ""},
    {MissingBesideOther, Action::kRefuse, &kBackupNotRegular, ""},
    {SymbolicLink, Action::kRefuse, &kSymbolicLink, ""},
    {NotRegular, Action::kRefuse, &kNotRegular, ""},
    {InUse, Action::kRefuse, &kInUse, ""},
    {InterruptedBesideEmpty, Action::kComplete, nullptr, kCompletesIt},
    {InterruptedAtTheBackupsName, Action::kUpgrade, nullptr, kUpgradesIt},
    {InterruptedBesideOther, Action::kRefuse, &kTookName, ""},
    {EmptiedBesideBackup, Action::kRefuse, &kEmptiedBesideBackup, ""},
    {Upgraded, Action::kLeave, nullptr, kLeavesIt},
    {UpgradedWithoutExplanation, Action::kLeave, nullptr,
     kLeavesItWithoutExplanation},
    {EditedBesideBackup, Action::kRefuse, &kEditedBesideBackup, ""},
    {Edited, Action::kRefuse, &kEdited, ""},
    {NotOwner, Action::kRefuse, &kNotOwner, ""},
    {BackupNotRegular, Action::kRefuse, &kBackupNotRegular, ""},
    {BackupDiffers, Action::kRefuse, &kBackupDiffers, ""},
    {Always, Action::kUpgrade, nullptr, kUpgradesIt},
};

// The undo's rows, in the order of the README's table of reasons.
const DecisionRow kUndoRows[] = {
    {TwoFiles, Action::kRefuse, &kTwoFiles, ""},
    {TwoNames, Action::kRefuse, &kTwoNames, ""},
    {BackupMissing, Action::kLeave, nullptr, ""},
    {BackupReserved, Action::kLeave, nullptr, ""},
    {BackupNotRegular, Action::kRefuse, &kBackupNotRegular, ""},
    // Nothing stands to lose: an upgrade stopped after renaming the old
    // file, or the SysOp moved the live file away to restore the backup.
    {LiveMissing, Action::kRestore, nullptr, ""},
    {SymbolicLink, Action::kRefuse, &kSymbolicLink, ""},
    {NotRegular, Action::kRefuse, &kNotRegular, ""},
    {InUse, Action::kRefuse, &kInUse, ""},
    {NotOwner, Action::kRefuse, &kNotOwner, ""},
    {BackupIsLive, Action::kRestore, nullptr, ""},
    {UnchangedSinceUpgrade, Action::kRestore, nullptr, ""},
    {Always, Action::kRefuse, &kChangedSinceUpgrade, ""},
};

const Reason* const kUpgradeReasons[] = {
    &kTwoFiles,
    &kTwoNames,
    &kMissing,
    &kMissingBesideBackup,
    &kBackupNotRegular,
    &kSymbolicLink,
    &kNotRegular,
    &kInUse,
    &kTookName,
    &kEmptiedBesideBackup,
    &kEditedBesideBackup,
    &kEdited,
    &kNotOwner,
    &kBackupNotOwner,
    &kBackupDiffers,
    &kTemporaryNotReusable,
    &kTemporaryNotMade,
    &kBackupAppeared,
    &kRenameToBackupFailed,
    &kAnotherRunUpgrading,
    &kLockHeldElsewhere,
    &kLockUnreadable,
    &kLockNotMade,
    &kLockNotRemoved,
};

const Reason* const kUndoReasons[] = {
    &kTwoFiles,
    &kTwoNames,
    &kBackupNotRegular,
    &kSymbolicLink,
    &kNotRegular,
    &kInUse,
    &kNotOwner,
    &kChangedSinceUpgrade,
    &kRestoreRenameFailed,
    &kBackupNameNotRemoved,
    &kAnotherRunUndoing,
    &kLockHeldElsewhere,
    &kLockUnreadable,
    &kLockNotMade,
    &kLockNotRemoved,
};

// `text` with each {field} replaced by what `value` gives for it.
template <typename Value>
std::string Filled(std::string_view text, Value value) {
  std::string filled;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t open = text.find('{', at);
    std::size_t close = open == std::string_view::npos ? std::string_view::npos
                                                       : text.find('}', open);
    if (close == std::string_view::npos) {
      filled += text.substr(at);
      break;
    }
    filled += text.substr(at, open - at);
    filled += value(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return filled;
}

std::string Line(const Reason& reason, std::string_view name,
                 const auto& value) {
  std::string line(name);
  line += ": " + Filled(reason.reason, value);
  if (!reason.advice.empty()) line += ": " + Filled(reason.advice, value);
  return line;
}

}  // namespace

std::span<const DecisionRow> UpgradeTable() { return kUpgradeRows; }
std::span<const DecisionRow> UndoTable() { return kUndoRows; }
std::span<const Reason* const> UpgradeReasons() { return kUpgradeReasons; }
std::span<const Reason* const> UndoReasons() { return kUndoReasons; }

const DecisionRow& Decide(std::span<const DecisionRow> table,
                          const Observation& seen) {
  for (const DecisionRow& row : table) {
    if (row.holds(seen)) return row;
  }
  return table.back();  // whose condition always holds
}

Refusal RefusalOf(const Reason& reason, const Observation& seen,
                  std::string_view error) {
  const StageNames& names = seen.names;
  std::string named;
  switch (reason.named) {
    case Named::kLive:
      named = names.live;
      break;
    case Named::kBackup:
      named = names.backup;
      break;
    case Named::kTemporary:
      named = names.temporary;
      break;
    case Named::kClashing:
      named = seen.clashing;
      break;
    case Named::kLock:
      named = kLockFileName;
      break;
  }
  std::string words =
      reason.words != nullptr ? reason.words(seen) : std::string(error);
  auto value = [&](std::string_view field) -> std::string {
    if (field == "live") return names.live;
    if (field == "backup") return names.backup;
    if (field == "temporary") return names.temporary;
    if (field == "name") return named;
    if (field == "other") return seen.clashing_other;
    if (field == "why") return seen.layout.why;
    return words;  // {error}
  };
  std::string line = Line(reason, "", value);
  return {named, line.substr(2)};
}

std::string DocumentedLine(const Reason& reason) {
  auto generic = [](Named named) -> std::string {
    return named == Named::kBackup      ? "QUOMBAR.xx6"
           : named == Named::kTemporary ? "QUOMBAR.xx$"
           : named == Named::kLock      ? std::string(kLockFileName)
                                        : "QUOMBAR.xxx";
  };
  auto value = [&](std::string_view field) -> std::string {
    if (field == "live") return generic(Named::kLive);
    if (field == "backup") return generic(Named::kBackup);
    if (field == "temporary") return generic(Named::kTemporary);
    return "...";  // the names of a clash in their own case, too
  };
  return "quomup: " + Line(reason, generic(reason.named), value);
}
