// The dialogue as a SysOp meets it: the real binary on a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "test_support.h"

namespace {

const std::string kPromptScreen = ScreenUpToPrompt();

// A directory with a one-liner file, to see that a dialogue leaves it alone.
struct BoardDir {
  TempDir dir;
  BoardDir() {
    WriteFile(dir / "QUOMBAR.DAT", ReadFixture("liners/beta6.db6"));
    WriteFile(dir / "QUOMBAR.DB6", "an older backup");
  }
};

TEST(DialogueTest, ShowsWarningAndPromptThenWaits) {
  BoardDir board;
  auto before = Snapshot(board.dir.path);
  // The prompt stays up while the program waits; then n ends it.
  TerminalRun run =
      RunOnTerminal(board.dir.path, {{kPromptScreen, ""}, {"", "n"}});
  EXPECT_EQ(run.result.output, kPromptScreen + "Canceled!\r\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(Snapshot(board.dir.path), before);
}

TEST(DialogueTest, NoInEitherCaseCancelsAndTouchesNothing) {
  for (const char* key : {"n", "N"}) {
    BoardDir board;
    auto before = Snapshot(board.dir.path);
    TerminalRun run = RunOnTerminal(board.dir.path, {{kPromptScreen, key}});
    EXPECT_EQ(run.result.output, kPromptScreen + "Canceled!\r\n") << key;
    EXPECT_EQ(run.result.exit_status, 0) << key;
    EXPECT_TRUE(SameTerminalSettings(run.before, run.after)) << key;
    EXPECT_EQ(Snapshot(board.dir.path), before) << key;
  }
}

TEST(DialogueTest, OtherKeysAreNotShownAndChangeNothing) {
  BoardDir board;
  auto before = Snapshot(board.dir.path);
  // Letters, a digit, Enter, Escape, a cursor key and a function key.
  TerminalRun run = RunOnTerminal(board.dir.path, {{kPromptScreen, "x"},
                                                   {"", "7"},
                                                   {"", "\r"},
                                                   {"", "\x1b"},
                                                   {"", "\x1b[A"},
                                                   {"", "\x1bOP"},
                                                   {"", " "},
                                                   {"", "q"},
                                                   {"", "n"}});
  EXPECT_EQ(run.result.output, kPromptScreen + "Canceled!\r\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(Snapshot(board.dir.path), before);
}

TEST(DialogueTest, BreakKeyShowsCaretCAndEndsWith255) {
  BoardDir board;
  auto before = Snapshot(board.dir.path);
  TerminalRun run =
      RunOnTerminal(board.dir.path, {{kPromptScreen, "x"}, {"", "\x03"}});
  EXPECT_EQ(run.result.output, kPromptScreen + "^C\r\n");
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_EQ(run.result.output.find("Runtime error"), std::string::npos);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(Snapshot(board.dir.path), before);
}

TEST(DialogueTest, UpperCaseYesRunsTheUpgradeAndKeepsTheTerminal) {
  BoardDir board;
  TerminalRun run = RunOnTerminal(board.dir.path, {{kPromptScreen, "Y"}});
  EXPECT_EQ(run.result.output, kPromptScreen +
                                   "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
                                   "Unable to rename QUOMBAR.STG!\r\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(ReadFile(board.dir / "QUOMBAR.DAT"),
            ReadFixture("liners/upgraded.dat"));
}

TEST(DialogueTest, TerminationSignalsRestoreTheTerminal) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    BoardDir board;
    auto before = Snapshot(board.dir.path);
    TerminalRun run =
        RunOnTerminal(board.dir.path, {{kPromptScreen, "", signal_number}});
    EXPECT_EQ(run.result.signal_number, signal_number);
    EXPECT_EQ(run.result.output, kPromptScreen);
    EXPECT_TRUE(SameTerminalSettings(run.before, run.after)) << signal_number;
    EXPECT_EQ(Snapshot(board.dir.path), before);
  }
}

TEST(DialogueTest, PipedInputWithoutAnswerCancels) {
  BoardDir board;
  auto before = Snapshot(board.dir.path);
  for (const char* input : {"", "x5\r\n\x1b[A"}) {
    RunResult result = RunWithInput(board.dir.path, input);
    // Not a terminal: no screen clearing, just the texts.
    EXPECT_EQ(result.output, kPromptScreen.substr(7) + "Canceled!\r\n")
        << input;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(Snapshot(board.dir.path), before);
  }
}

}  // namespace
