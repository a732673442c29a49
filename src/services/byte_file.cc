#include "services/byte_file.h"

#include <algorithm>
#include <cstring>

#include "services/fatal.h"
#include "services/file_attributes.h"
#include "services/platform_files.h"

namespace {

constexpr std::size_t kSmallestBuffer = 4096;

}  // namespace

void InputFile::Open(std::string_view file_name) {
  name = file_name;
  kept_name = file_name;
  bool regular = true;
  Operation failed = Operation::kOpen;
  if (int error = OpenForReading(name, file, size, regular, failed);
      error != 0) {
    FatalSystemError(failed, name, error);
  }
  // A device or FIFO is no board file, whatever took the name.
  if (!regular) {
    FatalFileError(ErrorCodeFor(Operation::kOpen, kDeniedError),
                   Operation::kOpen, name, "is not a regular file");
  }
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
  if (begin != end) {
    std::memmove(buffer.data(), buffer.data() + begin, end - begin);
  }
  end -= begin;
  begin = 0;
  while (end < wanted && !at_end_of_file) {
    std::size_t n = 0;
    if (int error = ReadSome(file, buffer.data() + end, buffer.size() - end, n);
        error != 0) {
      FatalSystemError(Operation::kRead, name, error);
    }
    if (n == 0) at_end_of_file = true;
    end += n;
  }
  return end - begin;
}

void InputFile::Consume(std::size_t count) {
  begin += count;
  position += count;
}

InputFile::~InputFile() {
  if (file != kNoFile) CloseFile(file);  // on the way to a stop
}

void InputFile::OpenBytes(std::string_view file_name, std::string_view bytes) {
  name = kept_name = file_name;
  file = kNoFile;
  size = bytes.size();
  position = 0;
  buffer.Allocate(bytes.empty() ? 1 : bytes.size());
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  begin = 0;
  end = bytes.size();
  at_end_of_file = true;
}

void InputFile::Close() {
  FileHandle open_file = file;
  file = kNoFile;
  if (open_file == kNoFile) {  // bytes read before (OpenBytes)
    buffer.Release();
    return;
  }
  // Closing a file that was only read is the last step of reading it, and
  // its failure is a read fault.
  if (int error = CloseFile(open_file); error != 0) {
    FatalFileError(ErrorCodeFor(Operation::kRead, error), Operation::kClose,
                   name, ErrorText(error));
  }
  buffer.Release();
}

namespace {

// Sends what was written since the last call on to the disk, without
// waiting; a write the disk refused is the stop, as the sync would report it.
void SendOnToDisk(OutputFile& file) {
  if (int error = StartWriteback(file.file, file.writeback_begun,
                                 file.written - file.writeback_begun);
      error != 0) {
    FatalSystemError(Operation::kSync, file.name, error);
  }
  file.writeback_begun = file.written;
}

// Compares `count` bytes with the compared file's next ones.
void Compare(OutputFile& file, const char* data, std::size_t count) {
  InputFile& existing = *file.compared_with;
  while (file.same && count > 0) {
    std::size_t available = existing.Fill(1);
    if (available == 0) {
      file.same = false;
      break;
    }
    std::size_t take = std::min(available, count);
    const char* from = existing.Data();
    // Where they differ, how far they agreed, found only then.
    std::size_t equal = take;
    if (std::memcmp(from, data, take) != 0) {
      equal = 0;
      while (from[equal] == data[equal]) ++equal;
    }
    file.agreed += equal;
    file.same = equal == take;
    existing.Consume(take);
    data += take;
    count -= take;
  }
}

// Writes `count` bytes to the new file; a failure is the stop. Every few MiB
// what was written since is sent on to the disk without waiting, so that the
// disk writes while the rest is converted and the final sync has little left
// to wait for.
void Write(OutputFile& file, const char* data, std::size_t count) {
  // Large enough that each is one long write for the disk, small enough
  // that the disk starts early.
  constexpr std::uint64_t kWritebackStep = 2 * 1024 * 1024;
  if (file.compared_with != nullptr) {
    Compare(file, data, count);
    return;
  }
  if (file.collected != nullptr) {
    file.collected->append(data, count);
    return;
  }
  std::size_t written = 0;
  int error = WriteAll(file.file, data, count, written);
  if (error != 0) FatalSystemError(Operation::kWrite, file.name, error);
  file.written += written;
  if (file.written - file.writeback_begun >= kWritebackStep) {
    SendOnToDisk(file);
  }
}

// Writes out what the buffer holds.
void Flush(OutputFile& file) {
  Write(file, file.buffer.data(), file.used);
  file.used = 0;
}

// What a new file needs once it is open: the old file's attributes and an
// empty buffer, taken at the first Append.
void Prepare(OutputFile& file, const InputFile* attributes_from) {
  file.losses.clear();
  if (attributes_from != nullptr) {
    file.losses = TakeAttributes(file.file, attributes_from->file,
                                 attributes_from->kept_name);
  }
  file.buffer.Release();
  file.used = 0;
  file.written = file.writeback_begun = 0;
  file.state = OutputFile::State::kWriting;
}

}  // namespace

