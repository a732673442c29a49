// The strings and settings converters against whole files made by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "test_files.h"

namespace {

struct FileCase {
  const char* old_fixture;
  const char* new_fixture;
};

// New line number (from 1) and its length in bytes, for every fixed line.
struct FixedLength {
  int line;
  std::size_t length;
};

void CheckFixedLengths(const std::string& fixture, std::size_t line_count,
                       const std::vector<FixedLength>& lengths) {
  std::vector<std::string> lines = CrLfLines(fixture);
  ASSERT_EQ(lines.size(), line_count);
  for (const FixedLength& f : lengths) {
    EXPECT_EQ(lines[f.line - 1].size(), f.length) << "line " << f.line;
  }
}

std::vector<FixedLength> StringsFixedLengths() {
  std::vector<FixedLength> lengths = {{6, 19},  {7, 8},   {8, 4},
                                      {9, 4},   {11, 46}, {12, 68},
                                      {17, 21}, {18, 37}, {19, 1}};
  const std::size_t block[] = {9,  53, 53, 33, 30, 71, 70, 62, 40, 56, 7,
                               36, 34, 30, 12, 25, 23, 24, 25, 23, 62, 0,
                               70, 67, 67, 51, 0,  66, 66, 0,  65, 64, 61,
                               33, 0,  47, 46, 47, 46, 45, 48, 47, 47};
  for (int i = 0; i < 43; ++i) lengths.push_back({20 + i, block[i]});
  return lengths;
}

std::vector<FixedLength> SettingsFixedLengths() {
  std::vector<FixedLength> lengths = {{2, 1}};
  const std::size_t block[] = {61, 40, 36, 60, 51, 65, 63};
  for (int i = 0; i < 7; ++i) lengths.push_back({9 + i, block[i]});
  return lengths;
}

void RunConverter(void (*convert)(InputFile&, OutputFile&), const FileCase& c) {
  TempDir dir;
  std::string old_file = ReadFixture(c.old_fixture);
  WriteFile(dir / "OLD", old_file);
  // An existing file of the new name is emptied first.
  WriteFile(dir / "NEW", std::string(5000, '#'));
  ConvertFile(convert, dir / "OLD", dir / "NEW");
  EXPECT_TRUE(ReadFile(dir / "NEW") == ReadFixture(c.new_fixture))
      << c.old_fixture << " did not give " << c.new_fixture;
  EXPECT_EQ(ReadFile(dir / "OLD"), old_file);
}

const FileCase kStringsCases[] = {
    {"strings/full.sb6", "strings/full.stg"},
    {"strings/empty.sb6", "strings/empty.stg"},
    {"strings/thirty-lines.sb6", "strings/full.stg"},
    {"strings/lf-only.sb6", "strings/lf-only.stg"},
};

const FileCase kSettingsCases[] = {
    {"settings/ten-lines.cb6", "settings/ten-lines.cfg"},
    {"settings/empty.cb6", "settings/empty.cfg"},
    {"settings/three-lines.cb6", "settings/three-lines.cfg"},
};

TEST(StringsFixturesTest, FixedLinesHaveTheirByteCounts) {
  for (const FileCase& c : kStringsCases) {
    SCOPED_TRACE(c.new_fixture);
    CheckFixedLengths(ReadFixture(c.new_fixture), 62, StringsFixedLengths());
  }
  // New line 9 byte for byte: "|01" and the box-drawing line.
  EXPECT_EQ(CrLfLines(ReadFixture("strings/empty.stg"))[8], "|01\xC4");
}

TEST(SettingsFixturesTest, FixedLinesHaveTheirByteCounts) {
  for (const FileCase& c : kSettingsCases) {
    SCOPED_TRACE(c.new_fixture);
    CheckFixedLengths(ReadFixture(c.new_fixture), 15, SettingsFixedLengths());
  }
}

TEST(UpgradeStringsFileTest, WritesTheNewFileByteForByte) {
  for (const FileCase& c : kStringsCases) RunConverter(UpgradeStringsFile, c);
}

TEST(UpgradeSettingsFileTest, WritesTheNewFileByteForByte) {
  for (const FileCase& c : kSettingsCases) RunConverter(UpgradeSettingsFile, c);
}

}  // namespace
