// Files of fixed-size records: read a buffer-full of whole records at a time
// and changed where they were read, or one record at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "services/byte_file.h"

// Reads the records of an open file, from where it stands. The record size
// is fixed when the program is built, so the copies inline to a few moves.
template <std::size_t RecordSize>
struct RecordReader {
  static_assert(kFileBufferSize % RecordSize == 0,
                "a buffer-full of records must end on a record");
  InputFile& file;

  // True when the byte position is at or past the file's size; it compares
  // bytes, so a short last record is not the end.
  bool AtEnd() const { return file.position >= file.size; }
  // The next whole records, as many as the input buffer takes, where they
  // were read: the caller may change them in place until the next call.
  // Empty once only a short last record, or nothing, is left.
  std::span<char> NextRecords() {
    std::size_t available = file.Fill(file.buffer.size());
    std::span<char> records(file.Data(), available - available % RecordSize);
    file.Consume(records.size());
    return records;
  }
  // Exactly one record into `record`; false when the file ends before a
  // whole one, which is for the caller to judge.
  bool Read(char* record) {
    if (file.Fill(RecordSize) < RecordSize) return false;
    std::memcpy(record, file.Data(), RecordSize);
    file.Consume(RecordSize);
    return true;
  }
  // The bytes left after the last whole record, once no more were read.
  std::size_t ShortRecordBytes() const { return file.end - file.begin; }
};

// Writes records to a new file.
template <std::size_t RecordSize>
struct RecordWriter {
  OutputFile& file;

  void Write(const char* record) {
    file.Append(std::string_view(record, RecordSize));
  }
  // Records that are already in memory in a row, written from where they
  // are.
  void WriteRecords(std::span<const char> records) {
    file.WriteOut(std::string_view(records.data(), records.size()));
  }
};
