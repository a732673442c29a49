// Whole upgrade runs through the real binary, with "y" piped in.
#include <gtest/gtest.h>

#include <filesystem>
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

// A board may keep a file read-only so that nothing edits it by mistake:
// the new file stays read-only, and the backup keeps what it had. On
// Windows the read-only attribute is what the POSIX write bits are here.
TEST(UpgradeRunTest, ReadOnlyOldFileGivesAReadOnlyNewFile) {
  TempDir dir;
  WriteBeta6Board(dir);
  using std::filesystem::perms;
  const perms kNoWrite =
      perms::owner_read | perms::group_read | perms::others_read;
  std::filesystem::permissions(dir / "QUOMBAR.STG", kNoWrite);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kCompleteRun);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
  for (const char* name : {"QUOMBAR.STG", "QUOMBAR.SB6"}) {
    perms mode = std::filesystem::status(dir / name).permissions();
    EXPECT_EQ(mode & perms::owner_write, perms::none) << name;
  }
  EXPECT_NE(std::filesystem::status(dir / "QUOMBAR.DAT").permissions() &
                perms::owner_write,
            perms::none);
}

// A file the run cannot rename ends it after the stages before it. A
// strings file that is a directory is in fault_test.cc, both through a pipe
// and on a terminal.
struct EarlyEndCase {
  const char* name;
  const char* missing;       // removed from the Beta6 board
  std::string after_prompt;  // the screen after the prompt
  Files files;               // every file afterwards
  std::string reason;        // the line on standard error
};

TEST(UpgradeRunTest, FileThatCannotBeRenamedEndsTheRunAfterTheStagesBefore) {
  Files upgraded = UpgradedBoard();
  auto from_upgraded = [&upgraded](std::initializer_list<const char*> names) {
    Files files;
    for (const auto& f : upgraded) {
      for (const char* n : names) {
        if (f.first == n) files.push_back(f);
      }
    }
    return files;
  };
  const std::string settings = ReadFixture("settings/ten-lines.cb6");
  Files no_strings = from_upgraded({"QUOMBAR.DAT", "QUOMBAR.DB6"});
  no_strings.insert(no_strings.begin(), {"QUOMBAR.CFG", settings});
  const EarlyEndCase cases[] = {
      {"settings file missing", "QUOMBAR.CFG",
       "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
       "QUOMBAR.STG upgraded.\r\n"
       "Unable to rename QUOMBAR.CFG!\r\n",
       from_upgraded(
           {"QUOMBAR.DAT", "QUOMBAR.DB6", "QUOMBAR.SB6", "QUOMBAR.STG"}),
       "quomup: QUOMBAR.CFG: No such file or directory\n"},
      {"strings file missing", "QUOMBAR.STG",
       "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
       "Unable to rename QUOMBAR.STG!\r\n",
       no_strings, "quomup: QUOMBAR.STG: No such file or directory\n"},
  };
  for (const EarlyEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBeta6Board(dir);
    std::filesystem::remove(dir / c.missing);
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(result.output, kPrompt + c.after_prompt);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, c.reason);
    EXPECT_EQ(Snapshot(dir.path), c.files);
  }
}

}  // namespace
