// The README's tables against the real binary: each table is read from
// README.md as the test runs, and every row has here the case that
// provokes it (a board made for it, and where the tool does not fail by
// itself, a failure injected with strace). Each case checks that the tool
// shows what its row says, then does what the row's "what to do" says and
// checks the run after it. A row without a case, or a case without a row,
// fails; so does a row that a case provokes but the tool shows otherwise.
// The manual's tables are the README's too: the page must hold every row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "readme_tables.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// ============================================================ ways to provoke

// What a way of provoking a row needs of the machine it runs on.
enum class Needs {
  kNothing,
  kTracer,         // strace, to make a system call fail
  kMount,          // a scratch tmpfs, so root
  kOtherUser,      // setpriv, to run as another user, and root to set it up
  kWindowsActors,  // quomup.exe under wine, and the tests' Windows programs
  kLinuxCalls,     // strace, and a call only Linux has (renameat2)
};

// One way to provoke a row: what it does, what it needs, why quomup.exe
// cannot show it (empty when it can), and the run with its checks.
struct Way {
  std::string what;
  Needs needs;
  std::string not_on_windows;
  std::function<void()> run;
};

struct RowCase {
  std::string key;  // the row's first cell, as the README writes it
  std::vector<Way> ways;
};

std::string WhyNot(Needs needs) {
  switch (needs) {
    case Needs::kNothing:
      return "";
    case Needs::kTracer:
      return WhyNoTracer();
    case Needs::kMount:
    case Needs::kOtherUser:
      if (geteuid() != 0) return "not run as root";
      if (needs == Needs::kOtherUser && access("/usr/bin/setpriv", X_OK) != 0) {
        return "no setpriv to run as another user";
      }
      return "";
    case Needs::kWindowsActors:
      return kToolIsWindows ? "" : "only Windows keeps a file's share modes";
    case Needs::kLinuxCalls:
      return kToolHasLinuxCalls ? WhyNoTracer()
                                : "the tool is built without Linux's own calls";
  }
  return "";
}

// Every row has its case and every case its row; then each way that can run
// here runs, the others are said to be skipped, with why.
void RunRowCases(const DocumentedTable& table,
                 const std::vector<RowCase>& cases) {
  std::vector<std::string> keys;
  for (const RowCase& c : cases) keys.push_back(c.key);
  ExpectRowsAreKeys(table, keys);
  for (const RowCase& c : cases) {
    for (const Way& way : c.ways) {
      SCOPED_TRACE(c.key + ": " + way.what);
      std::string why = WhyNot(way.needs);
      if (why.empty() && kToolIsWindows) why = way.not_on_windows;
      if (!why.empty()) {
        SkipRow(c.key + ": " + way.what, why);
        continue;
      }
      way.run();
    }
  }
}

// The row `key` of `table` has a pattern that `line` matches.
void ExpectShownByRow(const DocumentedTable& table, const std::string& key,
                      const std::string& line) {
  int row = RowKeyed(table, key);
  ASSERT_NE(row, -1) << key;
  std::vector<std::string> patterns = RowPatterns(table.rows[row].front());
  EXPECT_TRUE(std::any_of(patterns.begin(), patterns.end(),
                          [&](const std::string& pattern) {
                            return MatchesPattern(pattern, line);
                          }))
      << "the tool showed \"" << line << "\", which the README's row does not "
      << "say: " << key;
}

// Runs `command` with sh in `dir`, as a SysOp types it there; returns its
// exit status.
int ShellIn(const fs::path& dir, const std::string& command) {
  std::string quoted = "'";
  for (char c : dir.string())
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return std::system(("cd " + quoted + " && " + command).c_str());
}

// ===================================================================== boards

// `files` without the entry `name`, or with it given `bytes`.
Files Without(Files files, const std::string& name) {
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const auto& f) { return f.first == name; }),
              files.end());
  return files;
}
Files With(Files files, const std::string& name, const std::string& bytes) {
  files = Without(std::move(files), name);
  files.emplace_back(name, bytes);
  return Sorted(files);
}

std::string BytesOf(const Files& files, const std::string& name) {
  for (const auto& [n, bytes] : files) {
    if (n == name) return bytes;
  }
  ADD_FAILURE() << "no " << name;
  return "";
}

// The last line the run showed on standard error (or on the terminal's
// screen), the one a refusal or a stop gives.
std::string ReasonOf(const RunResult& result) {
  return LinesShownBy(result).reason;
}

// A run with "y" that ends as a clean run of the board does: every stage
// upgraded or already upgraded, and the directory what `after` says.
void ExpectRunCompletes(const fs::path& dir, const Files& after,
                        const std::vector<std::string>& prefix = {}) {
  RunResult again = RunWithInput(dir, "y", {}, prefix);
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(again.output.ends_with(ClosingText())) << again.output;
  EXPECT_EQ(again.errors, "");
  EXPECT_TRUE(Snapshot(dir) == after) << "after the run again";
}

// The same for --undo, which ends with the Beta6 board.
void ExpectUndoCompletes(const fs::path& dir, const Files& after,
                         const std::vector<std::string>& prefix = {}) {
  RunResult again = RunWithInput(dir, "y", {"--undo"}, prefix);
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_EQ(again.errors, "");
  EXPECT_EQ(LinesShownBy(again).refusal, "") << again.output;
  EXPECT_TRUE(Snapshot(dir) == after) << "after the undo again";
}

// ============================================================ injected faults

// A system call made to fail, or a signal sent at it: the `nth` call of
// `call` whose line in a trace (with paths, strace -y) holds `needle`.
struct Injection {
  std::string call;    // "openat"
  std::string needle;  // "\"QUOMBAR.DAT\"", "/QUOMBAR.DA$>"
  std::string action;  // "error=EIO", "signal=SIGINT"
  int nth = 1;
};

// Runs the tool in `dir`, which `make_board` has just filled, with the
// injection: where the call comes among the run's calls of its name is
// counted first on a plain traced run of the same board elsewhere.
RunResult RunInjected(const fs::path& dir,
                      const std::function<void(const fs::path&)>& make_board,
                      const Injection& injection,
                      const std::vector<std::string>& arguments = {},
                      std::string_view input = "y") {
  TempDir counted, traces;
  make_board(counted.path);
  const std::string count_trace = (traces / "count").string();
  RunWithInput(counted.path, input, arguments,
               StracePrefix({.options = {"-y"},
                             .trace_file = count_trace,
                             .calls = injection.call}));
  int number = 0, found = 0, when = 0;
  std::istringstream lines(ReadFile(count_trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("+++") || line.starts_with("---")) continue;
    ++number;
    if (line.find(injection.needle) != std::string::npos &&
        ++found == injection.nth) {
      when = number;
      break;
    }
  }
  if (when == 0) {
    ADD_FAILURE() << "no " << injection.call << " holding " << injection.needle
                  << " in:\n"
                  << ReadFile(count_trace);
    return {};
  }
  const std::string trace = (traces / "trace").string();
  RunResult result = RunWithInput(
      dir, input, arguments,
      StracePrefix({.options = {"-y"},
                    .trace_file = trace,
                    .calls = injection.call,
                    .injections = {injection.call + ":" + injection.action +
                                   ":when=" + std::to_string(when)}}));
  if (injection.action.starts_with("error=")) {
    EXPECT_NE(ReadFile(trace).find("(INJECTED)"), std::string::npos)
        << ReadFile(trace);
  }
  return result;
}

std::function<void(const fs::path&)> Writes(const Files& files) {
  return [files](const fs::path& dir) { WriteFiles(dir, files); };
}

