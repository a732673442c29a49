#include "services/record_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_files.h"

namespace {

constexpr std::size_t kSize = 78;

TEST(RecordReaderTest, EmptyFileIsAtEndAtOnce) {
  TempDir dir;
  WriteFile(dir / "EMPTY.DB6", "");
  InputFile input;
  input.Open((dir / "EMPTY.DB6").string());
  RecordReader<kSize> file{input};
  EXPECT_TRUE(file.AtEnd());
  input.Close();
}

TEST(RecordReaderTest, ReadsWholeRecordsInOrderUntilAtEnd) {
  TempDir dir;
  std::string bytes = std::string(kSize, 'a') + std::string(kSize, 'b');
  WriteFile(dir / "TWO.DB6", bytes);
  InputFile input;
  input.Open((dir / "TWO.DB6").string());
  RecordReader<kSize> file{input};
  char record[kSize];
  ASSERT_FALSE(file.AtEnd());
  ASSERT_TRUE(file.Read(record));
  EXPECT_EQ(std::string(record, kSize), std::string(kSize, 'a'));
  ASSERT_FALSE(file.AtEnd());
  ASSERT_TRUE(file.Read(record));
  EXPECT_EQ(std::string(record, kSize), std::string(kSize, 'b'));
  EXPECT_TRUE(file.AtEnd());
  input.Close();
}

TEST(RecordWriterTest, WritesRecordsBackToBack) {
  TempDir dir;
  OutputFile output;
  ASSERT_EQ(
      output.Create((dir / "NEW.DAT").string(), (dir / "NEW.$$$").string()), 0);
  RecordWriter<kSize> file{output};
  std::string first(kSize, '1'), second(kSize, '2');
  file.Write(first.data());
  file.Write(second.data());
  output.Finish();
  NameFinishedFile(output);
  EXPECT_EQ(ReadFile(dir / "NEW.DAT"), first + second);
}

TEST(RecordReaderTest, ShortLastRecordIsReportedNotRead) {
  TempDir dir;
  WriteFile(dir / "SHORT.DB6", std::string(100, 'r'));
  InputFile input;
  input.Open((dir / "SHORT.DB6").string());
  RecordReader<kSize> file{input};
  char record[kSize];
  ASSERT_TRUE(file.Read(record));
  // AtEnd compares bytes: 22 bytes remain, so it is not the end.
  ASSERT_FALSE(file.AtEnd());
  EXPECT_FALSE(file.Read(record));
  EXPECT_EQ(file.ShortRecordBytes(), 22u);
  input.Close();
}

// A file longer than the buffer: whole buffer-fulls of records, each where it
// was read, then the rest, then nothing, with the short last record left.
TEST(RecordReaderTest, NextRecordsHandsOutWholeRecordsABufferFullAtATime) {
  TempDir dir;
  constexpr std::size_t kPerBuffer = kFileBufferSize / kSize;
  std::string bytes;
  for (std::size_t i = 0; i < kPerBuffer + 2; ++i) {
    bytes += std::string(kSize, static_cast<char>('a' + i % 26));
  }
  bytes += std::string(10, 'z');
  WriteFile(dir / "LONG.DB6", bytes);
  InputFile input;
  input.Open((dir / "LONG.DB6").string());
  RecordReader<kSize> file{input};
  std::span<char> first = file.NextRecords();
  EXPECT_EQ(first.size(), kPerBuffer * kSize);
  EXPECT_EQ(std::string(first.data(), first.size()),
            bytes.substr(0, kPerBuffer * kSize));
  std::span<char> second = file.NextRecords();
  EXPECT_EQ(std::string(second.data(), second.size()),
            bytes.substr(kPerBuffer * kSize, 2 * kSize));
  EXPECT_TRUE(file.NextRecords().empty());
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(file.ShortRecordBytes(), 10u);
  input.Close();
}

}  // namespace
