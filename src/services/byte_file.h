// Buffered whole-file reading and writing under the text-line and record
// files. Every failure ends in the fatal stop, except those of the steps
// whose failure the caller decides on (creating, syncing and naming a new
// file), which return the error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_codes.h"
#include "services/file_handle.h"

// The buffer of a new file written a line at a time: the strings and
// settings files, a few KiB each; small enough to come from the heap, not a
// mapping of its own.
inline constexpr std::size_t kLineBufferSize = 32768;

// The size of every file buffer: lcm(78, 4096), 2,048 one-liner records and
// 39 pages, so that a buffer-full of records ends on a record and each read
// starts on a page, where the kernel copies fastest.
inline constexpr std::size_t kFileBufferSize = 159744;

// Bytes on the heap, left uninitialized: a buffer only touches the pages it
// uses, so a small file costs a page, not the whole buffer. It starts on a
// page: the kernel copies between it and a file many times slower when the
// two sit 1 to 63 bytes apart modulo a page, as malloc's 16-byte header puts
// them.
struct ByteBuffer {
  static constexpr std::align_val_t kAlignment{4096};
  struct Free {
    void operator()(char* bytes) const {
      ::operator delete[](bytes, kAlignment);
    }
  };
  std::unique_ptr<char[], Free> bytes;
  std::size_t length = 0;

  void Allocate(std::size_t size) {
    bytes.reset(static_cast<char*>(::operator new[](size, kAlignment)));
    length = size;
  }
  void Release() {
    bytes.reset();
    length = 0;
  }
  char* data() const { return bytes.get(); }
  std::size_t size() const { return length; }
};

// A file opened for reading, with a read-ahead buffer as large as the file
// needs, up to a bound.
struct InputFile {
  FileHandle file = kNoFile;
  std::string name;  // what a failure to read it names
  // The name it keeps once its stage is done, which a report on what it
  // holds names; the name it was opened by, unless told otherwise.
  std::string kept_name;
  std::uint64_t size = 0;      // taken when the file is opened
  std::uint64_t position = 0;  // bytes handed out so far
  ByteBuffer buffer;
  std::size_t begin = 0;  // first byte not yet handed out
  std::size_t end = 0;    // one past the last byte read into the buffer
  bool at_end_of_file = false;

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // A file still open here is one a stop left: closed with nothing to tell,
  // so that nothing of the run holds an old file once the stop is shown
  // (on Windows, a program waiting for its window's key would keep the
  // board out of the file).
  ~InputFile();

  void Open(std::string_view file_name);
  // Reads `bytes`, read from the file `file_name` before, as that file:
  // the same reads of the same bytes, the file not opened again.
  void OpenBytes(std::string_view file_name, std::string_view bytes);
  // Makes at least `wanted` bytes available from `begin`, unless the file
  // ends first; returns how many are available.
  std::size_t Fill(std::size_t wanted);
  // The available bytes, which the caller may change in place; valid until
  // the next Fill.
  char* Data() const { return buffer.data() + begin; }
  void Consume(std::size_t count);
  void Close();
};

// Reuse's answer for a temporary file that is not the stage's to write
// again: it has a hard link, or is another user's, or is no plain file.
inline constexpr int kNotReusable = -1;

// A new file, written under a temporary name beside it and renamed into its
// own name only once complete and on the disk: the name never holds half a
// file, so a later run cannot take one for the original. Its life, and the
// calls that move it on:
//
//   Create or Reuse -> writing --Finish--> finished --Sync-->
//   synced --TakeName--> named;  writing --Discard--> discarded
//
// A stop leaves it where it is: a file not named stays under its temporary
// name, which tells the next run the stage was begun.
struct OutputFile {
  enum class State { kWriting, kFinished, kSynced, kNamed, kDiscarded };
  FileHandle file = kNoFile;
  std::string name;
  std::string temporary_name;
  State state = State::kWriting;
  // What it could not take from the old file (TakeAttributes), one reason
  // a line, for the SysOp to read with its stage.
  std::vector<std::string> losses;
  ByteBuffer buffer;
  std::size_t used = 0;
  std::uint64_t written = 0;          // bytes handed to the system so far
  std::uint64_t writeback_begun = 0;  // bytes already sent on to the disk
  // Set by CompareWith: the bytes are compared with that file's instead of
  // written, and `same` tells whether every one agreed so far.
  InputFile* compared_with = nullptr;
  // Set by CollectInto: the bytes are added to that string instead.
  std::string* collected = nullptr;
  bool same = true;
  std::uint64_t agreed = 0;  // bytes that agreed before the first that did not

