#include "services/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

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

void SyncDirectory(std::string_view name) {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) FatalSystemError(Operation::kSyncDirectory, name, errno);
  // Some file systems cannot sync a directory and say so with EINVAL; their
  // entries are as safe as they can make them.
  if (fsync(fd) != 0 && errno != EINVAL) {
    FatalSystemError(Operation::kSyncDirectory, name, errno);
  }
  if (close(fd) != 0) FatalSystemError(Operation::kSyncDirectory, name, errno);
}
