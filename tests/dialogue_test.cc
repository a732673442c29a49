// The dialogue as a SysOp meets it: the real binary on a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kPromptScreen = ScreenUpToPrompt();

// A directory with a one-liner file, to see that a dialogue leaves it alone.
struct BoardDir {
  TempDir dir;
  BoardDir() {
    WriteFile(dir / "QUOMBAR.DAT", ReadFixture("liners/beta6.db6"));
    // A backup equal to the live file, as a board restored with cp has.
    WriteFile(dir / "QUOMBAR.DB6", ReadFixture("liners/beta6.db6"));
  }
};

// A dialogue that ends without an upgrade: what the screen shows after the
// prompt, and how the program ends.
struct DialogueCase {
  const char* name;
  std::vector<DialogueStep> steps;
  std::string screen_after_prompt;
  int exit_status;        // -1 when a signal ends it
  int signal_number = 0;  // the signal that ends it
};

TEST(DialogueTest, EndingsWithoutAnUpgradeTouchNothingAndKeepTheTerminal) {
  const DialogueCase cases[] = {
      // The prompt stays up while the program waits; then n ends it.
      {"waits at the prompt",
       {{kPromptScreen, ""}, {"", "n"}},
       "Canceled!\r\n",
       0},
      {"n", {{kPromptScreen, "n"}}, "Canceled!\r\n", 0},
      {"N", {{kPromptScreen, "N"}}, "Canceled!\r\n", 0},
      // Letters, a digit, Enter, Escape, a cursor key and a function key
      // are not shown and change nothing.
      {"other keys",
       {{kPromptScreen, "x"},
        {"", "7"},
        {"", "\r"},
        {"", "\x1b"},
        {"", "\x1b[A"},
        {"", "\x1bOP"},
        {"", " "},
        {"", "q"},
        {"", "n"}},
       "Canceled!\r\n",
       0},
      // No "Runtime error" after the break: the screen is compared whole.
      {"break key", {{kPromptScreen, "x"}, {"", "\x03"}}, "^C\r\n", 255},
      // The break came first, so the y read with it counts for nothing.
      {"break key and y in one write",
       {{kPromptScreen, "\x03y"}},
       "^C\r\n",
       255},
      // A signal ends the prompt's line, so the shell's prompt starts on a
      // line of its own, and then ends the program as it would have.
      {"SIGTERM", {{kPromptScreen, "", SIGTERM}}, "\r\n", -1, SIGTERM},
      {"SIGHUP", {{kPromptScreen, "", SIGHUP}}, "\r\n", -1, SIGHUP},
      {"Ctrl-\\ (SIGQUIT)", {{kPromptScreen, "\x1c"}}, "\r\n", -1, SIGQUIT},
      {"SIGUSR1", {{kPromptScreen, "", SIGUSR1}}, "\r\n", -1, SIGUSR1},
      {"SIGUSR2", {{kPromptScreen, "", SIGUSR2}}, "\r\n", -1, SIGUSR2},
      {"SIGALRM", {{kPromptScreen, "", SIGALRM}}, "\r\n", -1, SIGALRM},
      // A fault cannot wait for a safe point: the terminal is handed back at
      // once, the screen left as it is.
      {"SIGABRT", {{kPromptScreen, "", SIGABRT}}, "", -1, SIGABRT},
  };
  for (const DialogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (kToolIsWindows && c.exit_status == -1) {
      SkipRow(c.name,
              "signals: Windows has none, and wine does not turn one sent to "
              "the program into a console control event");
      continue;
    }
    BoardDir board;
    auto before = Snapshot(board.dir.path);
    TerminalRun run = RunOnTerminal(board.dir.path, c.steps);
    EXPECT_EQ(run.result.output, kPromptScreen + c.screen_after_prompt);
    EXPECT_EQ(run.result.exit_status, c.exit_status);
    EXPECT_EQ(run.result.signal_number, c.signal_number);
    EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
    EXPECT_EQ(Snapshot(board.dir.path), before);
  }
}

