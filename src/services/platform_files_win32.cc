// The files on Win32: handles opened as bytes (never the C runtime's text
// mode, which doubles CR LF and stops at 0x1A), the DOS error numbers, and
// names in UTF-16.
#include <windows.h>

#include <string>
#include <vector>

// windows.h makes DeleteFile a macro for its own call; the name here is
// this program's.
#undef DeleteFile

#include "services/platform_files.h"

// ============================================================ error numbers

const int kMissingError = ERROR_FILE_NOT_FOUND;
const int kTakenError = ERROR_ALREADY_EXISTS;
const int kDeniedError = ERROR_ACCESS_DENIED;

namespace {

// Numbers of later Windows that mingw-w64's headers do not all name.
constexpr int kDirectoryNotSupported = 336;
constexpr int kStoppedOnSymbolicLink = 681;
constexpr int kDiskQuotaExceeded = 1295;

}  // namespace

unsigned ErrorCodeFor(Operation operation, int error_number) {
  // The Win32 numbers below 256 are the DOS numbers and are reported as they
  // are; the few that DOS programs reported otherwise get the same codes as
  // on POSIX.
  switch (error_number) {
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return 101;
    case ERROR_WRITE_PROTECT:
      return 150;
    case ERROR_NOT_READY:
      return 152;
    case ERROR_WRITE_FAULT:
      return 160;
    case ERROR_READ_FAULT:
      return 161;
    case ERROR_HANDLE_EOF:
      return 100;
    // A share whose server, name or link failed, whatever its number: DOS
    // named some of these, but a SysOp reads them all as a failing device.
    case ERROR_REM_NOT_LIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETWORK_BUSY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_ADAP_HDW_ERR:
    case ERROR_BAD_NET_RESP:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_REM_ADAP:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
    case ERROR_SEM_TIMEOUT:
    case ERROR_CONNECTION_UNAVAIL:
    case ERROR_NO_NET_OR_BAD_PATH:
    case ERROR_NO_NETWORK:
    case ERROR_CONNECTION_REFUSED:
    case ERROR_CONNECTION_INVALID:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_PROTOCOL_UNREACHABLE:
    case ERROR_PORT_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_NOT_CONNECTED:
      return kGeneralFailureCode;
    default:
      break;
  }
  // Any other DOS number is shown as it is, unless it would read as a code
  // that means something else here.
  if (error_number >= 0 && error_number < 256) {
    unsigned number = static_cast<unsigned>(error_number);
    return ShowsAsOwnCode(number) ? kGeneralFailureCode : number;
  }
  // Later numbers have no DOS code; each gets the code of its kind, never
  // the number modulo 256, which would name an unrelated DOS error.
  switch (error_number) {
    case kDiskQuotaExceeded:
      return 101;
    case ERROR_DIRECTORY:
      return 3;
    case ERROR_CANT_RESOLVE_FILENAME:
      return 2;
    case ERROR_DELETE_PENDING:
    case kDirectoryNotSupported:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
    case kStoppedOnSymbolicLink:
      return 5;
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_WORKING_SET_QUOTA:
      return 8;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_REMOVED:
      return 152;
    default:
      // A failure of the device or the file system: read or write fault.
      return IsReadOperation(operation) ? 161 : 160;
  }
}

std::string ErrorText(int error_number) {
  char* message = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                nullptr, static_cast<DWORD>(error_number), 0,
                                reinterpret_cast<char*>(&message), 0, nullptr);
  std::string text = length > 0 ? std::string(message, length) : "";
  if (message != nullptr) LocalFree(message);
  // The system's texts end in CR LF, and the reason is one line.
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(error_number);
  // The code of a number past the DOS range does not tell the number.
  if (error_number >= 256)
    text += " (error " + std::to_string(error_number) + ")";
  return text;
}

// ========================================================= standard handles

namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle Number(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

int LastError() { return static_cast<int>(GetLastError()); }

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

}  // namespace

FileHandle StandardOutput() { return Number(GetStdHandle(STD_OUTPUT_HANDLE)); }

FileHandle StandardError() { return Number(GetStdHandle(STD_ERROR_HANDLE)); }

// Decided by the console mode: the runtime's _isatty also counts NUL.
bool IsTerminal(FileHandle file) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(file), &mode) != 0;
}

