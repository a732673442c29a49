#include "readme_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

const std::string& ReadmeText() {
  static const std::string text = [] {
    std::ifstream in(QUOMUP_README, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }();
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

// "| a | `b|c` | d |" gives a, `b|c` and d: a bar inside a code span is
// text.
std::vector<std::string> Cells(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  bool in_code = false;
  for (std::size_t i = 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '`') in_code = !in_code;
    if (c == '|' && !in_code) {
      cells.push_back(Trimmed(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  return cells;
}

// The heading's words, or "" for a line that is no heading.
std::string HeadingOf(const std::string& line) {
  std::size_t hashes = line.find_first_not_of('#');
  if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') {
    return "";
  }
  return line.substr(hashes + 1);
}

bool IsSeparatorRow(const std::vector<std::string>& cells) {
  return std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
    return !c.empty() && c.find_first_not_of("-:") == std::string::npos;
  });
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return Upper(x) == Upper(y); });
}

// One piece of a pattern: text as it is, one of the board's names, or any
// text at all.
struct Piece {
  enum class Kind { kText, kName, kAny } kind;
  std::string text;                // kText
  std::vector<std::string> names;  // kName, each matched in any case
};

constexpr std::string_view kNameStart = "QUOMBAR.";
constexpr std::size_t kNameLength = kNameStart.size() + 3;

// The names a name in a pattern stands for: a placeholder's three, or the
// name itself.
std::vector<std::string> NamesFor(std::string_view name) {
  std::string_view ending = name.substr(kNameStart.size());
  if (ending == "xxx") return {"QUOMBAR.DAT", "QUOMBAR.STG", "QUOMBAR.CFG"};
  if (ending == "xx6") return {"QUOMBAR.DB6", "QUOMBAR.SB6", "QUOMBAR.CB6"};
  if (ending == "xx$") return {"QUOMBAR.DA$", "QUOMBAR.ST$", "QUOMBAR.CF$"};
  return {std::string(name)};
}

std::vector<Piece> Pieces(std::string_view pattern) {
  std::vector<Piece> pieces;
  std::string text;
  auto end_text = [&] {
    if (!text.empty()) pieces.push_back({Piece::Kind::kText, text, {}});
    text.clear();
  };
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i, 3) == "...") {
      end_text();
      pieces.push_back({Piece::Kind::kAny, "", {}});
      i += 3;
    } else if (pattern.substr(i, kNameStart.size()) == kNameStart &&
               i + kNameLength <= pattern.size()) {
      end_text();
      pieces.push_back(
          {Piece::Kind::kName, "", NamesFor(pattern.substr(i, kNameLength))});
      i += kNameLength;
    } else {
      text += pattern[i++];
    }
  }
  end_text();
  return pieces;
}

bool MatchFrom(const std::vector<Piece>& pieces, std::size_t piece,
               std::string_view line) {
  if (piece == pieces.size()) return line.empty();
  const Piece& p = pieces[piece];
  switch (p.kind) {
    case Piece::Kind::kText:
      return line.starts_with(p.text) &&
             MatchFrom(pieces, piece + 1, line.substr(p.text.size()));
    case Piece::Kind::kName:
      for (const std::string& name : p.names) {
        if (SameIgnoringCase(line.substr(0, name.size()), name) &&
            MatchFrom(pieces, piece + 1, line.substr(name.size()))) {
          return true;
        }
      }
      return false;
    case Piece::Kind::kAny:
      for (std::size_t taken = 1; taken <= line.size(); ++taken) {
        if (MatchFrom(pieces, piece + 1, line.substr(taken))) return true;
      }
      return false;
  }
  return false;
}

bool IsNameAlone(std::string_view span) {
  return span.size() == kNameLength && span.starts_with(kNameStart);
}

std::string FirstWord(std::string_view text) {
  return std::string(text.substr(0, text.find(' ')));
}

}  // namespace