TEST(DialogueTest, UpperCaseYesRunsTheUpgradeAndKeepsTheTerminal) {
  BoardDir board;
  TerminalRun run = RunOnTerminal(board.dir.path, {{kPromptScreen, "Y"}});
  EXPECT_EQ(run.result.output,
            kPromptScreen + "\r\n\r\n" + kLinerStage.upgraded_line +
                kStringsStage.failed_line +
                "quomup: QUOMBAR.STG: No such file or directory\r\n");
  EXPECT_EQ(run.result.exit_status, 1);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(ReadFile(board.dir / "QUOMBAR.DAT"),
            ReadFixture("liners/upgraded.dat"));
}

TEST(DialogueTest, PipedInputWithoutAnswerCancels) {
  BoardDir board;
  auto before = Snapshot(board.dir.path);
  for (const char* input : {"", "x5\r\n\x1b[A"}) {
    RunResult result = RunWithInput(board.dir.path, input);
    // Not a terminal: no screen clearing, just the texts.
    EXPECT_EQ(result.output, TextUpToPrompt() + "Canceled!\r\n") << input;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(Snapshot(board.dir.path), before);
  }
}

TEST(DialogueTest, ClosedInputCountsAsEndOfInput) {
  BoardDir board;
  auto before = Snapshot(board.dir.path);
  RunResult result = RunWithClosedInput(board.dir.path);
  EXPECT_EQ(result.output, TextUpToPrompt() + "Canceled!\r\n");
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(Snapshot(board.dir.path), before);
}

// Stopped at the prompt and continued, as a shell's job control does it:
// while stopped, the terminal is as the shell handed it over; once
// continued, the prompt is written again on a line of its own, below what
// the shell wrote meanwhile, a y is taken at once and not shown, and the
// upgrade runs.
struct StopCase {
  const char* name;
  std::vector<DialogueStep> steps;
  bool handed_back;  // the terminal was handed back for the stop
  int continues;     // how many times the program was continued
};

TEST(DialogueTest, StoppedAndContinuedAtThePromptTheKeysWorkAsBefore) {
  const DialogueStep yes_once_continued = {.keys = "y",
                                           .wait_for_key_mode = true};
  const StopCase cases[] = {
      {"Ctrl-Z",
       {{.wait_for = kPromptScreen,
         .keys = "\x1a",
         .signal_number = SIGCONT,
         .wait_until_stopped = true},
        yes_once_continued},
       true,
       1},
      {"Ctrl-Z twice",
       {{.wait_for = kPromptScreen,
         .keys = "\x1a",
         .signal_number = SIGCONT,
         .wait_until_stopped = true},
        {.wait_for = "\r\n" + kPromptLine,
         .keys = "\x1a",
         .signal_number = SIGCONT,
         .wait_until_stopped = true},
        yes_once_continued},
       true,
       2},
      // SIGSTOP cannot be caught; the shell then puts the terminal in its
      // own mode, and the continued program must take it back.
      {"SIGSTOP, the shell taking the terminal meanwhile",
       {{.wait_for = kPromptScreen, .signal_number = SIGSTOP},
        {.signal_number = SIGCONT,
         .wait_until_stopped = true,
         .restore_while_stopped = true},
        yes_once_continued},
       false,
       1},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Under qemu-user the prompt shown again after this test's continue
    // of a second Ctrl-Z or of a SIGSTOP does not come before a key, though
    // a shell's fg shows it at once there (tried by hand, twice in a row).
    if ((c.continues > 1 || !c.handed_back) && !kToolEmulator.empty()) {
      SkipRow(c.name, "under " + kToolEmulator.front() +
                          " the prompt shown again waits for a key");
      continue;
    }
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    TerminalRun run = RunOnTerminal(dir.path, c.steps);
    std::string screen = kPromptScreen;
    for (int i = 0; i < c.continues; ++i) screen += "\r\n" + kPromptLine;
    EXPECT_EQ(run.result.output, screen + TextAfterCompleteRun());
    EXPECT_EQ(run.result.exit_status, 0);
    if (c.handed_back) {
      EXPECT_TRUE(SameTerminalSettings(run.before, run.while_stopped));
    }
    EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
    EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
  }
}

