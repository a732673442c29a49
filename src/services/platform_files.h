// The operating system's files and names, with one source per platform
// behind it (platform_files_posix.cc, _win32.cc). Each call returns 0 or
// the platform's error number (error_codes.h) and never stops the program
// or writes a line: the layer above decides how a failure is reported. The
// buffering, the order of the steps and the decisions stay with the
// callers, in one copy for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_codes.h"
#include "services/file_handle.h"

// -------------------------------------------------------------- open files

// From now on, reads leave the access times of the files and the directory
// they read as they were, where the system lets this user (the owner, or
// root); elsewhere they read as before.
void KeepAccessTimes();

// Opens an existing file for reading, as bytes, and gives its size, and
// whether it is a plain file (not a device or FIFO). Returns 0, or the
// error number with `failed` set to the step that failed; a directory
// fails to open.
int OpenForReading(const std::string& name, FileHandle& file,
                   std::uint64_t& size, bool& regular, Operation& failed);

// Reads up to `count` bytes into `data`, `got` telling how many: 0 only at
// the end of the file. Returns 0 or the error number.
int ReadSome(FileHandle file, char* data, std::size_t count, std::size_t& got);

// Writes all of `count` bytes from `data`, going on after interruptions;
// returns 0 or the error number, with `written` telling how far it came.
int WriteAll(FileHandle file, const char* data, std::size_t count,
             std::size_t& written);

// The same for a text, when how far it came does not matter.
inline int WriteAll(FileHandle file, std::string_view bytes) {
  std::size_t written = 0;
  return WriteAll(file, bytes.data(), bytes.size(), written);
}

// Creates `name` for writing; fails when anything, a link included, stands
// under it. With `private_until_attributes`, nobody else may read it until
// TakeAttributes (file_attributes.h). Returns 0 or the error number.
int CreateNewFile(const std::string& name, bool private_until_attributes,
                  FileHandle& file);

// Opens the existing `name` for writing and empties it, when it is a plain
// file with no hard link, that this user owns, or the owner of the open
// `old_file` does (a run of the board's own user), never through a link;
// `file` is kNoFile when nothing of that kind stands there. A read-only one
// this user owns is made writable first. Returns 0, or the error number of
// a failure after the open with `failed` set to the step.
int OpenForReuse(const std::string& name, FileHandle old_file, FileHandle& file,
                 Operation& failed);

// Starts writing `count` bytes of the file from `offset` to disk, without
// waiting; only a head start for SyncNewFile, so where the platform or file
// system has no such call it does nothing. Returns 0, or the error number
// of a write the disk refused, which SyncNewFile would meet too.
int StartWriteback(FileHandle file, std::uint64_t offset, std::uint64_t count);

// Forces a finished new file's bytes to disk, ready to be named; returns 0
// or the error number, with `failed` set to the step, for the caller to
// report once what is done before it is named. On POSIX the file is closed
// too (`file` becomes kNoFile); on Windows it stays open and unshared, so
// that it takes its name before any other program (a scanner reading each
// file the moment it is closed) can open it and hold up the rename.
int SyncNewFile(FileHandle& file, Operation& failed);

// Gives the synced new file `temporary` the name `name`, replacing what
// stood there in one step, and closes it where it is still open. Returns 0
// or the error number, with `failed` set to the step.
int NameNewFile(FileHandle& file, std::string_view temporary,
                std::string_view name, Operation& failed);

// Closes the file; returns 0 or the error number, for the caller to
// report as what the close ended (a read or a write).
int CloseFile(FileHandle file);

// ------------------------------------------------------------------- names

// Renames `old_name` to `new_name`, replacing a file of that name in one
// step, so there is never a moment without one of the two. Returns 0 or the
// error number; never stops the program.
int RenameFile(std::string_view old_name, std::string_view new_name);

// As RenameFile, but fails with kTakenError when `new_name` is taken, so
// that a file that took the name since it was looked at is never replaced;
// where the file system cannot tell, a plain rename.
int RenameFileNoReplace(std::string_view old_name, std::string_view new_name);

