// 8 Beta6 setting lines -> the same 8 with line 2 (display of the status
// bar) set to "Y"; then the block that names every setting.
#include "convert/text_conversion.h"

namespace {

constexpr int kOldSettingLines = 8;

constexpr std::string_view kLine2[] = {"Y"};

constexpr LineReplacement kSettingReplacements[] = {{2, kLine2}};

constexpr std::string_view kSettingsTrailer[] = {
    "Line 01: Maximum number of One-liners [Can Not Exceed 65535].",
    "Line 02: Display Status Bar Info [Y, N].",
    "Line 03: Censor the Oneliner [Y, N].",
    "Line 04: Deleted censored word or Replace Characters [Y, N].",
    "Line 05: Character to replace Censored word [Y, N].",
    "Line 06: Anonymous, Handle, Initials, Users Choices [A, H, I, C].",
    "Line 07: String to be displayed if Anonymous posts are enabled.",
};

constexpr TextConversion kSettingsConversion = {
    kOldSettingLines, kSettingReplacements, kSettingsTrailer, 0};

}  // namespace

void UpgradeSettingsFile(InputFile& old_file, OutputFile& new_file) {
  ConvertTextFile(old_file, new_file, kSettingsConversion);
}

LayoutSeen SettingsFileLayout(std::string_view bytes) {
  return TextLayout(bytes, kSettingsConversion);
}

std::size_t SettingsFileLines() {
  return LinesBeforeAppended(kSettingsConversion);
}

bool IsSettingsFileUpgraded(std::string_view name) {
  return SettingsFileLayout(ReadSmallFile(name)).layout == Layout::kUpgraded;
}

std::string WhyEditedSettingsFile(std::string_view name) {
  return SettingsFileLayout(ReadSmallFile(name)).why;
}
