// Beta6 record: length 0..77, then characters of which only `length` count.
//   -> new record: length 77, the counted characters filled out with spaces.
#include <string>

#include "convert/convert.h"
#include "services/fatal.h"
#include "services/record_file.h"

void UpgradeLinerFile(InputFile& old_file, OutputFile& new_file) {
  RecordReader reader{old_file, kLinerRecordSize};
  RecordWriter writer{new_file, kLinerRecordSize};
  LinerRecord record;
  bool short_last_record = false;
  while (!reader.AtEnd()) {
    if (!reader.Read(reinterpret_cast<char*>(&record))) {
      short_last_record = true;
      break;
    }
    // A length above 77 counts as 77: PadRight keeps what the record holds.
    PadRight(record, kLinerTextSize, ' ');
    writer.Write(reinterpret_cast<const char*>(&record));
  }
  std::size_t short_bytes = reader.ShortRecordBytes();
  old_file.Close();
  // Every whole record before a broken last one is converted right, so the
  // board keeps them; the stop still says the old file was cut short.
  new_file.Commit();
  if (short_last_record) {
    FatalFileError(kShortRecordCode, Operation::kRead, old_file.name,
                   "the last record is short: " + std::to_string(short_bytes) +
                       " of " + std::to_string(kLinerRecordSize) + " bytes");
  }
}

bool IsLinerFileUpgraded(std::string_view name) {
  InputFile file;
  file.Open(name);
  RecordReader reader{file, kLinerRecordSize};
  // Converting such a file again would give the same bytes; a file of whole
  // records never reads short.
  bool upgraded = file.size % kLinerRecordSize == 0;
  LinerRecord record;
  while (upgraded && !reader.AtEnd()) {
    upgraded = reader.Read(reinterpret_cast<char*>(&record)) &&
               record.length == kLinerTextSize;
  }
  file.Close();
  return upgraded;
}
