// Files of fixed-size records, read and written one record at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "services/byte_file.h"

struct RecordFile {
  std::size_t record_size = 0;
  InputFile input;    // when opened
  OutputFile output;  // when created
  bool writing = false;

  void Open(std::string_view name, std::size_t size);
  // Creates or empties the file; see OutputFile for `attributes_from`.
  void Create(std::string_view name, std::size_t size,
              std::string_view attributes_from = {});
  // True when the byte position is at or past the file's size; it compares
  // bytes, so a short last record is not the end.
  bool AtEnd() const { return input.position >= input.size; }
  // Exactly one record into `record` (record_size bytes); a short read is
  // the stop with code 100. The common case, a whole record in the buffer,
  // is inline.
  void Read(char* record) {
    if (input.end - input.begin >= record_size) {
      std::memcpy(record, input.Data(), record_size);
      input.Consume(record_size);
    } else {
      ReadWithFill(record);
    }
  }
  void ReadWithFill(char* record);
  void Write(const char* record);
  void Close();
};
