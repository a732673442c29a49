#include "services/screen_line.h"

#include <string>

#include "services/dos_text.h"
#include "services/standard_streams.h"

namespace {

struct ScreenLine {
  bool errors_share_output = false;
  bool open = false;                  // the last byte written ended no line
  bool line_end_taken_early = false;  // a line on standard error ended it
  std::string text;                   // of the open line
};

ScreenLine g_line;

}  // namespace

void NoteWhereErrorsShow() {
  g_line.errors_share_output = SameOpenFile(StandardOutput(), StandardError());
}

void NoteScreenWrite(std::string_view text) {
  if (text.empty()) return;
  g_line.open = text.back() != kLineFeed;
  std::size_t line_end = text.rfind(kLineFeed);
  if (line_end == std::string_view::npos) {
    g_line.text += text;
  } else {
    g_line.text = text.substr(line_end + 1);
  }
}

void NoteLineStart() {
  g_line.open = false;
  g_line.text.clear();
}

bool ScreenLineOpen() { return g_line.open; }

std::string_view OpenScreenLine() {
  return g_line.open ? std::string_view(g_line.text) : std::string_view();
}

std::string_view WithoutLineEndTakenEarly(std::string_view text) {
  if (g_line.line_end_taken_early) {
    g_line.line_end_taken_early = false;
    if (text.starts_with(kLineEnd)) text.remove_prefix(kLineEnd.size());
  }
  return text;
}

void BeginErrorLine() {
  if (!g_line.errors_share_output || !g_line.open) return;
  // A failure here shows at the dialogue's next write.
  WriteText(StandardOutput(), kLineEnd);
  NoteLineStart();
  g_line.line_end_taken_early = true;
}

void WriteStopLine(std::string_view line) {
  WriteText(StandardOutput(), line);
  NoteLineStart();
  g_line.line_end_taken_early = false;
}

void WarnLine(std::string_view name, std::string_view reason) {
  std::string line = "quomup: ";
  line += name;
  line += ": ";
  line += reason;
  // On the terminal, lines end as the screen's do; in a log, as Unix's do.
  line += IsTerminal(StandardError()) ? kLineEnd : std::string_view("\n");
  BeginErrorLine();
  // A line that cannot be written is not a stop of its own: the status
  // tells it all the same.
  WriteText(StandardError(), line);
}

void ShowNotes(const std::vector<StopNote>& notes) {
  for (const StopNote& note : notes) WarnLine(note.name, note.reason);
}
