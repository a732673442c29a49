// The converters of the three files, and what they share.
#pragma once

#include <cstddef>
#include <string_view>

#include "convert/pad_right.h"
#include "convert/short_text.h"

// The names a stage works on: the new file written, the backup read.
struct StageFiles {
  std::string_view live_name;
  std::string_view backup_name;
};

inline constexpr std::size_t kLinerRecordSize = 78;
inline constexpr std::size_t kLinerTextSize = 77;

// One stored one-liner: a length byte and 77 characters, no terminator,
// which is the board's short text of 77 bytes.
using LinerRecord = ShortText<kLinerTextSize>;
static_assert(sizeof(LinerRecord) == kLinerRecordSize);

// Each reads the backup and writes the new live file; every failure is the
// fatal stop.
void UpgradeLinerFile(const StageFiles& files);
void UpgradeStringsFile(const StageFiles& files);
void UpgradeSettingsFile(const StageFiles& files);

// Each tells whether an existing file is already in the new layout, so that
// converting it again must not happen; they read only as far as they need.
bool IsLinerFileUpgraded(std::string_view name);
bool IsStringsFileUpgraded(std::string_view name);
bool IsSettingsFileUpgraded(std::string_view name);
