// The steps the upgrade, its check and its undo share: the question, the
// board's lock, a refusal shown, and what ends a run before any stage.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "services/fatal.h"
#include "upgrade/board_lock.h"
#include "upgrade/decide.h"
#include "upgrade/observe.h"
#include "upgrade/stage_table.h"

// An upgrade or undo that could not run is no success, so a script does not
// go on to start the board.
inline constexpr int kRefusedExitStatus = 1;

// The screen up to the question, and the answer: true for y; n, or the end
// of input, shows the cancel.
bool Confirmed(std::string_view warning, std::string_view prompt);

// Shows a stage refused: its line on the screen, the reason on standard
// error.
void ShowRefusal(std::string_view failure_text, const Refusal& refusal);

// The refusal of a run that could not take the board's lock, which names
// the first stage's file where another run is at work, else the lock file.
Refusal LockRefusal(const Reason& reason, std::string_view words = "");

// Takes the board's lock; where another run is at work, this one touches
// nothing and says so with the first stage's `failure_text`. True when
// this run holds the board (or can change nothing on it).
bool HoldsBoard(BoardLock& lock, std::string_view failure_text,
                const Reason& another_run);

// What ends a run before any stage changes anything, from the look at the
// board: a failure while a stage was looked at, which is the stop; else a
// file that a program has open to write (a board that runs), which is
// refused. `stage` is the board's size where nothing does.
struct EndBeforeAnyStage {
  std::size_t stage;
  const Stop* stop;  // null for a file in use
};
EndBeforeAnyStage EndOf(const std::vector<Observation>& board);
