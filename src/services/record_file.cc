#include "services/record_file.h"

void RecordReader::Open(std::string_view name, std::size_t size) {
  record_size = size;
  input.Open(name);
}

bool RecordReader::ReadWithFill(char* record) {
  if (input.Fill(record_size) < record_size) return false;
  std::memcpy(record, input.Data(), record_size);
  input.Consume(record_size);
  return true;
}

void RecordWriter::Create(std::string_view name, std::size_t size,
                          std::string_view attributes_from) {
  record_size = size;
  output.Create(name, attributes_from);
}
