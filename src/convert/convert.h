// The converters of the three files, and what they share.
#pragma once

#include <cstddef>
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

// Each reads the old file from its start, writes the new one, closes the
// old and finishes the new (OutputFile::Finish); every failure is the
// fatal stop.
void UpgradeLinerFile(InputFile& old_file, OutputFile& new_file);
void UpgradeStringsFile(InputFile& old_file, OutputFile& new_file);
void UpgradeSettingsFile(InputFile& old_file, OutputFile& new_file);

// Each tells whether an existing file is already in the new layout, so that
// converting it again must not happen; they read only as far as they need.
bool IsLinerFileUpgraded(std::string_view name);
bool IsStringsFileUpgraded(std::string_view name);
bool IsSettingsFileUpgraded(std::string_view name);

// Each tells, of a file that is not in the new layout, why it looks like an
// upgraded file edited out of that layout, which must not be converted
// again; "" when it does not.
std::string WhyEditedStringsFile(std::string_view name);
std::string WhyEditedSettingsFile(std::string_view name);
