#include "services/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/ascii_case.h"
#include "services/fatal.h"
#include "services/file_names.h"

namespace {

// Large enough that a big one-liner file costs few system calls, small
// enough that memory does not grow with the file.
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kSmallestBuffer = 4096;

// The one file being written, if any; at most one is open at a time.
OutputFile* g_open_output = nullptr;

}  // namespace

int WriteAll(int fd, const char* data, std::size_t count,
             std::size_t& written) {
  written = 0;
  while (written < count) {
    ssize_t n = write(fd, data + written, count - written);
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

void InputFile::Open(std::string_view file_name) {
  name = file_name;
  fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FatalSystemError(Operation::kOpen, name, errno);
  struct stat info;
  if (fstat(fd, &info) != 0) FatalSystemError(Operation::kSize, name, errno);
  if (S_ISDIR(info.st_mode)) FatalSystemError(Operation::kOpen, name, EISDIR);
  size = static_cast<std::uint64_t>(info.st_size);
  position = 0;
  // One byte more than the file, to see its end in the same read.
  buffer.Allocate(static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size + 1, kSmallestBuffer, kBufferSize)));
  begin = end = 0;
  at_end_of_file = false;
}

std::size_t InputFile::Fill(std::size_t wanted) {
  if (end - begin >= wanted || at_end_of_file) return end - begin;
  // Keep the unread tail at the front and read behind it.
  std::memmove(buffer.data(), buffer.data() + begin, end - begin);
  end -= begin;
  begin = 0;
  while (end < wanted && !at_end_of_file) {
    ssize_t n = read(fd, buffer.data() + end, buffer.size() - end);
    if (n < 0) {
      if (errno == EINTR) continue;
      FatalSystemError(Operation::kRead, name, errno);
    }
    if (n == 0) at_end_of_file = true;
    end += static_cast<std::size_t>(n);
  }
  return end - begin;
}

void InputFile::Consume(std::size_t count) {
  begin += count;
  position += count;
}

void InputFile::Close() {
  int result = close(fd);
  int error = errno;
  fd = -1;
  // Closing a file that was only read is the last step of reading it, and
  // its failure is a read fault.
  if (result != 0) {
    FatalIoError(ErrorCodeFor(Operation::kRead, error), FileGroupOf(name),
                 Operation::kClose, name, std::strerror(error));
  }
  buffer.Release();
}

namespace {

// The board often runs as its own user while the SysOp runs this one: the
// new file must stay usable by the board, as the old one was.
void TakeAttributes(int fd, const std::string& name, std::string_view from) {
  std::string from_name(from);
  struct stat old_info, new_info;
  if (stat(from_name.c_str(), &old_info) != 0 || fstat(fd, &new_info) != 0) {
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

}  // namespace

std::string TemporaryNameFor(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(name.substr(0, base)) +
         (IsAllLowerCase(name.substr(base)) ? "quomup.$$$" : "QUOMUP.$$$");
}

void OutputFile::Create(std::string_view file_name,
                        std::string_view attributes_from) {
  name = file_name;
  temporary_name = TemporaryNameFor(name);
  // A temporary file left by an earlier stop is ours to replace. Created
  // anew and never through a link, so a link planted under that name in a
  // shared directory cannot point the write elsewhere.
  if (unlink(temporary_name.c_str()) != 0 && errno != ENOENT) {
    FatalSystemError(Operation::kCreate, name, errno);
  }
  // Until it has the old file's permissions, nobody else may read it.
  mode_t mode = attributes_from.empty() ? 0666 : 0600;
  fd = open(temporary_name.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) FatalSystemError(Operation::kCreate, name, errno);
  if (!attributes_from.empty()) TakeAttributes(fd, name, attributes_from);
  buffer.Allocate(kBufferSize);
  used = 0;
  g_open_output = this;
}

void OutputFile::Flush() {
  std::size_t written = 0;
  int error = WriteAll(fd, buffer.data(), used, written);
  std::memmove(buffer.data(), buffer.data() + written, used - written);
  used -= written;
  if (error != 0) {
    // The stop must not try this write a second time.
    g_open_output = nullptr;
    FatalSystemError(Operation::kWrite, name, error);
  }
}

void OutputFile::AppendWithFlush(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used == buffer.size()) Flush();
    std::size_t room = buffer.size() - used;
    std::size_t take = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer.data() + used, bytes.data(), take);
    used += take;
    bytes.remove_prefix(take);
  }
}

void OutputFile::Close() {
  Flush();
  g_open_output = nullptr;
  // A stage is reported done only once its file is on the disk.
  if (fsync(fd) != 0) FatalSystemError(Operation::kSync, name, errno);
  int result = close(fd);
  fd = -1;
  if (result != 0) FatalSystemError(Operation::kClose, name, errno);
  // What the directory went through before (the old file's rename to its
  // backup) is on disk before the new file takes the name; right after the
  // file's own sync this costs next to nothing.
  SyncDirectoryOf(name);
  if (std::rename(temporary_name.c_str(), name.c_str()) != 0) {
    FatalSystemError(Operation::kRename, name, errno);
  }
  buffer.Release();
}

void FinishOpenOutputQuietly(bool put_in_place) {
  OutputFile* output = g_open_output;
  g_open_output = nullptr;
  if (output == nullptr) return;
  std::size_t written = 0;
  if (WriteAll(output->fd, output->buffer.data(), output->used, written) != 0 ||
      !put_in_place) {
    return;
  }
  if (fsync(output->fd) == 0 && close(output->fd) == 0) {
    output->fd = -1;
    std::rename(output->temporary_name.c_str(), output->name.c_str());
  }
}
