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
  // The first stage's line ends also end the prompt's line, which is still
  // open after the key, and then leave an empty line; the later stages
  // follow a line that is already ended.
  int line_ends_before_completion;
  std::string_view completion_text;
  std::string_view already_upgraded_text;
  std::string_view failure_text;
};

// Why a stage did not run: the entry at fault and what is wrong with it,
// for one line on standard error.
struct Refusal {
  std::string name;
  std::string reason;
};

// Decides from what the directory holds whether the stage is upgraded,
// completed after an earlier run was stopped, already done or refused, and
// converts it into a new pending stage. Everything that can refuse it is
// tried before the live file becomes the backup, so a refusal leaves every
// file where it was. False for a refusal, and `refusal` says why.
bool UpgradeStage(const Stage& stage, PendingStages& pending, Refusal& refusal);
