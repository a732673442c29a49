// Preloaded into the tool by the tests: a look at a name tells what some
// network and user-space file systems tell, or what a name showed a moment
// before something else took it. Each is asked for in the environment:
//   QUOMUP_SAME_FILE_NUMBER=A:B  both names report one file number;
//   QUOMUP_SAME_FILE_LINKS=N     and N names counted on each;
//   QUOMUP_LIE_TO_OPEN_FILES=1   an open file's fstat tells these lies too;
//   QUOMUP_SEEN_AS_REGULAR=NAME  a look at NAME reports a regular file;
//   QUOMUP_SCREEN_WRITES=N       writes to standard output after the Nth
//                                fail as to a reader that went away;
//   QUOMUP_SCREEN_WRITE_INTERRUPTED=N  the Nth write to standard output is
//                                interrupted by the break key;
//   QUOMUP_PRELOAD_LOADED=PATH   this file is made when the library loads,
//                                so a test knows the lies were told;
//   QUOMUP_LIES_TOLD=PATH        each file number lied about adds a line to
//                                this file: its name, then " (open)" when
//                                an open file's fstat told it.
// Only looks by name (lstat, stat, fstatat) lie, unless asked: an open
// file's fstat tells the truth, as the system's would. Wine gives a Windows
// program the file ids and link counts of an open file's fstat, so quomup.exe
// is told the lies through that; wine's server, which tells files apart by
// the same numbers for their sharing, is told none.
#if defined(__i386__)
// Wine's 32-bit ntdll calls the stat family of 64-bit sizes and times.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The C library's names of the calls that the stat family's names stand
// for: on 32-bit x86 with 64-bit times, __stat64_time64 and the like.
#if defined(__i386__)
#define STAT_CALL(name) "__" #name "64_time64"
#else
#define STAT_CALL(name) #name
#endif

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

// Adds `name` to the file of lies told, when a test asked for one.
void Told(const char* name, bool open_file) {
  const char* told = getenv("QUOMUP_LIES_TOLD");
  if (told == nullptr) return;
  int fd = open(told, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[256];
  int length =
      snprintf(line, sizeof line, "%s%s\n", name, open_file ? " (open)" : "");
  if (length > 0 && static_cast<size_t>(length) < sizeof line) {
    ssize_t ignored = ::write(fd, line, static_cast<size_t>(length));
    (void)ignored;
  }
  close(fd);
}

void Lie(const char* path, struct stat* info, bool open_file = false) {
  // Wine's server keeps the truth, whoever started it.
  if (strncmp(program_invocation_short_name, "wineserver", 10) == 0) return;
  const char* name = BaseName(path);
  if (Listed(getenv("QUOMUP_SAME_FILE_NUMBER"), name)) {
    info->st_ino = 4242;
    const char* links = getenv("QUOMUP_SAME_FILE_LINKS");
    if (links != nullptr) info->st_nlink = static_cast<nlink_t>(std::atoi(links));
    Told(name, open_file);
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
        dlsym(RTLD_NEXT, STAT_CALL(lstat)));
  int result = real(path, info);
  if (result == 0) Lie(path, info);
  return result;
}

int stat(const char* path, struct stat* info) {
  static int (*real)(const char*, struct stat*);
  if (real == nullptr) real = reinterpret_cast<int (*)(const char*, struct stat*)>(
        dlsym(RTLD_NEXT, STAT_CALL(stat)));
  int result = real(path, info);
  if (result == 0) Lie(path, info);
  return result;
}

int fstatat(int directory, const char* path, struct stat* info, int flags) {
  static int (*real)(int, const char*, struct stat*, int);
  if (real == nullptr) {
    real = reinterpret_cast<int (*)(int, const char*, struct stat*, int)>(
        dlsym(RTLD_NEXT, STAT_CALL(fstatat)));
  }
  int result = real(directory, path, info, flags);
  if (result == 0) Lie(path, info);
  return result;
}

int fstat(int fd, struct stat* info) {
  static int (*real)(int, struct stat*);
  if (real == nullptr) {
    real = reinterpret_cast<int (*)(int, struct stat*)>(
        dlsym(RTLD_NEXT, STAT_CALL(fstat)));
  }
  int result = real(fd, info);
  if (result != 0 || getenv("QUOMUP_LIE_TO_OPEN_FILES") == nullptr) {
    return result;
  }
  // The open file by the name it was opened by.
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length > 0) {
    path[length] = '\0';
    Lie(path, info, /*open_file=*/true);
  }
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
