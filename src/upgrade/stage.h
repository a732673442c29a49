// One stage of the upgrade acted on: the decision made (decide.h), the old
// file converted into a new pending stage (commit.h).
#pragma once

#include "upgrade/commit.h"
#include "upgrade/decide.h"
#include "upgrade/observe.h"
#include "upgrade/stage_table.h"

// Acts on the run's decision for a stage (decide.h): the file converted
// into a new pending stage, or one that shows it already upgraded. False
// for a refusal, which the decision gives or the action meets before
// anything of the stage changed, and `refusal` says why.
bool UpgradeStage(const Stage& stage, const Observation& seen,
                  const DecisionRow& decision, PendingStages& pending,
                  Refusal& refusal);
