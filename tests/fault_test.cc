// What the SysOp's files look like after each fault: the real binary on a
// terminal, and every file of the directory checked afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "test_support.h"

namespace {

// One file expected afterwards; with `prefix_only`, the file must begin
// with `bytes` (a file cut short by the fault).
struct ExpectedFile {
  std::string name;
  std::string bytes;
  bool prefix_only = false;
};

struct Board {
  std::string liners = ReadFixture("liners/beta6.db6");
  std::string strings = ReadFixture("strings/full.sb6");
  std::string settings = ReadFixture("settings/ten-lines.cb6");
  std::string upgraded_liners = ReadFixture("liners/upgraded.dat");
};

std::string Times(const std::string& bytes, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += bytes;
  return out;
}

struct FaultCase {
  const char* name;
  CaseSetup setup;
  bool as_other_user;  // run unprivileged, where the tests run as root
  std::string screen_after_prompt;
  int exit_status;
  std::vector<ExpectedFile> files;
};

std::string WriteBoard(const TempDir& dir, const Board& board,
                       int liner_copies) {
  WriteFile(dir / "QUOMBAR.DAT", Times(board.liners, liner_copies));
  WriteFile(dir / "QUOMBAR.STG", board.strings);
  WriteFile(dir / "QUOMBAR.CFG", board.settings);
  return "";
}

std::string MountScratch(const TempDir& dir, std::unique_ptr<ScratchMount>& m,
                         std::size_t bytes) {
  m = std::make_unique<ScratchMount>(dir.path, bytes);
  return m->mounted ? "" : m->why;
}

constexpr std::size_t kPage = 4096;
// 2048 records fill 39 pages exactly.
constexpr int kPageAlignedCopies = 2048 / 8;

std::vector<FaultCase> Cases() {
  Board b;
  return {
      {"full disk in the one-liner stage",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>& m) {
         std::string why = MountScratch(dir, m, 512 * 1024);
         return why.empty() ? WriteBoard(dir, b, 500) : why;
       },
       false,
       "Runtime error 101 at 0001:0004.\r\n"
       "quomup: QUOMBAR.DAT: No space left on device\r\n",
       101,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DA$", Times(b.upgraded_liners, 500), true},
        {"QUOMBAR.DB6", Times(b.liners, 500)},
        {"QUOMBAR.STG", b.strings}}},
      {"full disk in the strings stage",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>& m) {
         // Room for the one-liners twice and the two small files: full once
         // the first stage is done.
         std::string why = MountScratch(dir, m, (39 * 2 + 2) * kPage);
         return why.empty() ? WriteBoard(dir, b, kPageAlignedCopies) : why;
       },
       false,
       "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
       "Runtime error 101 at 0002:0004.\r\n"
       "quomup: QUOMBAR.STG: No space left on device\r\n",
       101,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", Times(b.upgraded_liners, kPageAlignedCopies)},
        {"QUOMBAR.DB6", Times(b.liners, kPageAlignedCopies)},
        {"QUOMBAR.SB6", b.strings},
        {"QUOMBAR.ST$", ReadFixture("strings/full.stg"), true}}},
      {"read-only file system",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>& m) {
         std::string why = MountScratch(dir, m, 512 * 1024);
         if (!why.empty()) return why;
         WriteBoard(dir, b, 1);
         return m->MakeReadOnly() ? std::string() : m->why;
       },
       false,
       "Unable to rename QUOMBAR.DAT!\r\n"
       "quomup: QUOMBAR.DA$: Read-only file system\r\n",
       1,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", b.liners},
        {"QUOMBAR.STG", b.strings}}},
      {"directory the user may not write",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteBoard(dir, b, 1);
         chmod(dir.path.c_str(), 0555);
         return std::string();
       },
       true,
       "Unable to rename QUOMBAR.DAT!\r\n"
       "quomup: QUOMBAR.DA$: Permission denied\r\n",
       1,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", b.liners},
        {"QUOMBAR.STG", b.strings}}},
      {"backup name is a directory",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteBoard(dir, b, 1);
         std::filesystem::create_directory(dir / "QUOMBAR.DB6");
         return std::string();
       },
       false,
       "Unable to rename QUOMBAR.DAT!\r\n"
       "quomup: QUOMBAR.DB6: is in the way of the backup and is not a regular "
       "file: move it away, then run again\r\n",
       1,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", b.liners},
        {"QUOMBAR.DB6", "<not a regular file>"},
        {"QUOMBAR.STG", b.strings}}},
      {"short last record",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteBoard(dir, b, 1);
         WriteFile(dir / "QUOMBAR.DAT",
                   ReadFixture("liners/short-last-record.db6"));
         return std::string();
       },
       false,
       "Runtime error 100 at 0001:0003.\r\n"
       "quomup: QUOMBAR.DB6: the last record is short: 26 of 78 bytes\r\n",
       100,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", b.upgraded_liners},
        {"QUOMBAR.DB6", ReadFixture("liners/short-last-record.db6")},
        {"QUOMBAR.STG", b.strings}}},
      {"strings file is a directory",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteBoard(dir, b, 1);
         std::filesystem::remove(dir / "QUOMBAR.STG");
         std::filesystem::create_directory(dir / "QUOMBAR.STG");
         return std::string();
       },
       false,
       "\r\n\r\nQUOMBAR.DAT upgraded.\r\nUnable to rename QUOMBAR.STG!\r\n"
       "quomup: QUOMBAR.STG: is not a regular file\r\n",
       1,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", b.upgraded_liners},
        {"QUOMBAR.DB6", b.liners},
        {"QUOMBAR.STG", "<not a regular file>"}}},
  };
}

