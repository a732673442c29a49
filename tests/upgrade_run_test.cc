// Whole upgrade runs through the real binary, with "y" piped in.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

const std::string kPrompt =
    "WARNING: This file should only be ran ONCE.\r\n"
    "\r\n"
    "Do you want to upgrade from Beta6 [y,n]: ";

const std::string kCompleteRun =
    kPrompt +
    "\r\n"
    "\r\n"
    "QUOMBAR.DAT upgraded.\r\n"
    "QUOMBAR.STG upgraded.\r\n"
    "QUOMBAR.CFG upgraded.\r\n"
    "\r\n"
    "Backups were created and have the extension *.*b6\r\n"
    "These files and quomup.exe can be deleted.\r\n";

using Files = std::vector<std::pair<std::string, std::string>>;

// A Beta6 board made of the hand-made fixtures.
void WriteBeta6Board(const TempDir& dir) {
  WriteFile(dir / "QUOMBAR.DAT", ReadFixture("liners/beta6.db6"));
  WriteFile(dir / "QUOMBAR.STG", ReadFixture("strings/full.sb6"));
  WriteFile(dir / "QUOMBAR.CFG", ReadFixture("settings/ten-lines.cb6"));
}

Files UpgradedBoard() {
  return {
      {"QUOMBAR.CB6", ReadFixture("settings/ten-lines.cb6")},
      {"QUOMBAR.CFG", ReadFixture("settings/ten-lines.cfg")},
      {"QUOMBAR.DAT", ReadFixture("liners/upgraded.dat")},
      {"QUOMBAR.DB6", ReadFixture("liners/beta6.db6")},
      {"QUOMBAR.SB6", ReadFixture("strings/full.sb6")},
      {"QUOMBAR.STG", ReadFixture("strings/full.stg")},
  };
}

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
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.CFG"), ReadFixture("settings/ten-lines.cb6"));
}

}  // namespace
