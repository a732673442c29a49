// The board's three stages and the dialogue's fixed lines, as a SysOp meets
// them on the screen: each spelled once here, so that the tests compare
// whole screens built from one table.
#pragma once

#include <string>
#include <string_view>

// One stage, in the order the tool runs them. Every line ends with CR LF.
struct BoardStage {
  std::string live;           // the file the board reads, "QUOMBAR.DAT"
  std::string backup;         // the old layout kept, "QUOMBAR.DB6"
  std::string temporary;      // the new file until it is named, "QUOMBAR.DA$"
  std::string upgraded_line;  // "QUOMBAR.DAT upgraded."
  std::string already_upgraded_line;  // "QUOMBAR.DAT is already upgraded."
  std::string failed_line;            // "Unable to rename QUOMBAR.DAT!"
};

inline const BoardStage kBoardStages[] = {
    {"QUOMBAR.DAT", "QUOMBAR.DB6", "QUOMBAR.DA$", "QUOMBAR.DAT upgraded.\r\n",
     "QUOMBAR.DAT is already upgraded.\r\n",
     "Unable to rename QUOMBAR.DAT!\r\n"},
    {"QUOMBAR.STG", "QUOMBAR.SB6", "QUOMBAR.ST$", "QUOMBAR.STG upgraded.\r\n",
     "QUOMBAR.STG is already upgraded.\r\n",
     "Unable to rename QUOMBAR.STG!\r\n"},
    {"QUOMBAR.CFG", "QUOMBAR.CB6", "QUOMBAR.CF$", "QUOMBAR.CFG upgraded.\r\n",
     "QUOMBAR.CFG is already upgraded.\r\n",
     "Unable to rename QUOMBAR.CFG!\r\n"},
};

// The stages by name, for the tests that pick one.
inline const BoardStage& kLinerStage = kBoardStages[0];
inline const BoardStage& kStringsStage = kBoardStages[1];
inline const BoardStage& kSettingsStage = kBoardStages[2];

// A line of the table without its CR LF, as a trace quotes it.
inline std::string WithoutLineEnd(std::string_view line) {
  if (line.ends_with("\r\n")) line.remove_suffix(2);
  return std::string(line);
}

// The dialogue's lines around the stages.
inline const std::string kWarningLine =
    "WARNING: This file should only be ran ONCE.\r\n";
// Left open: the answer follows on the same line.
inline const std::string kPromptLine =
    "Do you want to upgrade from Beta6 [y,n]: ";
// The same for quomup --undo.
inline const std::string kUndoWarningLine =
    "WARNING: This puts back the Beta6 files from their backups *.*b6.\r\n";
inline const std::string kUndoPromptLine =
    "Do you want to restore the Beta6 files [y,n]: ";
inline const std::string kBackupsLine =
    "Backups were created and have the extension *.*b6\r\n";
inline const std::string kDeletableLine =
    "These files and quomup.exe can be deleted.\r\n";
