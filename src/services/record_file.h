// Files of fixed-size records, read and written one record at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "services/byte_file.h"

// Reads the records of an open file, from where it stands.
struct RecordReader {
  InputFile& file;
  std::size_t record_size;

  // True when the byte position is at or past the file's size; it compares
  // bytes, so a short last record is not the end.
  bool AtEnd() const { return file.position >= file.size; }
  // Exactly one record into `record` (record_size bytes); false when the
  // file ends before a whole one, which is for the caller to judge, with
  // ShortRecordBytes telling how much there was. The common case, a whole
  // record in the buffer, is inline.
  bool Read(char* record) {
    if (file.end - file.begin >= record_size) {
      std::memcpy(record, file.Data(), record_size);
      file.Consume(record_size);
      return true;
    }
    return ReadWithFill(record);
  }
  bool ReadWithFill(char* record);
  // The bytes left after the last whole record, once Read said false.
  std::size_t ShortRecordBytes() const { return file.end - file.begin; }
};

// Writes records to a new file.
struct RecordWriter {
  OutputFile& file;
  std::size_t record_size;

  void Write(const char* record) {
    file.Append(std::string_view(record, record_size));
  }
};