// The directory locked as a run at work locks it, until the end of the
// scope.
struct HeldLock {
  int fd = -1;
  explicit HeldLock(const fs::path& dir)
      : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// A tmpfs counts its room in pages; the fixture files each fit in one.
std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
std::size_t PagesOf(std::size_t bytes) {
  return (bytes + PageSize() - 1) / PageSize();
}
std::size_t PagesOf(const Files& files) {
  std::size_t pages = 0;
  for (const auto& [name, bytes] : files) pages += PagesOf(bytes.size());
  return pages;
}

// ======================================================== what a stop leaves

TEST(DocumentedTablesTest, EveryKindOfStopLeavesWhatItsRowSays) {
  const DocumentedTable table = ReadmeTable("What each kind of stop leaves");
  // One-liners enough that the first stage takes a while: a break or a
  // signal sent once its temporary file is there comes while it is written.
  const BoardOfCopies large = MakeBoardOfCopies(80000);
  const BoardStage& liners = kLinerStage;

  // A break or a signal during the first stage: that stage is done and
  // shown, the others are untouched, and one more run completes.
  auto stop_during_first_stage = [&](const std::string& key,
                                     std::vector<DialogueStep> steps,
                                     int exit_status, int signal_number) {
    TempDir dir;
    WriteFiles(dir.path, large.before);
    for (DialogueStep& step : steps) {
      if (!step.wait_for_file.empty())
        step.wait_for_file = dir / liners.temporary;
    }
    TerminalRun run = RunOnTerminal(dir.path, steps);
    EXPECT_EQ(run.result.exit_status, exit_status);
    EXPECT_EQ(run.result.signal_number, signal_number);
    ShownLines shown = LinesShownBy(run.result);
    if (signal_number == 0) {
      ExpectShownByRow(table, key, shown.last);
    } else {
      // Nothing more: the last line is the stage's own.
      EXPECT_EQ(shown.last, WithoutLineEnd(liners.upgraded_line));
    }
    EXPECT_TRUE(run.result.output.find(liners.upgraded_line) !=
                std::string::npos);
    EXPECT_TRUE(ReadFile(dir / liners.live) ==
                BytesOf(large.after, liners.live));
    EXPECT_TRUE(ReadFile(dir / liners.backup) ==
                BytesOf(large.before, liners.live));
    EXPECT_FALSE(Exists(dir / liners.temporary));
    for (const BoardStage& later : {kStringsStage, kSettingsStage}) {
      EXPECT_TRUE(ReadFile(dir / later.live) ==
                  BytesOf(large.before, later.live));
      EXPECT_FALSE(Exists(dir / later.backup));
      EXPECT_FALSE(Exists(dir / later.temporary));
    }
    // What to do: run again: done stages are skipped.
    RunResult again = RunWithInput(dir.path, "y");
    EXPECT_NE(again.output.find(liners.already_upgraded_line),
              std::string::npos);
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_TRUE(Snapshot(dir.path) == large.after);
  };

  const std::vector<RowCase> cases = {
      {"`Canceled!`",
       {{"n at the prompt", Needs::kNothing, "",
         [&] {
           TempDir dir;
           const BoardOfCopies board = MakeBoardOfCopies(1);
           WriteFiles(dir.path, board.before);
           RunResult run = RunWithInput(dir.path, "n");
           ExpectShownByRow(table, "`Canceled!`", LinesShownBy(run).last);
           EXPECT_EQ(run.exit_status, 0);
           EXPECT_TRUE(Snapshot(dir.path) == board.before);
         }}}},
      {"`Unable to rename QUOMBAR.xxx!` (exit status 1)",
       {{"a backup of the strings with other bytes", Needs::kNothing, "",
         [&] {
           TempDir dir;
           const BoardOfCopies board = MakeBoardOfCopies(1);
           const Files before = With(board.before, "QUOMBAR.SB6", "older\r\n");
           WriteFiles(dir.path, before);
           RunResult run = RunWithInput(dir.path, "y");
           ExpectShownByRow(table,
                            "`Unable to rename QUOMBAR.xxx!` (exit status 1)",
                            LinesShownBy(run).last);
           EXPECT_EQ(run.exit_status, 1);
           EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
           // The stage before it is done; it and the later one untouched.
           Files left =
               With(before, "QUOMBAR.DAT", BytesOf(board.after, "QUOMBAR.DAT"));
           left =
               With(left, "QUOMBAR.DB6", BytesOf(board.before, "QUOMBAR.DAT"));
           EXPECT_TRUE(Snapshot(dir.path) == left);
           // What to do: mend what the line says, then run again.
           fs::remove(dir / "QUOMBAR.SB6");
           RunResult again = RunWithInput(dir.path, "y");
           EXPECT_NE(again.output.find(kLinerStage.already_upgraded_line),
                     std::string::npos);
           EXPECT_EQ(again.exit_status, 0);
           EXPECT_TRUE(Snapshot(dir.path) == board.after);
         }}}},
      {"`Runtime error ...`",
       {{"a full disk in the strings stage", Needs::kMount, "",
         [&] {
           TempDir dir;
           const BoardOfCopies board = MakeBoardOfCopies(1);
           // Room for the old files, the lock file and the new one-liners:
           // full once the first stage is done.
           ScratchMount disk(dir.path,
                             (PagesOf(board.before) + 2) * PageSize());
           ASSERT_TRUE(disk.mounted) << disk.why;
           WriteFiles(dir.path, board.before);
           RunResult run = RunWithInput(dir.path, "y");
           ExpectShownByRow(table, "`Runtime error ...`",
                            LinesShownBy(run).last);
           EXPECT_EQ(LinesShownBy(run).last, "Runtime error 101 at 0002:0004.");
           EXPECT_EQ(run.exit_status, 101);
           EXPECT_NE(run.output.find(kLinerStage.upgraded_line),
                     std::string::npos);
           // The old strings whole: under the live name where the backup
           // is a hard link (the stop removed it), and where the backup is
           // made by rename (Windows) under one of the two names; the new
           // file begun.
           const std::string old_strings = BytesOf(board.before, "QUOMBAR.STG");
           auto holds = [&](const std::string& name) {
             return fs::is_regular_file(dir / name) &&
                    ReadFile(dir / name) == old_strings;
           };
           EXPECT_TRUE(holds(kStringsStage.live) ||
                       (kToolIsWindows && holds(kStringsStage.backup)));
           EXPECT_TRUE(Exists(dir / kStringsStage.temporary));
           // What to do: mend the cause (free some space), then run again.
           ASSERT_TRUE(disk.Resize(1024 * PageSize())) << disk.why;
           ExpectRunCompletes(dir.path, board.after);
         }}}},
      {"`quomup: QUOMBAR.xxx: is missing: its old file is QUOMBAR.xx6, which "
       "could not take the name back (...), and the new one begun is "
       "QUOMBAR.xx$: before the board starts, run mv QUOMBAR.xx6 "
       "QUOMBAR.xxx`",
       {{"a failed write, then a failed rename back, on the rename path",
         Needs::kLinuxCalls,
         "no tracer for quomup.exe; the rename back is told apart by "
         "renameat2",
         [&] {
           TempDir dir;
           const BoardOfCopies board = MakeBoardOfCopies(1);
           WriteFiles(dir.path, board.before);
           // An equal backup makes the backup by rename; a temporary file
           // there from the start lets the tracer follow its writes.
           fs::copy_file(dir / "QUOMBAR.DAT", dir / "QUOMBAR.DB6");
           WriteFile(dir / "QUOMBAR.DA$", "begun");
           RunResult run = RunWithInput(
               dir.path, "y", {},
               StracePrefix(
                   {.options = {"-qqq"},
                    .paths = {(dir / "QUOMBAR.DA$").string(), "QUOMBAR.DB6"},
                    .calls = "write,renameat2",
                    .injections = {"write:error=EIO:when=1",
                                   "renameat2:error=EACCES"}}));
           EXPECT_EQ(run.exit_status, 160);
           ExpectShownByRow(
               table,
               "`quomup: QUOMBAR.xxx: is missing: its old file is "
               "QUOMBAR.xx6, which could not take the name back (...), and "
               "the new one begun is QUOMBAR.xx$: before the board starts, run "
               "mv QUOMBAR.xx6 QUOMBAR.xxx`",
               ReasonOf(run));
           EXPECT_EQ(LinesShownBy(run).stop, "Runtime error 160 at 0001:0004.");
           EXPECT_FALSE(Exists(dir / "QUOMBAR.DAT"));
           EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DB6") ==
                       BytesOf(board.before, "QUOMBAR.DAT"));
           // What to do: run the command, then run again.
           ASSERT_EQ(ShellIn(dir.path, "mv QUOMBAR.DB6 QUOMBAR.DAT"), 0);
           ExpectRunCompletes(dir.path, board.after);
         }}}},
      {"`Runtime error 100 ...`",
       {{"a short last record", Needs::kNothing, "",
         [&] {
           TempDir dir;
           const BoardOfCopies board = MakeBoardOfCopies(1);
           const std::string short_file =
               ReadFixture("liners/short-last-record.db6");
           WriteFiles(dir.path, With(board.before, "QUOMBAR.DAT", short_file));
           RunResult run = RunWithInput(dir.path, "y");
           ExpectShownByRow(table, "`Runtime error 100 ...`",
                            LinesShownBy(run).last);
           EXPECT_EQ(run.exit_status, 100);
           // Every whole one-liner converted; the broken record only in the
           // backup.
           EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DAT") ==
                       ReadFixture("liners/upgraded.dat"));
           EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DB6") == short_file);
           // What to do: a new run goes on with the other files.
           ExpectRunCompletes(
               dir.path,
               With(With(board.after, "QUOMBAR.DB6", short_file), "QUOMBAR.DAT",
                    ReadFixture("liners/upgraded.dat")));
         }}}},
      {"`^C` (Ctrl-C)",
       {{"Ctrl-C typed during the first stage", Needs::kNothing, "",
         [&] {
           stop_during_first_stage(
               "`^C` (Ctrl-C)",
               {{ScreenUpToPrompt(), "y", 0, "wait"}, {"", "\x03"}}, 255, 0);
         }}}},
      {"nothing more (a signal such as SIGTERM ended it)",
       {{"SIGTERM during the first stage", Needs::kNothing,
         "signals: wine does not turn SIGTERM sent to the program into a "
         "console control event",
         [&] {
           stop_during_first_stage(
               "nothing more (a signal such as SIGTERM ended it)",
               {{ScreenUpToPrompt(), "y", SIGTERM, "wait"}}, -1, SIGTERM);
         }}}},
      {"a crash, a kill or a power cut",
       {{"SIGKILL once the first backup is there", Needs::kNothing, "",
         [&] {
           TempDir dir;
           WriteFiles(dir.path, large.before);
           TerminalRun run = RunOnTerminal(
               dir.path, {{ScreenUpToPrompt(), "y"},
                          {"", "", SIGKILL, dir / kLinerStage.backup}});
           ASSERT_EQ(run.result.signal_number, SIGKILL);
           // What to do: run again before you start the board.
           ExpectRunCompletes(dir.path, large.after);
         }}}},
  };
  RunRowCases(table, cases);
}

// ================================================ why a file was not upgraded

// A board, the stage a run refuses on it, and what to do then.
struct Refused {
  // In a fresh directory, whose parent is the case's own too: a file put
  // "elsewhere" goes there, where no other test or suite meets it.
  std::function<void(const fs::path& dir)> make;
  const BoardStage* stage;
  std::vector<std::string> prefix = {};  // the words before the tool
  // Does what the row says to do, then checks the run after it.
  std::function<void(const fs::path& dir)> then;
  std::string board = "";  // the board's directory under `dir`, if not it
  // A stage to complete refused gives its backup the live name back: the one
  // change a refusal makes.
  bool gives_live_name_back = false;
};

