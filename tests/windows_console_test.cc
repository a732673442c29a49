// quomup.exe started as Windows programs other than a shell start it, by
// quomup_launcher.exe (tests/windows/launcher.cc): double-clicked in
// Explorer, with a console of its own; from cmd, sharing one; by a service,
// with no standard input. And the reasons in the system's words, in a
// language with letters past ASCII.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

const std::string kCloseWindowLine = "Press any key to close this window.\r\n";

// The width of the console wine makes for a window.
constexpr std::size_t kConsoleWidth = 80;

// What a console's screen shows of `bytes` written from its top left, as
// the launcher reads it back: each line without its trailing blanks, ended
// with CR LF. An LF alone starts a line as CR LF does, and a line longer
// than the console is carried on to the next. (A line of just the width is
// not used: where the cursor goes after its last column is the console's
// own affair.) Wine's console window has no VT sequences: the clearing
// shows as it is, at the top left.
std::string ScreenOf(std::string_view bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      if (column == kConsoleWidth) {
        lines.emplace_back();
        column = 0;
      }
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
      if (column == kConsoleWidth && i + 1 < bytes.size() &&
          (bytes[i + 1] == '\r' || bytes[i + 1] == '\n')) {
        ADD_FAILURE() << "a line of just the console's width: " << line;
      }
    }
  }
  // The cursor's line, when empty, ends the screen.
  if (lines.back().empty()) lines.pop_back();
  std::string screen;
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    screen += line + "\r\n";
  }
  return screen;
}

// One step of the SysOp at the console: wait for the text, type the keys
// ("^C" for Ctrl-C).
using ConsoleStep = std::pair<std::string, std::string>;

// A run of the tool by the launcher: what the launcher said (the screen
// and the tool's exit status) and its own exit status, the tool's.
struct LaunchedRun {
  std::string said;
  int exit_status = -1;
};

LaunchedRun Launch(const std::string& how, const std::filesystem::path& dir,
                   const std::vector<ConsoleStep>& steps,
                   const std::vector<std::string>& arguments = {},
                   const std::filesystem::path& output_file = {}) {
  std::vector<std::string> words = {how, WindowsPath(dir.string()),
                                    WindowsPath(QUOMUP_BINARY)};
  if (!output_file.empty()) words.push_back(WindowsPath(output_file.string()));
  for (const auto& [wait, keys] : steps) {
    words.push_back(wait);
    words.push_back(keys);
  }
  if (!arguments.empty()) {
    words.push_back("--");
    words.insert(words.end(), arguments.begin(), arguments.end());
  }
  WindowsActor launcher = StartWindowsActor("launcher", words);
  LaunchedRun run;
  run.exit_status = StopWindowsActor(launcher);
  run.said = InPosixWords(launcher.said);
  return run;
}

// What the launcher says of a run on a console whose screen shows `shown`,
// as its lines come to the test, without CRs (StartWindowsActor).
std::string SaidOfScreen(const std::string& shown, int exit_status) {
  std::string said = "ready\n";
  for (char c :
       ScreenOf(shown) + "exit " + std::to_string(exit_status) + "\n") {
    if (c != '\r') said.push_back(c);
  }
  return said;
}

// A board with a one-liner file and a backup equal to it: a dialogue that
// ends without an upgrade leaves it alone.
Files LinerFileOnly() {
  return {{"QUOMBAR.DAT", ReadFixture("liners/beta6.db6")},
          {"QUOMBAR.DB6", ReadFixture("liners/beta6.db6")}};
}

Files WithShortLastRecord() {
  Files board = Beta6Board();
  for (auto& [name, bytes] : board) {
    if (name == "QUOMBAR.DAT")
      bytes = ReadFixture("liners/short-last-record.db6");
  }
  return board;
}

const std::string kUndoScreen =
    "\x1b[2J\x1b[H" + kUndoWarningLine + "\r\n" + kUndoPromptLine;

// One way out of the program, on a console window of its own.
struct WayOut {
  const char* name;
  Files board;
  std::vector<std::string> arguments;
  std::vector<ConsoleStep> steps;  // up to the last line before the wait
  // What the run shows; for the answers that a pipe gets too (--help,
  // --check, a bad argument), empty: the same run through pipes tells.
  std::string shown;
  int exit_status;
};

