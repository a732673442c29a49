#include <gtest/gtest.h>

#include <string>

#include "convert/convert.h"
#include "test_support.h"

namespace {

struct PadCase {
  std::string text;
  std::size_t width;
  char fill;
  std::string expected;
};

TEST(PadRightTest, FillsOrCutsToExactlyTheWidth) {
  const PadCase cases[] = {
      {"", 5, ' ', "     "},
      {"abc", 5, '.', "abc.."},
      {"abcde", 5, ' ', "abcde"},
      {"abcdefg", 5, ' ', "abcde"},
      {"", 0, ' ', ""},
      {std::string("\x00\xFF", 2), 4, ' ', std::string("\x00\xFF  ", 4)},
      {"x", 255, '-', "x" + std::string(254, '-')},
  };
  for (const PadCase& c : cases) {
    EXPECT_EQ(PadRight(c.text, c.width, c.fill), c.expected)
        << "text '" << c.text << "' width " << c.width;
  }
}

void Convert(const TempDir& dir) {
  std::string live = (dir / "QUOMBAR.DAT").string();
  std::string backup = (dir / "QUOMBAR.DB6").string();
  UpgradeLinerFile({live, backup});
}

TEST(UpgradeLinerFileTest, FillsEveryRecordOutToFullWidth) {
  TempDir dir;
  std::string old_file = ReadFixture("liners/beta6.db6");
  WriteFile(dir / "QUOMBAR.DB6", old_file);
  Convert(dir);
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DAT"), ReadFixture("liners/upgraded.dat"));
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DB6"), old_file);
}

TEST(UpgradeLinerFileTest, UpgradedFileConvertsToTheSameBytes) {
  TempDir dir;
  std::string upgraded = ReadFixture("liners/upgraded.dat");
  WriteFile(dir / "QUOMBAR.DB6", upgraded);
  Convert(dir);
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DAT"), upgraded);
}

TEST(UpgradeLinerFileTest, EmptyFileGivesEmptyFile) {
  TempDir dir;
  WriteFile(dir / "QUOMBAR.DB6", "");
  WriteFile(dir / "QUOMBAR.DAT", "stale bytes");
  Convert(dir);
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DAT"), "");
}

TEST(UpgradeLinerFileTest, ManyRecordsAcrossBuffersStayInOrder) {
  TempDir dir;
  // 10000 records: more than one block of the buffered reader and writer.
  std::string old_file, expected;
  for (int i = 0; i < 10000; ++i) {
    std::string number = std::to_string(i);
    old_file += static_cast<char>(number.size());
    old_file += number + std::string(77 - number.size(), '#');
    expected += static_cast<char>(77);
    expected += number + std::string(77 - number.size(), ' ');
  }
  WriteFile(dir / "QUOMBAR.DB6", old_file);
  Convert(dir);
  EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DAT") == expected);
}

}  // namespace