  // Creates the file anew under `temporary_name`, removing what stood there.
  // With `attributes_from`, the new file takes what that file has that the
  // board needs (TakeAttributes); what it could not take is in `losses`.
  // Returns 0, or the error number of a failure to free or create the
  // temporary name, with nothing left under it.
  // With `temporary_missing`, nothing stood there when the caller looked,
  // and nothing is removed: a file that took the name since fails the
  // create.
  int Create(std::string_view file_name, std::string_view temporary,
             const InputFile* attributes_from = nullptr,
             bool temporary_missing = false);
  // Starts the file again in the temporary file an interrupted run left,
  // keeping its name, which tells the next run the same; the temporary file
  // must be this run's to write (OpenForReuse), and is never removed.
  // Returns 0, or kNotReusable.
  int Reuse(std::string_view file_name, std::string_view temporary,
            const InputFile& old_file);
  // Compares what a converter would write with the open file `existing`,
  // from its start, writing nothing: once finished, `same` tells whether
  // the file holds exactly those bytes. Reads fail as the file's own do.
  void CompareWith(InputFile& existing);
  // Adds what a converter would write to `bytes`, writing no file: what
  // it would make of a file, told without touching the directory.
  void CollectInto(std::string& bytes);
  // Adds bytes after those written so far; the common case, room in the
  // buffer to spare, is inline. The buffer is taken at the first call that
  // needs it, so a file written only by WriteOut has none.
  void Append(std::string_view bytes) {
    if (bytes.size() < buffer.size() - used) {
      std::memcpy(buffer.data() + used, bytes.data(), bytes.size());
      used += bytes.size();
    } else {
      AppendWithFlush(bytes);
    }
  }
  void AppendWithFlush(std::string_view bytes);
  // Writes `bytes` to the file straight from where they are, after what the
  // buffer holds: bytes converted in place in an input buffer are written
  // without a copy.
  void WriteOut(std::string_view bytes);
  // Writes out the buffer and starts the file on its way to the disk,
  // without waiting: the file is whole under its temporary name, and still
  // open for the sync.
  void Finish();
  // Forces the finished file to disk, ready to be named (SyncNewFile: closed
  // on POSIX, held until it is named on Windows). Returns 0, or the error
  // number with `failed` set to the step that failed, for the caller to
  // report once the stages before are named.
  int Sync(Operation& failed);
  // Gives the synced file its name, replacing what stood there in one step,
  // and closes it if still open: the one way a new file is named. Returns 0,
  // or the error number with `failed` set to the step.
  int TakeName(Operation& failed);
  // Gives the new file up before anything has changed because of it: the
  // temporary name is removed, and the directory is as it was.
  void Discard();
};

// Whether the two files hold the same bytes, and whether each holds no
// byte, in one open of each; a failure to read either is the stop.
struct FileComparison {
  bool same = false;
  bool first_empty = false;
  bool second_empty = false;
  std::uint64_t second_size = 0;  // as taken at the open
};
FileComparison CompareFiles(std::string_view a, std::string_view b);

// The most of a strings or settings file that is looked at: a hundred
// times what such a file holds; the rest of a larger one is never read.
inline constexpr std::size_t kSmallFileLimit = 1024 * 1024;

// The bytes of the file `name`, up to kSmallFileLimit, in one open; a
// failure is the stop.
std::string ReadSmallFile(std::string_view name);
