// The one-liner stage through the real binary, with "y" piped in.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

const std::string kPrompt = TextUpToPrompt();

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(LinerStageTest, ConvertsTheFileAndKeepsTheOldOneAsBackup) {
  TempDir dir;
  std::string old_file = ReadFixture("liners/beta6.db6");
  WriteFile(dir / "QUOMBAR.DAT", old_file);
  // A backup equal to the live file holds nothing more: it may be replaced.
  WriteFile(dir / "QUOMBAR.DB6", old_file);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_TRUE(StartsWith(result.output,
                         kPrompt + "\r\n\r\n" + kLinerStage.upgraded_line))
      << result.output;
  // The other files are missing.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DAT"), ReadFixture("liners/upgraded.dat"));
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DB6"), old_file);
}

// A stage whose live file cannot be made the backup: the failure text, and
// every file as it was. The faults of a real file system, and a backup name
// taken by a directory, are in fault_test.cc, both through a pipe and on a
// terminal.
struct RefusedRenameCase {
  const char* name;
  void (*set_up)(const TempDir& dir);
  std::string reason;  // the line on standard error
};

TEST(LinerStageTest, RenameThatCannotBeDoneLeavesEverythingAsItWas) {
  const RefusedRenameCase cases[] = {
      {"live file missing: the last backup survives",
       [](const TempDir& dir) {
         WriteFile(dir / "QUOMBAR.DB6",
                   "the only copy of the Beta6 one-liners");
       },
       "quomup: QUOMBAR.DAT: missing beside its backup QUOMBAR.DB6: move "
       "QUOMBAR.DB6 back as QUOMBAR.DAT, then run again\n"},
      {"live name is a directory",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir / "QUOMBAR.DAT");
         WriteFile(dir / "QUOMBAR.DB6", "old backup");
       },
       "quomup: QUOMBAR.DAT: is not a regular file\n"},
      {"differing backup: perhaps the only copy of an earlier original",
       [](const TempDir& dir) {
         WriteFile(dir / "QUOMBAR.DAT", ReadFixture("liners/beta6.db6"));
         WriteFile(dir / "QUOMBAR.DB6", "the Beta6 original of an earlier run");
       },
       "quomup: QUOMBAR.DB6: differs from QUOMBAR.DAT and may be the only copy "
       "of an earlier original: move it away to upgrade QUOMBAR.DAT again\n"},
      {"live name is a symbolic link",
       [](const TempDir& dir) {
         WriteFile(dir / "QUOMBAR.DB6", ReadFixture("liners/beta6.db6"));
         std::filesystem::create_symlink("QUOMBAR.DB6", dir / "QUOMBAR.DAT");
       },
       "quomup: QUOMBAR.DAT: is a symbolic link, and the board's files must "
       "stand in one directory: replace the link by a copy of the file it "
       "points to, then run again\n"},
      {"two one-liner files whose names differ only in case",
       [](const TempDir& dir) {
         std::string beta6 = ReadFixture("liners/beta6.db6");
         WriteFile(dir / "QUOMBAR.DAT", beta6);
         WriteFile(dir / "quombar.dat", beta6 + beta6);
       },
       "quomup: QUOMBAR.DAT: two files match this name when case is ignored, "
       "QUOMBAR.DAT and quombar.dat: keep one of them, then run again\n"},
      {"a temporary name that cannot be replaced",
       [](const TempDir& dir) {
         WriteFile(dir / "QUOMBAR.DAT", ReadFixture("liners/beta6.db6"));
         std::filesystem::create_directory(dir / "QUOMBAR.DA$");
         WriteFile(dir / "QUOMBAR.DA$" / "inside", "kept");
       },
       "quomup: QUOMBAR.DA$: Is a directory\n"},
  };
  for (const RefusedRenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.set_up(dir);
    auto before = Snapshot(dir.path);
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(result.output, kPrompt + kLinerStage.failed_line);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, c.reason);
    EXPECT_EQ(Snapshot(dir.path), before);
    if (Exists(dir / "QUOMBAR.DA$" / "inside")) {
      EXPECT_EQ(ReadFile(dir / "QUOMBAR.DA$" / "inside"), "kept");
    }
  }
}

TEST(LinerStageTest, ClosedOutputEndsWithTheFatalStopNotASignal) {
  TempDir dir;
  WriteFile(dir / "QUOMBAR.DAT", ReadFixture("liners/beta6.db6"));
  auto before = Snapshot(dir.path);
  RunResult result = RunWithClosedOutput(dir.path, "y");
  EXPECT_EQ(result.signal_number, 0);
  EXPECT_EQ(result.exit_status, 32);  // EPIPE keeps its own number
  EXPECT_EQ(result.errors, "quomup: standard output: Broken pipe\n");
  EXPECT_EQ(Snapshot(dir.path), before);
}

TEST(LinerStageTest, WhateverStandsUnderTheTemporaryNameIsReplaced) {
  struct Leftover {
    const char* name;
    bool link;  // a link to another file, or a file left by a stop
  };
  for (const Leftover& c : {Leftover{"link planted there", true},
                            Leftover{"file left by a stop", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "QUOMBAR.DAT", ReadFixture("liners/beta6.db6"));
    WriteFile(dir / "elsewhere", "must stay as it is");
    if (c.link) {
      std::filesystem::create_symlink(dir / "elsewhere", dir / "QUOMBAR.DA$");
    } else {
      WriteFile(dir / "QUOMBAR.DA$", "half a file from a run that stopped");
    }
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_TRUE(StartsWith(result.output,
                           kPrompt + "\r\n\r\n" + kLinerStage.upgraded_line))
        << result.output;
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "must stay as it is");
    EXPECT_EQ(ReadFile(dir / "QUOMBAR.DAT"),
              ReadFixture("liners/upgraded.dat"));
    EXPECT_FALSE(Exists(dir / "QUOMBAR.DA$"));
  }
}

}  // namespace