std::string ReadmeCodeBlockAfter(std::string_view first_line) {
  std::vector<std::string> lines = Lines(ReadmeText());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] != first_line || !lines[i - 1].starts_with("```")) continue;
    std::string block;
    for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i) {
      block += lines[i] + "\n";
    }
    return block;
  }
  ADD_FAILURE() << "the README has no code block that begins \"" << first_line
                << "\"";
  return "";
}

DocumentedTable ReadmeTable(std::string_view heading) {
  DocumentedTable table;
  table.heading = heading;
  std::vector<std::string> lines = Lines(ReadmeText());
  auto at = std::find_if(lines.begin(), lines.end(), [&](const auto& line) {
    return HeadingOf(line) == heading;
  });
  if (at == lines.end()) {
    ADD_FAILURE() << "the README has no heading \"" << heading << "\"";
    return table;
  }
  for (++at; at != lines.end() && HeadingOf(*at).empty(); ++at) {
    if (!at->starts_with("|")) {
      if (!table.columns.empty()) break;  // the table has ended
      continue;
    }
    std::vector<std::string> cells = Cells(*at);
    if (table.columns.empty()) {
      table.columns = cells;
    } else if (!IsSeparatorRow(cells)) {
      EXPECT_EQ(cells.size(), table.columns.size())
          << "a row of \"" << heading
          << "\" with another number of cells: " << *at;
      table.rows.push_back(cells);
    }
  }
  EXPECT_FALSE(table.rows.empty())
      << "no table under the README's heading \"" << heading << "\"";
  return table;
}

std::vector<std::string> CodeSpans(std::string_view cell) {
  std::vector<std::string> spans;
  for (std::size_t open = cell.find('`'); open != std::string_view::npos;) {
    std::size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    spans.emplace_back(cell.substr(open + 1, close - open - 1));
    open = cell.find('`', close + 1);
  }
  return spans;
}

std::string PlainText(std::string_view cell) {
  std::string text;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    char c = cell[i];
    if (c == '`') continue;
    // [words](#anchor) gives the words.
    if (c == '[') {
      std::size_t words_end = cell.find("](", i);
      std::size_t link_end = cell.find(')', words_end);
      if (words_end != std::string_view::npos &&
          link_end != std::string_view::npos) {
        text += cell.substr(i + 1, words_end - i - 1);
        i = link_end;
        continue;
      }
    }
    text += c;
  }
  return text;
}

std::vector<std::string> RowPatterns(std::string_view first_cell) {
  std::vector<std::string> spans = CodeSpans(first_cell);
  if (spans.empty()) return {};
  const std::string& first = spans.front();
  std::vector<std::string> patterns = {first};
  std::size_t first_name = first.find(kNameStart);
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const std::string& span = spans[i];
    if (IsNameAlone(span) && first_name != std::string::npos) {
      patterns.push_back(first.substr(0, first_name) + span +
                         first.substr(first_name + kNameLength));
    } else if (FirstWord(span) == FirstWord(first)) {
      patterns.push_back(span);
    }
  }
  return patterns;
}

bool MatchesPattern(std::string_view pattern, std::string_view line) {
  return MatchFrom(Pieces(pattern), 0, line);
}

int RowMatching(const DocumentedTable& table, std::string_view line) {
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    for (const std::string& pattern : RowPatterns(table.rows[i].front())) {
      if (MatchesPattern(pattern, line)) return static_cast<int>(i);
    }
  }
  return -1;
}

int RowKeyed(const DocumentedTable& table, std::string_view key) {
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (table.rows[i].front() == key) return static_cast<int>(i);
  }
  return -1;
}

void ExpectRowsAreKeys(const DocumentedTable& table,
                       const std::vector<std::string>& keys) {
  for (const auto& row : table.rows) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), row.front()), keys.end())
        << "the README's \"" << table.heading << "\" has a row that no case "
        << "provokes: " << row.front();
  }
  for (const std::string& key : keys) {
    EXPECT_NE(RowKeyed(table, key), -1)
        << "a case provokes a row that the README's \"" << table.heading
        << "\" does not have: " << key;
  }
}