// As RenameFileNoReplace, but where the file system cannot rename without
// replacing, `new_name` is made first, exclusively, holding `reservation`,
// and forced to disk, so that a file that takes the name meanwhile is never
// replaced: the rename then replaces only that file, and one that fails
// removes it again.
int RenameFileToReservedName(std::string_view old_name,
                             std::string_view new_name,
                             std::string_view reservation);

// Returns 0, or the error number (whose ErrorText says so) when another
// program has the file `name` open in a way that could change it while it
// is read: a board that still runs, say. Where the system keeps no such
// modes, always 0. A file in use for a moment only is waited for.
int CheckNotInUse(std::string_view name);

// Whether the platform keeps hard links that a backup may be made by.
extern const bool kBackupByHardLink;

// Makes `new_name`, which must be free (kTakenError when it is not), a hard
// link to the file `name`. Returns 0 or the error number. Where the file
// system keeps no hard links, it fails, and the caller goes another way.
int MakeHardLink(std::string_view name, std::string_view new_name);

// Removes the entry `name`; returns 0 or the error number.
int DeleteFile(std::string_view name);

// What stands under a name, the name itself and not what a link points to.
enum class EntryKind {
  kMissing,
  kRegularFile,
  kSymbolicLink,
  kDirectory,
  kOther
};
// Looks at the entry `name`; returns 0, with kMissing when nothing is
// there, or the error number of a failure to look.
int LookAtEntry(std::string_view name, EntryKind& kind);

// True when both names are one file by every sign the system gives: the
// same device and file number, and a hard link counted on it. Some network
// and user-space file systems repeat file numbers, so a caller that would
// drop or keep a file because of it compares the bytes too, unless it made
// that hard link itself.
bool SameFile(std::string_view a, std::string_view b);

// Tells in `may` whether this user may replace or remove the entry `name`
// of the current directory, where it may write: a directory with the
// sticky bit lets only a file's owner, the directory's and root do it.
// Returns 0 or the error number of a failure to look.
int MayReplace(std::string_view name, bool& may);

// Takes the current directory for this process until it ends, a kill
// included, where the system keeps such locks: two runs that reach the
// board by one path are told of each other at once. Returns 0 when taken,
// or where it cannot be (no such locks there: the lock file guards the
// board alone); kTakenError when another process holds it.
int LockCurrentDirectory();

// ------------------------------------------------------------ lock files

// Who a process is, as a lock file names it: its machine, its number, and
// where the system tells (0 or "" where not) when it started and in which
// boot of the machine, so that a later process given the same number is not
// taken for it.
struct ProcessIdentity {
  std::string host;
  std::uint64_t number = 0;
  std::uint64_t start = 0;
  std::string boot;  // which boot of the machine, where the system tells
};

// This process; returns 0 or the error number of a failure to tell.
int IdentifyThisProcess(ProcessIdentity& me);

// True when the process `holder` names, of this machine, has ended: no
// process has its number, or the one that has it started at another time,
// or it is this very process (which holds no lock yet).
bool ProcessHasEnded(const ProcessIdentity& holder);

// Creates the lock file `name`, which must be free (kTakenError when an
// entry stands there), holding `content`, and keeps it open until
// RemoveLockFile, so that on Windows it goes when the process ends, a kill
// included. Returns 0 or the error number; a file it made and could not
// fill is removed again.
int CreateLockFile(std::string_view name, std::string_view content);

// Reads the lock file `name`, which its holder may have open, into
// `content` (at most a line's worth). Returns 0, kMissingError when nothing
// stands there, or the error number.
int ReadLockFile(std::string_view name, std::string& content);

// Removes the lock file this process made; returns 0 or the error number.
int RemoveLockFile(std::string_view name);

// Tells in `locked` whether another process holds the lock that
// LockCurrentDirectory takes, without taking it or writing anything; false
// where the system cannot tell so. Returns 0 or the error number of a
// failure to look.
int IsCurrentDirectoryLocked(bool& locked);

// Forces the entries of the directory that holds `name` (renames and new
// files) to disk; returns 0 or the error number, for the caller to report
// against `name` once what must go before the stop is done.
int SyncDirectoryOf(std::string_view name);

// Gives in `names` the name of each entry of the current directory, as the
// file system stores it; returns 0 or the error number.
int ListCurrentDirectory(std::vector<std::string>& names);
