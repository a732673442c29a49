// The stage table, a row for each of the board's files in the order the
// runs take them, and the names and refusals of a stage: what looking at a
// board, deciding on it and acting on it share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "services/byte_file.h"

struct Stage {
  std::string_view live_name;
  std::string_view backup_name;
  // The new file is written under this name first. Each stage has its own,
  // so what one stage left never makes another convert.
  std::string_view temporary_name;
  // The first group of a "Runtime error" location for this stage's files.
  std::uint16_t file_group;
  void (*convert)(InputFile& old_file, OutputFile& new_file);
  // The live file's layout: read from the file as far as needed (the
  // one-liners), or from its bytes, read whole (a strings or settings file,
  // which has the other two).
  LayoutSeen (*file_layout)(std::string_view live_name);
  LayoutSeen (*text_layout)(std::string_view bytes);
  std::size_t (*lines_before_explanation)();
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

// What holds a backup's name while the live file is renamed to it, where
// the file system cannot rename without replacing: a run stopped at that
// moment leaves it, and the next takes it for the free name it stands for.
inline constexpr std::string_view kBackupReservation =
    "This name is kept for the backup that quomup is making; a run of "
    "quomup removes it.\r\n";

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

// The stages in the order they run.
std::span<const Stage> StageTable();