// Ctrl-S and Ctrl-Q are keys like any other, not the terminal's flow
// control: after a Ctrl-S at the prompt the screen still shows the run.
TEST(DialogueTest, CtrlSStopsNoOutput) {
  if (kToolIsWindows) {
    GTEST_SKIP() << "flow control: a Windows console has none";
  }
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  TerminalRun run =
      RunOnTerminal(dir.path, {{kPromptScreen, "\x13"}, {"", "y"}});
  EXPECT_EQ(run.result.output, kPromptScreen + TextAfterCompleteRun());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
}

// The break on a terminal whose driver sends no signals (stty -isig) is the
// byte 0x03; either way, the keys typed with or after it are flushed, so the
// shell does not read them after the program, and the terminal is handed
// back as the program found it.
struct BreakCase {
  const char* name;
  bool signals_off;  // stty -isig before the tool starts
  std::vector<DialogueStep> steps;
};

TEST(DialogueTest, TheBreakEmptiesTheInputQueue) {
  const BreakCase cases[] = {
      {"Ctrl-C and keys in one write",
       false,
       {{kPromptScreen,
         "\x03"
         "abc"}}},
      {"a key, then Ctrl-C and keys",
       false,
       {{kPromptScreen, "x"},
        {"",
         "\x03"
         "abc"}}},
      {"0x03 without signals", true, {{kPromptScreen, "\x03"}}},
      {"0x03 and keys in one write, without signals",
       true,
       {{kPromptScreen,
         "\x03"
         "abc"}}},
      {"keys, then 0x03 and keys, without signals",
       true,
       {{kPromptScreen, "x7"},
        {"",
         "\x03"
         "abc\r"}}},
  };
  const std::vector<std::string> signals_off = {
      "sh", "-c", "stty -isig && exec \"$0\" \"$@\""};
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (kToolIsWindows) {
      SkipRow(c.name, "wine reads the terminal's input queue itself");
      continue;
    }
    BoardDir board;
    auto before = Snapshot(board.dir.path);
    TerminalRun run =
        RunOnTerminal(board.dir.path, c.steps, {},
                      c.signals_off ? signals_off : std::vector<std::string>{});
    EXPECT_EQ(run.result.output, kPromptScreen + "^C\r\n");
    EXPECT_EQ(run.result.exit_status, 255);
    EXPECT_EQ(run.input_left, 0);
    struct termios handed_over = run.before;
    if (c.signals_off) handed_over.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    EXPECT_TRUE(SameTerminalSettings(handed_over, run.after));
    EXPECT_EQ(Snapshot(board.dir.path), before);
  }
}

// True when the first call in the strace output `trace` begins so and is
// one that strace made take nothing.
bool FirstCallTookNothing(const std::string& trace, std::string_view begins) {
  std::string first = trace.substr(0, trace.find('\n'));
  return first.starts_with(begins) && first.ends_with("= 0 (INJECTED)");
}

// An empty read from a terminal, as when the interrupt key emptied the
// queue between the wait and the read, is no end of input: the key that
// comes is read. A terminal that reads empty every time has hung up, and
// that ends the input.
struct EmptyReadCase {
  const char* name;
  const char* when;  // which reads of the terminal take nothing
  std::string screen_after_prompt;
  bool upgraded;
};

