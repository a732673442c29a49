// Whole upgrade runs through the real binary, with "y" piped in.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

const std::string kPrompt = TextUpToPrompt();
const std::string kCompleteRun = kPrompt + TextAfterCompleteRun();

void WriteBeta6Board(const TempDir& dir) { WriteFiles(dir.path, Beta6Board()); }

TEST(UpgradeRunTest, CompleteRunLeavesThreeNewFilesAndThreeBackups) {
  TempDir dir;
  WriteBeta6Board(dir);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kCompleteRun);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
}

TEST(UpgradeRunTest, CompleteRunOnATerminal) {
  TempDir dir;
  WriteBeta6Board(dir);
  TerminalRun run = RunOnTerminal(dir.path, {{ScreenUpToPrompt(), "y"}});
  EXPECT_EQ(run.result.output, "\x1b[2J\x1b[H" + kCompleteRun);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
}

TEST(UpgradeRunTest, MissingSettingsFileEndsAfterTwoStages) {
  TempDir dir;
  WriteBeta6Board(dir);
  std::filesystem::remove(dir / "QUOMBAR.CFG");
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt +
                               "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
                               "QUOMBAR.STG upgraded.\r\n"
                               "Unable to rename QUOMBAR.CFG!\r\n");
  EXPECT_EQ(result.exit_status, 0);
  Files expected = UpgradedBoard();
  std::erase_if(expected, [](const auto& f) {
    return f.first == "QUOMBAR.CFG" || f.first == "QUOMBAR.CB6";
  });
  EXPECT_EQ(Snapshot(dir.path), expected);
}

TEST(UpgradeRunTest, MissingStringsFileEndsAfterTheFirstStage) {
  TempDir dir;
  WriteBeta6Board(dir);
  std::filesystem::remove(dir / "QUOMBAR.STG");
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt +
                               "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
                               "Unable to rename QUOMBAR.STG!\r\n");
  EXPECT_EQ(result.exit_status, 0);
  Files expected = {
      {"QUOMBAR.CFG", ReadFixture("settings/ten-lines.cb6")},
      {"QUOMBAR.DAT", ReadFixture("liners/upgraded.dat")},
      {"QUOMBAR.DB6", ReadFixture("liners/beta6.db6")},
  };
  EXPECT_EQ(Snapshot(dir.path), expected);
}

TEST(UpgradeRunTest, StringsFileThatIsADirectoryEndsTheRunCleanly) {
  TempDir dir;
  WriteBeta6Board(dir);
  std::filesystem::remove(dir / "QUOMBAR.STG");
  std::filesystem::create_directory(dir / "QUOMBAR.STG");
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt +
                               "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
                               "Unable to rename QUOMBAR.STG!\r\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "QUOMBAR.STG"));
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.CFG"),
            ReadFixture("settings/ten-lines.cb6"));
}

}  // namespace
