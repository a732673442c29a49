// The converters of the three files, and what they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "convert/pad_right.h"
#include "convert/short_text.h"
#include "services/byte_file.h"

inline constexpr std::size_t kLinerRecordSize = 78;
inline constexpr std::size_t kLinerTextSize = 77;

// One stored one-liner: a length byte and 77 characters, no terminator,
// which is the board's short text of 77 bytes.
using LinerRecord = ShortText<kLinerTextSize>;
static_assert(sizeof(LinerRecord) == kLinerRecordSize);

// Converts whole Beta6 one-liner records in place, back to back.
void UpgradeLinerRecords(std::span<char> records);

// What the upgrade of the one-liner file `name` makes of its records: how
// many it keeps as they are, how many it changes, by filling one out to 77
// characters or by setting the length of one that says it is longer to 77,
// and a short last record's bytes, at which the upgrade stops.
struct LinerUpgradeCount {
  std::uint64_t kept = 0;
  std::uint64_t filled_out = 0;
  std::uint64_t set_to_77 = 0;
  bool short_last_record = false;
  std::size_t short_bytes = 0;
};
LinerUpgradeCount CountLinerUpgrade(std::string_view name);

// Each reads the old file from its start, writes the new one, closes the
// old and finishes the new (OutputFile::Finish); every failure is the
// fatal stop.
void UpgradeLinerFile(InputFile& old_file, OutputFile& new_file);
void UpgradeStringsFile(InputFile& old_file, OutputFile& new_file);
void UpgradeSettingsFile(InputFile& old_file, OutputFile& new_file);

// What a file holds, against the layout the upgrade writes: Beta6 (or any
// file that is not upgraded: every byte sequence is a Beta6 one-liner file
// or text), the upgrade's own layout, or an upgraded file edited out of it,
// which must not be converted again, with why it looks so.
enum class Layout { kBeta6, kUpgraded, kEdited };
struct LayoutSeen {
  Layout layout = Layout::kBeta6;
  std::string why;  // for kEdited: where its explanation stands
};

// The one-liner file's layout, read from the file `name` only as far as it
// needs (the first records of a Beta6 file). An empty file is upgraded:
// converting it gives the same bytes.
LayoutSeen LinerFileLayout(std::string_view name);
// The layouts of a whole strings or settings file's bytes.
LayoutSeen StringsFileLayout(std::string_view bytes);
LayoutSeen SettingsFileLayout(std::string_view bytes);
// The lines the upgrade of each writes before its explanation block: a file
// that is the upgrade's first bytes, these lines whole, is an upgraded file
// whose explanation was taken out.
std::size_t StringsFileLines();
std::size_t SettingsFileLines();

// The same layouts read from a file: whether it is upgraded, and of a file
// that is not, why it looks like an upgraded file edited out of that layout
// ("" when it does not).
bool IsLinerFileUpgraded(std::string_view name);
bool IsStringsFileUpgraded(std::string_view name);
bool IsSettingsFileUpgraded(std::string_view name);
std::string WhyEditedStringsFile(std::string_view name);
std::string WhyEditedSettingsFile(std::string_view name);
