#include "upgrade/observe.h"

#include <algorithm>

#include "services/byte_file.h"
#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/platform_files.h"

namespace {

// Finds the stage's names as DOS matched them, from the listing's entries
// for its three names; false for a clash, which the observation records.
bool FindNames(const Stage& stage,
               std::span<const std::vector<std::string>> entries,
               Observation& seen) {
  StageNames& names = seen.names;
  std::string* found[] = {&names.live, &names.backup, &names.temporary};
  for (std::size_t i = 0; i < std::size(found); ++i) {
    seen.clash = FindOne(entries[i], *found[i], seen.clashing_other);
    if (seen.clash != Clash::kNone) {
      seen.clashing = *found[i];
      return false;
    }
  }
  // A name not found follows the case of one that was. The temporary name
  // carries the live name's case letter by letter, so that a run stopped
  // while the live name is missing gives it back in its own case.
  std::string_view beside = !names.live.empty()     ? names.live
                            : !names.backup.empty() ? names.backup
                                                    : names.temporary;
  if (names.live.empty()) {
    names.live = !names.temporary.empty()
                     ? InCaseAt(stage.live_name, names.temporary)
                     : InCaseOf(stage.live_name, beside);
  }
  if (names.backup.empty()) names.backup = InCaseOf(stage.backup_name, beside);
  if (names.temporary.empty()) {
    names.temporary = InCaseAt(stage.temporary_name, names.live);
  }
  return true;
}

std::size_t LineEnds(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++count;
  }
  return count;
}

// Converts the backup as a run would, comparing each byte with the live
// file's instead of writing it.
UpgradeOfBackup CompareWithUpgrade(const Stage& stage, const StageNames& names,
                                   std::string_view live_bytes) {
  InputFile backup;
  backup.Open(names.backup);
  InputFile live;
  live.Open(names.live);
  const std::uint64_t live_size = live.size;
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
  if (upgraded.same) return UpgradeOfBackup::kWhole;
  if (stage.lines_before_explanation != nullptr && live_size > 0 &&
      upgraded.agreed == live_size &&
      LineEnds(live_bytes) >= stage.lines_before_explanation()) {
    return UpgradeOfBackup::kWithoutExplanation;
  }
  return UpgradeOfBackup::kNo;
}

void LookAtFiles(const Stage& stage, bool for_undo, Observation& seen) {
  const StageNames& names = seen.names;
  const bool text = stage.text_layout != nullptr;
  // The bytes read are kept in the observation, which --diff shows.
  std::string& live_bytes = seen.live_bytes;
  if (seen.live == EntryKind::kRegularFile) {
    // A file in use is refused as it stands: its reads would fail as well,
    // or read what is changing.
    if (int error = CheckNotInUse(names.live); error != 0) {
      seen.in_use = ErrorText(error);
      return;
    }
    if (int error = MayReplace(names.live, seen.may_replace); error != 0) {
      FatalSystemError(Operation::kOpen, names.live, error);
    }
    if (text) {
      live_bytes = ReadSmallFile(names.live);
      seen.layout = stage.text_layout(live_bytes);
    } else {
      seen.layout = stage.file_layout(names.live);
    }
  }
  // A stage begun renames its backup to the live name.
  if (seen.live == EntryKind::kMissing &&
      seen.backup == EntryKind::kRegularFile &&
      seen.temporary == EntryKind::kRegularFile) {
    if (int error = MayReplace(names.backup, seen.may_replace); error != 0) {
      FatalSystemError(Operation::kOpen, names.backup, error);
    }
  }
  if (seen.live != EntryKind::kRegularFile ||
      seen.backup != EntryKind::kRegularFile) {
    return;
  }
  // Bytes read whole are compared where they are; a file past the bound,
  // or the one-liners, as files.
  std::string& backup_bytes = seen.backup_bytes;
  if (text) backup_bytes = ReadSmallFile(names.backup);
  if (text && live_bytes.size() < kSmallFileLimit &&
      backup_bytes.size() < kSmallFileLimit) {
    seen.same_bytes = live_bytes == backup_bytes;
    seen.live_empty = live_bytes.empty();
    seen.backup_empty = backup_bytes.empty();
    seen.backup_reserved = backup_bytes == kBackupReservation;
  } else {
    FileComparison comparison = CompareFiles(names.live, names.backup);
    seen.same_bytes = comparison.same;
    seen.live_empty = comparison.first_empty;
    seen.backup_empty = comparison.second_empty;
    seen.backup_reserved =
        !seen.same_bytes &&
        comparison.second_size == kBackupReservation.size() &&
        ReadSmallFile(names.backup) == kBackupReservation;
  }
  seen.backup_is_live = seen.same_bytes && SameFile(names.live, names.backup);
  if (!seen.same_bytes && !seen.backup_reserved &&
      (for_undo || (text && seen.layout.layout == Layout::kBeta6))) {
    seen.upgrade_of_backup = CompareWithUpgrade(stage, names, live_bytes);
  }
}

