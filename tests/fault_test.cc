// What the SysOp's files look like after each fault: the real binary behind
// a pipe and on a terminal, and every file of the directory checked
// afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "test_support.h"

namespace {

// How a file cut short by the fault must look: a start of the converted
// file, shorter than it, and for some faults not empty.
enum class Cut { kNone, kShort, kShortNotEmpty };

// One file expected afterwards, named by its path inside the directory.
struct ExpectedFile {
  std::string name;
  std::string bytes;
  Cut cut = Cut::kNone;
};

struct Board {
  std::string liners = ReadFixture("liners/beta6.db6");
  std::string strings = ReadFixture("strings/full.sb6");
  std::string settings = ReadFixture("settings/ten-lines.cb6");
  std::string upgraded_liners = ReadFixture("liners/upgraded.dat");
};

// A tmpfs counts its room in memory pages, so the sizes follow the page.
std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Sets up a case's directory, mounting a scratch file system there when the
// case needs one; returns why the case cannot run here, or "".
using CaseSetup = std::function<std::string(
    const TempDir& dir, std::unique_ptr<ScratchMount>& mount)>;

struct FaultCase {
  const char* name;
  CaseSetup setup;
  bool as_other_user;        // run unprivileged, where the tests run as root
  std::string after_prompt;  // standard output after the prompt
  std::string error_line;    // the line on standard error, "" for none
  int exit_status;
  std::vector<ExpectedFile> files;
  // When not empty: what a second run, with nothing mended, shows after the
  // prompt, its line on standard error and its status; it leaves the files
  // as the first run did.
  std::string again_after_prompt = {};
  std::string again_error_line = {};
  int again_exit_status = 0;
};

std::string WriteBoard(const TempDir& dir, const Board& board,
                       std::size_t liner_copies) {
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

std::vector<FaultCase> Cases() {
  Board b;
  const std::size_t page = PageSize();
  const std::size_t small_disk = 128 * page;
  // One-liners that fill six tenths of the small disk: they fit once, not
  // twice.
  const std::size_t copies_for_most_of_the_disk =
      small_disk * 6 / 10 / b.liners.size();
  // The 624-byte fixture is 39 times 16 bytes, so page/16 copies of it fill
  // exactly 39 pages.
  const std::size_t page_aligned_copies = page / 16;
  const std::size_t liner_pages = page_aligned_copies * b.liners.size() / page;
  return {
      {"full disk in the one-liner stage",
       [b, small_disk, copies_for_most_of_the_disk](
           const TempDir& dir, std::unique_ptr<ScratchMount>& m) {
         std::string why = MountScratch(dir, m, small_disk);
         return why.empty() ? WriteBoard(dir, b, copies_for_most_of_the_disk)
                            : why;
       },
       false,
       "Runtime error 101 at 0001:0004.\r\n",
       "quomup: QUOMBAR.DAT: No space left on device",
       101,
       // What was written stays in the temporary file; the live name holds
       // the old file, whole (by hard link or by rename, the backup made
       // for the stage went on the way out), never a half file.
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DA$", Times(b.upgraded_liners, copies_for_most_of_the_disk),
         Cut::kShortNotEmpty},
        {"QUOMBAR.DAT", Times(b.liners, copies_for_most_of_the_disk)},
        {"QUOMBAR.STG", b.strings}},
       // The stage starts again from the live file, and stops the same way.
       "Runtime error 101 at 0001:0004.\r\n",
       "quomup: QUOMBAR.DAT: No space left on device",
       101},
      {"full disk in the strings stage",
       [b, page, page_aligned_copies, liner_pages](
           const TempDir& dir, std::unique_ptr<ScratchMount>& m) {
         // Room for the one-liners twice, the two small files and the lock
         // file: full once the first stage is done.
         std::string why = MountScratch(dir, m, (liner_pages * 2 + 3) * page);
         return why.empty() ? WriteBoard(dir, b, page_aligned_copies) : why;
       },
       false,
       "\r\n\r\n" + kLinerStage.upgraded_line +
           "Runtime error 101 at 0002:0004.\r\n",
       "quomup: QUOMBAR.STG: No space left on device",
       101,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", Times(b.upgraded_liners, page_aligned_copies)},
        {"QUOMBAR.DB6", Times(b.liners, page_aligned_copies)},
        {"QUOMBAR.ST$", ReadFixture("strings/full.stg"), Cut::kShort},
        {"QUOMBAR.STG", b.strings}}},
      {"read-only file system",
       [b, small_disk](const TempDir& dir, std::unique_ptr<ScratchMount>& m) {
         std::string why = MountScratch(dir, m, small_disk);
         if (!why.empty()) return why;
         WriteBoard(dir, b, 1);
         return m->MakeReadOnly() ? std::string() : m->why;
       },
       false,
       kLinerStage.failed_line,
       "quomup: QUOMBAR.DA$: Read-only file system",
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
       kLinerStage.failed_line,
       "quomup: QUOMBAR.DA$: Permission denied",
       1,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", b.liners},
        {"QUOMBAR.STG", b.strings}}},
      // Names in lower case must be looked for in the listing, which the
      // user may not read.
      {"directory the user may not list",
       [](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteFiles(dir.path, Beta6Board(/*lower_case=*/true));
         chmod(dir.path.c_str(), 0311);
         return std::string();
       },
       true,
       "Runtime error 005 at 0001:000A.\r\n",
       "quomup: QUOMBAR.DAT: Permission denied",
       5,
       {{"quombar.cfg", b.settings},
        {"quombar.dat", b.liners},
        {"quombar.stg", b.strings}}},
      {"backup name is a directory",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteBoard(dir, b, 1);
         std::filesystem::create_directory(dir / "QUOMBAR.DB6");
         WriteFile(dir / "QUOMBAR.DB6" / "inside", "kept");
         return std::string();
       },
       false,
       kLinerStage.failed_line,
       "quomup: QUOMBAR.DB6: is not a regular file: move it away, then run "
       "again",
       1,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", b.liners},
        {"QUOMBAR.DB6", "<directory>"},
        {"QUOMBAR.DB6/inside", "kept"},
        {"QUOMBAR.STG", b.strings}}},
      // Every whole record was converted before the stop, and is in the file.
      {"short last record",
       [b](const TempDir& dir, std::unique_ptr<ScratchMount>&) {
         WriteBoard(dir, b, 1);
         WriteFile(dir / "QUOMBAR.DAT",
                   ReadFixture("liners/short-last-record.db6"));
         return std::string();
       },
       false,
       "Runtime error 100 at 0001:0003.\r\n",
       "quomup: QUOMBAR.DB6: the last record is short: 26 of 78 bytes",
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
       "\r\n\r\n" + kLinerStage.upgraded_line + kStringsStage.failed_line,
       "quomup: QUOMBAR.STG: is not a regular file",
       1,
       {{"QUOMBAR.CFG", b.settings},
        {"QUOMBAR.DAT", b.upgraded_liners},
        {"QUOMBAR.DB6", b.liners},
        {"QUOMBAR.STG", "<directory>"}}},
  };
}

