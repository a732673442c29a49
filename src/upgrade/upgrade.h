// The upgrade run: the dialogue and the three stages.
#pragma once

#include <string>
#include <string_view>

// Makes the live file the backup, replacing an equal older backup in one
// step. Returns 0, or the errno of the failure with every file as it was.
// The stage has made sure before that nothing else is lost by it.
int RenameToBackup(std::string_view live_name, std::string_view backup_name);

// The whole run on a console made ready by ConsoleInit; returns the exit
// status of an orderly end.
int RunUpgrade();
