// The stages of a run that wait to be named, and the one way they get
// their names.
//
// The stages convert one after the other, each into a new file under its
// temporary name; their files are synced and named together once the last
// is converted, or once a stop ends the run, so a board costs two
// directory syncs, not two a file.
//
// What stands under a stage's names in each state, and the calls that move
// it on; only the calls of this header change a stage:
//
//   state        live name        backup name   temporary name  moved on by
//   kConverting  old file; none   old file once new file,       StageConverted
//                once renamed     it is made    begun           DiscardStage
//   kConverted   as kConverting   old file      new file, whole CommitStages
//   kNamed       new file         old file      none            CommitStages
//   kShown       new file         old file      none            (the end)
//   kDiscarded   old file         as it stood   none            (the end)
//   kUpgraded    upgraded file    as it stood   as it stood     CommitStages
//
// BeginStage makes a stage kConverting, with its backup not yet made, or
// (completing an earlier run's stage) already the only name of the old
// file; BackupMade tells which kind it became (Backup). kUpgraded is a
// stage found already upgraded, with nothing to name, only its line to
// show. A converter that stops after finishing its file leaves the stage
// kConverting with its file whole (OutputFile::State): the commit names
// that file all the same, and the stop is what shows for it.
//
// A stage whose file is not named, however the run ends, keeps its old
// file under its live name: the hard link goes, or the backup takes the
// live name back (GiveBackLiveName). So the next run's look at the board
// finds the old file under its live name, beside no backup or an equal
// one, and at most the temporary file, which it reuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/byte_file.h"
#include "services/fatal.h"
#include "upgrade/stage_table.h"

// How a stage's backup was made, or why it was not: only one made by hard
// link or by rename is taken away again where the stage's file is not
// named.
enum class Backup {
  kNotMade,  // not yet: the old file stands under its live name alone
  kByHardLink,
  kByRename,
  kNameTaken,
  kRenameFailed,
};

struct PendingStage {
  enum class State {
    kConverting,
    kConverted,
    kNamed,
    kShown,
    kDiscarded,
    kUpgraded,
  };
  State state = State::kConverting;
  const Stage* row = nullptr;
  const StageNames* names = nullptr;  // as the directory holds them
  Backup backup = Backup::kNotMade;
  OutputFile new_file;
};

// The run's pending stages in the order they ran.
struct PendingStages {
  std::vector<PendingStage> stages;
};

// A stage that converts into `new_file`, created by the caller, or into
// one it reuses; its backup made as `backup` says, or to be made.
PendingStage& BeginStage(PendingStages& pending, const Stage& row,
                         const StageNames& names, Backup backup,
                         OutputFile new_file = {});

// A stage found already upgraded: it shows so, with nothing to name.
void AddUpgradedStage(PendingStages& pending, const Stage& row);

// Its backup was made as `how` says, or was not.
void BackupMade(PendingStage& stage, Backup how);

// Its converter returned: the file is whole under its temporary name.
void StageConverted(PendingStage& stage);

// Gives the stage up before anything else changed because of it: its new
// file is removed, and the old file keeps the names it had.
void DiscardStage(PendingStage& stage);

// Shows a stage's line on the screen (upgraded, already upgraded, restored
// or left), after the line ends its row puts before it.
void ShowStageLine(const Stage& row, std::string_view line);

// Syncs the files of the pending stages, gives them their names and shows
// the stages converted, in their order, each after the losses of its own
// file; then the losses of the stages not shown, so that what comes next,
// a refusal or a stop, follows them. A failure stops at the first stage it
// hits: the stages before it are still named and shown, and the failure is
// the stop, in that stage's file group. Called once, when the stages end,
// however they end. Returns what it could not put back (a live name left
// missing), for a refusal or a stop on its way to show after its own
// lines; its own stop carries them.
std::vector<StopNote> CommitStages(PendingStages& pending);

// The backup takes the live name back, never over a file that has taken
// that name since. Returns 0 or the error number. The upgrade's commit and
// the undo both give an old file its name back this way.
int GiveBackLiveName(const StageNames& names);

// Syncs the directory that holds `name`, so that its names are on the
// disk; a failure is the stop, reported against `name`.
void SyncDirectoryOrStop(const std::string& name);
