// What a new file takes on from the old file it replaces: as much of its
// owner, permissions and attributes as the platform keeps. One source per
// platform (file_attributes_posix.cc, _win32.cc).
#pragma once

#include <string>
#include <vector>

#include "services/file_handle.h"

// Gives the open new file what the open old file `from` has that the board
// needs. Returns what it could not give, one reason a line ("cannot give it
// the permissions of FROM_NAME: ..."): a loss to tell the SysOp, no failure.
std::vector<std::string> TakeAttributes(FileHandle file, FileHandle from,
                                        const std::string& from_name);
