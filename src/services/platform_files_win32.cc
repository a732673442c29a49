// The files on Win32: handles opened as bytes (never the C runtime's text
// mode, which doubles CR LF and stops at 0x1A), and names in UTF-16.
#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

// windows.h makes DeleteFile a macro for its own call; the name here is
// this program's.
#undef DeleteFile

#include "services/error_codes.h"
#include "services/handle_win32.h"
#include "services/platform_files.h"

// =============================================================== open files

namespace {

// The current directory as the system resolves a plain name against it:
// "C:\BBS", "\\server\share\BBS", or "" when it cannot be read.
std::wstring CurrentDirectory() {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()),
                                        directory.data());
    if (length == 0) return {};
    // Too small, the call gives the size it needs, its NUL included.
    bool fits = length < directory.size();
    directory.resize(length);
    if (fits) return directory;
  }
}

// The \\?\ form of the full name of `name` in `directory`, which no
// MAX_PATH limits: "\\?\C:\BBS\NAME", "\\?\UNC\server\share\BBS\NAME".
std::wstring LongForm(std::wstring directory, const std::wstring& name) {
  if (directory.starts_with(L"\\\\?\\")) {
    // Already in that form.
  } else if (directory.starts_with(L"\\\\.\\")) {
    directory[2] = L'?';
  } else if (directory.starts_with(L"\\\\")) {
    directory.replace(0, 2, L"\\\\?\\UNC\\");
  } else {
    directory.insert(0, L"\\\\?\\");
  }
  if (!directory.ends_with(L'\\')) directory.push_back(L'\\');
  return directory + name;
}

// Names are bytes, and the board's are ASCII: each byte becomes the UTF-16
// unit of the same value (Latin-1), so a name read from the directory goes
// back to the very entry. A stored name with a unit above 0xFF cannot be one
// of the board's names; the unit becomes '?', which matches none of them.
// The board's names are plain names in the current directory. A Windows
// that does not allow long paths limits the full name of a plain name to
// MAX_PATH, which a deep directory passes: such a name goes to the system in
// its \\?\ form.
std::wstring WideName(std::string_view name) {
  std::wstring wide;
  wide.reserve(name.size());
  for (char c : name) wide.push_back(static_cast<unsigned char>(c));
  std::wstring directory = CurrentDirectory();
  if (directory.empty() || directory.size() + 1 + wide.size() < MAX_PATH) {
    return wide;
  }
  return LongForm(std::move(directory), wide);
}

std::string NarrowName(const wchar_t* wide) {
  std::string name;
  for (; *wide != 0; ++wide) {
    name.push_back(*wide <= 0xFF ? static_cast<char>(*wide) : '?');
  }
  return name;
}

// A file that another program holds for a moment (an on-access scanner, an
// indexer or a sync client reading a file the moment it is closed or
// renamed) refuses what needs it alone: the failure is tried again for about
// two seconds, pausing longer each time, before it counts. Access denied
// counts as such a moment only for names that are neither read-only nor a
// directory: it is what a file whose deletion is pending gives.
constexpr ULONGLONG kInUseWaitMs = 2000;
constexpr DWORD kLongestPauseMs = 250;

bool MayBeInUseForAMoment(DWORD error,
                          std::initializer_list<const std::wstring*> names) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return true;
  }
  if (error != ERROR_ACCESS_DENIED) return false;
  for (const std::wstring* name : names) {
    DWORD attributes = GetFileAttributesW(name->c_str());
    constexpr DWORD kNeverInUse =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY;
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & kNeverInUse) != 0) {
      return false;
    }
  }
  return true;
}