void ExpectFiles(const std::filesystem::path& dir,
                 const std::vector<ExpectedFile>& expected) {
  Files files = Snapshot(dir, /*into_directories=*/true);
  std::vector<std::string> names, expected_names;
  for (const auto& f : files) names.push_back(f.first);
  for (const auto& e : expected) expected_names.push_back(e.name);
  ASSERT_EQ(names, expected_names);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& bytes = files[i].second;
    const ExpectedFile& e = expected[i];
    if (e.cut == Cut::kShortNotEmpty) {
      EXPECT_GT(bytes.size(), 0u) << e.name << " is empty";
    }
    if (e.cut != Cut::kNone) {
      EXPECT_LT(bytes.size(), e.bytes.size()) << e.name << " is not cut short";
      EXPECT_TRUE(e.bytes.compare(0, bytes.size(), bytes) == 0)
          << e.name << " is not the start of the converted file";
    } else {
      EXPECT_TRUE(bytes == e.bytes) << e.name << " differs";
    }
  }
}

// How the SysOp's "y" reaches the tool.
enum class WayIn { kPipe, kTerminal };

// Runs the tool with "y" and checks all it shows and how it ends: on a
// terminal the screen holds standard error's line too, and the terminal's
// settings are put back; through a pipe the two streams come apart.
void RunAndExpect(WayIn way, const std::filesystem::path& dir,
                  const std::vector<std::string>& prefix,
                  const std::string& after_prompt,
                  const std::string& error_line, int exit_status) {
  RunResult result;
  if (way == WayIn::kTerminal) {
    TerminalRun run =
        RunOnTerminal(dir, {{ScreenUpToPrompt(), "y"}}, {}, prefix);
    result = run.result;
    EXPECT_EQ(result.output,
              ScreenUpToPrompt() + after_prompt +
                  (error_line.empty() ? "" : error_line + "\r\n"));
    EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  } else {
    result = RunWithInput(dir, "y", {}, prefix);
    EXPECT_EQ(result.output, TextUpToPrompt() + after_prompt);
    EXPECT_EQ(result.errors, error_line.empty() ? "" : error_line + "\n");
  }
  EXPECT_TRUE(EveryLineEndsWithCrLf(result.output));
  EXPECT_EQ(result.signal_number, 0);
  EXPECT_EQ(result.exit_status, exit_status);
}

