// Preloaded into the tool by the tests: a look at a name tells what some
// network and user-space file systems tell, or what a name showed a moment
// before something else took it. Each is asked for in the environment:
//   QUOMUP_SAME_FILE_NUMBER=A:B  both names report one file number;
//   QUOMUP_SAME_FILE_LINKS=N     and N names counted on each;
//   QUOMUP_SEEN_AS_REGULAR=NAME  a look at NAME reports a regular file;
//   QUOMUP_SCREEN_WRITES=N       writes to standard output after the Nth
//                                fail as to a reader that went away;
//   QUOMUP_SCREEN_WRITE_INTERRUPTED=N  the Nth write to standard output is
//                                interrupted by the break key;
//   QUOMUP_PRELOAD_LOADED=PATH   this file is made when the library loads,
//                                so a test knows the lies were told.
// Only looks by name (lstat, stat, fstatat) lie; an open file's fstat tells
// the truth, as the system's would.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// True when `name` is one of the names of the colon-separated `list`.
int Listed(const char* list, const char* name) {
  if (list == nullptr) return 0;
  size_t length = strlen(name);
  for (const char* at = list; *at != '\0';) {
    const char* end = strchr(at, ':');
    size_t size = end == nullptr ? strlen(at) : static_cast<size_t>(end - at);
    if (size == length && strncmp(at, name, size) == 0) return 1;
    if (end == nullptr) break;
    at = end + 1;
  }
  return 0;
}

void Lie(const char* path, struct stat* info) {
  const char* name = BaseName(path);
  if (Listed(getenv("QUOMUP_SAME_FILE_NUMBER"), name)) {
    info->st_ino = 4242;
    const char* links = getenv("QUOMUP_SAME_FILE_LINKS");
    if (links != nullptr) info->st_nlink = static_cast<nlink_t>(std::atoi(links));
  }
  if (Listed(getenv("QUOMUP_SEEN_AS_REGULAR"), name)) {
    info->st_mode = (info->st_mode & ~static_cast<mode_t>(S_IFMT)) | S_IFREG;
  }
}

__attribute__((constructor)) void Loaded() {
  const char* marker = getenv("QUOMUP_PRELOAD_LOADED");
  if (marker == nullptr) return;
  int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

extern "C" {

int lstat(const char* path, struct stat* info) {
  static int (*real)(const char*, struct stat*);
  if (real == nullptr) real = reinterpret_cast<int (*)(const char*, struct stat*)>(
        dlsym(RTLD_NEXT, "lstat"));
  int result = real(path, info);
  if (result == 0) Lie(path, info);
  return result;
}

int stat(const char* path, struct stat* info) {
  static int (*real)(const char*, struct stat*);
  if (real == nullptr) real = reinterpret_cast<int (*)(const char*, struct stat*)>(
        dlsym(RTLD_NEXT, "stat"));
  int result = real(path, info);
  if (result == 0) Lie(path, info);
  return result;
}

int fstatat(int directory, const char* path, struct stat* info, int flags) {
  static int (*real)(int, const char*, struct stat*, int);
  if (real == nullptr) {
    real = reinterpret_cast<int (*)(int, const char*, struct stat*, int)>(
        dlsym(RTLD_NEXT, "fstatat"));
  }
  int result = real(directory, path, info, flags);
  if (result == 0) Lie(path, info);
  return result;
}

ssize_t write(int fd, const void* data, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == nullptr) {
    real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(
        dlsym(RTLD_NEXT, "write"));
  }
  static long screen_writes = 0;
  if (fd != STDOUT_FILENO) return real(fd, data, count);
  ++screen_writes;
  const char* allowed = getenv("QUOMUP_SCREEN_WRITES");
  if (allowed != nullptr && screen_writes > std::atol(allowed)) {
    errno = EPIPE;
    return -1;
  }
  const char* interrupted = getenv("QUOMUP_SCREEN_WRITE_INTERRUPTED");
  if (interrupted != nullptr && screen_writes == std::atol(interrupted)) {
    raise(SIGINT);  // the break key, as it lands during this write
    errno = EINTR;
    return -1;
  }
  return real(fd, data, count);
}

}  // extern "C"