// Calls `call` (true when it succeeded) until it succeeds, or fails
// otherwise than by a file in use for a moment, or the wait is over;
// returns 0 or the last error number.
template <typename Call>
int Retried(Call call, std::initializer_list<const std::wstring*> names) {
  const ULONGLONG start = GetTickCount64();
  DWORD pause = 10;
  for (;;) {
    if (call()) return 0;
    DWORD error = GetLastError();
    if (!MayBeInUseForAMoment(error, names) ||
        GetTickCount64() - start >= kInUseWaitMs) {
      return static_cast<int>(error);
    }
    Sleep(pause);
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

// Opens with CreateFileW, waiting out a file in use for a moment; returns 0
// or the error number.
int OpenRetried(const std::wstring& name, DWORD access, DWORD sharing,
                DWORD disposition, DWORD flags, HANDLE& handle) {
  return Retried(
      [&] {
        handle = CreateFileW(name.c_str(), access, sharing, nullptr,
                             disposition, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      },
      {&name});
}

// Windows refuses to write, replace or delete a read-only file as it
// stands. Where `error` is that refusal for `name`, the attribute is cleared
// and `call` (0 or an error number) made again; should that fail too, the
// attribute is put back. Returns what the last try returned.
template <typename Call>
int EvenIfReadOnly(const std::wstring& name, int error, Call call) {
  if (error != ERROR_ACCESS_DENIED) return error;
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      !SetFileAttributesW(name.c_str(),
                          attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return error;
  }
  error = call();
  if (error != 0) SetFileAttributesW(name.c_str(), attributes);
  return error;
}

}  // namespace

// Windows keeps no access times by default, and a read opens nothing that
// needs one kept.
void KeepAccessTimes() {}

namespace {

// How the old files are read: shared for reading, and for deleting, since
// the open old file is renamed to its backup; never for writing, so that no
// other program (a board that still runs) can change a file while it is
// converted.
constexpr DWORD kReadSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;

}  // namespace

int OpenForReading(const std::string& name, FileHandle& file,
                   std::uint64_t& size, bool& regular, Operation& failed) {
  failed = Operation::kOpen;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // A directory is refused here too, with ERROR_ACCESS_DENIED.
  if (int error = OpenRetried(
          WideName(name), GENERIC_READ, kReadSharing, OPEN_EXISTING,
          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, handle);
      error != 0) {
    return error;
  }
  file = Number(handle);
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(handle, &file_size)) {
    failed = Operation::kSize;
    return LastError();
  }
  size = static_cast<std::uint64_t>(file_size.QuadPart);
  regular = true;
  return 0;
}

int ReadSome(FileHandle file, char* data, std::size_t count, std::size_t& got) {
  constexpr std::size_t kLargestRead = 1u << 30;
  DWORD n = 0;
  got = 0;
  if (!ReadFile(Handle(file), data,
                static_cast<DWORD>(count < kLargestRead ? count : kLargestRead),
                &n, nullptr)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError();
  }
  got = n;
  return 0;
}

int WriteAll(FileHandle file, const char* data, std::size_t count,
             std::size_t& written) {
  // One call takes at most a DWORD's worth.
  constexpr std::size_t kLargestWrite = 1u << 30;
  written = 0;
  while (written < count) {
    DWORD chunk = static_cast<DWORD>(
        count - written < kLargestWrite ? count - written : kLargestWrite);
    DWORD n = 0;
    if (!WriteFile(Handle(file), data + written, chunk, &n, nullptr)) {
      return LastError();
    }
    // A write that takes nothing means the device is full.
    if (n == 0) return ERROR_DISK_FULL;
    written += n;
  }
  return 0;
}

namespace {

// What a new file is opened with: written, then given the old file's
// permissions and attributes, then renamed into place through its handle.
constexpr DWORD kNewFileAccess =
    GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC;

}  // namespace

int CreateNewFile(const std::string& name, bool, FileHandle& file) {
  // CREATE_NEW fails on any entry under the name, a link or junction
  // included; no other process may open the file while the tool holds it,
  // which it does until the file has its name, so Windows needs no private
  // mode until the attributes are taken.
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (int error = OpenRetried(
          WideName(name), kNewFileAccess, 0, CREATE_NEW,
          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, handle);
      error != 0) {
    return error;
  }
  file = Number(handle);
  return 0;
}

// No other program may open the file while the tool holds it, and none
// wrote it through an open handle since, as CreateFileW shares nothing.
// Opened to give it the old file's access list too, or where this user may
// only modify it, to write and rename it; a file held by another program
// past the wait is a failure, never taken for one not this run's.
int OpenForReuse(const std::string& name, FileHandle, FileHandle& file,
                 Operation& failed) {
  file = kNoFile;
  // The link itself is opened, never what it points to, and then refused.
  std::wstring wide = WideName(name);
  HANDLE handle = INVALID_HANDLE_VALUE;
  auto open = [&wide, &handle] {
    int error = ERROR_ACCESS_DENIED;
    for (DWORD access : {kNewFileAccess, DWORD{GENERIC_WRITE | DELETE}}) {
      error = OpenRetried(wide, access, 0, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, handle);
      if (error != ERROR_ACCESS_DENIED) break;
    }
    return error;
  };
  // A read-only old file gives a read-only temporary file; it is written
  // again in place, not removed, so that its name still tells the next run
  // the stage was begun. The new file takes the attribute back.
  int error = EvenIfReadOnly(wide, open(), open);
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    failed = Operation::kCreate;
    return error;
  }
  // A directory, a file this user may not write: not this run's. Any other
  // failure is the system's, told as it is.
  if (handle == INVALID_HANDLE_VALUE) {
    if (error == ERROR_ACCESS_DENIED) return 0;
    failed = Operation::kOpen;
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    failed = Operation::kSize;
    return LastError();
  }
  constexpr DWORD kNotPlain =
      FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if ((info.dwFileAttributes & kNotPlain) != 0 || info.nNumberOfLinks != 1) {
    failed = Operation::kClose;
    return CloseHandle(handle) ? 0 : LastError();
  }
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle)) {
    failed = Operation::kCreate;
    return LastError();
  }
  file = Number(handle);
  return 0;
}

