// The files on POSIX: descriptors, errno, and directories that are synced
// by a descriptor of their own.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/descriptor_posix.h"
#include "services/error_codes.h"
#include "services/linux_calls_posix.h"
#include "services/platform_files.h"
#include "services/uninterrupted_posix.h"

#if QUOMUP_LINUX_CALLS
#include <sys/sysmacros.h>
#endif

// =============================================================== open files

namespace {

bool g_keep_access_times = false;

// Opens `name` with `flags`, and with O_NOATIME where access times are
// kept and this user may ask for it.
int OpenKeepingAccessTime(const char* name, int flags) {
#if QUOMUP_LINUX_CALLS
  if (g_keep_access_times) {
    int fd = Uninterrupted([&] { return open(name, flags | O_NOATIME); });
    if (fd >= 0 || errno != EPERM) return fd;
  }
#endif
  return Uninterrupted([&] { return open(name, flags); });
}

}  // namespace

void KeepAccessTimes() { g_keep_access_times = true; }

int OpenForReading(const std::string& name, FileHandle& file,
                   std::uint64_t& size, bool& regular, Operation& failed) {
  // Without waiting, so that a FIFO put under the name since it was looked
  // at cannot hold the run; the flag means nothing to a plain file.
  failed = Operation::kOpen;
  int fd =
      OpenKeepingAccessTime(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  file = fd;
  struct stat info;
  if (Uninterrupted([&] { return fstat(fd, &info); }) != 0) {
    failed = Operation::kSize;
    return errno;
  }
  if (S_ISDIR(info.st_mode)) return EISDIR;
  regular = S_ISREG(info.st_mode);
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

int ReadSome(FileHandle file, char* data, std::size_t count, std::size_t& got) {
  ssize_t n =
      Uninterrupted([&] { return read(Descriptor(file), data, count); });
  if (n < 0) return errno;
  got = static_cast<std::size_t>(n);
  return 0;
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

int CreateNewFile(const std::string& name, bool private_until_attributes,
                  FileHandle& file) {
  mode_t mode = private_until_attributes ? 0600 : 0666;
  int fd = Uninterrupted([&] {
    return open(name.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  });
  if (fd < 0) return errno;
  file = fd;
  return 0;
}

namespace {

// Gives the owner's write right to the read-only file `name` with no hard
// link, as its owner, this user, may; true when it was given. Returns 0 or
// the error number of the close.
int MakeWritable(const std::string& name, int flags, bool& given) {
  given = false;
  int fd = Uninterrupted([&] { return open(name.c_str(), O_RDONLY | flags); });
  if (fd < 0) return 0;
  struct stat info;
  given = Uninterrupted([&] { return fstat(fd, &info); }) == 0 &&
          S_ISREG(info.st_mode) && info.st_nlink == 1 &&
          info.st_uid == geteuid() && (info.st_mode & S_IWUSR) == 0 &&
          Uninterrupted([&] {
            return fchmod(fd, (info.st_mode & 07777) | S_IWUSR);
          }) == 0;
  return CloseFile(fd);
}

}  // namespace

int OpenForReuse(const std::string& name, FileHandle old_file, FileHandle& file,
                 Operation& failed) {
  file = kNoFile;
  // Never through a link, and without waiting for a FIFO's reader.
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = Uninterrupted([&] { return open(name.c_str(), O_WRONLY | kFlags); });
  // A read-only board file gives a read-only temporary file. Its owner may
  // write it again; removing it instead would leave, until the new one is
  // made, nothing to show that the stage was begun.
  if (fd < 0 && errno == EACCES) {
    bool given = false;
    if (int error = MakeWritable(name, kFlags, given); error != 0) {
      failed = Operation::kClose;
      return error;
    }
    if (given) {
      fd = Uninterrupted([&] { return open(name.c_str(), O_WRONLY | kFlags); });
    }
  }
  // A link, a FIFO, a directory, a file this user may not write: not this
  // run's. Any other failure is the system's, told as it is.
  if (fd < 0) {
    if (errno == EACCES || errno == ELOOP || errno == ENXIO ||
        errno == EISDIR || errno == EPERM || errno == ETXTBSY ||
        errno == EMLINK) {
      return 0;
    }
    failed = Operation::kOpen;
    return errno;
  }
  struct stat info, old_info;
  if (Uninterrupted([&] { return fstat(fd, &info); }) != 0 ||
      Uninterrupted([&] { return fstat(Descriptor(old_file), &old_info); }) !=
          0) {
    failed = Operation::kSize;
    return errno;
  }
  // Another user's file in a shared directory may be held open by its owner,
  // who would then write into the new live file.
  const bool ours = info.st_uid == geteuid() || info.st_uid == old_info.st_uid;
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || !ours) {
    failed = Operation::kClose;
    return CloseFile(fd);
  }
  if (Uninterrupted([&] { return ftruncate(fd, 0); }) != 0) {
    failed = Operation::kCreate;
    return errno;
  }
  file = fd;
  return 0;
}

int StartWriteback(FileHandle file, std::uint64_t offset, std::uint64_t count) {
#if QUOMUP_LINUX_CALLS
  // A file system that cannot take it (EINVAL) leaves all to the final sync.
  if (Uninterrupted([&] {
        return sync_file_range(Descriptor(file), static_cast<off_t>(offset),
                               static_cast<off_t>(count),
                               SYNC_FILE_RANGE_WRITE);
      }) != 0 &&
      errno != EINVAL && errno != ENOSYS && errno != ESPIPE) {
    return errno;
  }
#else
  // Other systems have no call that starts the writing without waiting.
  (void)file, (void)offset, (void)count;
#endif
  return 0;
}

namespace {

// Forces what the file holds to the disk; returns 0 or the error number.
// macOS's fsync leaves it in the drive's own cache, which a power cut
// loses: F_FULLFSYNC has the drive write it out, as SQLite asks; a file
// system that cannot do that says so, and fsync is the most it has.
int SyncDescriptor(int fd) {
#ifdef F_FULLFSYNC
  if (Uninterrupted([&] { return fcntl(fd, F_FULLFSYNC); }) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return errno;
#endif
  return Uninterrupted([&] { return fsync(fd); }) == 0 ? 0 : errno;
}

}  // namespace

int SyncNewFile(FileHandle& file, Operation& failed) {
  failed = Operation::kSync;
  if (int error = SyncDescriptor(Descriptor(file)); error != 0) return error;
  // Closed before it is named, so that a failure the close reports (a
  // network file system's) is known while the name still holds the old file.
  failed = Operation::kClose;
  FileHandle open_file = file;
  file = kNoFile;
  return CloseFile(open_file);
}

int NameNewFile(FileHandle&, std::string_view temporary, std::string_view name,
                Operation& failed) {
  failed = Operation::kRename;
  return RenameFile(temporary, name);
}

int CloseFile(FileHandle file) {
  // Interrupted, the file is closed all the same, and what it held was
  // synced before.
  return close(Descriptor(file)) == 0 || errno == EINTR ? 0 : errno;
}

// ==================================================================== names

int RenameFile(std::string_view old_name, std::string_view new_name) {
  std::string from(old_name), to(new_name);
  return Uninterrupted([&] { return std::rename(from.c_str(), to.c_str()); }) ==
                 0
             ? 0
             : errno;
}

namespace {

// renameat2 with RENAME_NOREPLACE, which Linux has; -1 with EINVAL where
// the file system or the kernel cannot keep that promise, as elsewhere.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
#if QUOMUP_LINUX_CALLS
  if (Uninterrupted([&] {
        return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                         RENAME_NOREPLACE);
      }) == 0) {
    return 0;
  }
  if (errno == ENOSYS || errno == EOPNOTSUPP) errno = EINVAL;
  return -1;
#else
  (void)from;
  (void)to;
  errno = EINVAL;
  return -1;
#endif
}

}  // namespace

int RenameFileNoReplace(std::string_view old_name, std::string_view new_name) {
  std::string from(old_name), to(new_name);
  if (RenameWithoutReplacing(from, to) == 0) return 0;
  // The caller has looked for the name just before.
  if (errno != EINVAL) return errno;
  return Uninterrupted([&] { return std::rename(from.c_str(), to.c_str()); }) ==
                 0
             ? 0
             : errno;
}

namespace {

// Makes `path`, which must be free, holding `content`, and leaves it open in
// `fd`; a file it made and could not fill is removed again. Returns 0 or the
// error number.
int CreateHolding(const std::string& path, std::string_view content,
                  mode_t mode, int& fd) {
  fd = Uninterrupted([&] {
    return open(path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  });
  if (fd < 0) return errno;
  std::size_t written = 0;
  if (int error = WriteAll(fd, content.data(), content.size(), written);
      error != 0) {
    unlink(path.c_str());
    CloseFile(fd);
    fd = -1;
    return error;
  }
  return 0;
}

}  // namespace

int RenameFileToReservedName(std::string_view old_name,
                             std::string_view new_name,
                             std::string_view reservation) {
  std::string from(old_name), to(new_name);
  if (RenameWithoutReplacing(from, to) == 0) return 0;
  if (errno != EINVAL) return errno;
  int fd = -1;
  if (int error = CreateHolding(to, reservation, 0600, fd); error != 0) {
    return error;
  }
  // On the disk before the rename, so that a power cut never leaves an
  // empty file for a backup.
  int error = SyncDescriptor(fd);
  if (int close_error = CloseFile(fd); error == 0) error = close_error;
  if (error == 0 && Uninterrupted([&] {
                      return std::rename(from.c_str(), to.c_str());
                    }) != 0) {
    error = errno;
  }
  if (error != 0) unlink(to.c_str());
  return error;
}

// Any program may open any file at any time: there is nothing to tell.
int CheckNotInUse(std::string_view) { return 0; }

const bool kBackupByHardLink = true;

int MakeHardLink(std::string_view name, std::string_view new_name) {
  // The name itself, never what a link under it points to.
  std::string from(name), to(new_name);
  return Uninterrupted([&] {
           return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0);
         }) == 0
             ? 0
             : errno;
}

int DeleteFile(std::string_view name) {
  std::string path(name);
  return Uninterrupted([&] { return unlink(path.c_str()); }) == 0 ? 0 : errno;
}

namespace {

// lstat, going on after interruptions.
int LookAt(std::string_view name, struct stat& info) {
  std::string path(name);
  return Uninterrupted([&] { return lstat(path.c_str(), &info); });
}

}  // namespace

int LookAtEntry(std::string_view name, EntryKind& kind) {
  struct stat info;
  kind = EntryKind::kMissing;
  if (LookAt(name, info) != 0) return errno == ENOENT ? 0 : errno;
  kind = S_ISREG(info.st_mode)   ? EntryKind::kRegularFile
         : S_ISLNK(info.st_mode) ? EntryKind::kSymbolicLink
         : S_ISDIR(info.st_mode) ? EntryKind::kDirectory
                                 : EntryKind::kOther;
  return 0;
}

bool SameFile(std::string_view a, std::string_view b) {
  struct stat info_a, info_b;
  return LookAt(a, info_a) == 0 && LookAt(b, info_b) == 0 &&
         info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino &&
         info_a.st_nlink >= 2 && info_b.st_nlink >= 2;
}

int MayReplace(std::string_view name, bool& may) {
  struct stat directory, file;
  if (Uninterrupted([&] { return stat(".", &directory); }) != 0) return errno;
  // Only a sticky directory asks whose the file is.
  may = (directory.st_mode & S_ISVTX) == 0;
  if (may) return 0;
  if (LookAt(name, file) != 0) return errno;
  uid_t user = geteuid();
  may = user == 0 || user == directory.st_uid || user == file.st_uid;
  return 0;
}

int LockCurrentDirectory() {
  // Never closed: the system drops the lock with the process, however it
  // ends. Only another holder refuses: a file system that keeps no locks
  // (ENOLCK, EOPNOTSUPP), or two mounts of one directory, which each keep
  // their own, leave the lock file to tell runs apart.
  int fd = Uninterrupted(
      [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return 0;
  if (Uninterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0 &&
      errno == EWOULDBLOCK) {
    return kTakenError;
  }
  return 0;
}

int IsCurrentDirectoryLocked(bool& locked) {
  locked = false;
#if QUOMUP_LINUX_CALLS
  // Linux lists every lock it holds in /proc/locks, a directory's by its
  // device and file number: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0
  // EOF". Elsewhere a look would take the lock, if only for a moment, and
  // could refuse a run that starts in that moment.
  struct stat directory;
  if (Uninterrupted([&] { return stat(".", &directory); }) != 0) return errno;
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;  // no /proc: nothing to tell
  char line[256];
  while (!locked && std::fgets(line, sizeof line, locks) != nullptr) {
    if (std::strstr(line, " FLOCK ") == nullptr) continue;
    for (char* word = std::strtok(line, " \n"); word != nullptr;
         word = std::strtok(nullptr, " \n")) {
      unsigned major_number = 0, minor_number = 0;
      unsigned long long inode = 0;
      int used = 0;
      if (std::sscanf(word, "%x:%x:%llu%n", &major_number, &minor_number,
                      &inode, &used) == 3 &&
          word[used] == '\0') {
        locked = major_number == major(directory.st_dev) &&
                 minor_number == minor(directory.st_dev) &&
                 inode == directory.st_ino;
        break;
      }
    }
  }
  std::fclose(locks);
#endif
  return 0;
}

// ================================================================ lock files

namespace {

// The open lock file of this process, kept until it is removed.
int g_lock_file = -1;

// When process `number` started, in clock ticks after the boot, as Linux
// tells in /proc/NUMBER/stat (its 22nd field, after a name in brackets that
// may hold anything); 0 where that cannot be told.
std::uint64_t StartOf(const std::string& number) {
#if QUOMUP_LINUX_CALLS
  std::string path = "/proc/" + number + "/stat";
  int fd =
      Uninterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return 0;
  char text[1024];
  ssize_t n = Uninterrupted([&] { return read(fd, text, sizeof text - 1); });
  CloseFile(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* field = std::strrchr(text, ')');
  // The state is the third field; the start the twenty-second.
  for (int i = 2; field != nullptr && i < 22; ++i) {
    field = std::strchr(field + 1, ' ');
  }
  return field == nullptr ? 0 : std::strtoull(field + 1, nullptr, 10);
#else
  (void)number;
  return 0;
#endif
}

// Which boot of the machine this is, as Linux tells it; "" elsewhere.
std::string ThisBoot() {
#if QUOMUP_LINUX_CALLS
  int fd = Uninterrupted([] {
    return open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  });
  if (fd < 0) return "";
  char text[64];
  ssize_t n = Uninterrupted([&] { return read(fd, text, sizeof text); });
  CloseFile(fd);
  std::string boot(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!boot.empty() && (boot.back() == '\n' || boot.back() == ':')) {
    boot.pop_back();
  }
  return boot.find(':') == std::string::npos ? boot : "";
#else
  return "";
#endif
}

}  // namespace

int IdentifyThisProcess(ProcessIdentity& me) {
  char host[256];
  if (Uninterrupted([&] { return gethostname(host, sizeof host); }) != 0) {
    return errno;
  }
  host[sizeof host - 1] = '\0';
  me.host = host;
  me.number = static_cast<std::uint64_t>(getpid());
  me.start = StartOf("self");
  me.boot = ThisBoot();
  return 0;
}

bool ProcessHasEnded(const ProcessIdentity& holder) {
  const auto number = static_cast<pid_t>(holder.number);
  if (number <= 0 || static_cast<std::uint64_t>(number) != holder.number ||
      number == getpid()) {
    return true;
  }
  // EPERM: a process of another user, alive.
  if (kill(number, 0) != 0 && errno == ESRCH) return true;
  // No process of an earlier boot runs now.
  if (!holder.boot.empty()) {
    std::string boot = ThisBoot();
    if (!boot.empty() && boot != holder.boot) return true;
  }
  // A process given the number since started after the holder, which made
  // its lock file at once. A few ticks either way are an emulator's
  // reckoning of its own start (qemu-user's), not another process.
  constexpr std::uint64_t kStartSlack = 5;
  if (holder.start == 0) return false;
  std::uint64_t start = StartOf(std::to_string(number));
  return start > holder.start + kStartSlack;
}

int CreateLockFile(std::string_view name, std::string_view content) {
  return CreateHolding(std::string(name), content, 0644, g_lock_file);
}

int ReadLockFile(std::string_view name, std::string& content) {
  std::string path(name);
  int fd = Uninterrupted([&] {
    return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) return errno;
  char text[256];
  ssize_t n = Uninterrupted([&] { return read(fd, text, sizeof text); });
  int error = n < 0 ? errno : 0;
  if (int close_error = CloseFile(fd); error == 0) error = close_error;
  if (error == 0) content.assign(text, static_cast<std::size_t>(n));
  return error;
}

int RemoveLockFile(std::string_view name) {
  int error = DeleteFile(name);
  if (int close_error = CloseFile(g_lock_file); error == 0) error = close_error;
  g_lock_file = -1;
  return error;
}

int SyncDirectoryOf(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string directory = slash == std::string_view::npos
                              ? "."
                              : std::string(name.substr(0, slash + 1));
  int fd = Uninterrupted([&] {
    return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (fd < 0) return errno;
  // Some file systems cannot sync a directory and say so with EINVAL; their
  // entries are as safe as they can make them.
  int error = SyncDescriptor(fd);
  if (error == EINVAL) error = 0;
  if (int close_error = CloseFile(fd); error == 0) error = close_error;
  return error;
}

int ListCurrentDirectory(std::vector<std::string>& names) {
  names.clear();
  DIR* dir = nullptr;
  if (g_keep_access_times) {
    int fd = OpenKeepingAccessTime(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    dir = fdopendir(fd);
    if (dir == nullptr) {
      int error = errno;
      CloseFile(fd);
      return error;
    }
  }
  while (dir == nullptr && (dir = opendir(".")) == nullptr && errno == EINTR) {
  }
  if (dir == nullptr) return errno;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr && errno == EINTR) continue;
    if (entry == nullptr) break;
    names.emplace_back(entry->d_name);
  }
  int error = errno;
  if (closedir(dir) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}
