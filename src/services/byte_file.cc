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
#include "services/write_all.h"

namespace {

constexpr std::size_t kSmallestBuffer = 4096;

}  // namespace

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
      std::clamp<std::uint64_t>(size + 1, kSmallestBuffer, kFileBufferSize)));
  begin = end = 0;
  at_end_of_file = false;
}

std::size_t InputFile::Fill(std::size_t wanted) {
  if (end - begin >= wanted || at_end_of_file) return end - begin;
  // Keep the unread tail at the front and read behind it; a reader of whole
  // buffer-fulls leaves none.
  if (begin != end)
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
    FatalFileError(ErrorCodeFor(Operation::kRead, error), Operation::kClose,
                   name, std::strerror(error));
  }
  buffer.Release();
}

namespace {

// The board often runs as its own user while the SysOp runs this one: the
// new file must stay usable by the board, as the old one was.
void TakeAttributes(int fd, const std::string& name, const InputFile& from) {
  const std::string& from_name = from.name;
  struct stat old_info, new_info;
  if (fstat(from.fd, &old_info) != 0 || fstat(fd, &new_info) != 0) {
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

// Sends what was written since the last call on to the disk every few MiB,
// without waiting, so that the disk writes while the rest is converted and
// the final sync has little left to wait for. Only Linux has the call, so
// this one spot is all that differs until each platform's system calls have
// a file of their own.
void StartWriteback(OutputFile& file) {
#if defined(__linux__)
  // Large enough that each is one long write for the disk, small enough
  // that the disk starts early.
  constexpr std::uint64_t kWritebackStep = 2 * 1024 * 1024;
  std::uint64_t pending = file.written - file.writeback_begun;
  if (pending < kWritebackStep) return;
  if (sync_file_range(file.fd, static_cast<off_t>(file.writeback_begun),
                      static_cast<off_t>(pending),
                      SYNC_FILE_RANGE_WRITE) != 0 &&
      errno != EINVAL && errno != ENOSYS && errno != ESPIPE) {
    // Only a head start: where the file system cannot take it the final
    // sync does all, but a write the disk refused is a write fault now.
    FatalSystemError(Operation::kSync, file.name, errno);
  }
  file.writeback_begun = file.written;
#else
  (void)file;
#endif
}

// Writes `count` bytes to the new file; a failure is the stop.
void Write(OutputFile& file, const char* data, std::size_t count) {
  std::size_t written = 0;
  int error = WriteAll(file.fd, data, count, written);
  if (error != 0) FatalSystemError(Operation::kWrite, file.name, error);
  file.written += written;
  StartWriteback(file);
}

// Writes out what the buffer holds.
void Flush(OutputFile& file) {
  Write(file, file.buffer.data(), file.used);
  file.used = 0;
}

// What a new file needs once it is open: the old file's attributes and an
// empty buffer, taken at the first Append.
void Prepare(OutputFile& file, const InputFile* attributes_from) {
  if (attributes_from != nullptr) {
    TakeAttributes(file.fd, file.name, *attributes_from);
  }
  file.buffer.Release();
  file.used = 0;
  file.written = file.writeback_begun = 0;
}

}  // namespace

// Why a stage syncs the directory three times, after creating the temporary
// file, before the rename into place and after it. A power cut keeps each
// create or rename whole or not at all, but between two of them with no
// directory sync in between it may keep the later without the earlier, on
// file systems that do not order their metadata (POSIX promises no
// order). Each sync stands between two steps whose reverse would lose or
// strand a file: the temporary name before the live file becomes the backup
// (else a backup may stand alone, with no sign that a stage was in hand, and
// the next run must refuse it), the backup's name before the new file takes
// the live name (else the live name may hold the new file while the old one
// has no name at all), and the new name before it is shown. Fewer would need
// one sync to serve the end of one stage and the start of the next: the next
// stage's temporary file made before the stage before is shown done, so its
// checks first, where a stop would leave a stage done but never shown, or a
// stray temporary file. For half a millisecond of a typical board's five,
// each stage keeps its own.
int OutputFile::Create(std::string_view file_name, std::string_view temporary,
                       const InputFile* attributes_from) {
  name = file_name;
  temporary_name = temporary;
  // A temporary file left by an earlier stop is ours to replace. Created
  // anew and never through a link, so a link planted under that name in a
  // shared directory cannot point the write elsewhere.
  if (unlink(temporary_name.c_str()) != 0 && errno != ENOENT) return errno;
  // Until it has the old file's permissions, nobody else may read it.
  mode_t mode = attributes_from == nullptr ? 0666 : 0600;
  fd = open(temporary_name.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  Prepare(*this, attributes_from);
  // The temporary name tells a later run that this file was in hand; it must
  // be on the disk before anything else changes.
  SyncDirectoryOf(temporary_name);
  return 0;
}

int OutputFile::Restart(std::string_view file_name, std::string_view temporary,
                        const InputFile* attributes_from) {
  name = file_name;
  temporary_name = temporary;
  // Emptied in place, never removed: without its name on the disk a power cut
  // would leave nothing to show the stage was in hand. Only a plain file with
  // no other name is ours to empty; anything else is replaced as on a first
  // run.
  fd = open(temporary_name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Create(file_name, temporary, attributes_from);
  struct stat info;
  if (fstat(fd, &info) != 0) FatalSystemError(Operation::kSize, name, errno);
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    if (close(fd) != 0) FatalSystemError(Operation::kClose, name, errno);
    fd = -1;
    return Create(file_name, temporary, attributes_from);
  }
  if (ftruncate(fd, 0) != 0) FatalSystemError(Operation::kCreate, name, errno);
  Prepare(*this, attributes_from);
  return 0;
}

void OutputFile::AppendWithFlush(std::string_view bytes) {
  if (buffer.size() == 0) buffer.Allocate(kFileBufferSize);
  while (!bytes.empty()) {
    if (used == buffer.size()) Flush(*this);
    std::size_t room = buffer.size() - used;
    std::size_t take = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer.data() + used, bytes.data(), take);
    used += take;
    bytes.remove_prefix(take);
  }
}

void OutputFile::WriteOut(std::string_view bytes) {
  Flush(*this);
  Write(*this, bytes.data(), bytes.size());
}

void OutputFile::Commit() {
  Flush(*this);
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
  // And the new name itself, before anyone is told the file is there.
  SyncDirectoryOf(name);
  buffer.Release();
}

void OutputFile::Abandon() {
  int result = close(fd);
  fd = -1;
  if (result != 0) FatalSystemError(Operation::kClose, temporary_name, errno);
  if (unlink(temporary_name.c_str()) != 0) {
    FatalSystemError(Operation::kCreate, temporary_name, errno);
  }
  buffer.Release();
}

bool SameBytes(std::string_view a, std::string_view b) {
  InputFile first, second;
  first.Open(a);
  second.Open(b);
  bool same = first.size == second.size;
  while (same) {
    std::size_t available = std::min(first.Fill(1), second.Fill(1));
    if (available == 0) break;
    same = std::memcmp(first.Data(), second.Data(), available) == 0;
    first.Consume(available);
    second.Consume(available);
  }
  // Both ran out together, or the sizes taken at the open were off.
  if (same) same = first.Fill(1) == 0 && second.Fill(1) == 0;
  first.Close();
  second.Close();
  return same;
}