// Windows has no call that starts the writing without waiting for it.
int StartWriteback(FileHandle, std::uint64_t, std::uint64_t) { return 0; }

int SyncNewFile(FileHandle& file, Operation& failed) {
  // Still open, and shared with nobody, until it has its name.
  failed = Operation::kSync;
  return FlushFileBuffers(Handle(file)) ? 0 : LastError();
}

int CloseFile(FileHandle file) {
  return CloseHandle(Handle(file)) ? 0 : LastError();
}

// ==================================================================== names

namespace {

// True when another program has `name` open without sharing its deletion,
// which a rename of it, or over it, needs.
bool HeldByAnotherProgram(const std::wstring& name) {
  HANDLE handle =
      CreateFileW(name.c_str(), DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// A rename that a reader of either file refuses says access denied, which
// names no culprit: told as the sharing violation it is.
int InWordsOfTheCulprit(int error, const std::wstring& from,
                        const std::wstring& to) {
  if (error == ERROR_ACCESS_DENIED &&
      (HeldByAnotherProgram(from) || HeldByAnotherProgram(to))) {
    return ERROR_SHARING_VIOLATION;
  }
  return error;
}

// Moves `from` to `to` as MoveFileExW does with `flags`, waiting out a file
// in use for a moment. A read-only file under `to` is replaced all the same
// where `flags` allow replacing: the caller has decided it may be (a backup
// with the live file's bytes, or the upgraded file that an undo takes
// back).
int Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
  auto move = [&] {
    return Retried(
        [&] { return MoveFileExW(from.c_str(), to.c_str(), flags) != 0; },
        {&from, &to});
  };
  int error = move();
  if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) {
    error = EvenIfReadOnly(to, error, move);
  }
  return InWordsOfTheCulprit(error, from, to);
}

// The name as the kernel takes it in a rename by handle: the full path,
// in the NT form of a DOS one (\??\C:\... or \??\UNC\server\...).
bool NtPathOf(const std::wstring& name, std::wstring& nt_path) {
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    if (length != 0) SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) {
    nt_path = L"\\??\\" + full.substr(4);
  } else if (full.rfind(L"\\\\", 0) == 0) {
    nt_path = L"\\??\\UNC\\" + full.substr(2);
  } else {
    nt_path = L"\\??\\" + full;
  }
  return true;
}