int OutputFile::Create(std::string_view file_name, std::string_view temporary,
                       const InputFile* attributes_from,
                       bool temporary_missing) {
  name = file_name;
  temporary_name = temporary;
  // A temporary file left by an earlier stop is ours to replace. Created
  // anew and never through a link, so a link planted under that name in a
  // shared directory cannot point the write elsewhere.
  if (int error = temporary_missing ? 0 : DeleteFile(temporary_name);
      error != 0 && error != kMissingError) {
    return error;
  }
  // Until it has the old file's attributes, nobody else may read it.
  if (int error =
          CreateNewFile(temporary_name, attributes_from != nullptr, file);
      error != 0) {
    return error;
  }
  Prepare(*this, attributes_from);
  return 0;
}

int OutputFile::Reuse(std::string_view file_name, std::string_view temporary,
                      const InputFile& old_file) {
  name = file_name;
  temporary_name = temporary;
  // Emptied in place, never removed: without its name the next run would
  // find nothing to show the stage was begun, and a kill before a new one
  // was made would leave just that. Only a plain file with no hard link,
  // this user's or the board's, is ours to empty; anything else is the
  // SysOp's to look at.
  Operation failed = Operation::kOpen;
  if (int error = OpenForReuse(temporary_name, old_file.file, file, failed);
      error != 0) {
    FatalSystemError(failed, temporary_name, error);
  }
  if (file == kNoFile) return kNotReusable;
  Prepare(*this, &old_file);
  return 0;
}

void OutputFile::CompareWith(InputFile& existing) {
  name = existing.name;
  temporary_name.clear();
  compared_with = &existing;
  same = true;
  agreed = 0;
  Prepare(*this, nullptr);
}

void OutputFile::CollectInto(std::string& bytes) {
  name.clear();
  temporary_name.clear();
  collected = &bytes;
  Prepare(*this, nullptr);
}

void OutputFile::AppendWithFlush(std::string_view bytes) {
  if (buffer.size() == 0) buffer.Allocate(kLineBufferSize);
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

void OutputFile::Finish() {
  Flush(*this);
  if (compared_with != nullptr) {
    // Bytes the file holds past the converter's are no part of it.
    same = same && compared_with->Fill(1) == 0;
    buffer.Release();
    state = State::kFinished;
    return;
  }
  if (collected != nullptr) {
    buffer.Release();
    state = State::kFinished;
    return;
  }
  // The disk may write it while the next stage converts; the sync that a
  // stage waits for comes once all are written.
  if (written > writeback_begun) SendOnToDisk(*this);
  buffer.Release();
  state = State::kFinished;
}

int OutputFile::Sync(Operation& failed) {
  if (int error = SyncNewFile(file, failed); error != 0) return error;
  state = State::kSynced;
  return 0;
}

int OutputFile::TakeName(Operation& failed) {
  if (int error = NameNewFile(file, temporary_name, name, failed); error != 0) {
    return error;
  }
  state = State::kNamed;
  return 0;
}

void OutputFile::Discard() {
  FileHandle open_file = file;
  file = kNoFile;
  if (int error = CloseFile(open_file); error != 0) {
    FatalSystemError(Operation::kClose, temporary_name, error);
  }
  // Undoing the create: its failure is reported as the create's.
  if (int error = DeleteFile(temporary_name); error != 0) {
    FatalSystemError(Operation::kCreate, temporary_name, error);
  }
  buffer.Release();
  state = State::kDiscarded;
}

FileComparison CompareFiles(std::string_view a, std::string_view b) {
  InputFile first, second;
  first.Open(a);
  second.Open(b);
  FileComparison comparison;
  // The sizes taken at the open may lag behind a writer: what a read finds
  // decides.
  comparison.first_empty = first.Fill(1) == 0;
  comparison.second_empty = second.Fill(1) == 0;
  comparison.second_size = second.size;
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
  comparison.same = same;
  return comparison;
}

std::string ReadSmallFile(std::string_view name) {
  InputFile file;
  file.Open(name);
  // The size taken at the open is enough to decide by: one read, as a rule.
  std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(file.size, kSmallFileLimit));
  std::string bytes;
  while (bytes.size() < wanted) {
    std::size_t available = file.Fill(1);
    if (available == 0) break;
    std::size_t take = std::min(available, wanted - bytes.size());
    bytes.append(file.Data(), take);
    file.Consume(take);
  }
  file.Close();
  return bytes;
}
