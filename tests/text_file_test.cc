#include "services/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // every later line must read as empty
};

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

// Big enough to cross the reader's internal blocks.
constexpr std::size_t kLong = 256 * 1024 + 3;

const ReadCase kReadCases[] = {
    {"empty file", "", {}},
    {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
    {"lone CR ends a line", "one\rtwo\r", {"one", "two"}},
    {"CR then a lone LF", "one\r\r\ntwo", {"one", "", "two"}},
    {"no line end at the end", "abc", {"abc"}},
    {"lone LF is a byte of the line", "a\nb\nc\n", {"a\nb\nc\n"}},
    {"exactly 80 bytes",
     Repeat('x', 80) + "\r\nnext",
     {Repeat('x', 80), "next"}},
    {"100 bytes read as the first 80",
     Repeat('y', 100) + "\r\nnext\r\n",
     {Repeat('y', 80), "next"}},
    {"LF-only file keeps its first 80 bytes",
     "first\nsecond line\n" + Repeat('z', 100) + "\n",
     {std::string("first\nsecond line\n") + Repeat('z', 62)}},
    {"0x1A in the middle ends the text",
     "one\r\ntw\x1Ao\r\nthree\r\n",
     {"one", "tw"}},
    {"0x1A at the start of a line", "one\r\n\x1A", {"one"}},
    {"CR LF after 0x1A is never reached", "\x1A\r\nmore", {}},
    {"every byte value but CR and 0x1A is kept",
     std::string("\x00\x01\x1b[08;1H|01\xC4\x7F\x80\xFF", 15) + "\r\n",
     {std::string("\x00\x01\x1b[08;1H|01\xC4\x7F\x80\xFF", 15)}},
    {"long line across blocks",
     Repeat('q', kLong) + "\r\nafter",
     {Repeat('q', 80), "after"}},
    {"CR LF split across blocks",
     Repeat('s', 256 * 1024 - 1) + "\r\nafter",
     {Repeat('s', 80), "after"}},
    // The CR is the last byte of the first buffer-full, the LF the first of
    // the next.
    {"CR LF split across two reads",
     Repeat('r', kFileBufferSize - 1) + "\r\nafter\r\n",
     {Repeat('r', 80), "after"}},
};

class TextLineReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextLineReaderTest, ReadsLinesByTheRules) {
  const ReadCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "IN.STG", c.bytes);
  InputFile input;
  input.Open((dir / "IN.STG").string());
  TextLineReader reader{input};
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    EXPECT_EQ(reader.ReadLine().Text(), c.lines[i]) << "line " << i + 1;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reader.ReadLine().Text(), "") << "past the last line";
  }
  input.Close();
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLineReaderTest,
                         ::testing::ValuesIn(kReadCases), [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(
                                     static_cast<unsigned char>(ch))) {
                               ch = '_';
                             }
                           }
                           return name;
                         });

TEST(TextLineWriterTest, EndsEveryLineWithCrLfAndAddsNothing) {
  TempDir dir;
  OutputFile output;
  ASSERT_EQ(
      output.Create((dir / "OUT.STG").string(), (dir / "OUT.$$$").string()), 0);
  TextLineWriter writer{output};
  writer.WriteLine("first");
  writer.WriteLine("");
  writer.WriteLine(std::string("\x1b\xC4\x00", 3));
  output.Finish();
  NameFinishedFile(output);
  EXPECT_EQ(ReadFile(dir / "OUT.STG"),
            std::string("first\r\n\r\n\x1b\xC4\x00\r\n", 14));
}

TEST(TextLineWriterTest, EmptiesAnExistingFile) {
  TempDir dir;
  WriteFile(dir / "OUT.CFG", "old contents that are longer\r\n");
  OutputFile output;
  ASSERT_EQ(
      output.Create((dir / "OUT.CFG").string(), (dir / "OUT.$$$").string()), 0);
  TextLineWriter writer{output};
  writer.WriteLine("new");
  output.Finish();
  NameFinishedFile(output);
  EXPECT_EQ(ReadFile(dir / "OUT.CFG"), "new\r\n");
}

TEST(TextLineReaderDeathTest, MissingFileStopsWithCodeTwo) {
  TempDir dir;
  std::string name = (dir / "QUOMBAR.SB6").string();
  // The stop's line goes to standard output; the death test sees standard
  // error only, so the two are joined and compared whole.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ExitAsTheToolDoes([&] {
          InputFile input;
          input.Open(name);
        });
      },
      ::testing::ExitedWithCode(2),
      ::testing::Matcher<const std::string&>(
          "Runtime error 002 at 00FF:0001." + std::string(kCapturedCrLf) +
          "quomup: " + name + ": " + MissingFileWords() + "\n"));
}

}  // namespace
