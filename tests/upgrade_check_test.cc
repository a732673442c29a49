// The checks that keep a second run from converting a file again.
#include <gtest/gtest.h>

#include <string>

#include "convert/convert.h"
#include "test_support.h"

namespace {

// One row of a check's table: a file's whole contents and the answer the check must give for them.
struct CheckCase {
  const char* name;
  std::string bytes;
  bool upgraded;
};

// Always 78 bytes, whatever `length` says: Record(76, 'b') is a full-sized record whose length
// byte alone makes it wrong.
std::string Record(unsigned char length, char fill) {
  return std::string(1, static_cast<char>(length)) + std::string(77, fill);
}

// The upgraded strings file with one byte of line `line` (from 1) changed.
std::string WithLineChanged(const std::string& file, int line) {
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) start = file.find("\r\n", start) + 2;
  // The "~" goes in before the line's first byte, so the file grows by one and every line keeps
  // its CR LF.
  return file.substr(0, start) + "~" + file.substr(start);
}

// The checks take a path, not bytes, so each row is written to a fresh directory first. A failed
// row is reported by name and the later rows still run.
void ExpectChecks(bool (*check)(std::string_view), const CheckCase& c) {
  TempDir dir;
  WriteFile(dir / "FILE", c.bytes);
  EXPECT_EQ(check((dir / "FILE").string()), c.upgraded) << c.name;
}

// An empty file passes here, having no record of another length, while the strings and settings
// checks refuse one.
TEST(IsLinerFileUpgradedTest, OnlyWholeRecordsOfLength77) {
  const CheckCase cases[] = {
      {"empty file", "", true},
      {"upgraded fixture", ReadFixture("liners/upgraded.dat"), true},
      {"Beta6 fixture", ReadFixture("liners/beta6.db6"), false},
      {"one record of 76", Record(77, 'a') + Record(76, 'b'), false},
      {"length above 77", Record(78, 'a'), false},
      {"size not a multiple of 78", Record(77, 'a') + "x", false},
      {"77s but a short tail", Record(77, 'a') + Record(77, 'b').substr(0, 77),
       false},
  };
  for (const CheckCase& c : cases) ExpectChecks(IsLinerFileUpgraded, c);
}

TEST(IsStringsFileUpgradedTest, LooksAtTheLinesAfterTheStrings) {
  // Must hold at least 50 bytes for the cut row: with fewer, size() - 50 would wrap and leave the
  // file whole.
  std::string upgraded = ReadFixture("strings/full.stg");
  const CheckCase cases[] = {
      {"upgraded fixture", upgraded, true},
      {"upgraded from an empty file", ReadFixture("strings/empty.stg"), true},
      {"string lines may hold anything", WithLineChanged(upgraded, 1), true},
      {"Beta6 fixture", ReadFixture("strings/full.sb6"), false},
      {"empty file", "", false},
      {"the single-space line changed", WithLineChanged(upgraded, 19), false},
      {"the last block line changed", WithLineChanged(upgraded, 62), false},
      {"cut before the end", upgraded.substr(0, upgraded.size() - 50), false},
  };
  for (const CheckCase& c : cases) ExpectChecks(IsStringsFileUpgraded, c);
}

TEST(IsSettingsFileUpgradedTest, LooksAtTheLinesAfterTheSettings) {
  std::string upgraded = ReadFixture("settings/ten-lines.cfg");
  const CheckCase cases[] = {
      {"upgraded fixture", upgraded, true},
      {"upgraded from an empty file", ReadFixture("settings/empty.cfg"), true},
      {"Beta6 fixture", ReadFixture("settings/ten-lines.cb6"), false},
      {"empty file", "", false},
      {"first block line changed", WithLineChanged(upgraded, 9), false},
      {"last block line changed", WithLineChanged(upgraded, 15), false},
  };
  for (const CheckCase& c : cases) ExpectChecks(IsSettingsFileUpgraded, c);
}

}  // namespace
