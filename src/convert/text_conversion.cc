#include "convert/text_conversion.h"

#include "services/text_file.h"

namespace {

const LineReplacement* FindReplacement(
    std::span<const LineReplacement> replacements, int old_line) {
  for (const LineReplacement& r : replacements) {
    if (r.old_line == old_line) return &r;
  }
  return nullptr;
}

}  // namespace

void ConvertTextFile(const StageFiles& files,
                     const TextConversion& conversion) {
  TextLineReader old_file;
  old_file.Open(files.backup_name);
  TextLineWriter new_file;
  new_file.Create(files.live_name, files.backup_name);
  for (int n = 1; n <= conversion.old_line_count; ++n) {
    LineBuffer line = old_file.ReadLine();
    const LineReplacement* replacement =
        FindReplacement(conversion.replacements, n);
    if (replacement == nullptr) {
      new_file.WriteLine(line.Text());
      continue;
    }
    for (std::string_view text : replacement->new_lines) {
      new_file.WriteLine(text);
    }
  }
  for (std::string_view text : conversion.appended_lines) {
    new_file.WriteLine(text);
  }
  old_file.Close();
  new_file.Commit();
}

bool EndsWithAppendedLines(std::string_view name,
                           const TextConversion& conversion) {
  std::size_t new_line_count = 0;
  for (int n = 1; n <= conversion.old_line_count; ++n) {
    const LineReplacement* replacement =
        FindReplacement(conversion.replacements, n);
    new_line_count +=
        replacement == nullptr ? 1 : replacement->new_lines.size();
  }
  TextLineReader file;
  file.Open(name);
  for (std::size_t i = 0; i < new_line_count; ++i) file.ReadLine();
  bool same = true;
  for (std::size_t i = 0; same && i < conversion.appended_lines.size(); ++i) {
    same = file.ReadLine().Text() == conversion.appended_lines[i];
  }
  file.Close();
  return same;
}
