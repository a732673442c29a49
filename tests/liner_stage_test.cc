// The one-liner stage through the real binary, with "y" piped in.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "test_support.h"

namespace {

const std::string kPrompt =
    "WARNING: This file should only be ran ONCE.\r\n"
    "\r\n"
    "Do you want to upgrade from Beta6 [y,n]: ";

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
  EXPECT_TRUE(
      StartsWith(result.output, kPrompt + "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"))
      << result.output;
  // The other files are missing.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DAT"), ReadFixture("liners/upgraded.dat"));
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DB6"), old_file);
}

// A stage whose live file cannot be made the backup: the failure text, and
// every file as it was.
struct RefusedRenameCase {
  const char* name;
  CaseSetup setup;
  std::string reason;  // the line on standard error
};

TEST(LinerStageTest, RenameThatCannotBeDoneLeavesEverythingAsItWas) {
  const std::string beta6 = ReadFixture("liners/beta6.db6");
  const RefusedRenameCase cases[] = {
      {"live file missing: the last backup survives",
       [](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteFile(dir / "QUOMBAR.DB6",
                   "the only copy of the Beta6 one-liners");
         return std::string();
       },
       "quomup: QUOMBAR.DAT: missing beside its backup QUOMBAR.DB6: put the "
       "file back, then run again\n"},
      {"live name is a directory",
       [](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         std::filesystem::create_directory(dir / "QUOMBAR.DAT");
         WriteFile(dir / "QUOMBAR.DB6", "old backup");
         return std::string();
       },
       "quomup: QUOMBAR.DAT: is not a regular file\n"},
      {"backup name is a directory",
       [&beta6](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteFile(dir / "QUOMBAR.DAT", beta6);
         std::filesystem::create_directory(dir / "QUOMBAR.DB6");
         WriteFile(dir / "QUOMBAR.DB6" / "inside", "kept");
         return std::string();
       },
       "quomup: QUOMBAR.DB6: is in the way of the backup and is not a regular "
       "file: move it away, then run again\n"},
      {"read-only file system",
       [&beta6](const TempDir& dir, std::unique_ptr<ScratchMount>& mount) {
         mount = std::make_unique<ScratchMount>(dir.path, 512 * 1024);
         if (!mount->mounted) return mount->why;
         WriteFile(dir / "QUOMBAR.DAT", beta6);
         return mount->MakeReadOnly() ? std::string() : mount->why;
       },
       "quomup: QUOMBAR.DA$: Read-only file system\n"},
      {"differing backup: perhaps the only copy of an earlier original",
       [&beta6](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteFile(dir / "QUOMBAR.DAT", beta6);
         WriteFile(dir / "QUOMBAR.DB6", "the Beta6 original of an earlier run");
         return std::string();
       },
       "quomup: QUOMBAR.DB6: differs from QUOMBAR.DAT and may be the only copy "
       "of an earlier original: move it away to upgrade QUOMBAR.DAT again\n"},
      {"live name is a symbolic link",
       [&beta6](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteFile(dir / "QUOMBAR.DB6", beta6);
         std::filesystem::create_symlink("QUOMBAR.DB6", dir / "QUOMBAR.DAT");
         return std::string();
       },
       "quomup: QUOMBAR.DAT: is a symbolic link: upgrade the file it points "
       "to, in its own directory\n"},
      {"two one-liner files whose names differ only in case",
       [&beta6](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteFile(dir / "QUOMBAR.DAT", beta6);
         WriteFile(dir / "quombar.dat", beta6 + beta6);
         return std::string();
       },
       "quomup: QUOMBAR.DAT: two files match this name when case is ignored, "
       "QUOMBAR.DAT and quombar.dat: keep one of them, then run again\n"},
      {"a temporary name that cannot be replaced",
       [&beta6](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteFile(dir / "QUOMBAR.DAT", beta6);
         std::filesystem::create_directory(dir / "QUOMBAR.DA$");
         WriteFile(dir / "QUOMBAR.DA$" / "inside", "kept");
         return std::string();
       },
       "quomup: QUOMBAR.DA$: Is a directory\n"},
  };
  for (const RefusedRenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::unique_ptr<ScratchMount> mount;
    if (!SetUpOrSkip(c.setup, dir, mount, c.name)) continue;
    auto before = Snapshot(dir.path);
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(result.output, kPrompt + "Unable to rename QUOMBAR.DAT!\r\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, c.reason);
    EXPECT_EQ(Snapshot(dir.path), before);
    for (const char* name : {"QUOMBAR.DB6", "QUOMBAR.DA$"}) {
      if (Exists(dir / name / "inside")) {
        EXPECT_EQ(ReadFile(dir / name / "inside"), "kept");
      }
    }
  }
}

TEST(LinerStageTest, ShortLastRecordStopsWithCode100AfterTheWholeRecords) {
  TempDir dir;
  std::string old_file = ReadFixture("liners/short-last-record.db6");
  WriteFile(dir / "QUOMBAR.DAT", old_file);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt + "Runtime error 100 at 0001:0003.\r\n");
  EXPECT_EQ(result.exit_status, 100);
  EXPECT_EQ(result.errors,
            "quomup: QUOMBAR.DB6: the last record is short: 26 of 78 bytes\n");
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DB6"), old_file);
  // Every whole record was converted before the stop, and is in the file.
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DAT"), ReadFixture("liners/upgraded.dat"));
  EXPECT_FALSE(Exists(dir / "QUOMBAR.DA$"));
}