// A run refused as the case says: the stage's line ends the screen, one
// line on standard error, which the row says, status 1, and nothing changed
// where the refused stage is the first; then what to do.
void ExpectRefusal(const DocumentedTable& table, const std::string& key,
                   const Refused& r, const std::vector<std::string>& arguments,
                   const std::string& refused_line) {
  TempDir outer;
  // Open to the other user of the cases that run the tool as one.
  fs::permissions(outer.path, fs::perms(0755));
  const fs::path dir = outer / "case";
  fs::create_directory(dir);
  r.make(dir);
  const Files before = Snapshot(dir, /*into_directories=*/true);
  RunResult run = RunWithInput(dir / r.board, "y", arguments, r.prefix);
  EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
  const bool undo = std::find(arguments.begin(), arguments.end(), "--undo") !=
                    arguments.end();
  if (!undo) {
    EXPECT_EQ(LinesShownBy(run).last, refused_line);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1)
        << run.errors;
    ExpectShownByRow(table, key, ReasonOf(run));
  } else {
    // The undo names every file it refuses, each with its line and its
    // reason, the case's first; the row says each reason.
    std::size_t refused = 0;
    for (std::size_t at = run.output.find("Unable to restore ");
         at != std::string::npos;
         at = run.output.find("Unable to restore ", at + 1)) {
      if (refused++ == 0) {
        EXPECT_EQ(run.output.substr(at, refused_line.size()), refused_line);
      }
    }
    std::istringstream reasons(run.errors);
    std::size_t lines = 0;
    for (std::string line; std::getline(reasons, line); ++lines) {
      ExpectShownByRow(table, key, line);
    }
    EXPECT_EQ(lines, refused) << run.output << run.errors;
  }
  if (r.stage == &kLinerStage && !r.gives_live_name_back) {
    chmod(dir.c_str(), 0755);
    EXPECT_TRUE(Snapshot(dir, true) == before) << "the refusal changed files";
  }
  r.then(dir);
}

// The rows of the board's lock file, the same in a run's table and an
// undo's: each provoked on `board` by a run with `arguments`, which touches
// nothing; then the advice followed, after which `done` finds a whole board.
std::vector<RowCase> LockRows(const DocumentedTable& table, const Files& board,
                              const std::vector<std::string>& arguments,
                              std::function<void(const fs::path&)> done) {
  auto row = [&table, board, arguments, done](
                 std::string key, std::string what, Needs needs,
                 std::string not_on_windows,
                 std::function<void(const fs::path&)> make,
                 std::vector<std::string> prefix) {
    return RowCase{
        key,
        {{what, needs, not_on_windows,
          [&table, board, arguments, done, key, make, prefix] {
            TempDir dir;
            WriteFiles(dir.path, board);
            make(dir.path);
            const Files before = Snapshot(dir.path);
            RunResult run = RunWithInput(dir.path, "y", arguments, prefix);
            EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
            ExpectShownByRow(table, key, ReasonOf(run));
            EXPECT_TRUE(Snapshot(dir.path) == before);
            // Remove it, or mend what it says (no fault injected now), then
            // run again.
            if (key.find("remove it") != std::string::npos) {
              fs::remove_all(dir.path / "QUOMBAR.LK$");
            }
            done(dir.path);
          }}}};
  };
  auto holding = [](std::string bytes) {
    return
        [bytes](const fs::path& dir) { WriteFile(dir / "QUOMBAR.LK$", bytes); };
  };
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string left_by_ended_run =
      std::string(host) + ":" + std::to_string(child) + ":0:\r\n";
  return {
      row("`quomup: QUOMBAR.LK$: says a run of quomup on ... is at work on "
          "this board: where none is at work there, remove it, then run "
          "again`",
          "a lock file of another machine's", Needs::kNothing, "",
          holding("elsewhere.example:4242:0:\r\n"), {}),
      row("`quomup: QUOMBAR.LK$: cannot be read as this board's lock: ...: "
          "where no run of quomup is at work on this board, remove it, then "
          "run again`",
          "a file that names no run under the lock file's name",
          Needs::kNothing, "", holding("my notes\r\n"), {}),
      row(
          "`quomup: QUOMBAR.LK$: cannot be made to keep other runs off this "
          "board: ...`",
          "the lock file's create fails with ENOSPC", Needs::kTracer,
          "no tracer for quomup.exe", [](const fs::path&) {},
          StracePrefix({.options = {"-qqq"},
                        .paths = {"QUOMBAR.LK$"},
                        .injections = {"openat:error=ENOSPC"}})),
      row("`quomup: QUOMBAR.LK$: was left by a run that has ended, and cannot "
          "be removed: ...`",
          "a lock file left by an ended run, whose removal fails with EBUSY",
          Needs::kTracer,
          "no tracer for quomup.exe, and Windows names the machine otherwise",
          holding(left_by_ended_run),
          StracePrefix({.options = {"-qqq"},
                        .paths = {"QUOMBAR.LK$"},
                        .injections = {"unlink:error=EBUSY"}})),
  };
}

