// Names in the current directory: look up, rename, and force to disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Renames `old_name` to `new_name`, replacing a file of that name in one
// step, so there is never a moment without one of the two. Returns 0 or the
// errno of the failure; never stops the program.
int RenameFile(std::string_view old_name, std::string_view new_name);

// What stands under a name, the name itself and not what a link points to;
// a failure to look, other than finding nothing, is the stop.
enum class EntryKind {
  kMissing,
  kRegularFile,
  kSymbolicLink,
  kDirectory,
  kOther
};
EntryKind KindOf(std::string_view name);

// True when both names are one file: hard links, or one entry reached by
// two spellings on a file system that ignores case.
bool SameFile(std::string_view a, std::string_view b);

// Forces the entries of the directory that holds `name` (renames and new
// files) to disk; a failure is the stop, reported against `name`.
void SyncDirectoryOf(std::string_view name);

// The entries of the current directory that `name` means, as DOS matched
// names: every entry equal to it ignoring case, `name` itself first when it
// exists. Empty when there is none.
std::vector<std::string> FindEntries(std::string_view name);
