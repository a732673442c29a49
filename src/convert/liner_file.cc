// Beta6 record: length 0..77, then characters of which only `length` count.
//   -> new record: length 77, the counted characters filled out with spaces.
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "convert/convert.h"
#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/record_file.h"

void UpgradeLinerRecords(std::span<char> records) {
  for (std::size_t at = 0; at < records.size(); at += kLinerRecordSize) {
    // A length above 77 counts as 77: PadRight keeps what the record holds.
    PadRight(*reinterpret_cast<LinerRecord*>(records.data() + at),
             kLinerTextSize, ' ');
  }
}

void UpgradeLinerFile(InputFile& old_file, OutputFile& new_file) {
  RecordReader<kLinerRecordSize> reader{old_file};
  RecordWriter<kLinerRecordSize> writer{new_file};
  // Each buffer-full is converted where it was read and written from there.
  for (std::span<char> records = reader.NextRecords(); !records.empty();
       records = reader.NextRecords()) {
    UpgradeLinerRecords(records);
    writer.WriteRecords(records);
  }
  bool short_last_record = !reader.AtEnd();
  std::size_t short_bytes = reader.ShortRecordBytes();
  old_file.Close();
  // Every whole record before a broken last one is converted right, so the
  // board keeps them; the stop still says the old file was cut short.
  new_file.Finish();
  if (short_last_record) {
    FatalFileError(kShortRecordCode, Operation::kRead, old_file.kept_name,
                   "the last record is short: " + std::to_string(short_bytes) +
                       " of " + std::to_string(kLinerRecordSize) + " bytes");
  }
}

LinerUpgradeCount CountLinerUpgrade(std::string_view name) {
  InputFile file;
  file.Open(name);
  RecordReader<kLinerRecordSize> reader{file};
  LinerUpgradeCount count;
  for (std::span<char> records = reader.NextRecords(); !records.empty();
       records = reader.NextRecords()) {
    for (std::size_t at = 0; at < records.size(); at += kLinerRecordSize) {
      std::array<char, kLinerRecordSize> upgraded;
      std::memcpy(upgraded.data(), records.data() + at, kLinerRecordSize);
      UpgradeLinerRecords(upgraded);
      if (std::memcmp(upgraded.data(), records.data() + at, kLinerRecordSize) ==
          0) {
        ++count.kept;
      } else if (static_cast<unsigned char>(records[at]) < kLinerTextSize) {
        ++count.filled_out;
      } else {
        ++count.set_to_77;
      }
    }
  }
  count.short_last_record = !reader.AtEnd();
  count.short_bytes = reader.ShortRecordBytes();
  file.Close();
  return count;
}

bool IsLinerFileUpgraded(std::string_view name) {
  InputFile file;
  file.Open(name);
  RecordReader<kLinerRecordSize> reader{file};
  // Converting such a file again would give the same bytes; a file of whole
  // records never reads short.
  bool upgraded = file.size % kLinerRecordSize == 0;
  while (upgraded) {
    std::span<char> records = reader.NextRecords();
    if (records.empty()) break;
    for (std::size_t at = 0; upgraded && at < records.size();
         at += kLinerRecordSize) {
      upgraded = static_cast<unsigned char>(records[at]) == kLinerTextSize;
    }
  }
  upgraded = upgraded && reader.AtEnd();
  file.Close();
  return upgraded;
}

LayoutSeen LinerFileLayout(std::string_view name) {
  return {IsLinerFileUpgraded(name) ? Layout::kUpgraded : Layout::kBeta6, ""};
}
