// The board's lock file: one run at a time however the board is reached (by
// two mounts of its directory, on a file system that keeps no locks), a lock
// file left by a run that is gone taken over, and one that names another
// machine or nobody left for the SysOp, with what to do, which a test then
// does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kLock = "QUOMBAR.LK$";
const std::string kPrompt = TextUpToPrompt();
const std::string kUndoPrompt =
    "WARNING: This puts back the Beta6 files from their backups *.*b6.\r\n"
    "\r\nDo you want to restore the Beta6 files [y,n]: ";
const std::string kFirstStageRefused = "Unable to rename QUOMBAR.DAT!\r\n";
const std::string kFirstRestoreRefused = "Unable to restore QUOMBAR.DAT!\r\n";
// Windows stops no program with Ctrl-Z.
const std::string kWait =
    kToolIsWindows ? "wait for it to end, then run again"
                   : "wait for it to end (one stopped with Ctrl-Z goes on "
                     "after fg), then run again";
const std::string kAnotherRunUpgrading =
    "QUOMBAR.DAT: another run of quomup is upgrading this board: " + kWait;
const std::string kAnotherRunAtWork =
    "QUOMBAR.DAT: another run of quomup is at work on this board: " + kWait;

std::string HostName() {
  char host[256] = {};
  EXPECT_EQ(gethostname(host, sizeof host - 1), 0);
  return host;
}

// When this process started, as Linux tells it (the 22nd field of its stat).
std::string StartOfThisProcess() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

// The number of a process that has ended, and that no process has now.
std::string NumberOfAnEndedProcess() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return std::to_string(child);
}

// ------------------------------------------- what the lock file says

enum class Outcome { kTakenOver, kRefused };

struct LockCase {
  std::string name;
  // What stands under the lock file's name: its bytes, or a directory.
  std::function<void(const fs::path& dir)> make;
  bool same_machine;  // names this machine, as a native tool sees it
  Outcome outcome;
  std::string reason;  // for a refusal, after "quomup: "
  // The advice, followed: true where it is to remove the lock file.
  bool remove_it = false;
  // Told only where the system says when a process started, and in which
  // boot (Linux's /proc).
  bool needs_start = false;
};

std::function<void(const fs::path&)> Holding(
    std::function<std::string()> bytes) {
  return [bytes](const fs::path& dir) { WriteFile(dir / kLock, bytes()); };
}

std::vector<LockCase> LockCases() {
  const std::string kRemoveIt =
      ": where no run of quomup is at work on this board, remove it, then "
      "run again";
  return {
      {"left by a run that was killed: no process has its number", Holding([] {
         return HostName() + ":" + NumberOfAnEndedProcess() + ":0:\r\n";
       }),
       true, Outcome::kTakenOver, ""},
      {"left by a run whose number a later process was given", Holding([] {
         return HostName() + ":" + std::to_string(getpid()) + ":1:\r\n";
       }),
       true, Outcome::kTakenOver, "", false, true},
      {"left by a run before the machine started again, its number running "
       "now",
       Holding([] {
         return HostName() + ":" + std::to_string(getpid()) + ":" +
                StartOfThisProcess() +
                ":00000000-0000-4000-8000-000000000000\r\n";
       }),
       true, Outcome::kTakenOver, "", false, true},
      {"left empty by a run stopped as it made it",
       Holding([] { return std::string(); }), false, Outcome::kTakenOver, ""},
      {"held by a process of this machine that runs", Holding([] {
         return HostName() + ":" + std::to_string(getpid()) + ":" +
                StartOfThisProcess() + ":\r\n";
       }),
       true, Outcome::kRefused, kAnotherRunUpgrading},
      {"held by a run on another machine",
       Holding([] { return std::string("elsewhere.example:4242:77:\r\n"); }),
       false, Outcome::kRefused,
       "QUOMBAR.LK$: says a run of quomup on elsewhere.example (process "
       "4242) is at work on this board: where none is at work there, remove "
       "it, then run again",
       true},
      {"a file of that name that names no run",
       Holding([] { return std::string("my notes\r\n"); }), false,
       Outcome::kRefused,
       "QUOMBAR.LK$: cannot be read as this board's lock: it names no run of "
       "quomup" +
           kRemoveIt,
       true},
      {"a directory of that name",
       [](const fs::path& dir) { fs::create_directory(dir / kLock); }, false,
       Outcome::kRefused,
       "QUOMBAR.LK$: cannot be read as this board's lock: " +
           std::string(kToolIsWindows ? "Access denied." : "Is a directory") +
           kRemoveIt,
       true},
  };
}

