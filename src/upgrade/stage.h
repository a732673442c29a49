// One stage of the upgrade: its row of the stage table, and how what the
// directory holds decides it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/byte_file.h"
#include "upgrade/commit.h"

struct Stage {
  std::string_view live_name;
  std::string_view backup_name;
  // The new file is written under this name first. Each stage has its own,
  // so what one stage left never makes another convert.
  std::string_view temporary_name;
  // The first group of a "Runtime error" location for this stage's files.
  std::uint16_t file_group;
  void (*convert)(InputFile& old_file, OutputFile& new_file);
  bool (*is_upgraded)(std::string_view live_name);
  // Of a file not upgraded: why it looks like an upgraded file edited out
  // of its layout, or ""; none where no edit can make one look Beta6.
  std::string (*why_edited)(std::string_view live_name);
  // The first stage's line ends also end the prompt's line, which is still
  // open after the key, and then leave an empty line; the later stages
  // follow a line that is already ended.
  int line_ends_before_completion;
  std::string_view completion_text;
  std::string_view already_upgraded_text;
  std::string_view failure_text;
  // The same for quomup --undo.
  std::string_view restored_text;
  std::string_view no_backup_text;
  std::string_view restore_failure_text;
};

// Why a stage did not run: the entry at fault and what is wrong with it,
// for one line on standard error.
struct Refusal {
  std::string name;
  std::string reason;
};

// The names of one stage's three files, as the directory holds them.
struct StageNames {
  std::string live;
  std::string backup;
  std::string temporary;
};

// What a run does with a stage, decided from what the directory holds. The
// one decision: the run acts on it (UpgradeStage), --check tells it.
struct StageDecision {
  enum class Kind {
    kUpgrade,          // a Beta6 file: converted, the old one the backup
    kComplete,         // an upgrade of it was stopped: converted again
    kAlreadyUpgraded,  // left as it is
    kRefuse,           // left as it is, and the run ends there
  };
  Kind kind = Kind::kRefuse;
  Refusal refusal;  // why, for kRefuse
  StageNames names;
  EntryKind backup = EntryKind::kMissing;
  bool backup_is_live = false;  // a hard link an earlier run made
};

// Everything that can refuse a stage is tried here, before the live file
// becomes the backup, so a refusal leaves every file where it was. It only
// looks and reads; a failure to is the stop.
StageDecision DecideStage(const Stage& stage);

// Decides the stage and acts on it: the file converted into a new pending
// stage, or one that shows it already upgraded. False for a refusal, and
// `refusal` says why.
bool UpgradeStage(const Stage& stage, PendingStages& pending, Refusal& refusal);

// What the upgrade and the restore of a stage decide alike.
//
// Finds the stage's names as DOS matched them; refuses two entries that
// match one name ignoring case.
bool FindStageNames(const Stage& stage, StageNames& names, Refusal& refusal);
// True when this user may replace the live file; otherwise the refusal says
// who may, before anything has changed.
bool MayReplaceLive(const StageNames& names, Refusal& refusal);
// True when the live entry is a plain file; a link or anything else is
// refused.
bool IsPlainLiveFile(EntryKind live, const StageNames& names, Refusal& refusal);
// True when the backup is a hard link to the live file with its bytes.
bool IsBackupOf(const StageNames& names, EntryKind backup);
