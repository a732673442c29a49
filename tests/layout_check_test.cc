// The layout checks that keep a second run from converting a file again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "test_files.h"

namespace {

struct CheckCase {
  const char* name;
  std::string bytes;
  bool upgraded;
};

std::string Record(unsigned char length, char fill) {
  return std::string(1, static_cast<char>(length)) + std::string(77, fill);
}

void ExpectChecks(bool (*check)(std::string_view), const CheckCase& c) {
  TempDir dir;
  WriteFile(dir / "FILE", c.bytes);
  EXPECT_EQ(check((dir / "FILE").string()), c.upgraded) << c.name;
}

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

std::string Joined(const std::vector<std::string>& lines,
                   const std::string& line_end = "\r\n") {
  std::string file;
  for (const std::string& line : lines) file += line + line_end;
  return file;
}

// What a SysOp's editor may do to a whole file, line by line.
std::string EachLine(const std::string& file,
                     std::string (*edit)(const std::string&)) {
  std::vector<std::string> lines = CrLfLines(file);
  for (std::string& line : lines) line = edit(line);
  return Joined(lines);
}

std::string StripTrailingBlanks(const std::string& line) {
  return line.substr(0, line.find_last_not_of(" \t") + 1);
}

std::string AddTrailingBlanks(const std::string& line) {
  return line + " \t  ";
}

// The first `count` lines of a file, then `rest` in place of the others.
std::string FirstLines(const std::string& file, std::size_t count,
                       const std::string& rest = "") {
  std::vector<std::string> lines = CrLfLines(file);
  lines.resize(count);
  return Joined(lines) + rest;
}

// Every one of the first `count` lines replaced by a SysOp's own text.
std::string OwnLines(const std::string& file, std::size_t count) {
  std::vector<std::string> lines = CrLfLines(file);
  for (std::size_t i = 0; i < count; ++i) {
    lines[i] = "|14my own line " + std::to_string(i + 1) + "\x1b[0m\xDB";
  }
  return Joined(lines);
}

// Edits a SysOp's editor makes to an upgraded text file, which must not
// make it look like an old one; and changes that do, or files that never
// were upgraded. The SysOp's own lines come first; the explanation begins
// at line `block_line`.
std::vector<CheckCase> TextCases(const std::string& upgraded,
                                 const std::string& from_empty,
                                 const std::string& beta6,
                                 std::size_t own_lines,
                                 std::size_t block_line) {
  std::vector<std::string> block_edited = CrLfLines(upgraded);
  block_edited.back() = "my own note";
  block_edited.insert(block_edited.end() - 2, "an added note");
  std::vector<std::string> block_first_changed = CrLfLines(upgraded);
  block_first_changed[block_line - 1] += " and more";
  std::vector<std::string> block_first_cut = CrLfLines(upgraded);
  block_first_cut[block_line - 1].pop_back();
  std::vector<std::string> line_inserted = CrLfLines(upgraded);
  line_inserted.insert(line_inserted.begin() + 1, "an extra own line");
  return {
      {"upgraded fixture", upgraded, true},
      {"upgraded from an empty file", from_empty, true},
      {"every own line changed", OwnLines(upgraded, own_lines), true},
      {"line ends turned to LF", Joined(CrLfLines(upgraded), "\n"), true},
      {"line ends turned to CR", Joined(CrLfLines(upgraded), "\r"), true},
      {"trailing blanks stripped", EachLine(upgraded, StripTrailingBlanks),
       true},
      {"trailing blanks and tabs added", EachLine(upgraded, AddTrailingBlanks),
       true},
      {"LF ends and blanks stripped",
       Joined(CrLfLines(EachLine(upgraded, StripTrailingBlanks)), "\n"), true},
      {"a final 0x1A", upgraded + "\x1A", true},
      {"trailing empty lines", upgraded + "\r\n\r\n\n", true},
      {"the explanation edited", Joined(block_edited), true},
      {"the explanation cut to its first line",
       FirstLines(upgraded, block_line), true},
      {"cut inside the explanation's first line's line end",
       FirstLines(upgraded, block_line)
           .substr(0, FirstLines(upgraded, block_line).size() - 1),
       true},
      {"cut to the first line, no line end",
       FirstLines(upgraded, block_line - 1,
                  CrLfLines(upgraded)[block_line - 1]),
       true},
      {"Beta6 fixture", beta6, false},
      {"empty file", "", false},
      {"cut before the explanation", FirstLines(upgraded, block_line - 1),
       false},
      {"the explanation's first line changed", Joined(block_first_changed),
       false},
      {"the explanation's first line short of its last byte",
       Joined(block_first_cut), false},
      {"a line added among the own lines", Joined(line_inserted), false},
      {"text ends with 0x1A before the explanation",
       FirstLines(upgraded, block_line - 1, "\x1A") +
           Joined(CrLfLines(upgraded))
               .substr(FirstLines(upgraded, block_line - 1).size()),
       false},
  };
}

TEST(IsStringsFileUpgradedTest, SeesTheLayoutThroughAnEditorsChanges) {
  std::vector<CheckCase> cases = TextCases(
      ReadFixture("strings/full.stg"), ReadFixture("strings/empty.stg"),
      ReadFixture("strings/full.sb6"), 18, 20);
  // The old rules read LF alone as text, so a string line may hold LF bytes.
  cases.push_back({"upgraded from an LF-only Beta6 file",
                   ReadFixture("strings/lf-only.stg"), true});
  // A Beta6 file longer than its 17 lines is still a Beta6 file.
  cases.push_back(
      {"30-line Beta6 file", ReadFixture("strings/thirty-lines.sb6"), false});
  // Nor does a line too long to be looked at whole make one upgraded: its
  // first 4,096 bytes are the explanation's first line and blanks, the rest
  // the SysOp's.
  {
    std::vector<std::string> lines =
        CrLfLines(ReadFixture("strings/thirty-lines.sb6"));
    lines[19] = "[STRINGS]" + std::string(4100, ' ') + "my own";
    cases.push_back({"a line past 4,096 bytes at the explanation's place",
                     Joined(lines), false});
  }
  // The single-space line is the SysOp's too: an editor may strip it.
  cases.push_back(
      {"the single-space line emptied",
       FirstLines(ReadFixture("strings/full.stg"), 18, "\r\n") +
           Joined(CrLfLines(ReadFixture("strings/full.stg")))
               .substr(FirstLines(ReadFixture("strings/full.stg"), 19).size()),
       true});
  for (const CheckCase& c : cases) ExpectChecks(IsStringsFileUpgraded, c);
}

TEST(IsSettingsFileUpgradedTest, SeesTheLayoutThroughAnEditorsChanges) {
  std::vector<CheckCase> cases = TextCases(
      ReadFixture("settings/ten-lines.cfg"), ReadFixture("settings/empty.cfg"),
      ReadFixture("settings/ten-lines.cb6"), 8, 9);
  for (const CheckCase& c : cases) ExpectChecks(IsSettingsFileUpgraded, c);
}

// The layout of a file not upgraded: an upgraded file edited out of it is
// known by its explanation's first two lines together, wherever they stand;
// one of them alone is a SysOp's own line of a Beta6 file.
TEST(TextLayoutTest, AnUpgradedFileOutOfItsLayoutIsKnownByTwoLinesOfItsBlock) {
  struct LayoutCase {
    const char* name;
    LayoutSeen (*layout)(std::string_view bytes);
    std::string bytes;
    Layout expected;
    std::string why;
  };
  const std::string strings = ReadFixture("strings/full.stg");
  const std::string old_strings = ReadFixture("strings/full.sb6");
  const std::string settings = ReadFixture("settings/ten-lines.cfg");
  const std::string old_settings = ReadFixture("settings/ten-lines.cb6");
  auto with_line = [](const std::string& file, std::size_t number,
                      const std::string& text) {
    std::vector<std::string> lines = CrLfLines(file);
    lines[number - 1] = text;
    return Joined(lines);
  };
  auto inserted = [](const std::string& file, std::size_t before,
                     const std::string& text) {
    std::vector<std::string> lines = CrLfLines(file);
    lines.insert(lines.begin() + static_cast<long>(before) - 1, text);
    return Joined(lines);
  };
  const LayoutCase cases[] = {
      {"upgraded strings", StringsFileLayout, strings, Layout::kUpgraded, ""},
      {"a line added above the explanation", StringsFileLayout,
       inserted(strings, 3, "my own line"), Layout::kEdited,
       "\"[STRINGS]\" is at line 21, the upgrade puts it at line 20"},
      {"a line taken out above the explanation", StringsFileLayout,
       strings.substr(strings.find("\r\n") + 2), Layout::kEdited,
       "\"[STRINGS]\" is at line 19, the upgrade puts it at line 20"},
      {"the explanation's first line indented", StringsFileLayout,
       with_line(strings, 20, "  [STRINGS]"), Layout::kEdited,
       "\"[STRINGS]\" at line 20 is indented or in another case"},
      {"Beta6 strings whose line 14 reads [strings]", StringsFileLayout,
       with_line(old_strings, 14, "[strings]"), Layout::kBeta6, ""},
      {"Beta6 strings whose last line reads [STRINGS]", StringsFileLayout,
       with_line(old_strings, 17, "[STRINGS]"), Layout::kBeta6, ""},
      // Both lines together are the block's, made by hand or not.
      {"Beta6 strings holding the block's first two lines", StringsFileLayout,
       with_line(with_line(old_strings, 14, "[strings]"), 15,
                 "Line 01: Color Code and Opening Bracket for UserName."),
       Layout::kEdited,
       "\"[STRINGS]\" is at line 14, the upgrade puts it at line 20"},
      {"upgraded settings", SettingsFileLayout, settings, Layout::kUpgraded,
       ""},
      {"a setting line taken out", SettingsFileLayout,
       settings.substr(settings.find("\r\n") + 2), Layout::kEdited,
       "\"Line 01: Maximum number of One-liners [Can Not Exceed 65535].\" is "
       "at line 8, the upgrade puts it at line 9"},
      {"Beta6 settings with the block's first line alone", SettingsFileLayout,
       with_line(old_settings, 7,
                 "Line 01: Maximum number of One-liners [Can Not Exceed "
                 "65535]."),
       Layout::kBeta6, ""},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutSeen seen = c.layout(c.bytes);
    EXPECT_EQ(seen.layout, c.expected);
    EXPECT_EQ(seen.why, c.why);
  }
}

}  // namespace
