// The operating system's files, names and error numbers: the one layer
// with a source per platform (platform_files_posix.cc, _win32.cc). The
// buffering, the order of the steps and the decisions stay with the
// callers, in one copy for both. Calls whose failure is no decision end in
// the fatal stop and return only on success; the others return 0 or the
// platform's error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// What was being done, as the fatal stop names it (fatal.h).
enum class Operation : std::uint16_t;

// A file descriptor on POSIX, a HANDLE on Win32; -1 is neither's open file.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// ------------------------------------------------------------ error numbers

// The error number of a name that is not there.
extern const int kMissingError;

// The error number of a name that is already taken.
extern const int kTakenError;

// The numbered code reported for error `error_number` during `operation`.
unsigned ErrorCodeFor(Operation operation, int error_number);

// The code of a failure that MS-DOS had no number for, a network's among
// them: DOS's general failure of a device.
inline constexpr unsigned kGeneralFailureCode = 162;

// True when `number`, shown as the stop shows a code (modulo 256), would
// read as a code that means something else: 0 (success), 100 (a short
// record), 101 (disk full), 150 and up (the device codes, Ctrl-C's 255).
inline bool ShowsAsOwnCode(unsigned number) {
  unsigned shown = number % 256;
  return shown == 0 || shown == 100 || shown == 101 || shown >= 150;
}

// The system's own words for error `error_number`, one line.
std::string ErrorText(int error_number);

// --------------------------------------------------------- standard handles

FileHandle StandardOutput();
FileHandle StandardError();

// True when the handle is a terminal (a console on Win32).
bool IsTerminal(FileHandle file);

// True when both handles reach the very same file, terminal or console.
bool SameOpenFile(FileHandle a, FileHandle b);

// Writes all of `count` bytes from `data`, going on after interruptions;
// returns 0 or the error number, with `written` telling how far it came.
int WriteAll(FileHandle file, const char* data, std::size_t count,
             std::size_t& written);

// The same for a text, when how far it came does not matter.
inline int WriteAll(FileHandle file, std::string_view bytes) {
  std::size_t written = 0;
  return WriteAll(file, bytes.data(), bytes.size(), written);
}

// -------------------------------------------------------------- open files

// Opens an existing file for reading, as bytes, and gives its size; a
// failure, a directory among them, is the stop.
FileHandle OpenForReading(const std::string& name, std::uint64_t& size);

// Reads up to `count` bytes; 0 only at the end of the file. A failure is the
// stop, reported against `name`.
std::size_t ReadSome(FileHandle file, const std::string& name, char* data,
                     std::size_t count);

// Creates `name` for writing; fails when anything, a link included, stands
// under it. With `private_until_attributes`, nobody else may read it until
// TakeAttributes. Returns 0 or the error number.
int CreateNewFile(const std::string& name, bool private_until_attributes,
                  FileHandle& file);

// Opens the existing `name` for writing and empties it, when it is a plain
// file with no other name that this user owns, or the owner of the open
// `old_file` does (a run of the board's own user), never through a link;
// kNoFile when nothing of that kind stands there. A read-only one this user
// owns is made writable first. A failure after the open is the stop,
// reported against `report_name`.
FileHandle OpenForRestart(const std::string& name,
                          const std::string& report_name, FileHandle old_file);

// Gives the open new file what the open old file `from` has that the board
// needs; a failure to is only a line on standard error.
void TakeAttributes(FileHandle file, const std::string& name, FileHandle from,
                    const std::string& from_name);

// Starts writing `count` bytes of the file from `offset` to disk, without
// waiting; only a head start for SyncFile, so where the platform or file
// system has no such call it does nothing. A write the disk refused is the
// stop, reported against `name`, as SyncFile would report it.
void StartWriteback(FileHandle file, const std::string& name,
                    std::uint64_t offset, std::uint64_t count);

// Forces the file's bytes to disk; returns 0 or the error number, for the
// caller to report once what is done before it is named.
int SyncFile(FileHandle file);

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

// Whether the platform gives a file second names (hard links) at all.
extern const bool kSecondNamesKept;

// Gives the file `name` the second name `new_name`, which must be free
// (kTakenError when it is not). Returns 0 or the error number; never stops
// the program. Where the file system keeps no second names, it fails, and
// the caller goes another way.
int LinkFile(std::string_view name, std::string_view new_name);

// Removes the entry `name`; returns 0 or the error number; never stops the
// program.
int DeleteFile(std::string_view name);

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

// True when both names are one file by every sign the system gives: the
// same device and file number, and a second name counted on it. Some
// network and user-space file systems repeat file numbers, so a caller
// that would drop or keep a file because of it compares the bytes too,
// unless it made that second name itself.
bool SameFile(std::string_view a, std::string_view b);

// False when the system would refuse this user to replace or remove the
// entry `name` of the current directory although it may write there: a
// directory with the sticky bit lets only a file's owner, the directory's
// and root do it. A failure to look is the stop, reported against `name`.
bool MayReplace(std::string_view name);

// Takes the current directory for this process until it ends, a kill
// included, so that two runs never work on one board at once. Returns 0
// when taken, or where the file system keeps no such locks (the run then
// goes on unguarded, as any run did before); kTakenError when another
// process holds it. A directory that cannot be opened for it goes on too:
// the listing that follows reports why.
int LockCurrentDirectory();

// Forces the entries of the directory that holds `name` (renames and new
// files) to disk; returns 0 or the error number, for the caller to report
// against `name` once what must go before the stop is done.
int SyncDirectoryOf(std::string_view name);

// Calls `visit` with each entry of the current directory, its name as the
// file system stores it; a failure is the stop, reported against `name`.
void ListCurrentDirectory(std::string_view name,
                          const std::function<void(std::string_view)>& visit);