TEST(DocumentedTablesTest, EveryReasonAFileWasNotUpgradedIsShownAsItsRowSays) {
  const DocumentedTable table = ReadmeTable("Why a file was not upgraded");
  const BoardOfCopies board = MakeBoardOfCopies(1);
  const std::string old_liners = BytesOf(board.before, "QUOMBAR.DAT");
  const Files beta6 = board.before;
  const Files upgraded = board.after;
  // The run after the SysOp did as the row says ends as a clean run does.
  auto completes = [&](const fs::path& dir) {
    ExpectRunCompletes(dir, upgraded);
  };

  auto way = [&](std::string key, std::string what, Needs needs,
                 std::string not_on_windows, Refused refused) {
    return RowCase{key, {{what, needs, not_on_windows, [&table, key, refused] {
                            ExpectRefusal(
                                table, key, refused, {},
                                WithoutLineEnd(refused.stage->failed_line));
                          }}}};
  };
  const std::string kSymbolicLinks =
      "symbolic links: wine shows a Windows program a POSIX link as the file "
      "it leads to";
  const std::string kOtherUser =
      "another user: wine runs only as the owner of its prefix";

  // A row provoked by one failing call on a Beta6 board: the first stage
  // refused, nothing changed, and once the cause is gone (the call fails
  // once) a run finishes the board. `reason`, where given, is the line
  // itself.
  auto injected_refusal = [&](std::string key, std::string what,
                              std::string not_on_windows, Injection injection,
                              std::string reason) {
    return RowCase{
        key,
        {{what, Needs::kTracer, not_on_windows,
          [&table, &beta6, completes, key, injection, reason] {
            TempDir dir;
            WriteFiles(dir.path, beta6);
            RunResult run = RunInjected(dir.path, Writes(beta6), injection);
            EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
            EXPECT_EQ(LinesShownBy(run).last,
                      WithoutLineEnd(kLinerStage.failed_line));
            if (!reason.empty()) {
              EXPECT_EQ(ReasonOf(run), reason);
            }
            ExpectShownByRow(table, key, ReasonOf(run));
            EXPECT_TRUE(Snapshot(dir.path) == beta6);
            completes(dir.path);  // mended: run again
          }}}};
  };
  // Upgraded strings with their first line taken out, beside their backup;
  // the settings Beta6, with no backup yet.
  auto edited_strings_board = [&](const fs::path& dir) {
    std::string edited = BytesOf(upgraded, "QUOMBAR.STG");
    edited.erase(0, edited.find("\r\n") + 2);
    WriteFiles(dir,
               Without(With(upgraded, "QUOMBAR.STG", edited), "QUOMBAR.CB6"));
    WriteFile(dir / "QUOMBAR.CFG", BytesOf(beta6, "QUOMBAR.CFG"));
  };
  const std::string kNotOwnersRow =
      "`quomup: QUOMBAR.xxx: belongs to another user, and this directory "
      "lets only a file's owner replace it: run quomup as the board's user, "
      "or as root` (of a stage begun, its backup: `QUOMBAR.xx6`)";
  std::vector<RowCase> cases = {
      way("`quomup: QUOMBAR.xxx: No such file or directory`",
          "no QUOMBAR.DAT and no backup", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, Without(beta6, "QUOMBAR.DAT"));
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             WriteFile(dir / "QUOMBAR.DAT", old_liners);  // put it in place
             completes(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: missing beside its backup QUOMBAR.xx6: move "
          "QUOMBAR.xx6 back as QUOMBAR.xxx, then run again`",
          "the backup alone", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, With(Without(beta6, "QUOMBAR.DAT"), "QUOMBAR.DB6",
                                  old_liners));
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             // Move QUOMBAR.DB6 back as QUOMBAR.DAT, then run again.
             fs::rename(dir / "QUOMBAR.DB6", dir / "QUOMBAR.DAT");
             completes(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: missing beside its backup QUOMBAR.xx6: move "
          "QUOMBAR.xx6 back as QUOMBAR.xxx, then run again`",
          "the strings lost after a day of posts", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             // The other stages upgraded, one-liners posted since.
             Files board = With(upgraded, "QUOMBAR.DAT",
                                BytesOf(upgraded, "QUOMBAR.DAT") +
                                    ReadFixture("liners/upgraded.dat"));
             WriteFiles(dir, Without(board, "QUOMBAR.STG"));
           },
           &kStringsStage,
           {},
           [&](const fs::path& dir) {
             // The README's way back, as written: mv QUOMBAR.SB6
             // QUOMBAR.STG, then echo y | quomup. Every one-liner stays.
             ASSERT_EQ(ShellIn(dir, "mv QUOMBAR.SB6 QUOMBAR.STG"), 0);
             ExpectRunCompletes(dir,
                                With(upgraded, "QUOMBAR.DAT",
                                     BytesOf(upgraded, "QUOMBAR.DAT") +
                                         ReadFixture("liners/upgraded.dat")));
           }}),
      way("`quomup: QUOMBAR.xxx: is not a regular file`",
          "a directory named QUOMBAR.DAT", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, Without(beta6, "QUOMBAR.DAT"));
             fs::create_directory(dir / "QUOMBAR.DAT");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "QUOMBAR.DAT");
             WriteFile(dir / "QUOMBAR.DAT", old_liners);
             completes(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: is a symbolic link, and the board's files "
          "must stand in one directory: replace the link by a copy of the "
          "file it points to, then run again`",
          "QUOMBAR.DAT alone a link into another directory", Needs::kNothing,
          kSymbolicLinks,
          {[&](const fs::path& dir) {
             fs::create_directory(dir / "real");
             WriteFiles(dir / "real", beta6);
             fs::create_directory(dir / "board");
             WriteFiles(dir / "board", Without(beta6, "QUOMBAR.DAT"));
             fs::create_symlink("../real/QUOMBAR.DAT",
                                dir / "board" / "QUOMBAR.DAT");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             // The README's command for it, as written, in the board.
             ASSERT_EQ(ShellIn(dir / "board",
                               "cp -p --remove-destination \"$(readlink -f "
                               "QUOMBAR.DAT)\" QUOMBAR.DAT"),
                       0);
             completes(dir / "board");
             EXPECT_TRUE(Snapshot(dir / "real") == beta6);
           },
           "board"}),
      way("`quomup: QUOMBAR.xxx: two files match this name when case is "
          "ignored, ... and ...: keep one of them, then run again` (a backup's "
          "or a temporary file's name too: `QUOMBAR.xx6`, `QUOMBAR.xx$`)",
          "QUOMBAR.DAT and quombar.dat", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, beta6);
             WriteFile(dir / "quombar.dat", "another board's\r\n");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "quombar.dat");  // keep one of them
             completes(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: two names of one file match this name when "
          "case is ignored, ... and ...: remove one of them, then run again` "
          "(a backup's or a temporary file's name too: `QUOMBAR.xx6`, "
          "`QUOMBAR.xx$`)",
          "quombar.dat a hard link to QUOMBAR.DAT", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, beta6);
             fs::create_hard_link(dir / "QUOMBAR.DAT", dir / "quombar.dat");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "quombar.dat");  // remove one of the names
             completes(dir);
           }}),
      way("`quomup: QUOMBAR.xx6: differs from QUOMBAR.xxx and may be the only "
          "copy of an earlier original: move it away to upgrade QUOMBAR.xxx "
          "again`",
          "an older QUOMBAR.DB6", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, With(beta6, "QUOMBAR.DB6", "older original\r\n"));
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             // Move it away, keeping it.
             fs::rename(dir / "QUOMBAR.DB6", dir.parent_path() / "kept.db6");
             completes(dir);
             EXPECT_EQ(ReadFile(dir.parent_path() / "kept.db6"),
                       "older original\r\n");
             fs::remove(dir.parent_path() / "kept.db6");
           }}),
      way("`quomup: QUOMBAR.xxx: is an upgraded file edited out of its layout "
          "(...), so it is not converted again: mend its layout, or move it "
          "away and put QUOMBAR.xx6 back as QUOMBAR.xxx to upgrade that again` "
          "(of `QUOMBAR.STG` or `QUOMBAR.CFG`; without a backup, `quomup: "
          "QUOMBAR.xxx: is an upgraded file edited out of its layout (...), so "
          "it is not converted again: mend its layout`)",
          "an upgraded strings file with a line taken out", Needs::kNothing, "",
          {edited_strings_board,
           &kStringsStage,
           {},
           [&](const fs::path& dir) {
             // Mend its layout: the line back at its place.
             WriteFile(dir / "QUOMBAR.STG", BytesOf(upgraded, "QUOMBAR.STG"));
             completes(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: is an upgraded file edited out of its layout "
          "(...), so it is not converted again: mend its layout, or move it "
          "away and put QUOMBAR.xx6 back as QUOMBAR.xxx to upgrade that again` "
          "(of `QUOMBAR.STG` or `QUOMBAR.CFG`; without a backup, `quomup: "
          "QUOMBAR.xxx: is an upgraded file edited out of its layout (...), so "
          "it is not converted again: mend its layout`)",
          "the same, the file moved away and its backup put back",
          Needs::kNothing, "",
          {edited_strings_board,
           &kStringsStage,
           {},
           [&](const fs::path& dir) {
             // Move it away and put QUOMBAR.SB6 back as QUOMBAR.STG to
             // upgrade that again: the edited file is kept aside.
             const std::string edited = ReadFile(dir / "QUOMBAR.STG");
             fs::rename(dir / "QUOMBAR.STG", dir.parent_path() / "edited.stg");
             fs::rename(dir / "QUOMBAR.SB6", dir / "QUOMBAR.STG");
             completes(dir);
             EXPECT_EQ(ReadFile(dir.parent_path() / "edited.stg"), edited);
           }}),
      way("`quomup: QUOMBAR.xx6: is not a regular file: move it away, then run "
          "again`",
          "a directory named QUOMBAR.DB6", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, beta6);
             fs::create_directory(dir / "QUOMBAR.DB6");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "QUOMBAR.DB6");
             completes(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: is empty beside its backup QUOMBAR.xx6, "
          "which holds the old file: move QUOMBAR.xx6 back as QUOMBAR.xxx, "
          "then run again`",
          "an upgraded board whose QUOMBAR.DAT was emptied", Needs::kNothing,
          "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, With(upgraded, "QUOMBAR.DAT", ""));
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             // Move QUOMBAR.DB6 back as QUOMBAR.DAT, then run again.
             fs::rename(dir / "QUOMBAR.DB6", dir / "QUOMBAR.DAT");
             completes(dir);
           }}),
      injected_refusal("`quomup: QUOMBAR.xx6: appeared while QUOMBAR.xxx was "
                       "being upgraded: run again`",
                       "the hard link told the name is taken",
                       "no tracer for quomup.exe; Windows makes its backups "
                       "by rename",
                       {"linkat", "\"QUOMBAR.DB6\"", "error=EEXIST"}, ""),
      {"`quomup: QUOMBAR.DAT: another run of quomup is upgrading this board: "
       "wait for it to end (one stopped with Ctrl-Z goes on after fg), then "
       "run again`",
       {{"the directory's lock held", Needs::kNothing,
         "the mark of a run at work on Windows is QUOMBAR.LK$ held open by a "
         "Windows program; TwoRunsTest shows two runs of quomup.exe meet",
         [&] {
           TempDir dir;
           WriteFiles(dir.path, beta6);
           HeldLock other_run(dir.path);
           RunResult run = RunWithInput(dir.path, "y");
           EXPECT_EQ(run.exit_status, 1);
           ExpectShownByRow(
               table,
               "`quomup: QUOMBAR.DAT: another run of quomup is upgrading this "
               "board: wait for it to end (one stopped with Ctrl-Z goes on "
               "after fg), then run again`",
               ReasonOf(run));
           EXPECT_TRUE(Snapshot(dir.path) == beta6);
           other_run.Release();  // the other ended: run again
           completes(dir.path);
         }}}},
      way(kNotOwnersRow,
          "a sticky directory, the files root's, the run another user's",
          Needs::kOtherUser, kOtherUser,
          {[&](const fs::path& dir) {
             WriteFiles(dir, beta6);
             chmod(dir.c_str(), 01777);
           },
           &kLinerStage, kAsUnprivilegedUser,
           [&](const fs::path& dir) {
             completes(dir);  // run as the board's user, here root
           }}),
      way(kNotOwnersRow,
          "a sticky directory, a stage begun by root, the run another "
          "user's",
          Needs::kOtherUser, kOtherUser,
          {[&](const fs::path& dir) {
             WriteFiles(dir, With(Without(beta6, "QUOMBAR.DAT"), "QUOMBAR.DB6",
                                  old_liners));
             WriteFile(dir / "QUOMBAR.DA$", "begun");
             chmod(dir.c_str(), 01777);
           },
           &kLinerStage, kAsUnprivilegedUser,
           [&](const fs::path& dir) {
             completes(dir);  // run as the board's user, here root
           }}),
      way("`quomup: QUOMBAR.xxx: took its name after an upgrade of it was "
          "stopped, and QUOMBAR.xx6 holds the old file: move QUOMBAR.xxx away "
          "to complete that upgrade, or remove QUOMBAR.xx$ and move "
          "QUOMBAR.xx6 away to upgrade QUOMBAR.xxx as it is`",
          "the backup, the temporary file, and another QUOMBAR.DAT",
          Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, With(With(beta6, "QUOMBAR.DB6", old_liners),
                                  "QUOMBAR.DAT", "posted since\r\n"));
             WriteFile(dir / "QUOMBAR.DA$", "begun");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             // Move the live file away to complete that upgrade.
             fs::rename(dir / "QUOMBAR.DAT", dir.parent_path() / "moved.dat");
             completes(dir);
             fs::remove(dir.parent_path() / "moved.dat");
           }}),
      way("`quomup: QUOMBAR.xxx: took its name after an upgrade of it was "
          "stopped, and QUOMBAR.xx6 holds the old file: move QUOMBAR.xxx away "
          "to complete that upgrade, or remove QUOMBAR.xx$ and move "
          "QUOMBAR.xx6 away to upgrade QUOMBAR.xxx as it is`",
          "the same, the live file upgraded as it is", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             // A Beta6 file of its own took the name: the first one-liner.
             WriteFiles(dir, With(With(beta6, "QUOMBAR.DB6", old_liners),
                                  "QUOMBAR.DAT", old_liners.substr(0, 78)));
             WriteFile(dir / "QUOMBAR.DA$", "begun");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             // Remove QUOMBAR.DA$ and move QUOMBAR.DB6 away to upgrade
             // QUOMBAR.DAT as it is.
             fs::remove(dir / "QUOMBAR.DA$");
             fs::rename(dir / "QUOMBAR.DB6", dir.parent_path() / "old.db6");
             ExpectRunCompletes(
                 dir, With(With(upgraded, "QUOMBAR.DAT",
                                BytesOf(upgraded, "QUOMBAR.DAT").substr(0, 78)),
                           "QUOMBAR.DB6", old_liners.substr(0, 78)));
             EXPECT_EQ(ReadFile(dir.parent_path() / "old.db6"), old_liners);
           }}),
      way("`quomup: QUOMBAR.xx$: has another name too, or is another user's, "
          "or is no plain file, so it is not this upgrade's to write again: "
          "move it away, then run again`",
          "the temporary file of a stopped stage a hard link to another file",
          Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, With(Without(beta6, "QUOMBAR.DAT"), "QUOMBAR.DB6",
                                  old_liners));
             WriteFile(dir.parent_path() / "precious", "someone else's");
             fs::create_hard_link(dir.parent_path() / "precious",
                                  dir / "QUOMBAR.DA$");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             EXPECT_EQ(ReadFile(dir.parent_path() / "precious"),
                       "someone else's");
             // The backup took its live name back: move it away, then run
             // again.
             EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DAT") == old_liners);
             EXPECT_FALSE(Exists(dir / "QUOMBAR.DB6"));
             fs::remove(dir / "QUOMBAR.DA$");
             completes(dir);
             fs::remove(dir.parent_path() / "precious");
           },
           "",
           true}),
      {"`quomup: QUOMBAR.xxx: ... Another program (the board?) has it open: "
       "stop that program, then run again.`",
       {{"a program that holds QUOMBAR.DAT open to write, as a board that "
         "runs",
         Needs::kWindowsActors, "",
         [&] {
           TempDir dir;
           WriteFiles(dir.path, beta6);
           WindowsActor board = StartWindowsActor(
               "holder", {WindowsPath((dir.path / "QUOMBAR.DAT").string()),
                          "board", "0"});
           RunResult run = RunWithInput(dir.path, "y");
           EXPECT_EQ(run.exit_status, 1);
           ExpectShownByRow(table,
                            "`quomup: QUOMBAR.xxx: ... Another program (the "
                            "board?) has it open: stop that program, then run "
                            "again.`",
                            ReasonOf(run));
           EXPECT_TRUE(Snapshot(dir.path) == beta6);
           EXPECT_EQ(StopWindowsActor(board), 0);  // stop that program
           completes(dir.path);
         }}}},
      {"`quomup: QUOMBAR.xx$: Read-only file system`",
       {{"the board's tmpfs mounted read-only", Needs::kMount,
         "a read-only file system: wine reports it as access denied",
         [&] {
           TempDir dir;
           ScratchMount disk(dir.path, 256 * PageSize());
           ASSERT_TRUE(disk.mounted) << disk.why;
           WriteFiles(dir.path, beta6);
           ASSERT_TRUE(disk.MakeReadOnly()) << disk.why;
           RunResult run = RunWithInput(dir.path, "y");
           EXPECT_EQ(run.exit_status, 1);
           ExpectShownByRow(table,
                            "`quomup: QUOMBAR.xx$: Read-only file system`",
                            ReasonOf(run));
           EXPECT_TRUE(Snapshot(dir.path) == beta6);
           ASSERT_TRUE(disk.MakeWritable()) << disk.why;  // mount it read-write
           completes(dir.path);
         }}}},
      way("`quomup: QUOMBAR.xx$: Permission denied`",
          "a directory the run's user may not write", Needs::kOtherUser,
          kOtherUser,
          {[&](const fs::path& dir) {
             WriteFiles(dir, beta6);
             chmod(dir.c_str(), 0555);
           },
           &kLinerStage, kAsUnprivilegedUser,
           [&](const fs::path& dir) {
             chmod(dir.c_str(), 0755);
             completes(dir);  // as a user who may: the board's, here root
           }}),
      way("`quomup: QUOMBAR.xx$: ...` (another reason)",
          "a directory named QUOMBAR.DA$", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, beta6);
             fs::create_directory(dir / "QUOMBAR.DA$");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "QUOMBAR.DA$");  // move it away
             completes(dir);
           }}),
      injected_refusal("`quomup: QUOMBAR.xx$: ...` (another reason)",
                       "a full disk when the temporary name is made",
                       "no tracer for quomup.exe",
                       {"openat", "\"QUOMBAR.DA$\"", "error=ENOSPC"},
                       "quomup: QUOMBAR.DA$: No space left on device"),
      {"`quomup: QUOMBAR.xxx: cannot rename it to QUOMBAR.xx6: ...`",
       {{"no hard links, and the rename to the backup refused", Needs::kTracer,
         "no tracer for quomup.exe",
         [&] {
           TempDir dir, traces;
           WriteFiles(dir.path, beta6);
           RunResult run = RunWithInput(
               dir.path, "y", {},
               StracePrefix(
                   {.trace_file = (traces / "trace").string(),
                    .calls = "linkat,rename,renameat2",
                    .injections = {"linkat:error=EPERM",
                                   "rename,renameat2:error=EBUSY:when=1"}}));
           EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
           ExpectShownByRow(table,
                            "`quomup: QUOMBAR.xxx: cannot rename it to "
                            "QUOMBAR.xx6: ...`",
                            ReasonOf(run));
           EXPECT_TRUE(Snapshot(dir.path) == beta6);
           completes(dir.path);  // mended: run again
         }}}},
  };
  for (RowCase& row : LockRows(table, beta6, {}, completes)) {
    cases.push_back(std::move(row));
  }
  RunRowCases(table, cases);
}

