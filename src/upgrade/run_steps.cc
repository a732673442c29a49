/*
 * Asks for confirmation, takes the board lock and finds what ends a run early; a refusal prints
 * the failure text on the console, its name and reason through WarnLine.
 */
#include "upgrade/run_steps.h"

#include "services/ascii_case.h"
#include "services/console.h"
#include "services/screen_line.h"

namespace {

constexpr std::string_view kCanceled = "Canceled!";

// Waits for y or n; end of input counts as n, so a script never hangs.
bool AnsweredYes() {
  for (;;) {
    int key = GetKey();
    if (key == kEndOfInput) return false;
    // Other keys are skipped; the end is tested before this cast, which could turn it into a
    // letter.
    char upper = AsciiUpperCase(static_cast<char>(key));
    if (upper == 'Y') return true;
    if (upper == 'N') return false;
  }
}

}  // namespace

bool Confirmed(std::string_view warning, std::string_view prompt) {
  ClearScreen();
  ConsoleWriteLine(warning);
  ConsoleWriteLine("");
  ConsoleWrite(prompt);
  if (AnsweredYes()) return true;
  ConsoleWriteLine(kCanceled);
  return false;
}

void ShowRefusal(std::string_view failure_text, const Refusal& refusal) {
  ConsoleWriteLine(failure_text);
  WarnLine(refusal.name, refusal.reason);
}

Refusal LockRefusal(const Reason& reason, std::string_view words) {
  // No stage has been looked at here, so a blank observation carries just the first live name.
  Observation first;
  first.names.live = StageTable().front().live_name;
  return RefusalOf(reason, first, words);
}

bool HoldsBoard(BoardLock& lock, std::string_view failure_text,
                const Reason& another_run) {
  const Reason* refused = nullptr;
  std::string words;
  if (TakeBoardLock(lock, another_run, refused, words)) return true;
  ShowRefusal(failure_text, LockRefusal(*refused, words));
  return false;
}

// A stop outranks a file in use: in use at 0, stopped at 2 gives 2. The pointer is into `board`,
// which must outlive the result.
EndBeforeAnyStage EndOf(const std::vector<Observation>& board) {
  for (std::size_t i = 0; i < board.size(); ++i) {
    if (board[i].stopped) return {i, &board[i].stop};
  }
  for (std::size_t i = 0; i < board.size(); ++i) {
    if (!board[i].in_use.empty()) return {i, nullptr};
  }
  return {board.size(), nullptr};
}
