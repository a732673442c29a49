// The files on POSIX: descriptors, errno, and directories that are synced
// by a descriptor of their own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/fatal.h"
#include "services/platform_files.h"

// ============================================================ error numbers

const int kMissingError = ENOENT;
const int kTakenError = EEXIST;

namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file); }

}  // namespace

unsigned ErrorCodeFor(Operation operation, int error_number) {
  // Numbers as MS-DOS gave them, so that a SysOp's old notes still apply.
  switch (error_number) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case ENOSPC:
      return IsReadOperation(operation) ? ENOSPC : 101;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return 152;
    case EIO:
      return IsReadOperation(operation) ? 161 : 160;
    // A network file system whose server or link failed, or a FUSE mount
    // whose daemon is gone: DOS knew such a device only as failing.
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ESTALE:
    case EPROTO:
#ifdef ESHUTDOWN
    case ESHUTDOWN:
#endif
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
#ifdef ENONET
    case ENONET:
#endif
#ifdef EREMOTEIO
    case EREMOTEIO:
#endif
#ifdef ENOLINK
    case ENOLINK:
#endif
#ifdef ECOMM
    case ECOMM:
#endif
      return kGeneralFailureCode;
    default:
      break;
  }
  // Any other number is shown as it is, unless the stop would show it as a
  // code that means something else here.
  unsigned number = static_cast<unsigned>(error_number);
  return ShowsAsOwnCode(number) ? kGeneralFailureCode : number;
}

std::string ErrorText(int error_number) { return std::strerror(error_number); }

// ========================================================= standard handles

FileHandle StandardOutput() { return STDOUT_FILENO; }

FileHandle StandardError() { return STDERR_FILENO; }

bool IsTerminal(FileHandle file) { return isatty(Descriptor(file)) != 0; }

bool SameOpenFile(FileHandle a, FileHandle b) {
  struct stat info_a, info_b;
  return fstat(Descriptor(a), &info_a) == 0 &&
         fstat(Descriptor(b), &info_b) == 0 && info_a.st_dev == info_b.st_dev &&
         info_a.st_ino == info_b.st_ino;
}

