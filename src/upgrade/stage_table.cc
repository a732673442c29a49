/*
 * Holds, fixed at compile time, what differs between the board's three files, so that the upgrade
 * and the undo each walk them with one loop. A row ties a file's names to its converter, its
 * layout reader and the lines shown for each ending. Each row sets either file_layout or
 * text_layout and leaves the other null, with lines_before_explanation set just where text_layout
 * is. The first row's place matters: its failure texts also serve when the board's lock is
 * refused, and its two line ends suit only the stage shown right after the prompt.
 */
#include "upgrade/stage_table.h"

namespace {

// The stages in the order they run and are shown.
constexpr Stage kStages[] = {
    {
        .live_name = "QUOMBAR.DAT",
        .backup_name = "QUOMBAR.DB6",
        .temporary_name = "QUOMBAR.DA$",
        .file_group = 0x0001,
        .convert = UpgradeLinerFile,
        .file_layout = LinerFileLayout,
        .text_layout = nullptr,
        .lines_before_explanation = nullptr,
        .line_ends_before_completion = 2,
        .completion_text = "QUOMBAR.DAT upgraded.",
        .already_upgraded_text = "QUOMBAR.DAT is already upgraded.",
        .failure_text = "Unable to rename QUOMBAR.DAT!",
        .restored_text = "QUOMBAR.DAT restored.",
        .no_backup_text = "QUOMBAR.DAT has no backup, left as it is.",
        .restore_failure_text = "Unable to restore QUOMBAR.DAT!",
    },
    {
        .live_name = "QUOMBAR.STG",
        .backup_name = "QUOMBAR.SB6",
        .temporary_name = "QUOMBAR.ST$",
        .file_group = 0x0002,
        .convert = UpgradeStringsFile,
        .file_layout = nullptr,
        .text_layout = StringsFileLayout,
        .lines_before_explanation = StringsFileLines,
        .line_ends_before_completion = 0,
        .completion_text = "QUOMBAR.STG upgraded.",
        .already_upgraded_text = "QUOMBAR.STG is already upgraded.",
        .failure_text = "Unable to rename QUOMBAR.STG!",
        .restored_text = "QUOMBAR.STG restored.",
        .no_backup_text = "QUOMBAR.STG has no backup, left as it is.",
        .restore_failure_text = "Unable to restore QUOMBAR.STG!",
    },
    {
        .live_name = "QUOMBAR.CFG",
        .backup_name = "QUOMBAR.CB6",
        .temporary_name = "QUOMBAR.CF$",
        .file_group = 0x0003,
        .convert = UpgradeSettingsFile,
        .file_layout = nullptr,
        .text_layout = SettingsFileLayout,
        .lines_before_explanation = SettingsFileLines,
        .line_ends_before_completion = 0,
        .completion_text = "QUOMBAR.CFG upgraded.",
        .already_upgraded_text = "QUOMBAR.CFG is already upgraded.",
        .failure_text = "Unable to rename QUOMBAR.CFG!",
        .restored_text = "QUOMBAR.CFG restored.",
        .no_backup_text = "QUOMBAR.CFG has no backup, left as it is.",
        .restore_failure_text = "Unable to restore QUOMBAR.CFG!",
    },
};

}  // namespace

// The span views an array with static storage, so pointers to its rows, such as the refused stage
// that UpgradeStages returns, stay valid until the program ends. Callers pair stages[i] with
// board[i] by index.
std::span<const Stage> StageTable() { return kStages; }
