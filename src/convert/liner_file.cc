// Beta6 record: length 0..77, then characters of which only `length` count.
//   -> new record: length 77, the counted characters filled out with spaces.
#include "convert/convert.h"
#include "services/record_file.h"

void UpgradeLinerFile(const StageFiles& files) {
  RecordFile old_file;
  old_file.Open(files.backup_name, kLinerRecordSize);
  RecordFile new_file;
  new_file.Create(files.live_name, kLinerRecordSize, files.backup_name);
  LinerRecord record;
  while (!old_file.AtEnd()) {
    old_file.Read(reinterpret_cast<char*>(&record));
    // A length above 77 counts as 77: PadRight keeps what the record holds.
    PadRight(record, kLinerTextSize, ' ');
    new_file.Write(reinterpret_cast<const char*>(&record));
  }
  old_file.Close();
  new_file.Close();
}

bool IsLinerFileUpgraded(std::string_view name) {
  RecordFile file;
  file.Open(name, kLinerRecordSize);
  // Converting such a file again would give the same bytes.
  bool upgraded = file.input.size % kLinerRecordSize == 0;
  LinerRecord record;
  while (upgraded && !file.AtEnd()) {
    file.Read(reinterpret_cast<char*>(&record));
    upgraded = record.length == kLinerTextSize;
  }
  file.Close();
  return upgraded;
}