int WriteAll(FileHandle file, const char* data, std::size_t count,
             std::size_t& written) {
  written = 0;
  while (written < count) {
    ssize_t n = write(Descriptor(file), data + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing means the device is full.
    if (n == 0) return ENOSPC;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

// =============================================================== open files

FileHandle OpenForReading(const std::string& name, std::uint64_t& size) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FatalSystemError(Operation::kOpen, name, errno);
  struct stat info;
  if (fstat(fd, &info) != 0) FatalSystemError(Operation::kSize, name, errno);
  if (S_ISDIR(info.st_mode)) FatalSystemError(Operation::kOpen, name, EISDIR);
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

std::size_t ReadSome(FileHandle file, const std::string& name, char* data,
                     std::size_t count) {
  for (;;) {
    ssize_t n = read(Descriptor(file), data, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) FatalSystemError(Operation::kRead, name, errno);
  }
}

int CreateNewFile(const std::string& name, bool private_until_attributes,
                  FileHandle& file) {
  mode_t mode = private_until_attributes ? 0600 : 0666;
  int fd = open(name.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  file = fd;
  return 0;
}

FileHandle OpenForRestart(const std::string& name,
                          const std::string& report_name) {
  int fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    FatalSystemError(Operation::kSize, report_name, errno);
  }
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    if (close(fd) != 0) FatalSystemError(Operation::kClose, report_name, errno);
    return kNoFile;
  }
  if (ftruncate(fd, 0) != 0) {
    FatalSystemError(Operation::kCreate, report_name, errno);
  }
  return fd;
}

// The board often runs as its own user while the SysOp runs this one: the
// new file must stay usable by the board, as the old one was.
void TakeAttributes(FileHandle file, const std::string& name, FileHandle from,
                    const std::string& from_name) {
  int fd = Descriptor(file);
  struct stat old_info, new_info;
  if (fstat(Descriptor(from), &old_info) != 0 || fstat(fd, &new_info) != 0) {
    WarnLine(name, std::string("cannot read the attributes of ") + from_name +
                       ": " + std::strerror(errno));
    return;
  }
  // Each change is tried only where it is needed, so a file system that
  // keeps no owners or modes (FAT) and gives every file the same stays quiet.
  if (old_info.st_uid != new_info.st_uid ||
      old_info.st_gid != new_info.st_gid) {
    uid_t owner = old_info.st_uid == new_info.st_uid ? static_cast<uid_t>(-1)
                                                     : old_info.st_uid;
    if (fchown(fd, owner, old_info.st_gid) != 0) {
      WarnLine(name, std::string("cannot give it the owner and group of ") +
                         from_name + ": " + std::strerror(errno));
    }
  }
  // After the owner, which may clear the set-id bits; a new file has none
  // for it to clear, so the mode taken before still holds.
  if ((old_info.st_mode & 07777) != (new_info.st_mode & 07777) &&
      fchmod(fd, old_info.st_mode & 07777) != 0) {
    WarnLine(name, std::string("cannot give it the permissions of ") +
                       from_name + ": " + std::strerror(errno));
  }
}

void StartWriteback(FileHandle file, const std::string& name,
                    std::uint64_t offset, std::uint64_t count) {
#if defined(__linux__)
  // A file system that cannot take it (EINVAL) leaves all to the final sync.
  if (sync_file_range(Descriptor(file), static_cast<off_t>(offset),
                      static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE) != 0 &&
      errno != EINVAL && errno != ENOSYS && errno != ESPIPE) {
    FatalSystemError(Operation::kSync, name, errno);
  }
#else
  // Other systems have no call that starts the writing without waiting.
  (void)file, (void)name, (void)offset, (void)count;
#endif
}

int SyncFile(FileHandle file) {
  return fsync(Descriptor(file)) == 0 ? 0 : errno;
}

int CloseFile(FileHandle file) {
  return close(Descriptor(file)) == 0 ? 0 : errno;
}

// ==================================================================== names

int RenameFile(std::string_view old_name, std::string_view new_name) {
  if (std::rename(std::string(old_name).c_str(),
                  std::string(new_name).c_str()) != 0) {
    return errno;
  }
  return 0;
}

int RenameFileNoReplace(std::string_view old_name, std::string_view new_name) {
  std::string from(old_name), to(new_name);
#if defined(__linux__)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // A file system or kernel without the flag says so; the caller has looked
  // for the name just before.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
#endif
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

const bool kSecondNamesKept = true;

int LinkFile(std::string_view name, std::string_view new_name) {
  // The name itself, never what a link under it points to.
  if (linkat(AT_FDCWD, std::string(name).c_str(), AT_FDCWD,
             std::string(new_name).c_str(), 0) != 0) {
    return errno;
  }
  return 0;
}

int DeleteFile(std::string_view name) {
  return unlink(std::string(name).c_str()) == 0 ? 0 : errno;
}

EntryKind KindOf(std::string_view name) {
  struct stat info;
  if (lstat(std::string(name).c_str(), &info) != 0) {
    if (errno == ENOENT) return EntryKind::kMissing;
    FatalSystemError(Operation::kOpen, name, errno);
  }
  if (S_ISREG(info.st_mode)) return EntryKind::kRegularFile;
  if (S_ISLNK(info.st_mode)) return EntryKind::kSymbolicLink;
  if (S_ISDIR(info.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

bool SameFile(std::string_view a, std::string_view b) {
  struct stat info_a, info_b;
  return lstat(std::string(a).c_str(), &info_a) == 0 &&
         lstat(std::string(b).c_str(), &info_b) == 0 &&
         info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

void SyncDirectoryOf(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string directory = slash == std::string_view::npos
                              ? "."
                              : std::string(name.substr(0, slash + 1));
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) FatalSystemError(Operation::kSyncDirectory, name, errno);
  // Some file systems cannot sync a directory and say so with EINVAL; their
  // entries are as safe as they can make them.
  if (fsync(fd) != 0 && errno != EINVAL) {
    FatalSystemError(Operation::kSyncDirectory, name, errno);
  }
  if (close(fd) != 0) FatalSystemError(Operation::kSyncDirectory, name, errno);
}

void ListCurrentDirectory(std::string_view name,
                          const std::function<void(std::string_view)>& visit) {
  DIR* dir = opendir(".");
  if (dir == nullptr) FatalSystemError(Operation::kListDirectory, name, errno);
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    visit(entry->d_name);
  }
  int error = errno;
  closedir(dir);
  if (error != 0) FatalSystemError(Operation::kListDirectory, name, error);
}
