// Taking an upgrade back: a stage's backup returned to its live name, where
// that loses nothing.
#pragma once

#include "upgrade/stage.h"

enum class Restore { kRestored, kNoBackup, kRefused };

// Restores the stage's Beta6 file when the live file is exactly what
// upgrading its backup gives now (converted again, as a stream, and
// compared), or is that file itself, or is missing: the backup takes the
// live name back in one rename, and the directory is synced before it is
// shown. A stage whose live file changed since is refused, nothing of it
// touched; one with no backup is left as it is.
Restore RestoreStage(const Stage& stage, Refusal& refusal);
