// The upgrade run: the dialogue and the three stages.
#pragma once

#include <string_view>

// Makes the live file the backup, replacing an older backup in one step.
// False, with every file as it was, when the live file is missing or is not
// a regular file, or when the rename fails.
bool RenameToBackup(std::string_view live_name, std::string_view backup_name);

// The whole run on a console made ready by ConsoleInit; returns the exit
// status of an orderly end.
int RunUpgrade();
