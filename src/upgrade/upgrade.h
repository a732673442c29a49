// The upgrade run: the dialogue and the three stages.
#pragma once

#include <string>
#include <string_view>

// Makes the live file the backup, replacing an older backup in one step.
// Returns "" when done; otherwise, with every file as it was, why not, for
// the line on standard error that names the live file: the system's words
// for a failed call, or the tool's own reason not to try.
std::string RenameToBackup(std::string_view live_name,
                           std::string_view backup_name);

// The whole run on a console made ready by ConsoleInit; returns the exit
// status of an orderly end.
int RunUpgrade();
