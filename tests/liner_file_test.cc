#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/convert.h"
#include "test_files.h"

namespace {

template <std::size_t Capacity>
ShortText<Capacity> MakeText(std::string_view bytes, unsigned char length) {
  ShortText<Capacity> text;
  std::memset(text.bytes, '?', Capacity);
  std::memcpy(text.bytes, bytes.data(), std::min(bytes.size(), Capacity));
  text.length = length;
  return text;
}

struct PadCase {
  std::string stored;    // the bytes the text holds
  unsigned char length;  // its length byte
  std::size_t width;
  char fill;
  std::string expected;
};

TEST(PadRightTest, FillsOrCutsToExactlyTheWidth) {
  // In a 255-byte text, the board's general one.
  const PadCase cases[] = {
      {"", 0, 5, ' ', "     "},
      {"abc", 3, 5, '.', "abc.."},
      {"abcde", 5, 5, ' ', "abcde"},
      {"abcdefg", 7, 5, ' ', "abcde"},
      {"", 0, 0, ' ', ""},
      {"abc", 1, 3, '-', "a--"},  // bytes past the length are not kept
      {std::string("\x00\xFF", 2), 2, 4, ' ', std::string("\x00\xFF  ", 4)},
      {"x", 1, 255, '-', "x" + std::string(254, '-')},
      {"x", 1, 300, '-', "x" + std::string(254, '-')},  // capped at 255
  };
  for (const PadCase& c : cases) {
    ShortText<255> padded = MakeText<255>(c.stored, c.length);
    PadRight(padded, c.width, c.fill);
    EXPECT_EQ(padded.View(), c.expected)
        << "text '" << c.stored << "' width " << c.width;
    EXPECT_EQ(padded.length, c.expected.size());
  }
}

TEST(PadRightTest, LengthBeyondTheCapacityKeepsWhatTheTextHolds) {
  // A one-liner's length byte of 200 means its 77 stored characters.
  std::string stored(77, 'k');
  LinerRecord padded = MakeText<77>(stored, 200);
  PadRight(padded, 77, ' ');
  EXPECT_EQ(padded.length, 77);
  EXPECT_EQ(padded.View(), stored);
}

void Convert(const TempDir& dir) {
  ConvertFile(UpgradeLinerFile, dir / "QUOMBAR.DB6", dir / "QUOMBAR.DAT");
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

// The converter, not the reader, decides about a broken last record: the
// whole records before it are converted and the new file committed, then
// the stop names the old file.
TEST(UpgradeLinerFileDeathTest, ShortLastRecordKeepsTheWholeOnesAndStops) {
  TempDir dir;
  std::string old_file = ReadFixture("liners/beta6.db6");
  WriteFile(dir / "QUOMBAR.DB6", old_file + std::string(22, 'r'));
  EXPECT_EXIT(ExitAsTheToolDoes([&] { Convert(dir); }),
              ::testing::ExitedWithCode(100),
              // Any one character before the name: / or, on Windows, \.
              "quomup: .*.QUOMBAR.DB6: the last record is short: 22 of 78 "
              "bytes");
  EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DAT") ==
              ReadFixture("liners/upgraded.dat"));
  EXPECT_FALSE(Exists(dir / "QUOMBAR.$$$"));
}

}  // namespace