// ================================================ why a file was not restored

TEST(DocumentedTablesTest, EveryReasonAFileWasNotRestoredIsShownAsItsRowSays) {
  const DocumentedTable table = ReadmeTable("Why a file was not restored");
  const BoardOfCopies board = MakeBoardOfCopies(1);
  const Files beta6 = board.before;
  const Files upgraded = board.after;
  const std::string kRefused = "Unable to restore QUOMBAR.DAT!";
  auto restores = [&](const fs::path& dir) { ExpectUndoCompletes(dir, beta6); };
  auto way = [&](std::string key, std::string what, Needs needs,
                 std::string not_on_windows, Refused refused) {
    return RowCase{
        key, {{what, needs, not_on_windows, [&table, key, refused, kRefused] {
                 ExpectRefusal(table, key, refused, {"--undo"}, kRefused);
               }}}};
  };
  std::vector<RowCase> cases = {
      way("`quomup: QUOMBAR.xxx: differs from what upgrading QUOMBAR.xx6 "
          "gives: it was changed since the upgrade, and restoring QUOMBAR.xx6 "
          "would lose those changes: move it away to restore the backup "
          "anyway`",
          "a one-liner posted since the upgrade", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, upgraded);
             WriteFile(dir / "QUOMBAR.DAT",
                       BytesOf(upgraded, "QUOMBAR.DAT") +
                           ReadFixture("liners/upgraded.dat").substr(0, 78));
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             // Keep it aside, then undo again to restore the backup anyway.
             const std::string posted = ReadFile(dir / "QUOMBAR.DAT");
             fs::rename(dir / "QUOMBAR.DAT", dir.parent_path() / "new.dat");
             restores(dir);
             EXPECT_TRUE(ReadFile(dir.parent_path() / "new.dat") == posted);
             fs::remove(dir.parent_path() / "new.dat");
           }}),
      way("`quomup: QUOMBAR.xx6: is not a regular file: move it away, then run "
          "again`",
          "a directory named QUOMBAR.DB6", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, Without(upgraded, "QUOMBAR.DB6"));
             fs::create_directory(dir / "QUOMBAR.DB6");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "QUOMBAR.DB6");  // move it away, run again
             ExpectUndoCompletes(dir, With(beta6, "QUOMBAR.DAT",
                                           BytesOf(upgraded, "QUOMBAR.DAT")));
           }}),
      {"`quomup: QUOMBAR.xx6: cannot rename it to QUOMBAR.xxx: ...`",
       {{"the rename back refused", Needs::kTracer, "no tracer for quomup.exe",
         [&] {
           TempDir dir;
           WriteFiles(dir.path, upgraded);
           RunResult run = RunInjected(
               dir.path, Writes(upgraded),
               {"rename", "\"QUOMBAR.DB6\"", "error=EBUSY"}, {"--undo"});
           EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
           EXPECT_EQ(LinesShownBy(run).last, kRefused);
           ExpectShownByRow(table,
                            "`quomup: QUOMBAR.xx6: cannot rename it to "
                            "QUOMBAR.xxx: ...`",
                            ReasonOf(run));
           restores(dir.path);  // mended: run again
         }}}},
      {"`quomup: QUOMBAR.xx6: ...` (another reason)",
       {{"the hard link a stopped upgrade left cannot be removed",
         Needs::kTracer,
         "no tracer for quomup.exe; Windows makes no hard links",
         [&] {
           TempDir dir;
           auto make = [&](const fs::path& d) {
             WriteFiles(d, beta6);
             fs::create_hard_link(d / "QUOMBAR.DAT", d / "QUOMBAR.DB6");
           };
           make(dir.path);
           RunResult run = RunInjected(
               dir.path, make, {"unlink", "\"QUOMBAR.DB6\"", "error=EPERM"},
               {"--undo"});
           EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
           EXPECT_EQ(LinesShownBy(run).last, kRefused);
           ExpectShownByRow(table,
                            "`quomup: QUOMBAR.xx6: ...` (another reason)",
                            ReasonOf(run));
           restores(dir.path);
         }}}},
      way("`quomup: QUOMBAR.xxx: is a symbolic link, and the board's files "
          "must stand in one directory: replace the link by a copy of the "
          "file it points to, then run again`",
          "QUOMBAR.DAT a link into another directory", Needs::kNothing,
          "symbolic links: wine shows a Windows program a POSIX link as the "
          "file it leads to",
          {[&](const fs::path& dir) {
             fs::create_directory(dir / "real");
             WriteFiles(dir / "real", upgraded);
             fs::create_directory(dir / "board");
             WriteFiles(dir / "board", Without(upgraded, "QUOMBAR.DAT"));
             fs::create_symlink("../real/QUOMBAR.DAT",
                                dir / "board" / "QUOMBAR.DAT");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             // The README's command for it, as written, in the board.
             ASSERT_EQ(ShellIn(dir / "board",
                               "cp -p --remove-destination \"$(readlink -f "
                               "QUOMBAR.DAT)\" QUOMBAR.DAT"),
                       0);
             restores(dir / "board");
             EXPECT_TRUE(Snapshot(dir / "real") == upgraded);
           },
           "board"}),
      way("`quomup: QUOMBAR.xxx: is not a regular file`",
          "a directory named QUOMBAR.DAT", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, Without(upgraded, "QUOMBAR.DAT"));
             fs::create_directory(dir / "QUOMBAR.DAT");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "QUOMBAR.DAT");
             restores(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: two files match this name when case is "
          "ignored, ... and ...: keep one of them, then run again` (the "
          "backup's name too: `QUOMBAR.xx6`)",
          "QUOMBAR.DAT and quombar.dat", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, upgraded);
             WriteFile(dir / "quombar.dat", "another board's\r\n");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "quombar.dat");
             restores(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: two names of one file match this name when "
          "case is ignored, ... and ...: remove one of them, then run again` "
          "(the backup's name too: `QUOMBAR.xx6`)",
          "quombar.dat a hard link to QUOMBAR.DAT", Needs::kNothing, "",
          {[&](const fs::path& dir) {
             WriteFiles(dir, upgraded);
             fs::create_hard_link(dir / "QUOMBAR.DAT", dir / "quombar.dat");
           },
           &kLinerStage,
           {},
           [&](const fs::path& dir) {
             fs::remove(dir / "quombar.dat");
             restores(dir);
           }}),
      way("`quomup: QUOMBAR.xxx: belongs to another user, and this directory "
          "lets only a file's owner replace it: run quomup as the board's "
          "user, or as root`",
          "a sticky directory, the files root's, the undo another user's",
          Needs::kOtherUser,
          "another user: wine runs only as the owner of its prefix",
          {[&](const fs::path& dir) {
             WriteFiles(dir, upgraded);
             chmod(dir.c_str(), 01777);
           },
           &kLinerStage, kAsUnprivilegedUser,
           [&](const fs::path& dir) { restores(dir); }}),
      {"`quomup: QUOMBAR.DAT: another run of quomup is at work on this board: "
       "wait for it to end (one stopped with Ctrl-Z goes on after fg), then "
       "run again`",
       {{"the directory's lock held", Needs::kNothing,
         "the mark of a run at work on Windows is QUOMBAR.LK$ held open by a "
         "Windows program",
         [&] {
           TempDir dir;
           WriteFiles(dir.path, upgraded);
           HeldLock other_run(dir.path);
           RunResult run = RunWithInput(dir.path, "y", {"--undo"});
           EXPECT_EQ(run.exit_status, 1);
           EXPECT_EQ(LinesShownBy(run).last, kRefused);
           ExpectShownByRow(
               table,
               "`quomup: QUOMBAR.DAT: another run of quomup is at work on this "
               "board: wait for it to end (one stopped with Ctrl-Z goes on "
               "after fg), then run again`",
               ReasonOf(run));
           other_run.Release();
           restores(dir.path);
         }}}},
  };
  for (RowCase& row : LockRows(table, upgraded, {"--undo"}, restores)) {
    cases.push_back(std::move(row));
  }
  RunRowCases(table, cases);
}

