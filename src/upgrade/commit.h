// The stages of a run that wait to be named, and the one way they get
// their names.
//
// The stages convert one after the other, each into a new file under its
// temporary name; their files are synced and named together once the last
// is converted, or once a stop ends the run, so a board costs two
// directory syncs, not two a file.
//
// What stands under a stage's names in each state, and the one call that
// moves it on (only the calls of this header change a state):
//
//   state        live name       backup name   temporary name  moved on by
//   kConverting  old file (link) old file      new file, part  StageConverted
//                or nothing                                    or DiscardStage
//   kConverted   the same        old file      new file, whole CommitStages
//   kNamed       new file        old file      nothing         CommitStages
//   kShown       new file        old file      nothing         (last)
//   kDiscarded   old file        as before     nothing         (last)
//   kUpgraded    new file        as it stood   as it stood     CommitStages
//   (already upgraded: nothing to name, only its line to show)
//
// "Old file (link)" is a backup made by hard link: the old file keeps its
// live name. A backup made by rename leaves the live name empty until the
// new file takes it. A converter that stops after finishing its file leaves
// the stage in kConverting with its file whole (OutputFile::State): the
// commit names that file all the same, and the stop is what shows for it.
//
// A stage whose file is not named, however the run ends, keeps its old
// file under its live name (GiveBackLiveName): the hard link goes, or the
// backup takes the live name back. This is what the next run's look at the
// board finds: the live file beside no backup, or beside an equal one, and
// at most the temporary file, which it reuses.
#pragma once

#include <string>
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
