#include "services/record_file.h"

bool RecordReader::ReadWithFill(char* record) {
  if (file.Fill(record_size) < record_size) return false;
  std::memcpy(record, file.Data(), record_size);
  file.Consume(record_size);
  return true;
}