// Runs each way out alone on a console window, and checks that the tool
// asks for a key on a last line of its own and ends only once a key is
// typed: the launcher sees it still waiting before it types one.
void ExpectEachWaitsForAKey(const std::vector<WayOut>& ways) {
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    WriteFiles(dir.path, way.board);
    std::string shown = way.shown;
    if (shown.empty()) {
      RunResult piped = RunWithInput(dir.path, "", way.arguments);
      ASSERT_EQ(piped.exit_status, way.exit_status);
      shown = piped.output + piped.errors;
    }
    std::vector<ConsoleStep> steps = way.steps;
    steps.emplace_back(WithoutLineEnd(kCloseWindowLine), "x");
    LaunchedRun run = Launch("alone", dir.path, steps, way.arguments);
    EXPECT_EQ(run.said,
              SaidOfScreen(shown + kCloseWindowLine, way.exit_status));
    EXPECT_EQ(run.exit_status, way.exit_status);
  }
}

// Double-clicked in Explorer the tool has its console window to itself, and
// the window closes as the tool ends: whichever way a run ends, the SysOp
// gets to read its last lines.
TEST(WindowsConsoleTest, AloneOnItsWindowEveryEndOfARunWaitsForAKey) {
  const std::string prompt = ScreenUpToPrompt();
  const std::vector<ConsoleStep> yes = {{"[y,n]:", "y"}};
  ExpectEachWaitsForAKey({
      {"upgraded", Beta6Board(), {}, yes, prompt + TextAfterCompleteRun(), 0},
      // The Enter typed after the y out of habit is not the key: the SysOp
      // has not read the last lines yet.
      {"upgraded, an Enter after the y",
       Beta6Board(),
       {},
       {{"[y,n]:", "y\r"}},
       prompt + TextAfterCompleteRun(),
       0},
      {"cancelled",
       LinerFileOnly(),
       {},
       {{"[y,n]:", "n"}},
       prompt + "Canceled!\r\n",
       0},
      {"refused",
       LinerFileOnly(),
       {},
       yes,
       prompt + "\r\n\r\n" + kLinerStage.upgraded_line +
           kStringsStage.failed_line +
           "quomup: QUOMBAR.STG: No such file or directory\r\n",
       1},
      {"runtime error",
       WithShortLastRecord(),
       {},
       yes,
       prompt + "Runtime error 100 at 0001:0003.\r\n" +
           "quomup: QUOMBAR.DB6: the last record is short: 26 of 78 bytes\r\n",
       100},
      {"Ctrl-C",
       LinerFileOnly(),
       {},
       {{"[y,n]:", "^C"}},
       prompt + "^C\r\n",
       255},
      {"--undo cancelled",
       UpgradedBoard(),
       {"--undo"},
       {{"[y,n]:", "n"}},
       kUndoScreen + "Canceled!\r\n",
       0},
  });
}

// The same for the answers that ask nothing, a bad argument's included.
TEST(WindowsConsoleTest, AloneOnItsWindowEveryAnswerWaitsForAKey) {
  ExpectEachWaitsForAKey({
      {"--version",
       LinerFileOnly(),
       {"--version"},
       {},
       "quomup " QUOMUP_VERSION "\n",
       0},
      {"--help", LinerFileOnly(), {"--help"}, {}, "", 0},
      {"--check", Beta6Board(), {"--check"}, {}, "", 1},
      {"a bad argument", LinerFileOnly(), {"--upgrade"}, {}, "", 2},
  });
}

// From cmd, PowerShell or a batch file another process is on the console,
// and the window stays when the tool ends; a console whose window is hidden
// shows nobody anything. Neither waits for a key.
TEST(WindowsConsoleTest, ASharedOrHiddenConsoleDoesNotWait) {
  const struct {
    const char* how;
    std::vector<std::string> arguments;
    std::vector<ConsoleStep> steps;
    std::string shown;
  } cases[] = {
      {"shared", {}, {{"[y,n]:", "n"}}, ScreenUpToPrompt() + "Canceled!\r\n"},
      {"shared", {"--version"}, {}, "quomup " QUOMUP_VERSION "\n"},
      {"hidden", {}, {{"[y,n]:", "n"}}, ScreenUpToPrompt() + "Canceled!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " +
                 (c.arguments.empty() ? "" : c.arguments[0]));
    TempDir dir;
    WriteFiles(dir.path, LinerFileOnly());
    LaunchedRun run = Launch(c.how, dir.path, c.steps, c.arguments);
    EXPECT_EQ(run.said, SaidOfScreen(c.shown, 0));
    EXPECT_EQ(run.exit_status, 0);
  }
}