// ================================== the codes, the files and the operations

// One stop provoked: the board, what makes it stop, the stop's line and the
// reason under it, and the board one more run leaves once the cause is
// mended (a fault injected happens once, a full disk is given room).
struct StopCase {
  std::string what;
  Needs needs;
  std::string not_on_windows;
  std::string stop;    // "Runtime error 161 at 0001:0001."
  std::string reason;  // "quomup: QUOMBAR.DAT: Input/output error"
  Files board;
  Injection injection = {};  // none when its call is empty
  std::vector<std::string> arguments = {};
  std::size_t disk_pages = 0;  // a tmpfs of so many pages, when not 0
  std::vector<std::string> prefix = {};
  Files after = {};  // what the run again leaves; the board's upgrade if empty
  mode_t directory_mode = 0755;
};

// "Runtime error 161 at 0001:0001." gives 161, 0001 and 0001.
struct StopParts {
  std::string code, group, operation;
};
StopParts PartsOf(const std::string& stop) {
  return {stop.substr(14, 3), stop.substr(21, 4), stop.substr(26, 4)};
}

// The codes table's row for a code: its number, or "other" for one the
// table does not name.
std::string CodeKey(const DocumentedTable& codes, const std::string& code) {
  std::string number = std::to_string(std::stoi(code));
  return RowKeyed(codes, number) != -1 ? number : "other";
}

std::string Reason(const std::string& name, int error) {
  return "quomup: " + name + ": " + std::strerror(error);
}

std::vector<StopCase> StopCases() {
  const BoardOfCopies board = MakeBoardOfCopies(1);
  const Files beta6 = board.before;
  const Files upgraded = board.after;
  // Several buffers of one-liners, for the disk full in the middle of them.
  const BoardOfCopies larger = MakeBoardOfCopies(400);
  // A stage an earlier run began where the backups are renamed: the
  // backup and the temporary file, no live file.
  const Files stage_begun =
      With(With(Without(beta6, "QUOMBAR.DAT"), "QUOMBAR.DB6",
                BytesOf(beta6, "QUOMBAR.DAT")),
           "QUOMBAR.DA$", "begun");
  const std::string kTracer = "no tracer for quomup.exe";
  const std::string dat = "QUOMBAR.DAT";
  return {
      {"a file removed between the look and the open",
       Needs::kTracer,
       kTracer,
       "Runtime error 002 at 0001:0001.",
       Reason(dat, ENOENT),
       beta6,
       {"openat", "\"QUOMBAR.DAT\"", "error=ENOENT"}},
      {"a path that is no directory",
       Needs::kTracer,
       kTracer,
       "Runtime error 003 at 0001:0001.",
       Reason(dat, ENOTDIR),
       beta6,
       {"openat", "\"QUOMBAR.DAT\"", "error=ENOTDIR"}},
      {"too many open files",
       Needs::kTracer,
       kTracer,
       "Runtime error 004 at 0001:0001.",
       Reason(dat, EMFILE),
       beta6,
       {"openat", "\"QUOMBAR.DAT\"", "error=EMFILE"}},
      {"a lower-case board in a directory its user may not list",
       Needs::kOtherUser,
       "another user: wine runs only as the owner of its prefix",
       "Runtime error 005 at 0001:000A.",
       Reason(dat, EACCES),
       Beta6Board(/*lower_case=*/true),
       {},
       {},
       0,
       kAsUnprivilegedUser,
       UpgradedBoard(/*lower_case=*/true),
       0311},
      {"a short last record",
       Needs::kNothing,
       "",
       "Runtime error 100 at 0001:0003.",
       "quomup: QUOMBAR.DB6: the last record is short: 26 of 78 bytes",
       With(beta6, dat, ReadFixture("liners/short-last-record.db6")),
       {},
       {},
       0,
       {},
       With(With(upgraded, "QUOMBAR.DB6",
                 ReadFixture("liners/short-last-record.db6")),
            dat, ReadFixture("liners/upgraded.dat"))},
      {"a full disk while the one-liners are written",
       Needs::kMount,
       "",
       "Runtime error 101 at 0001:0004.",
       Reason(dat, ENOSPC),
       larger.before,
       {},
       {},
       PagesOf(larger.before) + 3,
       {},
       larger.after},
      {"a disk quota used up while the one-liners are written",
       Needs::kTracer,
       kTracer,
       "Runtime error 101 at 0001:0004.",
       Reason(dat, EDQUOT),
       beta6,
       {"write", "/QUOMBAR.DA$>", "error=EDQUOT"}},
      {"a disk full at the sync of the new one-liners",
       Needs::kTracer,
       kTracer,
       "Runtime error 101 at 0001:0007.",
       Reason(dat, ENOSPC),
       beta6,
       {"fsync", "/QUOMBAR.DA$>", "error=ENOSPC"}},
      {"a disk full at the close of the new one-liners",
       Needs::kTracer,
       kTracer,
       "Runtime error 101 at 0001:0005.",
       Reason(dat, ENOSPC),
       beta6,
       {"close", "/QUOMBAR.DA$>", "error=ENOSPC"}},
      {"a file system turned read-only under the run",
       Needs::kTracer,
       kTracer,
       "Runtime error 150 at 0001:0004.",
       Reason(dat, EROFS),
       beta6,
       {"write", "/QUOMBAR.DA$>", "error=EROFS"}},
      {"a device gone",
       Needs::kTracer,
       kTracer,
       "Runtime error 152 at 0001:0004.",
       Reason(dat, ENXIO),
       beta6,
       {"write", "/QUOMBAR.DA$>", "error=ENXIO"}},
      {"a write fault",
       Needs::kTracer,
       kTracer,
       "Runtime error 160 at 0001:0004.",
       Reason(dat, EIO),
       beta6,
       {"write", "/QUOMBAR.DA$>", "error=EIO"}},
      {"a write fault at the close of the new one-liners",
       Needs::kTracer,
       kTracer,
       "Runtime error 160 at 0001:0005.",
       Reason(dat, EIO),
       beta6,
       {"close", "/QUOMBAR.DA$>", "error=EIO"}},
      {"a write fault at the sync of the new one-liners",
       Needs::kTracer,
       kTracer,
       "Runtime error 160 at 0001:0007.",
       Reason(dat, EIO),
       beta6,
       {"fsync", "/QUOMBAR.DA$>", "error=EIO"}},
      // The three new files are synced, then the directory.
      {"a write fault at the sync of the directory",
       Needs::kTracer,
       kTracer,
       "Runtime error 160 at 0001:0008.",
       Reason(dat, EIO),
       beta6,
       {"fsync", "fsync(", "error=EIO", 4}},
      {"a write fault at a new file's name",
       Needs::kTracer,
       kTracer,
       "Runtime error 160 at 0001:000B.",
       Reason(dat, EIO),
       beta6,
       {"rename", "\"QUOMBAR.DA$\"", "error=EIO"}},
      {"a write fault as a stopped stage's temporary file is emptied",
       Needs::kTracer,
       kTracer,
       "Runtime error 160 at 0001:0002.",
       Reason("QUOMBAR.DA$", EIO),
       stage_begun,
       {"ftruncate", "/QUOMBAR.DA$>", "error=EIO"}},
      {"a read fault at the open",
       Needs::kTracer,
       kTracer,
       "Runtime error 161 at 0001:0001.",
       Reason(dat, EIO),
       beta6,
       {"openat", "\"QUOMBAR.DAT\"", "error=EIO"}},
      {"a read fault",
       Needs::kTracer,
       kTracer,
       "Runtime error 161 at 0001:0003.",
       Reason(dat, EIO),
       beta6,
       {"read", "/QUOMBAR.DAT>", "error=EIO"}},
      {"a read fault at the size",
       Needs::kTracer,
       kTracer,
       "Runtime error 161 at 0001:0006.",
       Reason(dat, EIO),
       beta6,
       {"newfstatat", "/QUOMBAR.DAT>, \"\"", "error=EIO"}},
      {"a read fault at the close of a file only read",
       Needs::kTracer,
       kTracer,
       "Runtime error 161 at 0001:0005.",
       Reason(dat, EIO),
       beta6,
       {"close", "/QUOMBAR.DAT>", "error=EIO"}},
      {"a read fault while the directory is listed",
       Needs::kTracer,
       kTracer,
       "Runtime error 161 at 0001:000A.",
       Reason(dat, EIO),
       beta6,
       {"getdents64", ">,", "error=EIO"}},
      {"a read fault in the strings",
       Needs::kTracer,
       kTracer,
       "Runtime error 161 at 0002:0003.",
       Reason("QUOMBAR.STG", EIO),
       beta6,
       {"read", "/QUOMBAR.STG>", "error=EIO"}},
      {"a read fault in the settings",
       Needs::kTracer,
       kTracer,
       "Runtime error 161 at 0003:0003.",
       Reason("QUOMBAR.CFG", EIO),
       beta6,
       {"read", "/QUOMBAR.CFG>", "error=EIO"}},
      {"a screen that cannot be written",
       Needs::kTracer,
       kTracer,
       "Runtime error 160 at 0000:0004.",
       "quomup: standard output: " + std::string(std::strerror(EIO)),
       beta6,
       {"write", "write(1<", "error=EIO"}},
      {"a network file system that failed",
       Needs::kTracer,
       kTracer,
       "Runtime error 162 at 0001:0003.",
       Reason(dat, ENETDOWN),
       beta6,
       {"read", "/QUOMBAR.DAT>", "error=ENETDOWN"}},
      {"an error the codes do not name",
       Needs::kTracer,
       kTracer,
       "Runtime error 027 at 0001:0004.",
       Reason(dat, EFBIG),
       beta6,
       {"write", "/QUOMBAR.DA$>", "error=EFBIG"}},
      {"an undo whose backup cannot be read",
       Needs::kTracer,
       kTracer,
       "Runtime error 161 at 0001:0003.",
       Reason("QUOMBAR.DB6", EIO),
       upgraded,
       {"read", "/QUOMBAR.DB6>", "error=EIO"},
       {"--undo"},
       0,
       {},
       beta6},
  };
}