TEST(BoardLockTest, TheCheckTheRunAndTheUndoReadTheLockFileAlike) {
  for (const LockCase& c : LockCases()) {
    SCOPED_TRACE(c.name);
    if (c.same_machine && kToolIsWindows) {
      SkipRow(c.name, "Windows names the machine otherwise than gethostname");
      continue;
    }
    if (c.needs_start && !kToolHasLinuxCalls) {
      SkipRow(c.name, "the tool is built without Linux's /proc");
      continue;
    }
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    c.make(dir.path);
    const Files before = Snapshot(dir.path);

    RunResult check = RunWithInput(dir.path, "", {"--check"});
    RunResult run = RunWithInput(dir.path, "y");
    if (c.outcome == Outcome::kTakenOver) {
      EXPECT_EQ(check.exit_status, 1) << check.output << check.errors;
      EXPECT_TRUE(
          check.output.starts_with("QUOMBAR.DAT: Beta6: a run upgrades it\n"))
          << check.output;
      EXPECT_EQ(run.exit_status, 0) << run.output << run.errors;
      EXPECT_EQ(run.output, kPrompt + TextAfterCompleteRun());
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
      continue;
    }
    EXPECT_EQ(check.exit_status, 3) << check.output << check.errors;
    EXPECT_TRUE(check.output.starts_with(
        "QUOMBAR.DAT: a run refuses it: " + c.reason + "\n"))
        << check.output;
    EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
    EXPECT_EQ(run.output, kPrompt + kFirstStageRefused);
    EXPECT_EQ(run.errors, "quomup: " + c.reason + "\n");
    EXPECT_EQ(Snapshot(dir.path), before) << "the refused run touched a file";
    EXPECT_EQ(fs::is_directory(dir.path / kLock),
              c.name == "a directory of that name");
    // The undo meets the lock as the run does, with its own words for
    // another run.
    RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
    EXPECT_EQ(undo.exit_status, 1);
    EXPECT_EQ(undo.output, kUndoPrompt + kFirstRestoreRefused);
    EXPECT_EQ(
        undo.errors,
        "quomup: " +
            (c.reason == kAnotherRunUpgrading ? kAnotherRunAtWork : c.reason) +
            "\n");
    if (!c.remove_it) continue;
    // What to do: remove it, then run again.
    fs::remove_all(dir.path / kLock);
    RunResult again = RunWithInput(dir.path, "y");
    EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
    EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
  }
}

// The lock file cannot be made: the run touches nothing and says why.
TEST(BoardLockTest, ALockFileThatCannotBeWrittenRefusesTheRunBeforeAnyChange) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  // Which of the run's writes is the lock file's, from a plain run.
  int lock_write = 0;
  {
    TempDir plain, trace_dir;
    WriteFiles(plain.path, Beta6Board());
    const std::string trace = (trace_dir.path / "trace").string();
    RunWithInput(
        plain.path, "y", {},
        StracePrefix(
            {.options = {"-y"}, .trace_file = trace, .calls = "write"}));
    std::istringstream calls(ReadFile(trace));
    int n = 0;
    for (std::string call; std::getline(calls, call);) {
      if (!call.starts_with("write(")) continue;
      ++n;
      if (call.find("/" + kLock + ">") != std::string::npos) lock_write = n;
    }
    ASSERT_NE(lock_write, 0) << ReadFile(trace);
  }
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  const Files before = Snapshot(dir.path);
  RunResult run =
      RunWithInput(dir.path, "y", {},
                   StracePrefix({.calls = "write",
                                 .injections = {"write:error=ENOSPC:when=" +
                                                std::to_string(lock_write)}}));
  EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
  EXPECT_EQ(run.output, kPrompt + kFirstStageRefused);
  EXPECT_EQ(run.errors,
            "quomup: QUOMBAR.LK$: cannot be made to keep other runs off this "
            "board: No space left on device\n");
  EXPECT_EQ(Snapshot(dir.path), before);
  // Once there is room, one more run upgrades the board.
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
}

// ------------------------------------------- two runs at once, two ways in

// A run's ending, in the words that tell whether it changed the board.
struct Told {
  bool upgraded = false;  // every stage "upgraded."
  bool restored = false;  // every stage "restored."
  bool refused = false;   // another run at work: touched nothing
};