// Ctrl-C stops the tool however it was started: cmd's start /b gives it a
// process group of its own, and a program that ignores Ctrl-C hands that on
// to what it starts; the tool takes the break keys back.
TEST(WindowsConsoleTest, CtrlCStopsTheToolHoweverItWasStarted) {
  const struct {
    const char* how;
    const char* not_under_wine;
  } cases[] = {
      {"shared", nullptr},
      {"group",
       "wine 8 sends a program that was started in a process group of its "
       "own no Ctrl-C, even once it takes the break keys back"},
      {"ignoring",
       "wine 8 sends a program that was started by one that ignores Ctrl-C "
       "no Ctrl-C, even once it takes the break keys back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.not_under_wine != nullptr) {
      SkipRow(c.how, c.not_under_wine);
      continue;
    }
    TempDir dir;
    WriteFiles(dir.path, LinerFileOnly());
    LaunchedRun run = Launch(c.how, dir.path, {{"[y,n]:", "^C"}});
    EXPECT_EQ(run.said, SaidOfScreen(ScreenUpToPrompt() + "^C\r\n", 255));
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(Snapshot(dir.path), Sorted(LinerFileOnly()));
  }
}

// Started with no standard input, or with a handle that is not open, the
// tool has no answer: the question is declined, as at the end of input.
// (Wine hands a program started with a handle that is not open none at
// all, where Windows hands on the value; the unit tests give the tool's
// own procedures such a value.)
TEST(WindowsConsoleTest, NoStandardInputOrOneNotOpenDeclines) {
  for (const char* how : {"no-input", "invalid-input"}) {
    SCOPED_TRACE(how);
    TempDir dir, logs;
    WriteFiles(dir.path, LinerFileOnly());
    LaunchedRun run = Launch(how, dir.path, {}, {}, logs / "shown");
    EXPECT_EQ(run.said, "ready\nexit 0\n");
    EXPECT_EQ(run.exit_status, 0);
    // Standard output and error are one file: no line of standard error
    // comes between the dialogue's.
    EXPECT_EQ(ReadFile(logs / "shown"), TextUpToPrompt() + "Canceled!\r\n");
    EXPECT_EQ(Snapshot(dir.path), Sorted(LinerFileOnly()));
  }
}

// ============================================== the reasons in French

// A French locale for wine, compiled once a process from the system's
// sources; "" with `why` set where it cannot be.
std::string FrenchLocaleDir(std::string& why) {
  static TempDir dir;
  static std::string made_why;
  static const bool made = [] {
    std::string target = (dir.path / "fr_FR.UTF-8").string();
    pid_t pid = fork();
    if (pid == 0) {
      execlp("localedef", "localedef", "-i", "fr_FR", "-f", "UTF-8",
             target.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      made_why =
          "localedef could not make fr_FR.UTF-8 (package locales, and "
          "its sources in /usr/share/i18n)";
      return false;
    }
    return true;
  }();
  why = made_why;
  return made ? dir.path.string() : std::string();
}

// Wine's words for access denied in French, as UTF-8.
const std::string kFrenchAccessDenied = "Acc\xC3\xA8s refus\xC3\xA9.";

// A Windows in French gives its reasons with letters that no code page of a
// console and of a file share: the console shows them as they are, and a
// file or a pipe gets them in UTF-8. Wine reports a read-only file system
// as access denied.
TEST(WindowsConsoleTest, AReasonInFrenchIsShownAsItIsAndLoggedAsUtf8) {
  std::string why;
  std::string locales = FrenchLocaleDir(why);
  if (locales.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> in_french = {
      "env", "LOCPATH=" + locales, "LANG=fr_FR.UTF-8", "LC_ALL=fr_FR.UTF-8"};
  for (bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "on a terminal" : "through pipes");
    TempDir dir;
    ScratchMount mount(dir.path, 1 << 20);
    if (!mount.mounted) GTEST_SKIP() << mount.why;
    WriteFiles(dir.path, Beta6Board());
    ASSERT_TRUE(mount.MakeReadOnly()) << mount.why;
    const std::string reason = "quomup: QUOMBAR.DA$: " + kFrenchAccessDenied;
    if (on_terminal) {
      // Wine shows the console on a UTF-8 terminal in UTF-8.
      TerminalRun run =
          RunOnTerminal(dir.path, {{ScreenUpToPrompt(), "y"}}, {}, in_french);
      EXPECT_EQ(run.result.output,
                ScreenUpToPrompt() + kLinerStage.failed_line + reason + "\r\n");
      EXPECT_EQ(run.result.exit_status, 1);
    } else {
      RunResult run = RunWithInput(dir.path, "y", {}, in_french);
      EXPECT_EQ(run.output, TextUpToPrompt() + kLinerStage.failed_line);
      EXPECT_EQ(run.errors, reason + "\n");
      EXPECT_EQ(run.exit_status, 1);
    }
    EXPECT_EQ(Snapshot(dir.path), Beta6Board());
  }
}

}  // namespace
