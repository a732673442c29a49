#include "services/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool IsRegularFile(std::string_view name) {
  struct stat info;
  return stat(std::string(name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int StatFile(std::string_view name, struct stat& info) {
  return stat(std::string(name).c_str(), &info) == 0 ? 0 : errno;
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

bool NameExists(std::string_view name) {
  struct stat info;
  return lstat(std::string(name).c_str(), &info) == 0;
}

std::string FindName(std::string_view name) {
  std::string exact(name);
  if (NameExists(exact)) return exact;
  DIR* dir = opendir(".");
  if (dir == nullptr) FatalSystemError(Operation::kListDirectory, name, errno);
  std::string found;
  int matches = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (EqualsIgnoringCase(entry->d_name, name)) {
      found = entry->d_name;
      ++matches;
    }
  }
  int error = errno;
  closedir(dir);
  if (error != 0) FatalSystemError(Operation::kListDirectory, name, error);
  return matches == 1 ? found : exact;
}
