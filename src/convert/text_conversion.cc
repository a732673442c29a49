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

void ConvertTextFile(const StageFiles& files, const TextConversion& conversion) {
  TextLineReader old_file;
  old_file.Open(files.backup_name);
  TextLineWriter new_file;
  new_file.Create(files.live_name);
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
  new_file.Close();
}