bool HasUpperCase(const std::string& name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// `fixed` in the case of `beside`, as the tool names a stage's files.
std::string InCaseOf(const std::string& fixed, const std::string& beside) {
  std::string name = fixed;
  if (!HasUpperCase(beside)) {
    for (char& c : name) c = static_cast<char>(std::tolower(c));
  }
  return name;
}

// Each old file of `board` is whole under its live or its backup name: for
// an upgrade the live files are the old ones, for an undo the backups.
void ExpectNoOriginalLost(const fs::path& dir, const Files& board, bool undo) {
  for (const BoardStage& stage : kBoardStages) {
    for (const auto& file : board) {
      const std::string& name = file.first;
      if (!SameName(name, undo ? stage.backup : stage.live)) continue;
      const std::string other =
          InCaseOf(undo ? stage.live : stage.backup, name);
      auto holds = [&](const std::string& n) {
        return fs::is_regular_file(dir / n) && ReadFile(dir / n) == file.second;
      };
      EXPECT_TRUE(holds(name) || holds(other)) << name << " is lost";
    }
  }
}

// Provokes the stop, checks what it shows and that no original is lost,
// then that one more run completes.
void ExpectStop(const StopCase& c) {
  TempDir dir;
  std::unique_ptr<ScratchMount> disk;
  if (c.disk_pages != 0) {
    disk = std::make_unique<ScratchMount>(dir.path, c.disk_pages * PageSize());
    ASSERT_TRUE(disk->mounted) << disk->why;
  }
  WriteFiles(dir.path, c.board);
  chmod(dir.path.c_str(), c.directory_mode);
  RunResult run =
      c.injection.call.empty()
          ? RunWithInput(dir.path, "y", c.arguments, c.prefix)
          : RunInjected(dir.path, Writes(c.board), c.injection, c.arguments);
  EXPECT_EQ(LinesShownBy(run).stop, c.stop) << run.output << run.errors;
  EXPECT_EQ(run.exit_status, std::stoi(c.stop.substr(14, 3)));
  EXPECT_EQ(ReasonOf(run), c.reason);
  chmod(dir.path.c_str(), 0755);
  ExpectNoOriginalLost(dir.path, c.board, !c.arguments.empty());
  if (disk) {
    ASSERT_TRUE(disk->Resize(4096 * PageSize())) << disk->why;
  }
  // Mended: one more run completes.
  RunResult again = RunWithInput(dir.path, "y", c.arguments);
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  const Files after =
      c.after.empty() ? Sorted(MakeBoardOfCopies(1).after) : c.after;
  EXPECT_TRUE(Snapshot(dir.path) == after) << "after the run again";
}

// Each stop case shows, in its line, a row of each of three tables: its code,
// its file and its operation. Every row of the three is shown by a case
// (but the file group that no stop comes before, which its row says), and
// every case's code, file and operation is a row.
TEST(DocumentedTablesTest, EveryCodeFileAndOperationIsShownForItsCause) {
  const DocumentedTable codes = ReadmeTable("The codes");
  const DocumentedTable groups = ReadmeTable("GGGG: the file");
  const DocumentedTable operations = ReadmeTable("OOOO: what was being done");
  const std::vector<StopCase> cases = StopCases();
  std::vector<std::string> code_keys, group_keys = {"00FF"}, operation_keys;
  for (const StopCase& c : cases) {
    StopParts parts = PartsOf(c.stop);
    code_keys.push_back(CodeKey(codes, parts.code));
    group_keys.push_back(parts.group);
    operation_keys.push_back(parts.operation);
  }
  ExpectRowsAreKeys(codes, code_keys);
  ExpectRowsAreKeys(groups, group_keys);
  ExpectRowsAreKeys(operations, operation_keys);
  int no_stage = RowKeyed(groups, "00FF");
  ASSERT_NE(no_stage, -1);
  EXPECT_NE(groups.rows[no_stage][1].find("not seen in practice"),
            std::string::npos);
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.stop + " " + c.what);
    std::string why = WhyNot(c.needs);
    if (why.empty() && kToolIsWindows) why = c.not_on_windows;
    if (!why.empty()) {
      SkipRow(c.stop + " " + c.what, why);
      continue;
    }
    ExpectStop(c);
  }
}

// Free space: the new files need the size of QUOMBAR.DAT and a page for
// each text file; a run stopped by a full disk leaves its temporary file
// holding room until the next run, which frees it before it writes.
TEST(DocumentedTablesTest, ARunNeedsTheRoomTheReadmeSays) {
  if (std::string why = WhyNot(Needs::kMount); !why.empty())
    GTEST_SKIP() << why;
  const BoardOfCopies board = MakeBoardOfCopies(400);
  const std::size_t old_pages = PagesOf(board.before);
  const std::size_t needed =
      PagesOf(BytesOf(board.before, "QUOMBAR.DAT").size()) + 3;
  {
    SCOPED_TRACE("one page less than the README says");
    TempDir dir;
    ScratchMount disk(dir.path, (old_pages + needed - 1) * PageSize());
    ASSERT_TRUE(disk.mounted) << disk.why;
    WriteFiles(dir.path, board.before);
    RunResult run = RunWithInput(dir.path, "y");
    EXPECT_EQ(run.exit_status, 101) << run.output << run.errors;
  }
  {
    SCOPED_TRACE("the room the README says");
    TempDir dir;
    ScratchMount disk(dir.path, (old_pages + needed) * PageSize());
    ASSERT_TRUE(disk.mounted) << disk.why;
    WriteFiles(dir.path, board.before);
    ExpectRunCompletes(dir.path, board.after);
  }
  {
    SCOPED_TRACE("a full disk's temporary file, then the room the README says");
    TempDir dir;
    ScratchMount disk(dir.path, (old_pages + 3) * PageSize());
    ASSERT_TRUE(disk.mounted) << disk.why;
    WriteFiles(dir.path, board.before);
    RunResult run = RunWithInput(dir.path, "y");
    ASSERT_EQ(run.exit_status, 101) << run.output << run.errors;
    struct stat info;
    ASSERT_EQ(stat((dir / "QUOMBAR.DA$").c_str(), &info), 0);
    EXPECT_GT(info.st_blocks, 0) << "the temporary file holds no room";
    // Room for the whole new files, as if that one were not there.
    ASSERT_TRUE(disk.Resize((old_pages + needed) * PageSize())) << disk.why;
    ExpectRunCompletes(dir.path, board.after);
  }
}

// ================================================================ exit status

