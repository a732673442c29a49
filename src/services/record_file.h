// Files of fixed-size records, read and written one record at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "services/byte_file.h"

struct RecordReader {
  std::size_t record_size = 0;
  InputFile input;

  void Open(std::string_view name, std::size_t size);
  // True when the byte position is at or past the file's size; it compares
  // bytes, so a short last record is not the end.
  bool AtEnd() const { return input.position >= input.size; }
  // The file's size in bytes, as it was when opened.
  std::uint64_t Size() const { return input.size; }
  // Exactly one record into `record` (record_size bytes); false when the
  // file ends before a whole one, which is for the caller to judge, with
  // ShortRecordBytes telling how much there was. The common case, a whole
  // record in the buffer, is inline.
  bool Read(char* record) {
    if (input.end - input.begin >= record_size) {
      std::memcpy(record, input.Data(), record_size);
      input.Consume(record_size);
      return true;
    }
    return ReadWithFill(record);
  }
  bool ReadWithFill(char* record);
  // The bytes left after the last whole record, once Read said false.
  std::size_t ShortRecordBytes() const { return input.end - input.begin; }
  void Close() { input.Close(); }
};

struct RecordWriter {
  std::size_t record_size = 0;
  OutputFile output;

  // Creates the file anew; see OutputFile for `attributes_from`.
  void Create(std::string_view name, std::size_t size,
              std::string_view attributes_from = {});
  void Write(const char* record) {
    output.Append(std::string_view(record, record_size));
  }
  // See OutputFile::Commit.
  void Commit() { output.Commit(); }
};
