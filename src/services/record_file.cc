#include "services/record_file.h"

#include <algorithm>
#include <string>

#include "services/fatal.h"

void RecordFile::Open(std::string_view name, std::size_t size) {
  record_size = size;
  writing = false;
  input.Open(name);
}

void RecordFile::Create(std::string_view name, std::size_t size,
                        std::string_view attributes_from) {
  record_size = size;
  writing = true;
  output.Create(name, attributes_from);
}

void RecordFile::ReadWithFill(char* record) {
  std::size_t available = input.Fill(record_size);
  if (available < record_size) {
    std::string reason =
        "the last record is short: " + std::to_string(available) + " of " +
        std::to_string(record_size) + " bytes";
    FatalIoError(kShortRecordCode, FileGroupOf(input.name), Operation::kRead,
                 input.name, reason);
  }
  const char* data = input.Data();
  std::copy(data, data + record_size, record);
  input.Consume(record_size);
}

void RecordFile::Write(const char* record) {
  output.Append(std::string_view(record, record_size));
}

void RecordFile::Close() {
  if (writing) {
    output.Close();
  } else {
    input.Close();
  }
}