Told TellOf(const RunResult& r, bool undo) {
  Told told;
  if (undo) {
    told.restored = r.exit_status == 0 &&
                    r.output.find("QUOMBAR.CFG restored.") != std::string::npos;
    told.refused = r.exit_status == 1 &&
                   r.output == kUndoPrompt + kFirstRestoreRefused &&
                   r.errors == "quomup: " + kAnotherRunAtWork + "\n";
    const bool no_backup = r.exit_status == 0 &&
                           r.output.find("has no backup") != std::string::npos;
    EXPECT_TRUE(told.restored || told.refused || no_backup)
        << "exit " << r.exit_status << "\n"
        << r.output << r.errors;
  } else {
    told.upgraded =
        r.exit_status == 0 && r.output == kPrompt + TextAfterCompleteRun();
    told.refused = r.exit_status == 1 &&
                   r.output == kPrompt + kFirstStageRefused &&
                   r.errors == "quomup: " + kAnotherRunUpgrading + "\n";
    const bool found_done = r.exit_status == 0 &&
                            r.output == kPrompt + TextAfterRunOnUpgradedBoard();
    EXPECT_TRUE(told.upgraded || told.refused || found_done)
        << "exit " << r.exit_status << "\n"
        << r.output << r.errors;
  }
  EXPECT_TRUE(r.errors.empty() || told.refused) << r.errors;
  return told;
}

// Pairs of runs started together, the second through `other_way` (another
// path to the board, or the same one) and each with `prefix`: an upgrade
// and an upgrade, then an upgrade and an undo. Whatever they raced, the
// board is whole, Beta6 or upgraded with every backup, and what each said
// it did is what the board shows.
void RunPairs(const fs::path& one_way, const fs::path& other_way,
              const std::vector<std::string>& prefix, int pairs) {
  const BoardOfCopies board = MakeBoardOfCopies(3000);
  for (bool second_undoes : {false, true}) {
    for (int i = 0; i < pairs && !::testing::Test::HasFailure(); ++i) {
      SCOPED_TRACE(
          std::string(second_undoes ? "upgrade and undo" : "two upgrades") +
          ", pair " + std::to_string(i));
      for (const auto& entry : fs::directory_iterator(one_way))
        fs::remove_all(entry);
      WriteFiles(one_way, board.before);
      RunResult first, second;
      std::thread other([&] {
        second = RunWithInput(other_way, "y",
                              second_undoes ? std::vector<std::string>{"--undo"}
                                            : std::vector<std::string>{},
                              prefix);
      });
      first = RunWithInput(one_way, "y", {}, prefix);
      other.join();
      const Told a = TellOf(first, false);
      const Told b = TellOf(second, second_undoes);
      WaitForFuseReleases(one_way);
      const Files left = Snapshot(one_way);
      const bool upgraded = left == board.after, beta6 = left == board.before;
      EXPECT_TRUE(upgraded || beta6)
          << "the board is neither Beta6 nor upgraded";
      if (second_undoes) {
        // Restored: the upgrade went first. Else the board is what the
        // upgrade said.
        EXPECT_EQ(beta6, b.restored || a.refused);
        if (b.restored) {
          EXPECT_TRUE(a.upgraded);
        }
      } else {
        EXPECT_EQ(a.upgraded + b.upgraded, upgraded ? 1 : 0);
        EXPECT_TRUE(upgraded);
      }
      EXPECT_FALSE(fs::exists(one_way / kLock));
    }
  }
}

TEST(BoardLockTest, TwoRunsThroughTwoMountsOfOneBoardNeverBothChangeIt) {
  if (kToolIsWindows) GTEST_SKIP() << "bindfs is a Linux file system";
  TempDir outer;
  fs::path dir = outer.path / "board";
  fs::create_directory(dir);
  SecondMount mount(dir, outer.path / "view");
  if (!mount.mounted) GTEST_SKIP() << mount.why;
  RunPairs(dir, mount.view, {}, 15);
}

// A file system that keeps no locks (an NFS mount without its lock
// service answers ENOLCK): the lock file alone keeps two runs apart.
TEST(BoardLockTest, TwoRunsWhereNoDirectoryLockCanBeHadNeverBothChangeIt) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  RunPairs(dir.path, dir.path,
           StracePrefix({.options = {"-f"},
                         .calls = "flock",
                         .injections = {"flock:error=ENOLCK"}}),
           15);
}

}  // namespace
