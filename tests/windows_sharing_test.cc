// quomup.exe beside the other programs of a Windows machine, each played by
// a small Windows program of the tests' own under wine: an on-access
// scanner that opens every new file the moment it can, a program that holds
// a file for a moment, a board that still runs; and the attributes Windows
// keeps with a file beside its bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string BoardPath(const TempDir& dir, const std::string& name) {
  return WindowsPath((dir.path / name).string());
}

// What the tool shows, says and leaves: the whole run, byte for byte.
void ExpectCompleteUpgrade(const RunResult& result, const TempDir& dir) {
  EXPECT_EQ(result.output, TextUpToPrompt() + TextAfterCompleteRun());
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
}

}  // namespace

// Each file the tool writes or renames is opened by the scanner the moment
// it can be, and held for 3 s, longer than the tool waits for a file in
// use, with no sharing of deletion: the new files take their names all the
// same, and the backups too, and the scanner never gets hold of a new file
// under its temporary name.
TEST(WindowsSharingTest, AScannerThatOpensEachNewFileNeverStopsTheUpgrade) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  std::vector<std::string> arguments = {"3000"};
  for (const BoardStage& stage : kBoardStages) {
    for (const std::string* name :
         {&stage.live, &stage.backup, &stage.temporary}) {
      arguments.push_back(BoardPath(dir, *name));
    }
  }
  WindowsActor scanner = StartWindowsActor("scanner", arguments);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(StopWindowsActor(scanner), 0);
  ExpectCompleteUpgrade(result, dir);
  // It got hold of the backups and the new live files, never of a
  // temporary file.
  for (const BoardStage& stage : kBoardStages) {
    EXPECT_EQ(scanner.said.find("scanned " + BoardPath(dir, stage.temporary)),
              std::string::npos)
        << scanner.said;
  }
  for (const BoardStage& stage : kBoardStages) {
    for (const std::string* name : {&stage.live, &stage.backup}) {
      EXPECT_NE(scanner.said.find("scanned " + BoardPath(dir, *name) + "\n"),
                std::string::npos)
          << scanner.said;
    }
  }
}

// A live file held for a moment (1.5 s from before the tool starts, as a
// scanner or an indexer holds one, shorter than the tool's wait) when its
// rename to the backup comes: the rename is tried again, and the upgrade
// completes.
TEST(WindowsSharingTest, AFileHeldForAMomentIsWaitedFor) {
  for (const BoardStage& stage : kBoardStages) {
    SCOPED_TRACE(stage.live);
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    WindowsActor holder = StartWindowsActor(
        "holder", {BoardPath(dir, stage.live), "scanner", "1500"});
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(StopWindowsActor(holder), 0);
    EXPECT_NE(holder.said.find("released"), std::string::npos) << holder.said;
    ExpectCompleteUpgrade(result, dir);
  }
}

// A lock file left behind (by a power cut, the run that made it gone) that
// a scanner reads is no run at work: held for a moment, it is waited for
// as the board's files are, and taken over; held past the wait, the run
// touches nothing and names the other program, and once that program ends
// one more run finishes the board.
TEST(WindowsSharingTest, AStaleLockFileThatAReaderHoldsIsWaitedFor) {
  for (const char* hold : {"1500", "0"}) {
    SCOPED_TRACE(std::string("held for ") + hold + " ms (0: until stopped)");
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    // Left empty, by a run stopped the moment it made it.
    WriteFile(dir / "QUOMBAR.LK$", "");
    WindowsActor reader = StartWindowsActor(
        "holder", {BoardPath(dir, "QUOMBAR.LK$"), "scanner", hold});
    RunResult result = RunWithInput(dir.path, "y");
    if (std::string(hold) != "0") {
      EXPECT_EQ(StopWindowsActor(reader), 0);
      ExpectCompleteUpgrade(result, dir);
      continue;
    }
    EXPECT_EQ(result.exit_status, 1) << result.output << result.errors;
    EXPECT_EQ(result.errors,
              "quomup: QUOMBAR.LK$: was left by a run that has ended, and "
              "cannot be removed: Sharing violation. Another program (the "
              "board?) has it open: stop that program, then run again.\n");
    EXPECT_EQ(StopWindowsActor(reader), 0);  // stop that program
    RunResult again = RunWithInput(dir.path, "y");
    ExpectCompleteUpgrade(again, dir);
  }
}

