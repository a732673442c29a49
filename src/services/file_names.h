// Names in the current directory: rename, look up, and force to disk.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

// Renames `old_name` to `new_name`, replacing a file of that name in one
// step, so there is never a moment without one of the two. Returns 0 or the
// errno of the failure; never stops the program.
int RenameFile(std::string_view old_name, std::string_view new_name);

// True when `name` is an existing regular file (after links).
bool IsRegularFile(std::string_view name);

// Looks `name` up (after links) into `info`: 0, or the errno of the failure.
int StatFile(std::string_view name, struct stat& info);

// Forces the entries of the directory that holds `name` (renames and new
// files) to disk; a failure is the stop, reported against `name`.
void SyncDirectoryOf(std::string_view name);

// The entry of the current directory that `name` means, as DOS matched
// names: `name` itself when it exists, otherwise the one entry equal to it
// ignoring case. With none, or several and no exact one, `name` itself,
// which then does not exist.
std::string FindName(std::string_view name);

// True when an entry of that name exists, of any kind.
bool NameExists(std::string_view name);
