#include "convert/text_conversion.h"

#include <algorithm>
#include <string>

#include "services/ascii_case.h"
#include "services/dos_text.h"
#include "services/text_file.h"

namespace {

const LineReplacement* FindReplacement(
    std::span<const LineReplacement> replacements, int old_line) {
  for (const LineReplacement& r : replacements) {
    if (r.old_line == old_line) return &r;
  }
  return nullptr;
}

// The line, counted from 1, at which the new layout puts the first line of
// its explanation.
std::size_t ExplanationLine(const TextConversion& conversion) {
  std::size_t line = 0;
  for (int n = 1; n <= conversion.old_line_count; ++n) {
    const LineReplacement* replacement =
        FindReplacement(conversion.replacements, n);
    line += replacement == nullptr ? 1 : replacement->new_lines.size();
  }
  return line + conversion.explanation_start + 1;
}

}  // namespace

void ConvertTextFile(InputFile& old_file, OutputFile& new_file,
                     const TextConversion& conversion) {
  TextLineReader reader{old_file};
  TextLineWriter writer{new_file};
  for (int n = 1; n <= conversion.old_line_count; ++n) {
    LineBuffer line = reader.ReadLine();
    const LineReplacement* replacement =
        FindReplacement(conversion.replacements, n);
    if (replacement == nullptr) {
      writer.WriteLine(line.Text());
      continue;
    }
    for (std::string_view text : replacement->new_lines) {
      writer.WriteLine(text);
    }
  }
  for (std::string_view text : conversion.appended_lines) {
    writer.WriteLine(text);
  }
  old_file.Close();
  new_file.Finish();
}

namespace {

// Calls `visit(number, text, cut)` with each line of `bytes`, counted from
// 1, until it returns true. A line ends at CR, CR LF or 0x1A, and with
// `lone_line_feed_ends`, at an LF alone too; its text is cut after 4096
// bytes, far more than any line looked for with the blanks an editor adds,
// and `cut` says so.
template <typename Visit>
void ForEachLine(std::string_view bytes, bool lone_line_feed_ends,
                 Visit visit) {
  constexpr std::size_t kLongest = 4096;
  std::size_t line_number = 1;
  std::string_view line;
  std::size_t line_begin = 0;
  bool after_carriage_return = false;
  for (std::size_t at = 0;; ++at) {
    char c = at < bytes.size() ? bytes[at] : kEndOfText;
    // An LF right after a CR belongs to the line end the CR began.
    if (c == kLineFeed && after_carriage_return) {
      after_carriage_return = false;
      line_begin = at + 1;
      continue;
    }
    after_carriage_return = c == kCarriageReturn;
    bool line_ends = c == kCarriageReturn || c == kEndOfText ||
                     (c == kLineFeed && lone_line_feed_ends);
    if (!line_ends) continue;
    line = bytes.substr(line_begin, at - line_begin);
    bool cut = line.size() > kLongest;
    if (cut) line = line.substr(0, kLongest);
    if (visit(line_number, line, cut) || c == kEndOfText) break;
    line_begin = at + 1;
    ++line_number;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// True when line `wanted_line` (counted from 1) of `bytes` is `wanted`
// followed by nothing but blanks and tabs.
bool HasLineAt(std::string_view bytes, std::size_t wanted_line,
               std::string_view wanted, bool lone_line_feed_ends) {
  bool found = false;
  ForEachLine(bytes, lone_line_feed_ends,
              [&](std::size_t number, std::string_view text, bool cut) {
                if (number < wanted_line) return false;
                found = !cut && text.starts_with(wanted) &&
                        std::all_of(text.begin() + wanted.size(), text.end(),
                                    IsBlank);
                return true;
              });
  return found;
}

// The first line of `bytes` that is `first` and is followed by a line that
// is `second`, each without the blanks and tabs at its ends and ignoring
// the case of a to z; 0 when there is none.
std::size_t FindLinesLike(std::string_view bytes, std::string_view first,
                          std::string_view second, bool lone_line_feed_ends) {
  std::size_t found = 0;
  std::size_t candidate = 0;
  ForEachLine(bytes, lone_line_feed_ends,
              [&](std::size_t number, std::string_view text, bool cut) {
                text = Trimmed(text);
                if (candidate != 0) {
                  if (!cut && EqualsIgnoringCase(text, second)) {
                    found = candidate;
                    return true;
                  }
                  candidate = 0;
                }
                if (!cut && EqualsIgnoringCase(text, first)) candidate = number;
                return false;
              });
  return found;
}

}  // namespace

// A file is in the new layout when the line where the new layout starts its
// explanation holds the explanation's first line. That text exists only in
// the new layout, and a Beta6 file has nothing at that place that the board
// ever read or wrote: the Beta6 layout ends lines earlier, with the SysOp's
// own lines, so a Beta6 file with the explanation's first line at exactly
// that place was made by hand to look upgraded. The SysOp's own lines
// before it may hold anything, and everything after it may be edited or
// cut. An editor may have turned the line ends into LF or CR alone, added
// or stripped blanks and tabs at the ends of lines, or added empty lines or
// a 0x1A at the end; none of that moves the line, so the line is compared
// without its trailing blanks, and lines are counted at any of those line
// ends. A carried-over line may hold LF bytes of its own, which the old
// rules read as text, so the lines are also counted as those rules count
// them. The converters still read by the old rules.
//
// Out of its place, the explanation is known by its first two lines
// together, indented or in another case: a file that holds them was
// upgraded and then edited (a line taken out or added above them), or made
// by hand to look so, and converting it again would shift the SysOp's
// lines. One of those lines alone may be a SysOp's own string.
LayoutSeen TextLayout(std::string_view bytes,
                      const TextConversion& conversion) {
  // The explanation's first lines have no trailing blanks of their own.
  std::string_view first =
      conversion.appended_lines[conversion.explanation_start];
  std::string_view second =
      conversion.appended_lines[conversion.explanation_start + 1];
  std::size_t place = ExplanationLine(conversion);
  if (HasLineAt(bytes, place, first, true) ||
      HasLineAt(bytes, place, first, false)) {
    return {Layout::kUpgraded, ""};
  }
  std::size_t line = FindLinesLike(bytes, first, second, true);
  if (line == 0) line = FindLinesLike(bytes, first, second, false);
  if (line == 0) return {Layout::kBeta6, ""};
  if (line == place) {
    return {Layout::kEdited, "\"" + std::string(first) + "\" at line " +
                                 std::to_string(line) +
                                 " is indented or in another case"};
  }
  return {Layout::kEdited,
          "\"" + std::string(first) + "\" is at line " + std::to_string(line) +
              ", the upgrade puts it at line " + std::to_string(place)};
}

std::size_t LinesBeforeAppended(const TextConversion& conversion) {
  return ExplanationLine(conversion) - 1 - conversion.explanation_start;
}
