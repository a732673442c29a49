// Taking an upgrade back: a stage's backup returned to its live name, where
// that loses nothing.
#pragma once

#include "upgrade/decide.h"
#include "upgrade/observe.h"
#include "upgrade/stage_table.h"

enum class Restore { kRestored, kNoBackup, kRefused };

// Acts on the undo's decision for a stage (decide.h): the backup takes the
// live name back in one rename (where the live file is missing, or is
// exactly what upgrading the backup gives, or holds its bytes), or only the
// backup's name goes (a second name of the live file that a stopped upgrade
// left), and the directory is synced before it is shown. A refusal touches
// nothing of it; a stage with no backup is left as it is.
Restore RestoreStage(const Observation& seen, const DecisionRow& decision,
                     Refusal& refusal);