bool HaveSetpriv() {
  return access("/usr/bin/setpriv", X_OK) == 0 ||
         access("/bin/setpriv", X_OK) == 0;
}

// A case is shown by its name, not its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(WayIn way, std::ostream* out) {
  *out << (way == WayIn::kTerminal ? "on a terminal" : "through a pipe");
}

class FaultTest
    : public ::testing::TestWithParam<std::tuple<FaultCase, WayIn>> {};

TEST_P(FaultTest, EndsAsDocumentedAndKeepsEveryOldFile) {
  const auto& [c, way] = GetParam();
  TempDir dir;
  std::unique_ptr<ScratchMount> mount;
  std::string why = c.setup(dir, mount);
  if (!why.empty()) GTEST_SKIP() << why;
  std::vector<std::string> prefix;
  if (c.as_other_user && geteuid() == 0) {
    if (!HaveSetpriv()) GTEST_SKIP() << "no setpriv to run as another user";
    prefix = kAsUnprivilegedUser;
  }
  RunAndExpect(way, dir.path, prefix, c.after_prompt, c.error_line,
               c.exit_status);
  // Put back so that the test may read and remove the directory.
  chmod(dir.path.c_str(), 0755);
  ExpectFiles(dir.path, c.files);
  if (!c.again_after_prompt.empty()) {
    SCOPED_TRACE("run again");
    RunAndExpect(way, dir.path, prefix, c.again_after_prompt,
                 c.again_error_line, c.again_exit_status);
    ExpectFiles(dir.path, c.files);
  }
}

// "full disk in the one-liner stage" on a terminal gives
// FullDiskInTheOneLinerStage_OnATerminal.
std::string CaseName(
    const ::testing::TestParamInfo<std::tuple<FaultCase, WayIn>>& info) {
  std::string name;
  bool word_start = true;
  for (char ch : std::string(std::get<0>(info.param).name)) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) {
      word_start = true;
    } else {
      name +=
          word_start
              ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))
              : ch;
      word_start = false;
    }
  }
  return name + (std::get<1>(info.param) == WayIn::kTerminal ? "_OnATerminal"
                                                             : "_ThroughAPipe");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultTest,
    ::testing::Combine(::testing::ValuesIn(Cases()),
                       ::testing::Values(WayIn::kPipe, WayIn::kTerminal)),
    CaseName);

// Large enough that the first stage takes a while (tens of milliseconds
// here): a break or a signal sent once its temporary file is there comes
// while that file is being written.
constexpr int kLongStageCopies = 80000;

// The first `done` stages have their new file and their backup; the others
// are untouched; no temporary file is left.
void ExpectStagesDone(const TempDir& dir, const Board& b, int copies,
                      int done) {
  // Each stage's bytes, old and new, in the order of kBoardStages.
  const std::pair<std::string, std::string> bytes[] = {
      {Times(b.liners, copies), Times(b.upgraded_liners, copies)},
      {b.strings, ReadFixture("strings/full.stg")},
      {b.settings, ReadFixture("settings/ten-lines.cfg")},
  };
  for (int i = 0; i < 3; ++i) {
    const BoardStage& stage = kBoardStages[i];
    const auto& [old_bytes, new_bytes] = bytes[i];
    SCOPED_TRACE(stage.live);
    if (i < done) {
      EXPECT_TRUE(ReadFile(dir / stage.live) == new_bytes);
      EXPECT_TRUE(ReadFile(dir / stage.backup) == old_bytes);
    } else {
      EXPECT_TRUE(ReadFile(dir / stage.live) == old_bytes);
      EXPECT_FALSE(Exists(dir / stage.backup));
    }
    EXPECT_FALSE(Exists(dir / stage.temporary)) << stage.temporary;
  }
}

// A break or a termination signal while the first stage works: that stage
// finishes its file and is shown done, the two after it are not begun, then
// the break ("^C", 255) or the signal ends the program, the terminal handed
// back. One more run does the rest.
struct StopDuringStageCase {
  const char* name;
  // After the prompt, with the first stage's temporary file.
  std::function<std::vector<DialogueStep>(const std::filesystem::path&)> steps;
  std::string stop_text;  // on the screen after the first stage's line
  int exit_status;        // -1 when a signal ends it
  int signal_number = 0;
  bool flow_control_keys = false;  // Ctrl-S and Ctrl-Q typed
};

