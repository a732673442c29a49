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

// A board deep in the tree: the board's names reach MAX_PATH (260 units,
// the NUL included) once the directory's name passes 247 characters, and
// Windows lets a program start in a directory of at most 258 without long
// paths. Each row is a directory of that length, as the tool names it (the
// Windows path under wine): upgraded whole, lock file and all.
TEST(UpgradeRunTest, DeepDirectoryIsUpgradedWhole) {
  struct Case {
    const char* name;
    std::size_t length;
  };
  const Case cases[] = {
      {"names one short of MAX_PATH", 247},
      {"names past MAX_PATH", 250},
      {"the deepest directory without long paths", 258},
      {"a directory past MAX_PATH itself", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (kToolIsWindows && c.length > 258) {
      SkipRow(c.name,
              "wine starts a program whose directory is longer than 258 "
              "characters in the Windows directory, or with its name cut "
              "short");
      continue;
    }
    TempDir top;
    std::filesystem::path dir = top.path;
    auto length = [&dir] {
      return (kToolIsWindows ? WindowsPath(dir.string()) : dir.string()).size();
    };
    ASSERT_LT(length() + 2, c.length);
    // Components of 100 characters, then one that makes up the rest.
    while (length() < c.length) {
      std::size_t left = c.length - length();
      dir /= std::string(left > 150 ? 100 : left - 1, 'd');
    }
    ASSERT_EQ(length(), c.length);
    std::filesystem::create_directories(dir);
    WriteFiles(dir, Beta6Board());
    RunResult result = RunWithInput(dir, "y");
    EXPECT_EQ(result.output, kCompleteRun);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(Snapshot(dir), UpgradedBoard());
  }
}

}  // namespace
