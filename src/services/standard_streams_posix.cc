// Standard output and error on POSIX: descriptors that a terminal, a file
// or a pipe may stand behind.
#include <sys/stat.h>
#include <unistd.h>

#include "services/descriptor_posix.h"
#include "services/platform_files.h"
#include "services/standard_streams.h"
#include "services/uninterrupted_posix.h"

FileHandle StandardOutput() { return STDOUT_FILENO; }

FileHandle StandardError() { return STDERR_FILENO; }

bool IsTerminal(FileHandle file) { return isatty(Descriptor(file)) != 0; }

bool SameOpenFile(FileHandle a, FileHandle b) {
  struct stat info_a, info_b;
  return Uninterrupted([&] { return fstat(Descriptor(a), &info_a); }) == 0 &&
         Uninterrupted([&] { return fstat(Descriptor(b), &info_b); }) == 0 &&
         info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

// A terminal shows the bytes as its locale reads them: they go unchanged.
int WriteText(FileHandle file, std::string_view text, std::size_t& written) {
  return WriteAll(file, text.data(), text.size(), written);
}
