#include "services/record_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

constexpr std::size_t kSize = 78;

TEST(RecordReaderTest, EmptyFileIsAtEndAtOnce) {
  TempDir dir;
  WriteFile(dir / "EMPTY.DB6", "");
  RecordReader file;
  file.Open((dir / "EMPTY.DB6").string(), kSize);
  EXPECT_TRUE(file.AtEnd());
  file.Close();
}

TEST(RecordReaderTest, ReadsWholeRecordsInOrderUntilAtEnd) {
  TempDir dir;
  std::string bytes = std::string(kSize, 'a') + std::string(kSize, 'b');
  WriteFile(dir / "TWO.DB6", bytes);
  RecordReader file;
  file.Open((dir / "TWO.DB6").string(), kSize);
  char record[kSize];
  ASSERT_FALSE(file.AtEnd());
  ASSERT_TRUE(file.Read(record));
  EXPECT_EQ(std::string(record, kSize), std::string(kSize, 'a'));
  ASSERT_FALSE(file.AtEnd());
  ASSERT_TRUE(file.Read(record));
  EXPECT_EQ(std::string(record, kSize), std::string(kSize, 'b'));
  EXPECT_TRUE(file.AtEnd());
  file.Close();
}

TEST(RecordWriterTest, WritesRecordsBackToBack) {
  TempDir dir;
  RecordWriter file;
  file.Create((dir / "NEW.DAT").string(), kSize);
  std::string first(kSize, '1'), second(kSize, '2');
  file.Write(first.data());
  file.Write(second.data());
  file.Commit();
  EXPECT_EQ(ReadFile(dir / "NEW.DAT"), first + second);
}

TEST(RecordReaderTest, ShortLastRecordIsReportedNotRead) {
  TempDir dir;
  WriteFile(dir / "SHORT.DB6", std::string(100, 'r'));
  RecordReader file;
  file.Open((dir / "SHORT.DB6").string(), kSize);
  char record[kSize];
  ASSERT_TRUE(file.Read(record));
  // AtEnd compares bytes: 22 bytes remain, so it is not the end.
  ASSERT_FALSE(file.AtEnd());
  EXPECT_FALSE(file.Read(record));
  EXPECT_EQ(file.ShortRecordBytes(), 22u);
  file.Close();
}

}  // namespace