// Renames the open file through its handle, replacing what stands under
// `name`: no other program can open it between its last write and its new
// name. Returns 0, the error number, or ERROR_NOT_SUPPORTED where the file
// system takes no rename by handle.
int RenameByHandle(HANDLE file, const std::wstring& name) {
  std::wstring target;
  if (!NtPathOf(name, target)) {
    int error = LastError();
    return error != 0 ? error : ERROR_INVALID_NAME;
  }
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy(target.begin(), target.end(), rename->FileName);
  int error = Retried(
      [&] {
        return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                          static_cast<DWORD>(buffer.size())) !=
               0;
      },
      {&name});
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_NOT_SUPPORTED) {
    return ERROR_NOT_SUPPORTED;
  }
  return error;
}

}  // namespace

int NameNewFile(FileHandle& file, std::string_view temporary,
                std::string_view name, Operation& failed) {
  const std::wstring wide = WideName(name);
  failed = Operation::kRename;
  int error = RenameByHandle(Handle(file), wide);
  // What the rename changed goes to the disk before the stage is shown.
  if (error == 0 && !FlushFileBuffers(Handle(file))) {
    failed = Operation::kSync;
    error = LastError();
  }
  FileHandle open_file = file;
  file = kNoFile;
  int close_error = CloseFile(open_file);
  if (close_error != 0 && (error == 0 || error == ERROR_NOT_SUPPORTED)) {
    failed = Operation::kClose;
    return close_error;
  }
  if (error != ERROR_NOT_SUPPORTED) return error;
  // A file system that renames only by name (some network shares).
  return Move(WideName(temporary), wide,
              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

int RenameFile(std::string_view old_name, std::string_view new_name) {
  // WRITE_THROUGH returns only once the rename is on the disk.
  return Move(WideName(old_name), WideName(new_name),
              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

int RenameFileNoReplace(std::string_view old_name, std::string_view new_name) {
  return Move(WideName(old_name), WideName(new_name), MOVEFILE_WRITE_THROUGH);
}

// MoveFileEx never replaces unless told to: nothing to reserve.
int RenameFileToReservedName(std::string_view old_name,
                             std::string_view new_name, std::string_view) {
  return RenameFileNoReplace(old_name, new_name);
}

int CheckNotInUse(std::string_view name) {
  // Opened as the conversion opens it: a program that has it open to write
  // (the board) makes that fail, one that only reads it does not.
  HANDLE handle = INVALID_HANDLE_VALUE;
  int error = OpenRetried(WideName(name), GENERIC_READ, kReadSharing,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, handle);
  if (error == 0) {
    CloseHandle(handle);  // only read
    return 0;
  }
  // Any other failure is the reads' to report.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
             ? error
             : 0;
}

// The live file always becomes the backup by a rename here. A hard link
// would buy nothing, with no directory sync to save, and would cost the
// read-only board: Windows refuses to replace a read-only file, which the
// live name then still holds.
const bool kBackupByHardLink = false;

int MakeHardLink(std::string_view, std::string_view) {
  return ERROR_NOT_SUPPORTED;
}

int DeleteFile(std::string_view name) {
  std::wstring wide = WideName(name);
  auto remove = [&wide] {
    return Retried([&wide] { return DeleteFileW(wide.c_str()) != 0; }, {&wide});
  };
  // Only temporary files are deleted, and one that an earlier run stopped
  // with may already be read-only, as its old file was.
  return EvenIfReadOnly(wide, remove(), remove);
}

int LookAtEntry(std::string_view name, EntryKind& kind) {
  std::wstring wide = WideName(name);
  kind = EntryKind::kMissing;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return 0;
    }
    return static_cast<int>(error);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Only links and junctions lead elsewhere; other reparse points (cloud
    // or deduplicated files) are the file itself.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return LastError();
    FindClose(search);
    if (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
        found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT) {
      kind = EntryKind::kSymbolicLink;
      return 0;
    }
  }
  kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory
         : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? EntryKind::kOther
                                                      : EntryKind::kRegularFile;
  return 0;
}

namespace {

bool IdentityOf(std::string_view name, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle = CreateFileW(
      WideName(name).c_str(), 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known;
}

}  // namespace

bool SameFile(std::string_view a, std::string_view b) {
  BY_HANDLE_FILE_INFORMATION info_a, info_b;
  return IdentityOf(a, info_a) && IdentityOf(b, info_b) &&
         info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
         info_a.nFileIndexLow == info_b.nFileIndexLow &&
         info_a.nNumberOfLinks >= 2 && info_b.nNumberOfLinks >= 2;
}

// Windows has no sticky directories: who may write the directory may
// replace the files in it, unless a file is in use, which the rename
// reports.
int MayReplace(std::string_view, bool& may) {
  may = true;
  return 0;
}

// A directory cannot be locked on Windows: the lock file guards the board
// alone.
int LockCurrentDirectory() { return 0; }

// Windows keeps no lock a look could see: the lock file tells it all.
int IsCurrentDirectoryLocked(bool& locked) {
  locked = false;
  return 0;
}

// ================================================================ lock files

namespace {

// The open lock file of this process: Windows removes it when the last
// handle goes, at the latest when the process ends, however it ends.
HANDLE g_lock_file = INVALID_HANDLE_VALUE;

std::uint64_t Ticks(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// When the process started, as a FILETIME; 0 where it cannot be told.
std::uint64_t StartOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return Ticks(created);
}

}  // namespace

int IdentifyThisProcess(ProcessIdentity& me) {
  wchar_t host[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(host, &size)) return LastError();
  me.host = NarrowName(host);
  me.number = GetCurrentProcessId();
  me.start = StartOf(GetCurrentProcess());
  return 0;
}

bool ProcessHasEnded(const ProcessIdentity& holder) {
  if (holder.number == 0 || holder.number > 0xFFFFFFFFu ||
      holder.number == GetCurrentProcessId()) {
    return true;
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(holder.number));
  // Access denied: a process of another user, alive.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD status = 0;
  bool ended = GetExitCodeProcess(process, &status) && status != STILL_ACTIVE;
  if (!ended && holder.start != 0) {
    std::uint64_t start = StartOf(process);
    ended = start != 0 && start != holder.start;
  }
  CloseHandle(process);
  return ended;
}

int CreateLockFile(std::string_view name, std::string_view content) {
  std::wstring wide = WideName(name);
  // Readable by another run, which it tells who holds the board; removed
  // with the last handle.
  HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                      FILE_FLAG_DELETE_ON_CLOSE,
                  nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Access denied where an entry stands: a read-only lock file left
    // behind, a directory of that name, or one whose removal is pending;
    // the look at it tells which.
    if (error == ERROR_FILE_EXISTS ||
        (error == ERROR_ACCESS_DENIED &&
         GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)) {
      return kTakenError;
    }
    return static_cast<int>(error);
  }
  std::size_t written = 0;
  if (int error =
          WriteAll(Number(handle), content.data(), content.size(), written);
      error != 0) {
    CloseHandle(handle);  // which removes it
    return error;
  }
  g_lock_file = handle;
  return 0;
}

int ReadLockFile(std::string_view name, std::string& content) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Shared every way, as its holder has it open to write and delete; one
  // whose removal is pending is waited for as a file in use.
  if (int error =
          OpenRetried(WideName(name), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, handle);
      error != 0) {
    return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
  }
  char text[256];
  DWORD got = 0;
  int error =
      ReadFile(handle, text, sizeof text, &got, nullptr) ? 0 : LastError();
  CloseHandle(handle);
  if (error == 0) content.assign(text, got);
  return error;
}

int RemoveLockFile(std::string_view) {
  int error = CloseHandle(g_lock_file) ? 0 : LastError();
  g_lock_file = INVALID_HANDLE_VALUE;
  return error;
}

// A directory cannot be flushed on Windows, and need not be: NTFS journals
// its names, FlushFileBuffers has put the file's bytes on the disk, and
// MOVEFILE_WRITE_THROUGH returns only once the rename is there too.
int SyncDirectoryOf(std::string_view) { return 0; }

int ListCurrentDirectory(std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WideName("*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // The root of a drive may hold no entry at all, not even "." and "..".
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
  }
  do {
    names.push_back(NarrowName(found.cFileName));
  } while (FindNextFileW(search, &found));
  int error = LastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}