bool SameOpenFile(FileHandle a, FileHandle b) {
  // Two console handles show on the one console of the program.
  if (IsTerminal(a) && IsTerminal(b)) return true;
  BY_HANDLE_FILE_INFORMATION info_a, info_b;
  return GetFileInformationByHandle(Handle(a), &info_a) &&
         GetFileInformationByHandle(Handle(b), &info_b) &&
         info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
         info_a.nFileIndexLow == info_b.nFileIndexLow;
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

// =============================================================== open files

// Windows keeps no access times by default, and a read opens nothing that
// needs one kept.
void KeepAccessTimes() {}

int OpenForReading(const std::string& name, FileHandle& file,
                   std::uint64_t& size, bool& regular, Operation& failed) {
  // Shared for deleting too: the open old file is renamed to its backup.
  failed = Operation::kOpen;
  HANDLE handle =
      CreateFileW(WideName(name).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A directory is refused here too, with ERROR_ACCESS_DENIED.
  if (handle == INVALID_HANDLE_VALUE) return LastError();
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

int CreateNewFile(const std::string& name, bool, FileHandle& file) {
  // CREATE_NEW fails on any entry under the name, a link or junction
  // included; no other process may open the file while it is being written,
  // so Windows needs no private mode until the attributes are taken.
  HANDLE handle = CreateFileW(
      WideName(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  file = Number(handle);
  return 0;
}

// Windows keeps no owners the board relies on; no other program may open
// the file while the tool holds it, and none wrote it through an open handle
// since, as CreateFileW shares nothing.
int OpenForRestart(const std::string& name, FileHandle, FileHandle& file,
                   Operation& failed) {
  file = kNoFile;
  // The link itself is opened, never what it points to, and then refused.
  std::wstring wide = WideName(name);
  auto open = [&wide] {
    return CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE handle = open();
  // A read-only old file gives a read-only temporary file; it is written
  // again in place, not removed, so that its name still tells the next run
  // the stage was in hand. The new file takes the attribute back.
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        SetFileAttributesW(wide.c_str(),
                           attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      handle = open();
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return 0;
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

// Windows has no owners or modes for the board to need: the new file takes
// what the directory gives it, and stays read-only if the old one was.
std::vector<std::string> TakeAttributes(FileHandle file, FileHandle from,
                                        const std::string& from_name) {
  std::vector<std::string> losses;
  BY_HANDLE_FILE_INFORMATION old_info;
  if (!GetFileInformationByHandle(Handle(from), &old_info)) {
    losses.push_back("cannot read the attributes of " + from_name + ": " +
                     ErrorText(LastError()));
    return losses;
  }
  if ((old_info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return losses;
  }
  // The open handle may still write; the attribute only binds later opens.
  FILE_BASIC_INFO basic;
  bool made_read_only = false;
  if (GetFileInformationByHandleEx(Handle(file), FileBasicInfo, &basic,
                                   sizeof basic)) {
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    made_read_only = SetFileInformationByHandle(Handle(file), FileBasicInfo,
                                                &basic, sizeof basic) != 0;
  }
  if (!made_read_only) {
    losses.push_back("cannot make it read-only as " + from_name +
                     " is: " + ErrorText(LastError()));
  }
  return losses;
}

// Windows has no call that starts the writing without waiting for it.
int StartWriteback(FileHandle, std::uint64_t, std::uint64_t) { return 0; }

int SyncFile(FileHandle file) {
  return FlushFileBuffers(Handle(file)) ? 0 : LastError();
}

int CloseFile(FileHandle file) {
  return CloseHandle(Handle(file)) ? 0 : LastError();
}

// ==================================================================== names

int RenameFile(std::string_view old_name, std::string_view new_name) {
  // WRITE_THROUGH returns only once the rename is on the disk.
  if (!MoveFileExW(WideName(old_name).c_str(), WideName(new_name).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastError();
  }
  return 0;
}

int RenameFileNoReplace(std::string_view old_name, std::string_view new_name) {
  if (!MoveFileExW(WideName(old_name).c_str(), WideName(new_name).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    return LastError();
  }
  return 0;
}

// The live file always becomes the backup by a rename here. A hard link
// would buy nothing, with no directory sync to save, and would cost the
// read-only board: Windows refuses to replace a read-only file, which the
// live name then still holds.
const bool kHardLinksKept = false;

int MakeHardLink(std::string_view, std::string_view) {
  return ERROR_NOT_SUPPORTED;
}

int DeleteFile(std::string_view name) {
  std::wstring wide = WideName(name);
  if (DeleteFileW(wide.c_str())) return 0;
  int error = LastError();
  // Only temporary files are deleted, and one that an earlier run stopped
  // with may already be read-only, as its old file was; Windows refuses to
  // delete such a file as it stands.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      !SetFileAttributesW(wide.c_str(),
                          attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return error;
  }
  if (DeleteFileW(wide.c_str())) return 0;
  error = LastError();
  SetFileAttributesW(wide.c_str(), attributes);
  return error;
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

// A directory cannot be locked on Windows: the mark of a run at work is a
// file of its own that no other program may open while the run holds it,
// and that the system removes when the run ends, however it ends. Where it
// cannot be made (a directory this user may not write), the stages say why.
int LockCurrentDirectory() {
  std::wstring lock = WideName("QUOMBAR.LK$");
  HANDLE handle =
      CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                  nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                      FILE_FLAG_DELETE_ON_CLOSE,
                  nullptr);
  if (handle != INVALID_HANDLE_VALUE) return 0;  // held until the run ends
  return GetLastError() == ERROR_SHARING_VIOLATION ? kTakenError : 0;
}

// A directory cannot be flushed on Windows, and need not be: NTFS journals
// its names, FlushFileBuffers has put the file's bytes on the disk, and
// MOVEFILE_WRITE_THROUGH returns only once the rename is there too.
int SyncDirectoryOf(std::string_view) { return 0; }

int ListCurrentDirectory(const std::function<void(std::string_view)>& visit) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WideName("*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // The root of a drive may hold no entry at all, not even "." and "..".
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
  }
  do {
    visit(NarrowName(found.cFileName));
  } while (FindNextFileW(search, &found));
  int error = LastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}
