#include "upgrade/commit.h"

#include "services/console.h"
#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/platform_files.h"
#include "services/screen_line.h"

// Why the steps come in this order. A power cut keeps each link, create or
// rename whole or not at all, but of two with no directory sync between
// them it may keep the later without the earlier: POSIX promises no order.
// Each new file is synced before it is named, so that a name never holds
// bytes that are not on the disk. The directory is synced after the
// backups' names and before any new file takes a live name (else the live
// name might hold the new file while the old one had no name at all), and
// again after, before a stage is shown upgraded.

namespace {

// The step that failed, and at which stage; none while `error` is 0.
struct Failure {
  std::size_t stage = 0;
  Operation operation = Operation::kSync;
  int error = 0;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The one command that gives a live name its old file back.
#ifdef _WIN32
constexpr std::string_view kMoveCommand = "move";
#else
constexpr std::string_view kMoveCommand = "mv";
#endif

// A stage whose old file could not take its live name back: the file under
// each of its names, and what to do before the board starts.
StopNote LiveNameLeftMissing(const PendingStage& stage, int error) {
  const StageNames& names = *stage.names;
  return {names.live,
          "is missing: its old file is " + names.backup +
              ", which could not take the name back (" + ErrorText(error) +
              "), and the new one begun is " + stage.new_file.temporary_name +
              ": before the board starts, run " + std::string(kMoveCommand) +
              " " + names.backup + " " + names.live};
}

// Whether the stage has a file to sync and name: it was neither found
// already upgraded nor discarded.
bool HasNewFile(const PendingStage& stage) {
  return stage.state != PendingStage::State::kUpgraded &&
         stage.state != PendingStage::State::kDiscarded;
}

// Syncs each finished file in stage order (SyncNewFile); returns where the
// stages to be named end: at a file still being written, or at the first
// failure.
std::size_t SyncFiles(PendingStages& pending, Failure& failure) {
  std::size_t end = 0;
  for (; end < pending.stages.size(); ++end) {
    PendingStage& stage = pending.stages[end];
    if (!HasNewFile(stage)) continue;
    if (stage.new_file.state != OutputFile::State::kFinished) break;
    Operation failed;
    if (int error = stage.new_file.Sync(failed); error != 0) {
      failure = {end, failed, error};
      break;
    }
  }
  return end;
}

// Syncs the directory, so that the backups' names are on the disk before
// any new file takes a live name (a live name that held a new file while
// its old one had no name would lose the original), then names the synced
// files before `end`. Returns where the named stages end; `first_named` is
// the stage whose name the next directory sync is reported against.
std::size_t NameFiles(PendingStages& pending, std::size_t end,
                      std::size_t& first_named, Failure& failure) {
  first_named = kNone;
  for (std::size_t i = 0; i < end; ++i) {
    PendingStage& stage = pending.stages[i];
    if (!HasNewFile(stage) ||
        stage.new_file.state != OutputFile::State::kSynced) {
      continue;
    }
    if (first_named == kNone) {
      if (int error = SyncDirectoryOf(stage.new_file.name); error != 0) {
        failure = {i, Operation::kSyncDirectory, error};
        return i;
      }
      first_named = i;
    }
    Operation failed;
    if (int error = stage.new_file.TakeName(failed); error != 0) {
      failure = {i, failed, error};
      return i;
    }
    // A converter that stopped after finishing its file has it named; the
    // stop is what shows for it.
    if (stage.state == PendingStage::State::kConverted) {
      stage.state = PendingStage::State::kNamed;
    }
  }
  return end;
}

// The stages named are shown once their names are on the disk; where that
// is not known, none is, and the stop is reported for the first file this
// sync names. Returns where the stages that may be shown end.
std::size_t SyncNames(PendingStages& pending, std::size_t named_end,
                      std::size_t first_named, Failure& failure) {
  if (first_named == kNone) return named_end;
  if (int error = SyncDirectoryOf(pending.stages[first_named].new_file.name);
      error != 0) {
    failure = {first_named, Operation::kSyncDirectory, error};
    return 0;
  }
  return named_end;
}

// A stage not named keeps its old file under its live name, so that the
// board finds every file it needs, old or new, whatever stopped the run:
// the hard link that was to be its backup goes, so that the live file, used
// or edited before the next run, does not change the backup too; a backup
// made by rename takes the live name back. The next run makes the backup
// again. Done before anything is shown, since a screen that cannot be
// written is a stop too. What fails here is left as it stands, for the
// next run to complete; a live name left missing is told, with the command
// that gives it back, as the board cannot start without it.
std::vector<StopNote> GiveBackLiveNames(PendingStages& pending,
                                        std::size_t named_end) {
  std::vector<StopNote> notes;
  for (std::size_t i = named_end; i < pending.stages.size(); ++i) {
    const PendingStage& stage = pending.stages[i];
    if (!HasNewFile(stage)) continue;
    const StageNames& names = *stage.names;
    if (stage.backup == Backup::kByHardLink) {
      // A hard link this run made, or found with the live file's bytes.
      if (SameFile(names.live, names.backup)) DeleteFile(names.backup);
    } else if (stage.backup == Backup::kByRename) {
      if (int error = GiveBackLiveName(names);
          error != 0 && error != kTakenError) {
        notes.push_back(LiveNameLeftMissing(stage, error));
      }
    }
  }
  return notes;
}

void ShowLosses(PendingStage& stage) {
  for (const std::string& loss : stage.new_file.losses) {
    WarnLine(stage.new_file.name, loss);
  }
  stage.new_file.losses.clear();
}

// Shows the stages before `end` that are named, or were already upgraded,
// in their order, each after its losses, up to the first that is not; then
// the losses of every stage not shown, also when a line cannot be written,
// so that the stop that follows them leaves none untold.
void ShowStages(PendingStages& pending, std::size_t end) {
  auto showable = [](const PendingStage& stage) {
    return stage.state == PendingStage::State::kNamed ||
           stage.state == PendingStage::State::kUpgraded;
  };
  auto show_the_rest = [&pending](std::size_t from) {
    for (std::size_t i = from; i < pending.stages.size(); ++i) {
      ShowLosses(pending.stages[i]);
    }
  };
  std::size_t i = 0;
  try {
    for (; i < end && showable(pending.stages[i]); ++i) {
      PendingStage& stage = pending.stages[i];
      ShowLosses(stage);
      ShowStageLine(*stage.row, stage.state == PendingStage::State::kUpgraded
                                    ? stage.row->already_upgraded_text
                                    : stage.row->completion_text);
      stage.state = PendingStage::State::kShown;
    }
  } catch (const Stop&) {
    show_the_rest(i);
    throw;
  }
  show_the_rest(i);
}

}  // namespace

void ShowStageLine(const Stage& row, std::string_view line) {
  for (int n = 0; n < row.line_ends_before_completion; ++n) {
    ConsoleWriteLine("");
  }
  ConsoleWriteLine(line);
}

PendingStage& BeginStage(PendingStages& pending, const Stage& row,
                         const StageNames& names, Backup backup,
                         OutputFile new_file) {
  PendingStage& begun = pending.stages.emplace_back();
  begun.new_file = std::move(new_file);
  begun.row = &row;
  begun.names = &names;
  begun.backup = backup;
  return begun;
}

void AddUpgradedStage(PendingStages& pending, const Stage& row) {
  PendingStage& upgraded = pending.stages.emplace_back();
  upgraded.row = &row;
  upgraded.state = PendingStage::State::kUpgraded;
}

void BackupMade(PendingStage& stage, Backup how) { stage.backup = how; }

void StageConverted(PendingStage& stage) {
  stage.state = PendingStage::State::kConverted;
}

void DiscardStage(PendingStage& stage) {
  stage.new_file.Discard();
  stage.state = PendingStage::State::kDiscarded;
}

int GiveBackLiveName(const StageNames& names) {
  // Looked for first, as a file system without a no-replace rename
  // replaces.
  EntryKind live = EntryKind::kRegularFile;
  if (int error = LookAtEntry(names.live, live); error != 0) return error;
  if (live != EntryKind::kMissing) return kTakenError;
  return RenameFileNoReplace(names.backup, names.live);
}

void SyncDirectoryOrStop(const std::string& name) {
  if (int error = SyncDirectoryOf(name); error != 0) {
    FatalSystemError(Operation::kSyncDirectory, name, error);
  }
}

std::vector<StopNote> CommitStages(PendingStages& pending) {
  Failure failure;
  std::size_t synced_end = SyncFiles(pending, failure);
  std::size_t first_named = 0;
  std::size_t named_end = NameFiles(pending, synced_end, first_named, failure);
  std::size_t shown_end = SyncNames(pending, named_end, first_named, failure);
  std::vector<StopNote> notes = GiveBackLiveNames(pending, named_end);
  try {
    ShowStages(pending, shown_end);
    if (failure.error != 0) {
      const PendingStage& stage = pending.stages[failure.stage];
      InFileGroup(stage.row->file_group, [&] {
        FatalSystemError(failure.operation, stage.new_file.name, failure.error);
      });
    }
  } catch (Stop& stop) {
    stop.notes.insert(stop.notes.end(), notes.begin(), notes.end());
    throw;
  }
  return notes;
}
