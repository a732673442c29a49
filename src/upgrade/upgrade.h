// The three runs: the upgrade (upgrade.cc), its check (check.cc) and its
// undo (undo.cc).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "upgrade/stage_table.h"

// The whole run on a console made ready by ConsoleInit; returns the exit
// status of an orderly end.
int RunUpgrade();

// quomup --undo: the same dialogue, each stage's backup put back where that
// loses nothing; on a console made ready by ConsoleInit.
int RunUndo();

// quomup --check: one line a stage on standard output telling what a run
// would do now, touching nothing; no console needed. Returns 0 when a run
// would change nothing, 1 when it would upgrade or complete something and
// refuse nothing, 3 when it would refuse a file.
int RunCheck();

// quomup --diff: for each stage a run acts on, what it would write against
// the file there (a unified diff of a strings or settings file, a line of
// counts of the one-liners), or, once upgraded, the live file against its
// backup; for each other stage, --check's line. Touches nothing; returns
// what RunCheck does.
int RunDiff();