TEST(DialogueTest, OneEmptyReadFromATerminalIsNoEndOfInput) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const EmptyReadCase cases[] = {
      {"the first read", "1", TextAfterCompleteRun(), true},
      {"every read", "1+", "Canceled!\r\n", false},
  };
  for (const EmptyReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, trace_dir;
    WriteFiles(dir.path, Beta6Board());
    const std::string trace = (trace_dir / "trace").string();
    // Only the reads of the terminal, which strace knows by its name; no
    // leak check of a sanitized tool under the tracer.
    const std::vector<std::string> prefix = {
        "sh", "-c",
        "exec strace -E \"ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0\" -o '" +
            trace + "' -P \"$(tty)\" -e trace=read " +
            "-e inject=read:retval=0:when=" + c.when + " -- \"$0\" \"$@\""};
    TerminalRun run =
        RunOnTerminal(dir.path, {{kPromptScreen, "y"}}, {}, prefix);
    EXPECT_EQ(run.result.output, kPromptScreen + c.screen_after_prompt);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
    EXPECT_EQ(Snapshot(dir.path), c.upgraded ? UpgradedBoard() : Beta6Board());
    EXPECT_TRUE(FirstCallTookNothing(ReadFile(trace), "read(0, "))
        << ReadFile(trace);
  }
}

// A console write that takes nothing would take nothing again: it is a
// write fault of the console, shown as the others are, and the files stay
// as they were.
TEST(DialogueTest, AConsoleWriteThatTakesNothingIsAWriteFault) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir, trace_dir;
  WriteFiles(dir.path, Beta6Board());
  const std::string trace = (trace_dir / "trace").string();
  // The tool's first write is the first line of the dialogue.
  RunResult result =
      RunWithInput(dir.path, "y", {},
                   StracePrefix({.trace_file = trace,
                                 .calls = "write",
                                 .injections = {"write:retval=0:when=1"}}));
  EXPECT_EQ(result.output, "Runtime error 101 at 0000:0004.\r\n");
  EXPECT_EQ(result.errors,
            "quomup: standard output: No space left on device\n");
  EXPECT_EQ(result.exit_status, 101);
  EXPECT_EQ(Snapshot(dir.path), Beta6Board());
  EXPECT_TRUE(FirstCallTookNothing(ReadFile(trace),
                                   "write(1, \"WARNING: This file should"))
      << ReadFile(trace);
}

// SIGKILL, which no program can catch, leaves the terminal as the tool
// had it at the prompt: no echo, a key at a time. What the README and the
// manual say to type then, `stty sane`, gives it echo and whole lines back.
TEST(DialogueTest, AKillLeavesTheTerminalRawAndSttySaneMendsIt) {
  if (kToolIsWindows) GTEST_SKIP() << "a Windows console has no such modes";
  BoardDir board;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> words = ToolWords({}, {});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t tool = fork();
  ASSERT_GE(tool, 0);
  if (tool == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (chdir(board.dir.path.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Until the prompt is on the screen, the tool's keys read a key at a time.
  std::string screen;
  const std::string prompt = "[y,n]: ";
  for (int i = 0; i < 500 && screen.find(prompt) == std::string::npos; ++i) {
    struct pollfd wait_for = {master, POLLIN, 0};
    if (poll(&wait_for, 1, 20) == 1) {
      char bytes[512];
      ssize_t n = read(master, bytes, sizeof bytes);
      if (n > 0) screen.append(bytes, static_cast<std::size_t>(n));
    }
  }
  ASSERT_NE(screen.find(prompt), std::string::npos) << screen;
  ASSERT_EQ(kill(tool, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(tool, &status, 0), tool);
  struct termios left {};
  ASSERT_EQ(tcgetattr(slave, &left), 0);
  EXPECT_EQ(left.c_lflag & (ECHO | ICANON), 0u) << "the kill left it cooked";
  // The SysOp types `stty sane` on that terminal.
  pid_t stty = fork();
  ASSERT_GE(stty, 0);
  if (stty == 0) {
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    execlp("stty", "stty", "sane", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_EQ(waitpid(stty, &status, 0), stty);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct termios mended {};
  ASSERT_EQ(tcgetattr(slave, &mended), 0);
  EXPECT_EQ(mended.c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON});
  close(master);
  close(slave);
}

}  // namespace