TEST(BreakKeyTest, DuringTheFirstStageFinishesThatStageOnly) {
  const std::string stage_done = "\r\n\r\n" + kLinerStage.upgraded_line;
  const StopDuringStageCase cases[] = {
      {"SIGINT",
       [](const std::filesystem::path& temporary) {
         return std::vector<DialogueStep>{
             {ScreenUpToPrompt(), "y", SIGINT, temporary}};
       },
       "^C\r\n", 255},
      // Typed, the break also empties the terminal's queues. Ctrl-S at the
      // prompt and Ctrl-Q after the stop are keys, which change nothing.
      {"Ctrl-C typed, after a Ctrl-S at the prompt",
       [&](const std::filesystem::path& temporary) {
         return std::vector<DialogueStep>{{ScreenUpToPrompt(), "\x13"},
                                          {"", "y", 0, temporary},
                                          {"", "\x03"},
                                          {stage_done + "^C\r\n", "\x11"}};
       },
       "^C\r\n", 255, 0, true},
      {"SIGTERM",
       [](const std::filesystem::path& temporary) {
         return std::vector<DialogueStep>{
             {ScreenUpToPrompt(), "y", SIGTERM, temporary}};
       },
       "", -1, SIGTERM},
  };
  for (const StopDuringStageCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (kToolIsWindows && c.flow_control_keys) {
      SkipRow(c.name, "a Windows console has no flow control");
      continue;
    }
    TempDir dir;
    Board b;
    WriteBoard(dir, b, kLongStageCopies);
    TerminalRun run = RunOnTerminal(dir.path, c.steps(dir / "QUOMBAR.DA$"));
    EXPECT_EQ(run.result.output, ScreenUpToPrompt() + stage_done + c.stop_text);
    EXPECT_EQ(run.result.exit_status, c.exit_status);
    EXPECT_EQ(run.result.signal_number, c.signal_number);
    EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
    ExpectStagesDone(dir, b, kLongStageCopies, 1);

    RunResult again = RunWithInput(dir.path, "y");
    EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
    ExpectStagesDone(dir, b, kLongStageCopies, 3);
  }
}

// What one whole run leaves of a board of `copies` times the fixtures.
Files CompleteBoard(const Board& b, std::size_t copies) {
  return {
      {"QUOMBAR.CB6", b.settings},
      {"QUOMBAR.CFG", ReadFixture("settings/ten-lines.cfg")},
      {"QUOMBAR.DAT", Times(b.upgraded_liners, copies)},
      {"QUOMBAR.DB6", Times(b.liners, copies)},
      {"QUOMBAR.SB6", b.strings},
      {"QUOMBAR.STG", ReadFixture("strings/full.stg")},
  };
}

// A crash or a power cut in the middle of a stage: the process is killed
// while the one-liners are being written. One more run, with nothing done
// by hand, leaves what one whole run would have.
TEST(InterruptedRunTest, KillDuringAStageThenOneMoreRunCompletes) {
  TempDir dir;
  Board b;
  // Large enough that the kill lands while the one-liners are written.
  const std::size_t copies = 120000;
  WriteBoard(dir, b, copies);
  TerminalRun run = RunOnTerminal(
      dir.path,
      {{ScreenUpToPrompt(), "y"}, {"", "", SIGKILL, dir / "QUOMBAR.DB6"}});
  ASSERT_EQ(run.result.signal_number, SIGKILL);
  // Killed after the old file became the backup: in the middle of the
  // stage, only its own temporary file shows it was begun. (On a machine
  // slow to deliver the kill the stage may be done already; the injection
  // loop stops the run at every call in turn.)
  bool mid_stage = !Exists(dir / "QUOMBAR.DAT");
  if (mid_stage) {
    EXPECT_TRUE(Exists(dir / "QUOMBAR.DA$"));
  }
  std::cout << "SIGKILL landed " << (mid_stage ? "in" : "after")
            << " the one-liner stage\n";
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.output, TextUpToPrompt() + TextAfterCompleteRun());
  EXPECT_EQ(again.exit_status, 0) << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == CompleteBoard(b, copies));
}

// A full disk, then room made: one more run completes the stage by itself.
TEST(InterruptedRunTest, FullDiskThenRoomOneMoreRunCompletes) {
  TempDir dir;
  Board b;
  const std::size_t page = PageSize();
  ScratchMount disk(dir.path, 128 * page);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::size_t copies = 128 * page * 6 / 10 / b.liners.size();
  WriteBoard(dir, b, copies);
  RunResult full = RunWithInput(dir.path, "y");
  ASSERT_EQ(full.exit_status, 101) << full.output << full.errors;
  ASSERT_TRUE(disk.Resize(1024 * page)) << disk.why;
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.output, TextUpToPrompt() + TextAfterCompleteRun());
  EXPECT_EQ(again.exit_status, 0) << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == CompleteBoard(b, copies));
}

}  // namespace
