// The unified diff that quomup --diff prints: hunks, their ranges and
// context, and each line's bytes as they are.
#include "upgrade/file_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The lines "1" to "N", each with its LF, with line `changed` (and
// `changed_too`) given the text "changed".
std::string Numbered(int count, int changed = 0, int changed_too = 0) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    text += n == changed || n == changed_too ? "changed" : std::to_string(n);
    text += '\n';
  }
  return text;
}

struct DiffCase {
  const char* name;
  std::string old_bytes;
  std::string new_bytes;
  std::string hunks;  // the diff after its "--- old" and "+++ new" lines
  std::size_t removed_lines;
};

TEST(FileDiffTest, HunksRangesAndBytesAreWhatPatchReads) {
  const DiffCase cases[] = {
      {"one line changed, three of context each side", Numbered(10),
       Numbered(10, 5),
       "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+changed\n 6\n 7\n 8\n", 1},
      {"a change in the first line: no context before it", Numbered(5),
       Numbered(5, 1), "@@ -1,4 +1,4 @@\n-1\n+changed\n 2\n 3\n 4\n", 1},
      {"changes seven lines apart: two hunks", Numbered(20),
       Numbered(20, 2, 10),
       "@@ -1,5 +1,5 @@\n 1\n-2\n+changed\n 3\n 4\n 5\n"
       "@@ -7,7 +7,7 @@\n 7\n 8\n 9\n-10\n+changed\n 11\n 12\n 13\n",
       2},
      {"changes six lines apart: one hunk", Numbered(20), Numbered(20, 2, 9),
       "@@ -1,12 +1,12 @@\n 1\n-2\n+changed\n 3\n 4\n 5\n 6\n 7\n 8\n-9\n"
       "+changed\n 10\n 11\n 12\n",
       2},
      {"lines added at the end", "a\r\nb\r\n", "a\r\nb\r\nc\r\nd\r\n",
       "@@ -1,2 +1,4 @@\n a\r\n b\r\n+c\r\n+d\r\n", 0},
      {"a last line without its line end", "a\nb", "a\nc",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
       "\\ No newline at end of file\n",
       1},
      {"an old DOS file's 0x1A after its last line", "a\r\n\x1a", "a\r\n",
       "@@ -1,2 +1 @@\n a\r\n-\x1a\n\\ No newline at end of file\n", 1},
      {"an empty old file", "", "x\r\n", "@@ -0,0 +1 @@\n+x\r\n", 0},
      {"an empty new file", "x\r\n", "", "@@ -1 +0,0 @@\n-x\r\n", 1},
      {"a line changed to two: the old first, then the new", "1\n2\n3\n",
       "1\ntwo\nzwei\n3\n", "@@ -1,3 +1,4 @@\n 1\n-2\n+two\n+zwei\n 3\n", 1},
      {"colour codes and bytes above 127 as they are", "|07\x1b[5m\xCD\r\n",
       "|07\xC4\r\n", "@@ -1 +1 @@\n-|07\x1b[5m\xCD\r\n+|07\xC4\r\n", 1},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    FileDiff diff = DiffOf("OLD", c.old_bytes, "NEW (upgraded)", c.new_bytes);
    EXPECT_EQ(diff.text, "--- OLD\n+++ NEW (upgraded)\n" + c.hunks);
    EXPECT_EQ(diff.removed_lines, c.removed_lines);
  }
}

TEST(FileDiffTest, TheSameBytesGiveNoDiff) {
  FileDiff diff = DiffOf("OLD", "a\r\nb\r\n", "NEW", "a\r\nb\r\n");
  EXPECT_EQ(diff.text, "");
  EXPECT_EQ(diff.removed_lines, 0u);
}

// An old and a new file of `count` lines after a first they share, all of
// them different but the middle one.
std::pair<std::string, std::string> MostlyDifferent(int count) {
  std::string old_bytes = "first\n";
  std::string new_bytes = "first\n";
  for (int n = 0; n < count; ++n) {
    old_bytes +=
        n == count / 2 ? "shared\n" : "old " + std::to_string(n) + "\n";
    new_bytes +=
        n == count / 2 ? "shared\n" : "new " + std::to_string(n) + "\n";
  }
  return {old_bytes, new_bytes};
}

// Middles too long to match line by line in the table are one change:
// every old line of them removed, then every new one added, a line both
// share included. Shorter ones keep it.
TEST(FileDiffTest, MiddlesTooLongToMatchAreOneChange) {
  const auto [old_long, new_long] = MostlyDifferent(600);
  FileDiff diff = DiffOf("OLD", old_long, "NEW", new_long);
  EXPECT_TRUE(diff.text.starts_with(
      "--- OLD\n+++ NEW\n@@ -1,601 +1,601 @@\n first\n-old 0\n"));
  EXPECT_EQ(diff.removed_lines, 600u);
  EXPECT_NE(diff.text.find("\n-shared\n"), std::string::npos);
  EXPECT_NE(diff.text.find("\n+shared\n"), std::string::npos);
  const auto [old_short, new_short] = MostlyDifferent(500);
  FileDiff matched = DiffOf("OLD", old_short, "NEW", new_short);
  EXPECT_EQ(matched.removed_lines, 499u);
  EXPECT_NE(matched.text.find("\n shared\n"), std::string::npos);
}

}  // namespace