void ExpectFiles(const std::filesystem::path& dir,
                 const std::vector<ExpectedFile>& expected) {
  auto files = Snapshot(dir);
  std::vector<std::string> names, expected_names;
  for (const auto& f : files) names.push_back(f.first);
  for (const auto& e : expected) expected_names.push_back(e.name);
  ASSERT_EQ(names, expected_names);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& bytes = files[i].second;
    const ExpectedFile& e = expected[i];
    if (e.prefix_only) {
      EXPECT_LT(bytes.size(), e.bytes.size()) << e.name << " is not cut short";
      EXPECT_TRUE(e.bytes.compare(0, bytes.size(), bytes) == 0)
          << e.name << " is not the start of the converted file";
    } else {
      EXPECT_TRUE(bytes == e.bytes) << e.name << " differs";
    }
  }
}

TEST(FaultTest, EveryFaultKeepsTheOldFilesAndTheTerminal) {
  for (const FaultCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::unique_ptr<ScratchMount> mount;
    if (!SetUpOrSkip(c.setup, dir, mount, c.name)) continue;
    std::vector<std::string> prefix;
    if (c.as_other_user && geteuid() == 0) prefix = kAsUnprivilegedUser;
    TerminalRun run =
        RunOnTerminal(dir.path, {{ScreenUpToPrompt(), "y"}}, {}, prefix);
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(run.result.output, ScreenUpToPrompt() + c.screen_after_prompt);
    EXPECT_TRUE(EveryLineEndsWithCrLf(run.result.output));
    EXPECT_EQ(run.result.signal_number, 0);
    EXPECT_EQ(run.result.exit_status, c.exit_status);
    EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
    ExpectFiles(dir.path, c.files);
  }
}

