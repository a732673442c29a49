#include "services/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "services/ascii_case.h"
#include "services/fatal.h"

int RenameFile(std::string_view old_name, std::string_view new_name) {
  if (std::rename(std::string(old_name).c_str(),
                  std::string(new_name).c_str()) != 0) {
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

std::vector<std::string> FindEntries(std::string_view name) {
  std::vector<std::string> found;
  DIR* dir = opendir(".");
  if (dir == nullptr) FatalSystemError(Operation::kListDirectory, name, errno);
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (!EqualsIgnoringCase(entry->d_name, name)) continue;
    found.emplace_back(entry->d_name);
  }
  int error = errno;
  closedir(dir);
  if (error != 0) FatalSystemError(Operation::kListDirectory, name, error);
  // The name as given comes first: on a file system that ignores case it is
  // the one the system itself would open. The others follow in a fixed
  // order, whatever the directory's.
  std::sort(found.begin(), found.end(),
            [name](const std::string& a, const std::string& b) {
              return (a == name) != (b == name) ? a == name : a < b;
            });
  // A file system that ignores case may list the entry in another case
  // only; the name as given still reaches it.
  if (found.empty() && KindOf(name) != EntryKind::kMissing) {
    found.emplace_back(name);
  }
  return found;
}
