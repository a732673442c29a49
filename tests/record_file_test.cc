#include "services/record_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

constexpr std::size_t kSize = 78;

TEST(RecordFileTest, EmptyFileIsAtEndAtOnce) {
  TempDir dir;
  WriteFile(dir / "EMPTY.DB6", "");
  RecordFile file;
  file.Open((dir / "EMPTY.DB6").string(), kSize);
  EXPECT_TRUE(file.AtEnd());
  file.Close();
}

TEST(RecordFileTest, ReadsWholeRecordsInOrderUntilAtEnd) {
  TempDir dir;
  std::string bytes = std::string(kSize, 'a') + std::string(kSize, 'b');
  WriteFile(dir / "TWO.DB6", bytes);
  RecordFile file;
  file.Open((dir / "TWO.DB6").string(), kSize);
  char record[kSize];
  ASSERT_FALSE(file.AtEnd());
  file.Read(record);
  EXPECT_EQ(std::string(record, kSize), std::string(kSize, 'a'));
  ASSERT_FALSE(file.AtEnd());
  file.Read(record);
  EXPECT_EQ(std::string(record, kSize), std::string(kSize, 'b'));
  EXPECT_TRUE(file.AtEnd());
  file.Close();
}

TEST(RecordFileTest, WritesRecordsBackToBack) {
  TempDir dir;
  RecordFile file;
  file.Create((dir / "NEW.DAT").string(), kSize);
  std::string first(kSize, '1'), second(kSize, '2');
  file.Write(first.data());
  file.Write(second.data());
  file.Close();
  EXPECT_EQ(ReadFile(dir / "NEW.DAT"), first + second);
}

TEST(RecordFileDeathTest, ShortLastRecordStopsWithCode100) {
  TempDir dir;
  WriteFile(dir / "SHORT.DB6", std::string(100, 'r'));
  std::string name = (dir / "SHORT.DB6").string();
  RecordFile file;
  file.Open(name, kSize);
  char record[kSize];
  file.Read(record);
  // AtEnd compares bytes: 22 bytes remain, so it is not the end.
  ASSERT_FALSE(file.AtEnd());
  // The stop's line goes to standard output; the death test sees standard
  // error only, so the two are joined and compared whole.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        file.Read(record);
      },
      ::testing::ExitedWithCode(100),
      ::testing::Matcher<const std::string&>(
          "Runtime error 100 at 0001:0003.\r\n"
          "quomup: " +
          name + ": the last record is short: 22 of 78 bytes\n"));
}

}  // namespace
