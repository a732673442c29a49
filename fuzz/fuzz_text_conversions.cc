// The strings and settings conversions on any old file: 62 and 15 lines,
// each ended by CR LF and nothing after; carried lines are the old lines as
// the model reads them, fixed lines stay fixed whatever the input; and the
// result is taken as upgraded.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "fuzz_support.h"
#include "line_model.h"

namespace {

std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    FUZZ_CHECK(end != std::string::npos);
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The new line that each carried old line becomes.
struct Carried {
  std::size_t old_line;
  std::size_t new_line;
};

constexpr Carried kStringsCarried[] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},
                                       {5, 5},   {10, 10}, {12, 13}, {13, 14},
                                       {14, 15}, {15, 16}};
constexpr Carried kSettingsCarried[] = {{1, 1}, {3, 3}, {4, 4}, {5, 5},
                                        {6, 6}, {7, 7}, {8, 8}};

// The fixed lines of the first conversion ever made, to hold later ones to.
std::vector<std::string> g_strings_fixed, g_settings_fixed;

void Check(std::string_view old_file, void (*convert)(InputFile&, OutputFile&),
           bool (*is_upgraded)(std::string_view), std::size_t line_count,
           std::span<const Carried> carried, std::vector<std::string>& fixed) {
  std::string live = ScratchPath("NEW");
  std::string backup = ScratchPath("OLD");
  WriteBytes(backup, old_file);
  ConvertFile(convert, backup, live);
  std::string new_file = ReadBytes(live);
  std::vector<std::string> lines = SplitCrLf(new_file);
  FUZZ_CHECK(lines.size() == line_count);
  std::vector<std::string> old_lines = ModelLines(old_file);
  std::vector<std::string> fixed_now = lines;
  for (const Carried& c : carried) {
    FUZZ_CHECK(lines[c.new_line - 1] == ModelLine(old_lines, c.old_line));
    fixed_now[c.new_line - 1].clear();
  }
  if (fixed.empty()) fixed = fixed_now;
  FUZZ_CHECK(fixed_now == fixed);
  FUZZ_CHECK(is_upgraded(live));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view old_file(reinterpret_cast<const char*>(data), size);
  Check(old_file, UpgradeStringsFile, IsStringsFileUpgraded, 62,
        kStringsCarried, g_strings_fixed);
  Check(old_file, UpgradeSettingsFile, IsSettingsFileUpgraded, 15,
        kSettingsCarried, g_settings_fixed);
  FUZZ_CHECK(g_settings_fixed[1] == "Y");
  return 0;
}
