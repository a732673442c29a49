// Boards an earlier run or the SysOp left between a stage's steps: a stage
// begun is completed from its backup whatever its temporary file holds, and
// a backup that is not the live file's copy is never replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Stage = StageFixture;

// The screen up to stage `k`: the stages before it already upgraded.
std::string ScreenUpTo(const std::vector<Stage>& stages, std::size_t k) {
  std::string screen = TextUpToPrompt();
  for (std::size_t i = 0; i < k; ++i) {
    screen += (i == 0 ? "\r\n\r\n" : "") + stages[i].already_upgraded_line;
  }
  return screen;
}

// A stage begun whose temporary file holds more bytes than the new file
// will (a longer conversion stopped, or a file put there): the new file is
// the upgrade's bytes and nothing of the old tail.
TEST(StageInHandTest, ALongerTemporaryFileLeavesNoTailInTheNewFile) {
  const std::vector<Stage> stages = StageFixtures();
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const Stage& s = stages[k];
    SCOPED_TRACE(s.live);
    TempDir dir;
    Files before = AroundStage(stages, k);
    before.emplace_back(s.backup, s.old_bytes);
    before.emplace_back(s.temporary,
                        s.new_bytes + std::string(5000, 'T') + "\r\n");
    WriteFiles(dir.path, before);
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
    EXPECT_EQ(result.errors, "");
    std::string screen = ScreenUpTo(stages, k);
    for (std::size_t i = k; i < stages.size(); ++i) {
      screen += (i == 0 ? "\r\n\r\n" : "") + stages[i].upgraded_line;
    }
    EXPECT_EQ(result.output, screen + ClosingText());
    EXPECT_TRUE(ReadFile(dir / s.live) == s.new_bytes)
        << ReadFile(dir / s.live).size() << " bytes, not "
        << s.new_bytes.size();
    EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
  }
}

// A backup that differs from the live file in one byte only may still be
// the only copy of an earlier original: the stage is refused and every file
// stays as it was, wherever the byte is.
TEST(BackupCheckTest, ABackupOneByteOffIsRefusedAndNothingChanges) {
  const std::vector<Stage> stages = StageFixtures();
  enum class Where { kFirst, kMiddle, kLast };
  for (std::size_t k = 0; k < stages.size(); ++k) {
    for (Where where : {Where::kFirst, Where::kMiddle, Where::kLast}) {
      const Stage& s = stages[k];
      std::string backup = s.old_bytes;
      std::size_t at = where == Where::kFirst    ? 0
                       : where == Where::kMiddle ? backup.size() / 2
                                                 : backup.size() - 1;
      backup[at] = static_cast<char>(backup[at] ^ 0x01);
      SCOPED_TRACE(std::string(s.backup) + " differs at byte " +
                   std::to_string(at));
      TempDir dir;
      Files before = AroundStage(stages, k);
      before.emplace_back(s.live, s.old_bytes);
      before.emplace_back(s.backup, backup);
      WriteFiles(dir.path, before);
      RunResult result = RunWithInput(dir.path, "y");
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.output, ScreenUpTo(stages, k) + s.failed_line);
      EXPECT_EQ(result.errors, std::string("quomup: ") + s.backup +
                                   ": differs from " + s.live +
                                   " and may be the only copy of an earlier "
                                   "original: move it away to upgrade " +
                                   s.live + " again\n");
      EXPECT_EQ(Snapshot(dir.path), Sorted(before));
    }
  }
}

}  // namespace
