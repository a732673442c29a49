// What a board holds, looked at once for each stage before anything is
// decided: what stands under the stage's three names, and what the files
// that decide hold. The run, --check and --undo decide from this record
// alone (decide.h), so they cannot disagree about what they saw.
#pragma once

#include <string>
#include <vector>

#include "convert/convert.h"
#include "services/fatal.h"
#include "services/file_names.h"
#include "services/platform_files.h"
#include "upgrade/stage_table.h"

// Whether the live file is what upgrading its backup gives.
enum class UpgradeOfBackup {
  kNotCompared,  // not needed by what was asked
  kNo,
  kWhole,  // byte for byte
  // The upgrade's first bytes, its string or setting lines whole, and
  // nothing else: an upgraded file whose explanation was taken out.
  kWithoutExplanation,
};

struct Observation {
  StageNames names;  // as the directory holds them
  // Two entries that match one of the names: the first and the second.
  Clash clash = Clash::kNone;
  std::string clashing;
  std::string clashing_other;
  EntryKind live = EntryKind::kMissing;
  EntryKind backup = EntryKind::kMissing;
  EntryKind temporary = EntryKind::kMissing;
  // Of a plain live file: its layout, whether a program has it open to
  // write (the system's words, else ""), whether this user may replace it.
  LayoutSeen layout;
  std::string in_use;
  bool may_replace = true;
  // Of a live file beside a backup that is a plain file too.
  bool live_empty = false;
  bool backup_empty = false;
  bool same_bytes = false;
  // The backup is a second name of the live file (a stop after the hard
  // link of an earlier run). File numbers alone may repeat on a network or
  // user-space file system, so the bytes agree too.
  bool backup_is_live = false;
  // The backup's name holds what a run stopped while renaming the live
  // file to it left there (kBackupReservation): the name is free.
  bool backup_reserved = false;
  UpgradeOfBackup upgrade_of_backup = UpgradeOfBackup::kNotCompared;
  // A strings or settings file's bytes as the look read them (up to
  // kSmallFileLimit), the live file's and, beside it, the backup's: what
  // quomup --diff shows, read once.
  std::string live_bytes;
  std::string backup_bytes;
  // A failure while it was looked at (a file that could not be read): the
  // stop a run ends by before any stage acts; what was seen before it
  // stands.
  bool stopped = false;
  Stop stop;
};

// For each stage, in order, the observation: one listing of the directory
// for all, each small file read once. With `for_undo`, the live file is
// compared with the upgrade of its backup wherever they differ, as the undo
// needs; otherwise only where a run needs it (a strings or settings file
// not upgraded beside a backup with other bytes). A failure to list the
// directory is the stop; one while a stage is looked at is its
// observation's, and the next stage is looked at all the same.
std::vector<Observation> ObserveBoard(std::span<const Stage> stages,
                                      bool for_undo);

// The observation as text, one field a line, for a test to print.
std::string Describe(const Observation& seen);