// Ctrl-C while a stage works: that stage's file is finished first, then
// "^C" and 255. When exactly the key lands is up to the machine, so the
// test checks what must hold wherever it lands after the stage began.
TEST(FaultTest, BreakDuringAStageFinishesThatStageFirst) {
  TempDir dir;
  Board b;
  // Large enough that the first stage takes a while.
  const int copies = 40000;
  WriteBoard(dir, b, copies);
  TerminalRun run = RunOnTerminal(
      dir.path,
      {{ScreenUpToPrompt(), "y"}, {"", "", SIGINT, dir / "QUOMBAR.DB6"}});
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  const std::string& screen = run.result.output;
  ASSERT_GE(screen.size(), 4u);
  EXPECT_EQ(screen.substr(screen.size() - 4), "^C\r\n");
  EXPECT_EQ(screen.find("Runtime error"), std::string::npos);
  // The stages whose completion was shown, and the one the key came in.
  const char* completions[] = {"QUOMBAR.DAT upgraded.", "QUOMBAR.STG upgraded.",
                               "QUOMBAR.CFG upgraded."};
  int shown = 0;
  while (shown < 3 && screen.find(completions[shown]) != std::string::npos) {
    ++shown;
  }
  int done = std::min(shown + 1, 3);
  struct StageFiles {
    const char* live;
    const char* backup;
    std::string old_bytes;
    std::string new_bytes;
  };
  const StageFiles stages[] = {
      {"QUOMBAR.DAT", "QUOMBAR.DB6", Times(b.liners, copies),
       Times(b.upgraded_liners, copies)},
      {"QUOMBAR.STG", "QUOMBAR.SB6", b.strings,
       ReadFixture("strings/full.stg")},
      {"QUOMBAR.CFG", "QUOMBAR.CB6", b.settings,
       ReadFixture("settings/ten-lines.cfg")},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(stages[i].live);
    if (i < done) {
      EXPECT_TRUE(ReadFile(dir / stages[i].live) == stages[i].new_bytes);
      EXPECT_TRUE(ReadFile(dir / stages[i].backup) == stages[i].old_bytes);
    } else {
      EXPECT_TRUE(ReadFile(dir / stages[i].live) == stages[i].old_bytes);
      EXPECT_FALSE(Exists(dir / stages[i].backup));
    }
  }
  for (const char* temporary : {"QUOMBAR.DA$", "QUOMBAR.ST$", "QUOMBAR.CF$"}) {
    EXPECT_FALSE(Exists(dir / temporary)) << temporary;
  }
  std::cout << "Ctrl-C landed after " << shown << " completed stage(s)\n";

  // One more run does the rest.
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  for (const auto& stage : stages) {
    EXPECT_TRUE(ReadFile(dir / stage.live) == stage.new_bytes) << stage.live;
    EXPECT_TRUE(ReadFile(dir / stage.backup) == stage.old_bytes)
        << stage.backup;
  }
  EXPECT_EQ(Snapshot(dir.path).size(), 6u);
}

// A crash or a power cut in the middle of a stage: the process is killed
// while the one-liners are being written. One more run, with nothing done
// by hand, leaves what one whole run would have.
TEST(FaultTest, KillDuringAStageThenOneMoreRunCompletes) {
  TempDir dir;
  Board b;
  const int copies = 40000;
  WriteBoard(dir, b, copies);
  TerminalRun run = RunOnTerminal(
      dir.path,
      {{ScreenUpToPrompt(), "y"}, {"", "", SIGKILL, dir / "QUOMBAR.DB6"}});
  ASSERT_EQ(run.result.signal_number, SIGKILL);
  // Killed after the old file became the backup, before the new one was
  // done: the stage's own temporary file shows it was in hand.
  ASSERT_FALSE(Exists(dir / "QUOMBAR.DAT"));
  ASSERT_TRUE(Exists(dir / "QUOMBAR.DA$"));
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.output, TextUpToPrompt() + TextAfterCompleteRun());
  EXPECT_EQ(again.exit_status, 0) << again.errors;
  Files expected = {
      {"QUOMBAR.CB6", b.settings},
      {"QUOMBAR.CFG", ReadFixture("settings/ten-lines.cfg")},
      {"QUOMBAR.DAT", Times(b.upgraded_liners, copies)},
      {"QUOMBAR.DB6", Times(b.liners, copies)},
      {"QUOMBAR.SB6", b.strings},
      {"QUOMBAR.STG", ReadFixture("strings/full.stg")},
  };
  EXPECT_TRUE(Snapshot(dir.path) == expected);
}

}  // namespace
