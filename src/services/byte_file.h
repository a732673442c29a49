// Buffered whole-file reading and writing under the text-line and record
// files. Every failure ends in the fatal stop; these only return on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "services/platform_files.h"

// Bytes on the heap, left uninitialized: a buffer only touches the pages it
// uses, so a small file costs a page, not the whole buffer.
struct ByteBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t length = 0;

  void Allocate(std::size_t size) {
    bytes = std::make_unique_for_overwrite<char[]>(size);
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
  std::string name;
  std::uint64_t size = 0;      // taken when the file is opened
  std::uint64_t position = 0;  // bytes handed out so far
  ByteBuffer buffer;
  std::size_t begin = 0;  // first byte not yet handed out
  std::size_t end = 0;    // one past the last byte read into the buffer
  bool at_end_of_file = false;

  void Open(std::string_view file_name);
  // Makes at least `wanted` bytes available from `begin`, unless the file
  // ends first; returns how many are available.
  std::size_t Fill(std::size_t wanted);
  // The available bytes; valid until the next Fill.
  const char* Data() const { return buffer.data() + begin; }
  void Consume(std::size_t count);
  void Close();
};

// A new file, written under a temporary name beside it and renamed into its
// own name only once complete: the name never holds half a file, so a later
// run cannot take one for the original.
struct OutputFile {
  FileHandle file = kNoFile;
  std::string name;
  std::string temporary_name;
  ByteBuffer buffer;
  std::size_t used = 0;

  // Creates the file anew under `temporary_name`, removing what stood there,
  // and forces that name to disk. With `attributes_from`, the new file takes
  // what that file has that the board needs (TakeAttributes); a failure to
  // is only a line on standard error. Returns 0, or the error number of a
  // failure to free or create the temporary name, with nothing left under
  // it.
  int Create(std::string_view file_name, std::string_view temporary,
             const InputFile* attributes_from = nullptr);
  // Starts the file again in the temporary file an interrupted run left,
  // keeping its name, which tells the next run the same. Returns as Create.
  int Restart(std::string_view file_name, std::string_view temporary,
              const InputFile* attributes_from = nullptr);
  // Called once a record: the common case, room in the buffer, is inline.
  void Append(std::string_view bytes) {
    if (bytes.size() <= buffer.size() - used) {
      std::memcpy(buffer.data() + used, bytes.data(), bytes.size());
      used += bytes.size();
    } else {
      AppendWithFlush(bytes);
    }
  }
  void AppendWithFlush(std::string_view bytes);
  // Writes out the buffer, forces the file to disk, closes it and gives it
  // its name, replacing a file of that name, and forces that name to disk:
  // once it returns, the new file is there to stay.
  void Commit();
  // Gives the new file up before anything has changed because of it: the
  // temporary name is removed, and the directory is as it was.
  void Abandon();
};

// True when the two files hold the same bytes; a failure to read either is
// the stop.
bool SameBytes(std::string_view a, std::string_view b);
