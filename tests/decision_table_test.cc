// The words of every reason a run or an undo gives, against the README's
// tables of them: row for row, word for word. What the tool fills in (the
// system's words, the second name of a clash, where an explanation stands)
// is "..." on both sides; a row may show one case of it, such as
// `Read-only file system`.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "readme_tables.h"
#include "upgrade/decide.h"

namespace {

// A pattern for the lines `documented` stands for: "..." any text, and each
// of the README's names for any stage either as it is or as one stage's;
// with `any_named`, the name the line begins with is any of the three
// (a clash is found on a backup's or a temporary file's name too).
std::regex LinesOf(const std::string& documented, bool any_named) {
  const std::pair<std::string, std::string> names[] = {
      {"QUOMBAR.xxx", "QUOMBAR\\.(xxx|DAT|STG|CFG)"},
      {"QUOMBAR.xx6", "QUOMBAR\\.(xx6|DB6|SB6|CB6)"},
      {"QUOMBAR.xx$", "QUOMBAR\\.(xx\\$|DA\\$|ST\\$|CF\\$)"},
  };
  std::string pattern;
  std::size_t at = 0;
  const std::string kStart = "quomup: QUOMBAR.xxx";
  if (any_named && documented.starts_with(kStart)) {
    pattern =
        "quomup: QUOMBAR\\.(xxx|xx6|xx\\$|DAT|STG|CFG|DB6|SB6|CB6|DA\\$|"
        "ST\\$|CF\\$)";
    at = kStart.size();
  }
  for (; at < documented.size();) {
    if (documented.compare(at, 3, "...") == 0) {
      pattern += ".*";
      at += 3;
      continue;
    }
    bool name = false;
    for (const auto& [text, alternatives] : names) {
      if (documented.compare(at, text.size(), text) == 0) {
        pattern += alternatives;
        at += text.size();
        name = true;
        break;
      }
    }
    if (name) continue;
    char c = documented[at++];
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      pattern += '\\';
    }
    pattern += c;
  }
  return std::regex(pattern);
}

// Each reason has a row that shows its line whole, and each row's line is
// one of a reason's.
void ExpectTableHoldsReasons(const char* heading,
                             std::span<const Reason* const> reasons) {
  const DocumentedTable table = ReadmeTable(heading);
  ASSERT_FALSE(table.rows.empty()) << heading;
  // Every line a row stands for.
  std::vector<std::string> rows;
  for (const auto& row : table.rows) {
    std::vector<std::string> patterns = RowPatterns(row.front());
    EXPECT_FALSE(patterns.empty()) << "a row without its line: " << row.front();
#ifdef _WIN32
    // Windows stops no program with Ctrl-Z, which the README says: its
    // words for another run at work leave that out.
    for (std::string& pattern : patterns) {
      const std::string ctrl_z = " (one stopped with Ctrl-Z goes on after fg)";
      if (std::size_t at = pattern.find(ctrl_z); at != std::string::npos) {
        pattern.erase(at, ctrl_z.size());
      }
    }
#endif
    rows.insert(rows.end(), patterns.begin(), patterns.end());
  }
  std::vector<std::regex> lines;
  for (const Reason* reason : reasons) {
    const std::string documented = DocumentedLine(*reason);
    lines.push_back(LinesOf(documented, reason->named == Named::kClashing));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [&](const std::string& row) {
                              return std::regex_match(row, lines.back());
                            }))
        << "the README's \"" << heading << "\" has no row for the line "
        << documented;
  }
  for (const std::string& row : rows) {
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(),
        [&](const std::regex& line) { return std::regex_match(row, line); }))
        << "the README's \"" << heading
        << "\" has a row that is no reason of the tool's, word for word: "
        << row;
  }
}

TEST(DecisionTableTest, TheReadmeShowsEveryReasonOfARunWordForWord) {
  ExpectTableHoldsReasons("Why a file was not upgraded", UpgradeReasons());
}

TEST(DecisionTableTest, TheReadmeShowsEveryReasonOfAnUndoWordForWord) {
  ExpectTableHoldsReasons("Why a file was not restored", UndoReasons());
}

// Where one situation meets both, a run and an undo say it in one set of
// words: one Reason, in both lists.
TEST(DecisionTableTest, ARunAndAnUndoSayOneSituationAlike) {
  for (const Reason* upgrade : UpgradeReasons()) {
    for (const Reason* undo : UndoReasons()) {
      if (upgrade == undo) continue;
      EXPECT_FALSE(upgrade->named == undo->named &&
                   upgrade->reason == undo->reason &&
                   upgrade->advice != undo->advice)
          << "one reason, two advices: " << upgrade->reason;
    }
  }
}

}  // namespace