TEST(LinerStageTest, FullDiskStopsWithCode101AndKeepsTheBackup) {
  TempDir dir;
  ScratchMount disk(dir.path, 512 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  // 300 KiB of one-liners fit once, not twice.
  std::string old_file;
  while (old_file.size() < 300 * 1024)
    old_file += ReadFixture("liners/beta6.db6");
  WriteFile(dir / "QUOMBAR.DAT", old_file);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt + "Runtime error 101 at 0001:0004.\r\n");
  EXPECT_EQ(result.exit_status, 101);
  EXPECT_EQ(result.errors, "quomup: QUOMBAR.DAT: No space left on device\n");
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DB6"), old_file);
  // What was written stays in the temporary file; the live name holds no
  // half file that a second run could take for the original.
  EXPECT_FALSE(Exists(dir / "QUOMBAR.DAT"));
  std::string partial = ReadFile(dir / "QUOMBAR.DA$");
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), old_file.size());

  // Run again without mending anything: the stage starts again from the
  // backup, stops the same way, and the backup survives.
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.output, kPrompt + "Runtime error 101 at 0001:0004.\r\n");
  EXPECT_EQ(again.exit_status, 101);
  EXPECT_EQ(ReadFile(dir / "QUOMBAR.DB6"), old_file);
  EXPECT_FALSE(Exists(dir / "QUOMBAR.DAT"));

  // Once there is room, one more run completes the stage, by itself.
  ASSERT_TRUE(disk.Resize(2 * 1024 * 1024)) << disk.why;
  RunResult mended = RunWithInput(dir.path, "y");
  EXPECT_EQ(mended.output, kPrompt +
                               "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
                               "Unable to rename QUOMBAR.STG!\r\n");
  Files expected = {{"QUOMBAR.DAT", ""}, {"QUOMBAR.DB6", old_file}};
  std::string upgraded;
  while (upgraded.size() < old_file.size())
    upgraded += ReadFixture("liners/upgraded.dat");
  expected[0].second = upgraded;
  EXPECT_EQ(Snapshot(dir.path), expected);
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
                           kPrompt + "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"))
        << result.output;
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "must stay as it is");
    EXPECT_EQ(ReadFile(dir / "QUOMBAR.DAT"),
              ReadFixture("liners/upgraded.dat"));
    EXPECT_FALSE(Exists(dir / "QUOMBAR.DA$"));
  }
}

}  // namespace