void LookAtStage(const Stage& stage, std::span<std::vector<std::string>> found,
                 bool for_undo, Observation& seen) {
  const std::string_view fixed[] = {stage.live_name, stage.backup_name,
                                    stage.temporary_name};
  for (std::size_t i = 0; i < std::size(fixed); ++i) {
    FindUnlisted(fixed[i], found[i]);
  }
  if (!FindNames(stage, found, seen)) return;
  // A name that has no entry yet was looked at just now, and found
  // missing.
  auto kind = [](const std::vector<std::string>& listed,
                 const std::string& name) {
    return listed.empty() ? EntryKind::kMissing : KindOf(name);
  };
  seen.live = kind(found[0], seen.names.live);
  seen.backup = kind(found[1], seen.names.backup);
  seen.temporary = kind(found[2], seen.names.temporary);
  LookAtFiles(stage, for_undo, seen);
}

}  // namespace

std::vector<Observation> ObserveBoard(std::span<const Stage> stages,
                                      bool for_undo) {
  std::vector<std::string_view> fixed_names;
  for (const Stage& stage : stages) {
    fixed_names.insert(fixed_names.end(), {stage.live_name, stage.backup_name,
                                           stage.temporary_name});
  }
  // A listing that fails is reported as the first stage's failure.
  std::vector<std::vector<std::string>> entries = InFileGroup(
      stages.front().file_group, [&] { return FindEntries(fixed_names); });
  std::vector<Observation> board(stages.size());
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const Stage& stage = stages[i];
    Observation& seen = board[i];
    try {
      InFileGroup(stage.file_group, [&] {
        LookAtStage(stage, std::span(entries).subspan(3 * i, 3), for_undo,
                    seen);
      });
    } catch (const Stop& stop) {
      // A break or a signal ends the look at once.
      if (stop.cause != Stop::Cause::kFailure) throw;
      seen.stopped = true;
      seen.stop = stop;
    }
  }
  return board;
}

namespace {

std::string_view KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kMissing:
      return "missing";
    case EntryKind::kRegularFile:
      return "file";
    case EntryKind::kSymbolicLink:
      return "symbolic link";
    case EntryKind::kDirectory:
      return "directory";
    case EntryKind::kOther:
      return "other";
  }
  return "?";
}

std::string_view LayoutName(Layout layout) {
  switch (layout) {
    case Layout::kBeta6:
      return "Beta6";
    case Layout::kUpgraded:
      return "upgraded";
    case Layout::kEdited:
      return "edited";
  }
  return "?";
}

std::string_view UpgradeName(UpgradeOfBackup upgrade) {
  switch (upgrade) {
    case UpgradeOfBackup::kNotCompared:
      return "not compared";
    case UpgradeOfBackup::kNo:
      return "no";
    case UpgradeOfBackup::kWhole:
      return "whole";
    case UpgradeOfBackup::kWithoutExplanation:
      return "without its explanation";
  }
  return "?";
}

}  // namespace

std::string Describe(const Observation& seen) {
  auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
  std::string text;
  auto line = [&text](std::string_view field, std::string_view value) {
    text += std::string(field) + ": " + std::string(value) + "\n";
  };
  line("names",
       seen.names.live + " " + seen.names.backup + " " + seen.names.temporary);
  if (seen.clash != Clash::kNone) {
    line(seen.clash == Clash::kTwoFiles ? "two files" : "two names of one file",
         seen.clashing + " " + seen.clashing_other);
  }
  line("live", KindName(seen.live));
  line("backup", KindName(seen.backup));
  line("temporary", KindName(seen.temporary));
  line("layout",
       std::string(LayoutName(seen.layout.layout)) +
           (seen.layout.why.empty() ? "" : " (" + seen.layout.why + ")"));
  if (!seen.in_use.empty()) line("in use", seen.in_use);
  line("may replace", yes(seen.may_replace));
  line("live empty", yes(seen.live_empty));
  line("backup empty", yes(seen.backup_empty));
  line("same bytes", yes(seen.same_bytes));
  line("backup is live", yes(seen.backup_is_live));
  line("backup reserved", yes(seen.backup_reserved));
  line("upgrade of backup", UpgradeName(seen.upgrade_of_backup));
  if (seen.stopped) {
    line("stop", StopLocation(seen.stop) + ": " + seen.stop.name + ": " +
                     seen.stop.reason);
  }
  return text;
}
