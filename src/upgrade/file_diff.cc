#include "upgrade/file_diff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Lines each with its LF, the last one perhaps without.
std::vector<std::string_view> LinesOf(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end);
  }
  return lines;
}

enum class Edit : char { kKeep = ' ', kRemove = '-', kAdd = '+' };

// The most cells of the table that matches two middles line by line: 512
// KiB, so that the whole of quomup stays within 2 MiB.
constexpr std::size_t kMostCells = 256 * 1024;

// The edits that turn `old_lines` into `new_lines`: the lines the two share
// at their start and their end kept, and between them a longest common
// subsequence kept and the rest removed, then added.
std::vector<Edit> EditsOf(const std::vector<std::string_view>& old_lines,
                          const std::vector<std::string_view>& new_lines) {
  std::size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() &&
         old_lines[head] == new_lines[head]) {
    ++head;
  }
  std::size_t tail = 0;
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] ==
             new_lines[new_lines.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = old_lines.size() - head - tail;
  const std::size_t m = new_lines.size() - head - tail;
  std::vector<Edit> edits(head, Edit::kKeep);
  if ((n + 1) * (m + 1) <= kMostCells) {
    // common[i][j]: the longest common subsequence of the old middle's
    // first i lines and the new middle's first j.
    std::vector<std::uint16_t> common((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& {
      return common[i * (m + 1) + j];
    };
    auto same = [&](std::size_t i, std::size_t j) {
      return old_lines[head + i - 1] == new_lines[head + j - 1];
    };
    for (std::size_t i = 1; i <= n; ++i) {
      for (std::size_t j = 1; j <= m; ++j) {
        at(i, j) = same(i, j) ? static_cast<std::uint16_t>(at(i - 1, j - 1) + 1)
                              : std::max(at(i - 1, j), at(i, j - 1));
      }
    }
    // Walked back from the ends, so that an old line is kept as late as it
    // can be, and each change reads as its old lines, then its new ones.
    std::vector<Edit> middle;
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0 || j > 0) {
      if (i > 0 && j > 0 && same(i, j)) {
        middle.push_back(Edit::kKeep);
        --i;
        --j;
      } else if (j > 0 && (i == 0 || at(i, j - 1) >= at(i - 1, j))) {
        middle.push_back(Edit::kAdd);
        --j;
      } else {
        middle.push_back(Edit::kRemove);
        --i;
      }
    }
    edits.insert(edits.end(), middle.rbegin(), middle.rend());
  } else {
    edits.insert(edits.end(), n, Edit::kRemove);
    edits.insert(edits.end(), m, Edit::kAdd);
  }
  edits.insert(edits.end(), tail, Edit::kKeep);
  return edits;
}

// A hunk's range as "START,COUNT": COUNT left out when it is 1, and an
// empty range starting at the line before it.
std::string Range(std::size_t first, std::size_t count) {
  std::string range = std::to_string(count == 0 ? first : first + 1);
  if (count != 1) range += "," + std::to_string(count);
  return range;
}

void AddLine(std::string& text, Edit edit, std::string_view line) {
  text += static_cast<char>(edit);
  text += line;
  if (!line.ends_with('\n')) text += "\n\\ No newline at end of file\n";
}

}  // namespace

FileDiff DiffOf(std::string_view old_label, std::string_view old_bytes,
                std::string_view new_label, std::string_view new_bytes) {
  FileDiff diff;
  if (old_bytes == new_bytes) return diff;
  constexpr std::size_t kContext = 3;
  const std::vector<std::string_view> old_lines = LinesOf(old_bytes);
  const std::vector<std::string_view> new_lines = LinesOf(new_bytes);
  const std::vector<Edit> edits = EditsOf(old_lines, new_lines);
  diff.text = "--- " + std::string(old_label) + "\n+++ " +
              std::string(new_label) + "\n";
  // Each hunk runs from kContext kept lines before its first change to
  // kContext after its last, and two hunks closer than that are one.
  std::size_t at = 0;
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  while (at < edits.size()) {
    std::size_t change = at;
    while (change < edits.size() && edits[change] == Edit::kKeep) ++change;
    if (change == edits.size()) break;
    const std::size_t begin = change - std::min(change - at, kContext);
    old_at += begin - at;
    new_at += begin - at;
    // The hunk goes on over kept lines between changes until more than
    // twice kContext of them stand together, or the edits end.
    std::size_t last_change_end = change;
    for (std::size_t e = change; e < edits.size();) {
      if (edits[e] != Edit::kKeep) {
        last_change_end = ++e;
        continue;
      }
      std::size_t kept_end = e;
      while (kept_end < edits.size() && edits[kept_end] == Edit::kKeep) {
        ++kept_end;
      }
      if (kept_end == edits.size() || kept_end - e > 2 * kContext) break;
      e = kept_end;
    }
    const std::size_t end = std::min(last_change_end + kContext, edits.size());
    std::size_t old_count = 0;
    std::size_t new_count = 0;
    std::string body;
    for (std::size_t e = begin; e < end; ++e) {
      switch (edits[e]) {
        case Edit::kKeep:
          AddLine(body, Edit::kKeep, new_lines[new_at + new_count]);
          ++old_count;
          ++new_count;
          break;
        case Edit::kRemove:
          AddLine(body, Edit::kRemove, old_lines[old_at + old_count]);
          ++old_count;
          ++diff.removed_lines;
          break;
        case Edit::kAdd:
          AddLine(body, Edit::kAdd, new_lines[new_at + new_count]);
          ++new_count;
          break;
      }
    }
    diff.text += "@@ -" + Range(old_at, old_count) + " +" +
                 Range(new_at, new_count) + " @@\n" + body;
    old_at += old_count;
    new_at += new_count;
    at = end;
  }
  return diff;
}