// A board that still runs holds one of its files open to write: the run is
// refused before any stage changes anything, with a reason that says what
// to do, and every file stays as it was; --check says the same first. Once
// the program is stopped, as the reason says, a run finishes the board.
TEST(WindowsSharingTest, AFileABoardHoldsOpenRefusesTheRunBeforeAnyChange) {
  for (std::size_t k = 0; k < std::size(kBoardStages); ++k) {
    const BoardStage& stage = kBoardStages[k];
    SCOPED_TRACE(stage.live);
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    WindowsActor board =
        StartWindowsActor("holder", {BoardPath(dir, stage.live), "board", "0"});
    const std::string reason =
        stage.live +
        ": Sharing violation. Another program (the board?) has it open: stop "
        "that program, then run again.";
    RunResult check = RunWithInput(dir.path, "", {"--check"});
    std::string lines;
    for (std::size_t i = 0; i < std::size(kBoardStages); ++i) {
      lines += kBoardStages[i].live;
      lines += i == k ? ": a run refuses it: " + reason
                      : ": Beta6: a run upgrades it; a run stops before it, "
                        "at " +
                            stage.live;
      lines += "\n";
    }
    EXPECT_EQ(check.output, lines);
    EXPECT_EQ(check.exit_status, 3);
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(result.output, TextUpToPrompt() + stage.failed_line);
    EXPECT_EQ(result.errors, "quomup: " + reason + "\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(Snapshot(dir.path) == Beta6Board());
    EXPECT_EQ(StopWindowsActor(board), 0);  // stop that program
    RunResult again = RunWithInput(dir.path, "y");
    ExpectCompleteUpgrade(again, dir);
  }
}

// A program that reads the upgraded file (a scanner, a viewer), without
// sharing its deletion, holds the undo's rename over it: the refusal names
// the other program as the cause, and once it ends the undo completes.
TEST(WindowsSharingTest, AReaderOfTheLiveFileIsNamedAsWhatHoldsTheUndo) {
  TempDir dir;
  WriteFiles(dir.path, UpgradedBoard());
  WindowsActor reader = StartWindowsActor(
      "holder", {BoardPath(dir, kLinerStage.live), "scanner", "0"});
  RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
  EXPECT_EQ(undo.exit_status, 1) << undo.output << undo.errors;
  EXPECT_EQ(undo.errors,
            "quomup: QUOMBAR.DB6: cannot rename it to QUOMBAR.DAT: Sharing "
            "violation. Another program (the board?) has it open: stop that "
            "program, then run again.\n");
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
  EXPECT_EQ(StopWindowsActor(reader), 0);  // stop that program
  RunResult again = RunWithInput(dir.path, "y", {"--undo"});
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == Beta6Board());
}

// A read-only backup with the live file's bytes (left by an earlier copy,
// say) is replaced as any equal backup is: its bytes are proven the same.
TEST(WindowsSharingTest, AReadOnlyEqualBackupIsReplaced) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  for (const StageFixture& stage : StageFixtures()) {
    WriteFile(dir.path / stage.backup, stage.old_bytes);
    ASSERT_EQ(chmod((dir.path / stage.backup).c_str(), 0444), 0);
  }
  RunResult result = RunWithInput(dir.path, "y");
  ExpectCompleteUpgrade(result, dir);
}

// The new file keeps the attributes Windows keeps with the old one beside
// its bytes: read-only, hidden and system.
TEST(WindowsSharingTest, TheNewFilesKeepTheAttributesOfTheOld) {
  for (const char* attributes : {"HS", "R", "RHS"}) {
    SCOPED_TRACE(attributes);
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    for (const BoardStage& stage : kBoardStages) {
      WindowsActor set = StartWindowsActor(
          "attributes", {BoardPath(dir, stage.live), attributes});
      EXPECT_EQ(StopWindowsActor(set), 0);
      ASSERT_EQ(set.said,
                std::string("attributes ") + attributes + "\nready\n");
    }
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(result.output, TextUpToPrompt() + TextAfterCompleteRun());
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, 0);
    for (const BoardStage& stage : kBoardStages) {
      WindowsActor after =
          StartWindowsActor("attributes", {BoardPath(dir, stage.live)});
      EXPECT_EQ(StopWindowsActor(after), 0);
      EXPECT_EQ(after.said,
                std::string("attributes ") + attributes + "\nready\n")
          << stage.live;
    }
  }
}
