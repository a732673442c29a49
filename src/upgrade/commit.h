// The stages of a run that wait to be named, and the one way they get
// their names.
//
// The stages convert one after the other, each into a new file under its
// temporary name, and their files are synced and named together once the
// last is converted, or once a stop ends the run: a board costs two
// directory syncs, not two a file, and a file's sync finds the others'
// bytes already on their way to the disk. A pending stage passes through
// these states, and only these calls move it on:
//
//   converting --its converter returns (UpgradeStage)--> converted
//   converted --CommitStages--> named --> shown
//
// Its new file has states of its own (OutputFile): CommitStages syncs and
// names every file that is finished, so a converter that stops after
// finishing its file has it named, while the stop is what the screen shows
// for that stage. A stage already upgraded is converted from the start,
// with no file; a stage given up (refused after its file was made and
// removed again) has nothing to name, only its losses to show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/byte_file.h"
#include "services/fatal.h"

struct PendingStage {
  enum class State { kConverting, kConverted, kGivenUp, kNamed, kShown };
  State state = State::kConverting;
  bool has_new_file = false;  // false: already upgraded, nothing to name
  OutputFile new_file;
  // The stage's backup was made by hard link: where its file is not named,
  // the link goes again, or the old file, used or edited before the next
  // run, would change the backup too.
  bool backup_by_hard_link = false;
  // The old file is only the backup (renamed to it by this run, or by an
  // earlier one that this run completes): where its file is not named, the
  // backup takes the live name back, so that the board never finds a live
  // name missing.
  bool backup_only = false;
  std::string live_name;
  std::string backup_name;
  // What shows it and what a failure to name it reports, from its row of
  // the stage table.
  std::uint16_t file_group = 0;
  int line_ends_before = 0;
  std::string_view shown_line;  // "upgraded." or "is already upgraded."
};

// The run's pending stages in the order they ran.
struct PendingStages {
  std::vector<PendingStage> stages;
};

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
