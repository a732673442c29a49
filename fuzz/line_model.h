// A plain model of how the board's DOS programs read text lines, for the
// fuzzers to hold the real reader against: the text ends at the first 0x1A,
// lines end at CR (with an LF right after it taken too), and a line keeps
// its first 80 bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> ModelLines(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t cr = text.find('\r');
    std::string_view line = text.substr(0, cr);
    lines.emplace_back(line.substr(0, 80));
    if (cr == std::string_view::npos) break;
    text.remove_prefix(cr + 1);
    if (!text.empty() && text[0] == '\n') text.remove_prefix(1);
  }
  return lines;
}

// Line n (from 1) as the model reads it; past the end, empty.
inline std::string ModelLine(const std::vector<std::string>& lines,
                             std::size_t n) {
  return n <= lines.size() ? lines[n - 1] : std::string();
}
