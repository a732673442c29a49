// Beta6 record: length 0..77, then characters of which only `length` count.
//   -> new record: length 77, the counted characters filled out with spaces.
#include <string>

#include "convert/convert.h"
#include "services/fatal.h"
#include "services/record_file.h"

void UpgradeLinerFile(const StageFiles& files) {
  RecordReader old_file;
  old_file.Open(files.backup_name, kLinerRecordSize);
  RecordWriter new_file;
  new_file.Create(files.live_name, kLinerRecordSize, files.backup_name);
  LinerRecord record;
  bool short_last_record = false;
  while (!old_file.AtEnd()) {
    if (!old_file.Read(reinterpret_cast<char*>(&record))) {
      short_last_record = true;
      break;
    }
    // A length above 77 counts as 77: PadRight keeps what the record holds.
    PadRight(record, kLinerTextSize, ' ');
    new_file.Write(reinterpret_cast<const char*>(&record));
  }
  std::size_t short_bytes = old_file.ShortRecordBytes();
  old_file.Close();
  // Every whole record before a broken last one is converted right, so the
  // board keeps them; the stop still says the old file was cut short.
  new_file.Commit();
  if (short_last_record) {
    FatalFileError(kShortRecordCode, Operation::kRead, files.backup_name,
                   "the last record is short: " + std::to_string(short_bytes) +
                       " of " + std::to_string(kLinerRecordSize) + " bytes");
  }
}

bool IsLinerFileUpgraded(std::string_view name) {
  RecordReader file;
  file.Open(name, kLinerRecordSize);
  // Converting such a file again would give the same bytes; a file of whole
  // records never reads short.
  bool upgraded = file.Size() % kLinerRecordSize == 0;
  LinerRecord record;
  while (upgraded && !file.AtEnd()) {
    upgraded = file.Read(reinterpret_cast<char*>(&record)) &&
               record.length == kLinerTextSize;
  }
  file.Close();
  return upgraded;
}