TEST(DocumentedTablesTest, EveryExitStatusIsWhatItsCellSays) {
  const DocumentedTable table = ReadmeTable("Exit status");
  const BoardOfCopies board = MakeBoardOfCopies(1);
  const Files beta6 = board.before;
  const Files upgraded = board.after;
  // One way for each row and each run whose cell says something: the run's
  // column, the board, and how the run goes.
  struct Cell {
    std::string status;  // the row
    std::string column;  // "`quomup`", "`quomup --undo`", "`quomup --check`"
    std::string what;
    Needs needs;
    std::string not_on_windows;
    std::function<RunResult(const fs::path& dir,
                            const std::vector<std::string>& arguments)>
        run;
    Files board;
    int exit_status;  // -1 when a signal ends it
    int signal_number = 0;
    std::vector<std::string> more_arguments = {};
  };
  auto piped = [](std::string input) {
    return [input](const fs::path& dir, const std::vector<std::string>& args) {
      return RunWithInput(dir, input, args);
    };
  };
  auto on_terminal = [](std::vector<DialogueStep> steps) {
    return [steps](const fs::path& dir, const std::vector<std::string>& args) {
      return RunOnTerminal(dir, steps, args).result;
    };
  };
  auto injected = [](Files files, Injection injection) {
    return [files, injection](const fs::path& dir,
                              const std::vector<std::string>& args) {
      return RunInjected(dir, Writes(files), injection, args);
    };
  };
  const std::string kUpgrade = "`quomup`", kUndo = "`quomup --undo`",
                    kCheck = "`quomup --check`";
  const std::string kSignals =
      "signals: wine does not turn SIGINT, SIGTERM or SIGHUP sent to the "
      "program into console control events";
  const Files refused = With(beta6, "QUOMBAR.DB6", "older original\r\n");
  const Files changed = With(upgraded, "QUOMBAR.DAT", "posted since\r\n");
  const std::string undo_prompt = kUndoWarningLine + "\r\n" + kUndoPromptLine;
  const std::vector<Cell> cells = {
      {"0", kUpgrade, "a clean upgrade", Needs::kNothing, "", piped("y"), beta6,
       0},
      {"0", kUpgrade, "cancelled", Needs::kNothing, "", piped("n"), beta6, 0},
      {"0", kUpgrade, "already upgraded", Needs::kNothing, "", piped("y"),
       upgraded, 0},
      {"0", kUndo, "a clean undo", Needs::kNothing, "", piped("y"), upgraded,
       0},
      {"0", kUndo, "cancelled", Needs::kNothing, "", piped(""), upgraded, 0},
      {"0", kCheck, "an upgraded board", Needs::kNothing, "", piped(""),
       upgraded, 0},
      {"1", kUpgrade, "a refused file", Needs::kNothing, "", piped("y"),
       refused, 1},
      {"1", kUndo, "a changed file", Needs::kNothing, "", piped("y"), changed,
       1},
      {"1", kCheck, "a Beta6 board", Needs::kNothing, "", piped(""), beta6, 1},

      {"2",
       kUpgrade,
       "an unknown argument",
       Needs::kNothing,
       "",
       piped("y"),
       beta6,
       2,
       0,
       {"--unknown"}},
      {"2", kUpgrade, "a file not found", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(beta6, {"openat", "\"QUOMBAR.DAT\"", "error=ENOENT"}), beta6,
       2},
      {"2",
       kUndo,
       "an unknown argument",
       Needs::kNothing,
       "",
       piped("y"),
       upgraded,
       2,
       0,
       {"--unknown"}},
      {"2", kUndo, "a backup not found", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(upgraded, {"openat", "\"QUOMBAR.DB6\"", "error=ENOENT"}),
       upgraded, 2},
      {"2",
       kCheck,
       "an unknown argument",
       Needs::kNothing,
       "",
       piped(""),
       beta6,
       2,
       0,
       {"--unknown"}},
      {"3", kUpgrade, "a path not found", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(beta6, {"openat", "\"QUOMBAR.DAT\"", "error=ENOTDIR"}), beta6,
       3},
      {"3", kUndo, "a path not found", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(upgraded, {"openat", "\"QUOMBAR.DB6\"", "error=ENOTDIR"}),
       upgraded, 3},
      {"3", kCheck, "a board a run would refuse", Needs::kNothing, "",
       piped(""), refused, 3},
      {"3", kCheck, "a board a run would stop at", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(beta6, {"openat", "\"QUOMBAR.STG\"", "error=EIO"}), beta6, 3},
      {"4", kUpgrade, "too many open files", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(beta6, {"openat", "\"QUOMBAR.DAT\"", "error=EMFILE"}), beta6,
       4},
      {"4", kUndo, "too many open files", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(upgraded, {"openat", "\"QUOMBAR.DB6\"", "error=EMFILE"}),
       upgraded, 4},
      // Whatever the board: an answer not written is no answer, and never
      // reads as "nothing to do" or "work to do".
      {"4", kCheck, "standard output closed, on a Beta6 board", Needs::kNothing,
       "",
       [](const fs::path& dir, const std::vector<std::string>& args) {
         return RunWithClosedOutput(dir, "", args);
       },
       beta6, 4},
      {"4", kCheck, "standard output closed, on an upgraded board",
       Needs::kNothing, "",
       [](const fs::path& dir, const std::vector<std::string>& args) {
         return RunWithClosedOutput(dir, "", args);
       },
       upgraded, 4},
      {"255", kUpgrade, "Ctrl-C at the prompt", Needs::kNothing, "",
       on_terminal({{ScreenUpToPrompt(), "\x03"}}), beta6, 255},
      {"255", kUndo, "Ctrl-C at the prompt", Needs::kNothing, "",
       on_terminal({{"\x1b[2J\x1b[H" + undo_prompt, "\x03"}}), upgraded, 255},
      {"any other", kUpgrade, "a short last record", Needs::kNothing, "",
       piped("y"),
       With(beta6, "QUOMBAR.DAT", ReadFixture("liners/short-last-record.db6")),
       100},
      {"any other", kUndo, "a backup that cannot be read", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(upgraded, {"read", "/QUOMBAR.DB6>", "error=EIO"}), upgraded,
       161},
      {"128+N", kUpgrade, "SIGTERM at the prompt", Needs::kNothing, kSignals,
       on_terminal({{ScreenUpToPrompt(), "", SIGTERM}}), beta6, -1, SIGTERM},
      {"128+N", kUpgrade, "SIGHUP at the prompt", Needs::kNothing, kSignals,
       on_terminal({{ScreenUpToPrompt(), "", SIGHUP}}), beta6, -1, SIGHUP},
      {"128+N", kUpgrade, "Ctrl-C in the first moments", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(beta6, {"brk", "brk(", "signal=SIGINT"}), beta6, -1, SIGINT},
      {"128+N", kUndo, "SIGTERM at the prompt", Needs::kNothing, kSignals,
       on_terminal({{"\x1b[2J\x1b[H" + undo_prompt, "", SIGTERM}}), upgraded,
       -1, SIGTERM},
      {"128+N", kCheck, "SIGTERM while it looks", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(beta6, {"getdents64", ">,", "signal=SIGTERM"}), beta6, -1,
       SIGTERM},
      {"128+N", kCheck, "Ctrl-C while it looks", Needs::kTracer,
       "no tracer for quomup.exe",
       injected(beta6, {"getdents64", ">,", "signal=SIGINT"}), beta6, -1,
       SIGINT},
  };
  // Every cell that says something has its ways, and every way its cell.
  for (std::size_t column = 1; column < table.columns.size(); ++column) {
    for (const auto& row : table.rows) {
      bool has_way =
          std::any_of(cells.begin(), cells.end(), [&](const Cell& c) {
            return c.status == row.front() && c.column == table.columns[column];
          });
      EXPECT_EQ(has_way, !row[column].empty())
          << "status " << row.front() << ", " << table.columns[column] << ": \""
          << row[column] << "\"";
    }
  }
  std::vector<RowCase> cases;
  for (const Cell& c : cells) {
    auto at = std::find_if(cases.begin(), cases.end(),
                           [&](const RowCase& r) { return r.key == c.status; });
    if (at == cases.end())
      at = cases.insert(cases.end(), RowCase{c.status, {}});
    at->ways.push_back(
        {c.column + ": " + c.what, c.needs, c.not_on_windows, [c] {
           // "`quomup --undo`" runs the tool with --undo.
           std::vector<std::string> arguments;
           std::istringstream words(PlainText(c.column));
           for (std::string word; words >> word;) {
             if (word != "quomup") arguments.push_back(word);
           }
           arguments.insert(arguments.end(), c.more_arguments.begin(),
                            c.more_arguments.end());
           TempDir dir;
           WriteFiles(dir.path, c.board);
           RunResult run = c.run(dir.path, arguments);
           EXPECT_EQ(run.exit_status, c.exit_status)
               << run.output << run.errors;
           EXPECT_EQ(run.signal_number, c.signal_number);
         }});
  }
  RunRowCases(table, cases);
}

// ================================================================= the manual

// The text of the manual page as man shows it, one long line a paragraph,
// without hyphenation: each README row's words are in it as they are.
std::string ManualText() {
  TempDir out;
  std::string text_file = (out / "page").string();
  std::string command =
      "groff -man -Tascii -P-c -P-b -P-o -P-u -rHY=0 -rLL=2000n '" +
      std::string(QUOMUP_MANUAL) + "' > '" + text_file + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(text_file);
  std::string text = ReadFile(text_file);
  // Runs of blanks as one, as a paragraph is filled.
  std::string squeezed;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (blank && (squeezed.empty() || squeezed.back() == ' ')) continue;
    squeezed += blank ? ' ' : c;
  }
  return squeezed;
}

TEST(DocumentedTablesTest, TheManualHoldsEveryRowOfTheReadmesTables) {
  if (access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "no groff";
  const std::string manual = ManualText();
  for (const char* heading :
       {"What each kind of stop leaves", "Why a file was not upgraded",
        "Why a file was not restored", "Exit status", "The codes",
        "GGGG: the file", "OOOO: what was being done"}) {
    DocumentedTable table = ReadmeTable(heading);
    for (const auto& row : table.rows) {
      for (const std::string& cell : row) {
        std::string words = PlainText(cell);
        EXPECT_NE(manual.find(words), std::string::npos)
            << "the manual lacks, of \"" << heading << "\": " << words;
      }
    }
  }
}

}  // namespace
