// A board shares its directory with others: a second run of the tool, the
// board's own user, a file system that repeats file numbers, a name taken
// by something else between a look and an open, a run stopped earlier.
// Whatever they do, no original is lost and one more run completes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

const std::string kPrompt = TextUpToPrompt();
const std::string kClosing = ClosingText();
const std::string kAllAlreadyUpgraded = TextAfterRunOnUpgradedBoard();
const std::string kFirstStageRefused = "Unable to rename QUOMBAR.DAT!\r\n";
const std::string kDifferingBackup =
    "quomup: QUOMBAR.DB6: differs from QUOMBAR.DAT and may be the only copy "
    "of an earlier original: move it away to upgrade QUOMBAR.DAT again\n";
// Windows stops no program with Ctrl-Z.
const std::string kAnotherRunAtWork =
    "quomup: QUOMBAR.DAT: another run of quomup is upgrading this board: " +
    std::string(kToolIsWindows ? "wait for it to end, then run again\n"
                               : "wait for it to end (one stopped with Ctrl-Z "
                                 "goes on after fg), then run again\n");

// ------------------------------------------------------ two runs at once

// How a run that met another on the same board may end, and no other way:
// it did the upgrade, or found it done, or found the other at work and
// touched nothing.
enum class Ending { kUpgraded, kFoundDone, kFoundAnotherRun, kOther };

Ending EndingOf(const RunResult& r) {
  if (r.signal_number != 0) return Ending::kOther;
  if (r.exit_status == 0 && r.errors.empty() &&
      r.output == kPrompt + TextAfterCompleteRun()) {
    return Ending::kUpgraded;
  }
  if (r.exit_status == 0 && r.errors.empty() &&
      r.output == kPrompt + kAllAlreadyUpgraded) {
    return Ending::kFoundDone;
  }
  if (r.exit_status == 1 && r.output == kPrompt + kFirstStageRefused &&
      r.errors == kAnotherRunAtWork) {
    return Ending::kFoundAnotherRun;
  }
  return Ending::kOther;
}

// Starts two runs on `dir` together, and checks that exactly one of them
// upgraded the board and the other ended in one of the ways that lose
// nothing; then that the board is what one clean run leaves.
void TwoRunsAtOnce(const std::filesystem::path& dir, const Files& after) {
  RunResult first, second;
  std::thread other([&] { second = RunWithInput(dir, "y"); });
  first = RunWithInput(dir, "y");
  other.join();
  Ending endings[] = {EndingOf(first), EndingOf(second)};
  for (const RunResult* r : {&first, &second}) {
    EXPECT_NE(EndingOf(*r), Ending::kOther)
        << "exit " << r->exit_status << ", signal " << r->signal_number << "\n"
        << r->output << r->errors;
  }
  EXPECT_EQ(
      std::count(std::begin(endings), std::end(endings), Ending::kUpgraded), 1)
      << first.output << first.errors << second.output << second.errors;
  EXPECT_TRUE(Snapshot(dir) == after);
}

TEST(TwoRunsTest, StartedTogetherExactlyOneUpgradesAndNothingIsLost) {
  const BoardOfCopies board = MakeBoardOfCopies(2000);
  // Each pair races differently: many pairs show the cases where one run
  // starts while the other is in the middle of a stage.
  constexpr int kPairs = 60;
  for (int i = 0; i < kPairs && !HasFailure(); ++i) {
    SCOPED_TRACE("pair " + std::to_string(i));
    TempDir dir;
    WriteFiles(dir.path, board.before);
    TwoRunsAtOnce(dir.path, board.after);
  }
}

// With room on the disk for one run's new files only, a second run that
// went ahead would fill it and lose the first's work.
TEST(TwoRunsTest, OnANearlyFullDiskExactlyOneUpgradesAndNothingIsLost) {
  const BoardOfCopies board = MakeBoardOfCopies(40000);  // 3 MB of one-liners
  std::size_t board_bytes = 0;
  for (const auto& [name, bytes] : board.before) board_bytes += bytes.size();
  const std::size_t liner_bytes = board.before[1].second.size();
  for (int i = 0; i < 8 && !HasFailure(); ++i) {
    SCOPED_TRACE("pair " + std::to_string(i));
    TempDir outer;
    ScratchMount mount(outer.path, board_bytes + liner_bytes * 3 / 2);
    if (!mount.mounted) GTEST_SKIP() << mount.why;
    WriteFiles(mount.dir, board.before);
    TwoRunsAtOnce(mount.dir, board.after);
  }
}

// ------------------------------------------- file numbers that repeat

// The library the tests preload into the tool to make a look at a name lie,
// or "" where it was not built (another platform, or an emulated or static
// tool, which takes no preloaded library). For quomup.exe, the one of each
// class that wine's processes load.
std::string BoardLiesLibrary() { return QUOMUP_BOARD_LIES; }

// The prefix that runs the tool with the lies of `settings` ("NAME=VALUE"
// each), or a reason why it cannot run so. With `through_wine`, quomup.exe
// is told the lies too: wine gives a Windows program the file ids and link
// counts of an open file's fstat, so that call lies as well.
std::string PrefixWithLies(const TempDir& scratch,
                           const std::vector<std::string>& settings,
                           std::vector<std::string>& prefix,
                           bool through_wine = false) {
  if (BoardLiesLibrary().empty()) {
    return "the look-lying library is built only for a native Linux tool, "
           "or quomup.exe under wine on x86-64 Linux";
  }
  if (kToolIsWindows && !through_wine) {
    return "under wine only the file-number lies are told to quomup.exe; "
           "these reach a native Linux tool only";
  }
  if (!kToolIsWindows && !kToolEmulator.empty()) {
    return "a preloaded library reaches only a native Linux tool";
  }
  const char* asan = getenv("ASAN_OPTIONS");
  prefix = {"env", "LD_PRELOAD=" + BoardLiesLibrary(),
            "QUOMUP_PRELOAD_LOADED=" + (scratch / "loaded").string(),
            "QUOMUP_LIES_TOLD=" + (scratch / "told").string(),
            // A sanitized tool wants its runtime first; this library has
            // none of its own.
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                ":verify_asan_link_order=0"};
  if (kToolIsWindows) prefix.push_back("QUOMUP_LIE_TO_OPEN_FILES=1");
  prefix.insert(prefix.end(), settings.begin(), settings.end());
  return "";
}

// A tracer whose trace is in `scratch`, that gives the tool the
// environment of the lies' prefix (PrefixWithLies); the caller says what
// it traces and injects.
Tracer TracedWithLies(const TempDir& scratch,
                      const std::vector<std::string>& lies) {
  Tracer tracer = {.trace_file = (scratch / "trace").string()};
  for (std::size_t i = 1; i < lies.size(); ++i) {
    // No leak check under the tracer (see ToolWords).
    std::string lie = lies[i].starts_with("ASAN_OPTIONS=")
                          ? lies[i] + ":detect_leaks=0"
                          : lies[i];
    tracer.options.insert(tracer.options.end(), {"-E", lie});
  }
  return tracer;
}

// A look at the old board through a file system that gives the live file
// and an earlier, differing backup one file number: the backup is still
// the only copy of its original, and is never taken for a hard link. On
// Windows, where the backup is never made by a hard link, the bytes alone
// decide: one file id (volume serial and file index) and two links counted
// are no sign of one file.
TEST(RepeatedFileNumberTest, ADifferingBackupIsNeverTakenForTheLiveFile) {
  struct Case {
    const char* name;
    std::vector<std::string> lies;
  };
  const Case cases[] = {
      {"one file number", {"QUOMUP_SAME_FILE_NUMBER=QUOMBAR.DAT:QUOMBAR.DB6"}},
      {"one file number, two names counted",
       {"QUOMUP_SAME_FILE_NUMBER=QUOMBAR.DAT:QUOMBAR.DB6",
        "QUOMUP_SAME_FILE_LINKS=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, scratch;
    std::vector<std::string> prefix;
    if (std::string why =
            PrefixWithLies(scratch, c.lies, prefix, /*through_wine=*/true);
        !why.empty()) {
      GTEST_SKIP() << why;
    }
    Files before = Beta6Board();
    std::string earlier = ReadFixture("liners/beta6.db6");
    earlier.back() ^= 1;  // the last byte only
    before.emplace_back("QUOMBAR.DB6", earlier);
    std::sort(before.begin(), before.end());
    WriteFiles(dir.path, before);
    RunResult result = RunWithInput(dir.path, "y", {}, prefix);
    if (!Exists(scratch / "loaded")) {
      GTEST_SKIP() << "the tool took no preloaded library (linked statically)";
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, kPrompt + kFirstStageRefused);
    EXPECT_EQ(result.errors, kDifferingBackup);
    EXPECT_TRUE(Snapshot(dir.path) == before);
    // The tool was told the lie about both names, or it proves nothing:
    // quomup.exe through the open files, as wine gives their ids.
    std::string told =
        Exists(scratch / "told") ? ReadFile(scratch / "told") : "";
    for (std::string name : {"QUOMBAR.DAT", "QUOMBAR.DB6"}) {
      std::string line = name + (kToolIsWindows ? " (open)\n" : "\n");
      EXPECT_NE(told.find(line), std::string::npos)
          << "no lie told about " << name << "; told:\n"
          << told;
    }
  }
}

// The same lie to an undo: an upgraded one-liner file and its backup said
// to be one file are still two, and the backup, the only copy of the Beta6
// one-liners, is restored, never removed as a second name.
TEST(RepeatedFileNumberTest, AnUndoNeverTakesTheBackupForASecondName) {
  for (const char* links : {"", "QUOMUP_SAME_FILE_LINKS=2"}) {
    SCOPED_TRACE(*links == '\0' ? "one file number" : links);
    TempDir dir, scratch;
    std::vector<std::string> lies = {
        "QUOMUP_SAME_FILE_NUMBER=QUOMBAR.DAT:QUOMBAR.DB6"};
    if (*links != '\0') lies.push_back(links);
    std::vector<std::string> prefix;
    if (std::string why =
            PrefixWithLies(scratch, lies, prefix, /*through_wine=*/true);
        !why.empty()) {
      GTEST_SKIP() << why;
    }
    WriteFiles(dir.path, UpgradedBoard());
    RunResult undo = RunWithInput(dir.path, "y", {"--undo"}, prefix);
    if (!Exists(scratch / "loaded")) {
      GTEST_SKIP() << "the tool took no preloaded library (linked statically)";
    }
    EXPECT_EQ(undo.exit_status, 0) << undo.output << undo.errors;
    EXPECT_TRUE(Snapshot(dir.path) == Beta6Board());
    std::string told =
        Exists(scratch / "told") ? ReadFile(scratch / "told") : "";
    EXPECT_NE(told.find("QUOMBAR.DB6"), std::string::npos)
        << "no lie told about QUOMBAR.DB6; told:\n"
        << told;
  }
}

// Runs the upgrade of the Beta6 board in `dir` with the `nth` sync of the
// directory failing with EIO: the stop is the first stage's write fault at
// the directory sync, whichever sync it is. `injected` tells whether the
// failure was injected at all.
void RunWithFailedDirectorySync(const std::filesystem::path& dir, int nth,
                                bool& injected) {
  TempDir scratch;
  std::string trace = (scratch / "trace").string();
  RunResult result = RunWithInput(
      dir, "y", {},
      StracePrefix(
          {.trace_file = trace,
           .paths = {dir.string()},
           .calls = "fsync",
           .injections = {"fsync:error=EIO:when=" + std::to_string(nth)}}));
  injected = ReadFile(trace).find("(INJECTED)") != std::string::npos;
  EXPECT_TRUE(injected) << ReadFile(trace);
  EXPECT_EQ(result.exit_status, 160);
  EXPECT_EQ(result.output, kPrompt + "Runtime error 160 at 0001:0008.\r\n");
  EXPECT_EQ(result.errors, "quomup: QUOMBAR.DAT: Input/output error\n");
}

// A hard link that an earlier stopped run left as the backup is this run's
// backup too: a stop before the new file is named removes it, as it
// removes one this run made, so the board's next post does not change the
// backup as well.
TEST(StopTest, AStopRemovesAHardLinkAnEarlierRunLeft) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir, scratch;
  WriteFiles(dir.path, Beta6Board());
  std::filesystem::create_hard_link(dir / "QUOMBAR.DAT", dir / "QUOMBAR.DB6");
  WriteFile(dir / "QUOMBAR.DA$", "begun");
  std::string trace = (scratch / "trace").string();
  RunResult result =
      RunWithInput(dir.path, "y", {},
                   StracePrefix({.trace_file = trace,
                                 .paths = {(dir / "QUOMBAR.DA$").string()},
                                 .calls = "write",
                                 .injections = {"write:error=EIO:when=1"}}));
  ASSERT_NE(ReadFile(trace).find("(INJECTED)"), std::string::npos)
      << ReadFile(trace);
  EXPECT_EQ(result.exit_status, 160);
  EXPECT_EQ(result.output, kPrompt + "Runtime error 160 at 0001:0004.\r\n");
  EXPECT_FALSE(Exists(dir / "QUOMBAR.DB6"));
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "QUOMBAR.DAT"), 1u);
  for (const auto& [name, bytes] : Beta6Board()) {
    EXPECT_TRUE(ReadFile(dir / name) == bytes) << name;
  }
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
}

// Where the backup is made by rename (an equal one stood there, as FAT and
// Windows make every backup), a stop gives it the live name back; where
// that fails too, the live name is missing, and the last line says so,
// naming the file under each name and the command that gives it back.
// Done as it says, the board has its file again, and one more run
// completes.
TEST(StopTest, APutBackThatFailsIsToldWithTheCommandThatGivesTheNameBack) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  if (!kToolHasLinuxCalls) {
    GTEST_SKIP() << "the rename back is told apart by renameat2, Linux's";
  }
  TempDir dir, scratch;
  WriteFiles(dir.path, Beta6Board());
  std::filesystem::copy_file(dir / "QUOMBAR.DAT", dir / "QUOMBAR.DB6");
  WriteFile(dir / "QUOMBAR.DA$", "begun");
  std::string trace = (scratch / "trace").string();
  RunResult result = RunWithInput(
      dir.path, "y", {},
      StracePrefix({.options = {"-qqq"},
                    .trace_file = trace,
                    .paths = {(dir / "QUOMBAR.DA$").string(), "QUOMBAR.DB6"},
                    .calls = "write,renameat2",
                    .injections = {"write:error=EIO:when=1",
                                   "renameat2:error=EACCES"}}));
  ASSERT_NE(ReadFile(trace).find("renameat2(AT_FDCWD, \"QUOMBAR.DB6\""),
            std::string::npos)
      << ReadFile(trace);
  EXPECT_EQ(result.exit_status, 160);
  EXPECT_EQ(result.output, kPrompt + "Runtime error 160 at 0001:0004.\r\n");
  EXPECT_TRUE(result.errors.ends_with(
      "quomup: QUOMBAR.DAT: Input/output error\n"
      "quomup: QUOMBAR.DAT: is missing: its old file is QUOMBAR.DB6, which "
      "could not take the name back (Permission denied), and the new one "
      "begun is QUOMBAR.DA$: before the board starts, run mv QUOMBAR.DB6 "
      "QUOMBAR.DAT\n"))
      << result.errors;
  EXPECT_FALSE(Exists(dir / "QUOMBAR.DAT"));
  // Run the command, then run again.
  ASSERT_EQ(std::system(
                ("cd '" + dir.path.string() + "' && mv QUOMBAR.DB6 QUOMBAR.DAT")
                    .c_str()),
            0);
  for (const auto& [name, bytes] : Beta6Board()) {
    EXPECT_TRUE(ReadFile(dir / name) == bytes) << name;
  }
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
}

// A name that a look showed as a plain file, and that a FIFO took before the
// open: the open must not wait for a writer or reader that never comes.
TEST(NameTakenMeanwhileTest, AFifoNeverHoldsTheRun) {
  struct Case {
    const char* name;
    const char* fifo;
    Files board;
    int exit_status;
    std::string after_prompt;
    std::string errors;
    bool completed;
  };
  Files completed = UpgradedBoard();
  std::erase_if(completed,
                [](const auto& f) { return f.first == "QUOMBAR.DAT"; });
  const Case cases[] = {
      // The old strings file is opened when the run looks at the board, to
      // see whether it is upgraded, before any stage changes anything:
      // found to be no plain file, it stops the run there.
      {"old file",
       "QUOMBAR.STG",
       {{"QUOMBAR.CFG", ReadFixture("settings/ten-lines.cb6")},
        {"QUOMBAR.DAT", ReadFixture("liners/beta6.db6")}},
       5,
       "Runtime error 005 at 0002:0001.\r\n",
       "quomup: QUOMBAR.STG: is not a regular file\n",
       false},
      // The temporary file of an interrupted stage is emptied to be written
      // again: one that is no plain file is the SysOp's to look at.
      {"temporary file", "QUOMBAR.DA$", completed, 1,
       "Unable to rename QUOMBAR.DAT!\r\n",
       "quomup: QUOMBAR.DA$: has another name too, or is another user's, or "
       "is no plain file, so it is not this upgrade's to write again: move it "
       "away, then run again\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, scratch;
    std::vector<std::string> prefix;
    if (std::string why = PrefixWithLies(
            scratch, {std::string("QUOMUP_SEEN_AS_REGULAR=") + c.fifo}, prefix);
        !why.empty()) {
      GTEST_SKIP() << why;
    }
    WriteFiles(dir.path, c.board);
    ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0644), 0);
    RunResult result = RunWithInput(dir.path, "y", {}, prefix);
    if (!Exists(scratch / "loaded")) {
      GTEST_SKIP() << "the tool took no preloaded library (linked statically)";
    }
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.output, kPrompt + c.after_prompt);
    EXPECT_EQ(result.errors, c.errors);
    if (c.completed) {
      EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
    }
  }
}

// What holds a backup's name while the live file is renamed to it, where
// the file system cannot rename without replacing.
const std::string kBackupReservation =
    "This name is kept for the backup that quomup is making; a run of quomup "
    "removes it.\r\n";

// A file system with neither hard links nor a rename that refuses to
// replace (a FUSE FAT answers EINVAL): a backup that appears between the
// look and the rename is never replaced. The look is made to miss the
// planted file, as it would had the file come a moment later.
TEST(NameTakenMeanwhileTest, WithoutANoReplaceRenameABackupThatAppearedStays) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  const std::string other = "another program's file, not a backup\n";
  WriteFile(dir.path / "QUOMBAR.DB6", other);
  const Files before = Snapshot(dir.path);
  RunResult run = RunWithInput(
      dir.path, "y", {},
      StracePrefix({.options = {"-qqq"},
                    .paths = {"QUOMBAR.DB6"},
                    .injections = {"newfstatat,statx,lstat:error=ENOENT",
                                   "link,linkat:error=EPERM",
                                   "renameat2:error=EINVAL"}}));
  EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
  EXPECT_EQ(run.output, kPrompt + kFirstStageRefused);
  // After what the tracer says of the path it watches.
  EXPECT_TRUE(run.errors.ends_with(
      "\nquomup: QUOMBAR.DB6: appeared while QUOMBAR.DAT was being "
      "upgraded: run again\n"))
      << run.errors;
  EXPECT_TRUE(Snapshot(dir.path) == before) << "a file of the board changed";
  // Run again: the file is seen now, and what it says to do is done.
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.errors, kDifferingBackup);
  std::filesystem::rename(dir.path / "QUOMBAR.DB6", dir.path / "kept");
  RunResult done = RunWithInput(dir.path, "y");
  EXPECT_EQ(done.exit_status, 0) << done.output << done.errors;
  Files after = UpgradedBoard();
  after.emplace_back("kept", other);
  EXPECT_TRUE(Snapshot(dir.path) == Sorted(after));
}

// A run stopped as it renamed an old file to its backup on such a file
// system leaves the backup's name reserved beside the live file and the
// temporary file: the name is free, and one more run upgrades the board,
// --check saying so first; an undo finds no backup there.
TEST(NameTakenMeanwhileTest, AReservedBackupNameIsTakenForAFreeOne) {
  for (const BoardStage& stage : kBoardStages) {
    SCOPED_TRACE(stage.live);
    Files board = Beta6Board();
    board.emplace_back(stage.backup, kBackupReservation);
    board.emplace_back(stage.temporary, "a new file begun");
    board = Sorted(board);
    {
      TempDir dir;
      WriteFiles(dir.path, board);
      RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
      EXPECT_EQ(undo.exit_status, 0) << undo.output << undo.errors;
      EXPECT_NE(undo.output.find(stage.live + " has no backup, left as it is."),
                std::string::npos)
          << undo.output;
      EXPECT_TRUE(Snapshot(dir.path) == board);
    }
    TempDir dir;
    WriteFiles(dir.path, board);
    RunResult check = RunWithInput(dir.path, "", {"--check"});
    EXPECT_EQ(check.exit_status, 1);
    // (A strings or settings file's line goes on with how many of its lines
    // a run replaces.)
    EXPECT_NE(check.output.find(stage.live + ": Beta6: a run upgrades it"),
              std::string::npos)
        << check.output;
    RunResult run = RunWithInput(dir.path, "y");
    EXPECT_EQ(run.exit_status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output, kPrompt + TextAfterCompleteRun());
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
  }
}

// ------------------------------------------------------------- a stop

// A stage discarded by a stop keeps its old file under the live name alone:
// the backup's hard link goes before the stop writes to the screen, so a
// screen that cannot be written leaves no hard link that the board's
// next post would change too.
TEST(StopTest, AScreenThatCannotBeWrittenLeavesNoHardLink) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir, scratch;
  std::vector<std::string> lies;
  // The warning, the empty line and the prompt reach the screen; the first
  // stage's lines do not.
  if (std::string why =
          PrefixWithLies(scratch, {"QUOMUP_SCREEN_WRITES=3"}, lies);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  Tracer tracer = TracedWithLies(scratch, lies);
  // The second read of the strings file is the conversion's first: the
  // look at the board read it whole, in one read, before.
  tracer.paths = {(dir / "QUOMBAR.STG").string()};
  tracer.calls = "read";
  tracer.injections = {"read:error=EIO:when=2"};
  WriteFiles(dir.path, Beta6Board());
  RunResult result = RunWithInput(dir.path, "y", {}, StracePrefix(tracer));
  if (!Exists(scratch / "loaded")) {
    GTEST_SKIP() << "the tool took no preloaded library (linked statically)";
  }
  ASSERT_NE(ReadFile(scratch / "trace").find("(INJECTED)"), std::string::npos)
      << ReadFile(scratch / "trace");
  // The read's stop shows the first stage done first: that write fails,
  // and is the stop.
  EXPECT_EQ(result.exit_status, 32);
  EXPECT_EQ(result.errors, "quomup: standard output: Broken pipe\n");
  EXPECT_EQ(result.output, kPrompt);
  Files after = UpgradedBoard();
  std::erase_if(after, [](const auto& f) {
    return f.first == "QUOMBAR.SB6" || f.first == "QUOMBAR.CB6";
  });
  for (auto& [name, bytes] : after) {
    if (name == "QUOMBAR.STG") bytes = ReadFixture("strings/full.sb6");
    if (name == "QUOMBAR.CFG") bytes = ReadFixture("settings/ten-lines.cb6");
  }
  after.emplace_back("QUOMBAR.ST$", "");
  std::sort(after.begin(), after.end());
  EXPECT_TRUE(Snapshot(dir.path) == after);
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "QUOMBAR.STG"), 1u);
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
}

// What a new file could not take from its old one is told whatever stops
// the run: where the first stage's line cannot be written, the losses of the
// later stages still come before the stop's reason.
TEST(StopTest, AScreenThatCannotBeWrittenStillTellsEveryLoss) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  if (!kToolHasLinuxCalls) {
    GTEST_SKIP() << "the tool is built without Linux's extended attributes";
  }
  TempDir dir, scratch;
  std::vector<std::string> lies;
  if (std::string why =
          PrefixWithLies(scratch, {"QUOMUP_SCREEN_WRITES=3"}, lies);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  WriteFiles(dir.path, Beta6Board());
  for (const BoardStage& stage : kBoardStages) {
    std::string path = (dir / stage.live).string();
    if (setxattr(path.c_str(), "user.board", "main", 4, 0) != 0) {
      GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
  }
  Tracer tracer = TracedWithLies(scratch, lies);
  tracer.calls = "fsetxattr";
  tracer.injections = {"fsetxattr:error=EOPNOTSUPP"};
  RunResult result = RunWithInput(dir.path, "y", {}, StracePrefix(tracer));
  if (!Exists(scratch / "loaded")) {
    GTEST_SKIP() << "the tool took no preloaded library (linked statically)";
  }
  std::string losses;
  for (const BoardStage& stage : kBoardStages) {
    losses += "quomup: " + stage.live +
              ": cannot give it the extended attribute user.board of " +
              stage.backup + ": Operation not supported\n";
  }
  EXPECT_EQ(result.exit_status, 32);
  EXPECT_EQ(result.output, TextUpToPrompt());
  EXPECT_EQ(result.errors, losses + "quomup: standard output: Broken pipe\n");
  // Every file was named before the screen was written.
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
}

// A break that lands while the screen is written waits, as it does during
// a stage, until every stage that is done is on the screen: the run ends
// with its lines, then ^C, never with named files left off the screen.
TEST(StopTest, ABreakDuringAScreenWriteStillShowsEveryStageDone) {
  TempDir dir, scratch;
  std::vector<std::string> prefix;
  // The fourth write is the first stage's first line end.
  if (std::string why = PrefixWithLies(
          scratch, {"QUOMUP_SCREEN_WRITE_INTERRUPTED=4"}, prefix);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  WriteFiles(dir.path, Beta6Board());
  RunResult result = RunWithInput(dir.path, "y", {}, prefix);
  if (!Exists(scratch / "loaded")) {
    GTEST_SKIP() << "the tool took no preloaded library (linked statically)";
  }
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.output,
            kPrompt +
                "\r\n\r\nQUOMBAR.DAT upgraded.\r\nQUOMBAR.STG upgraded.\r\n"
                "QUOMBAR.CFG upgraded.\r\n^C\r\n");
  EXPECT_EQ(result.errors, "");
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
}

// The first directory sync makes the backups' names last before any new
// file takes a live name, the second makes the new files' names last. When
// the first fails, no stage is named, and none keeps a hard link to its
// live file: the board, used before the next run, would change its backups
// too. When the second fails, every file is upgraded under its live name
// beside its backup, yet no stage is shown upgraded, since the names may
// not be on the disk. Either failure is the stop, and one more run
// completes the upgrade, or finds it done.
TEST(StopTest, AFailedDirectorySyncShowsNoStageUpgradedAndLeavesNoHardLink) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    int nth;                      // the directory sync that fails
    Files after_stop;             // the board the stop leaves
    bool new_files_stay_unnamed;  // beside it, under their temporary names
    std::string again_output;     // what one more run shows after the prompt
  };
  const Case cases[] = {
      {"before the names", 1, Beta6Board(), true, TextAfterCompleteRun()},
      {"after the names", 2, UpgradedBoard(), false, kAllAlreadyUpgraded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    bool injected = false;
    RunWithFailedDirectorySync(dir.path, c.nth, injected);
    ASSERT_TRUE(injected);
    Files left = Snapshot(dir.path);
    if (c.new_files_stay_unnamed) {
      std::erase_if(left, [](const auto& file) {
        return std::any_of(
            std::begin(kBoardStages), std::end(kBoardStages),
            [&](const BoardStage& s) { return file.first == s.temporary; });
      });
    }
    EXPECT_TRUE(left == c.after_stop);
    for (const auto& [name, bytes] : Snapshot(dir.path)) {
      EXPECT_EQ(std::filesystem::hard_link_count(dir / name), 1u) << name;
    }
    RunResult again = RunWithInput(dir.path, "y");
    EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
    EXPECT_EQ(again.output, kPrompt + c.again_output);
    EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
  }
}

// ---------------------------------------------- a run stopped earlier

// An earlier run that made the backup by renaming was stopped before its new
// file took the live name: the old file is the backup, the new one, whole
// or not, the temporary file. Whatever has taken the live name since decides
// whether the stage is completed; nothing the board can have written is
// replaced, and a live file is never called upgraded there.
TEST(InterruptedStageTest, TheLiveNameTakenSinceDecides) {
  const std::string old_liners = ReadFixture("liners/beta6.db6");
  const std::string new_liners = ReadFixture("liners/upgraded.dat");
  const std::string refusal =
      "quomup: QUOMBAR.DAT: took its name after an upgrade of it was "
      "stopped, and QUOMBAR.DB6 holds the old file: move QUOMBAR.DAT away to "
      "complete that upgrade, or remove QUOMBAR.DA$ and move QUOMBAR.DB6 "
      "away to upgrade QUOMBAR.DAT as it is\n";
  struct Case {
    const char* name;
    std::string live;  // what took the live name
    bool completed;
  };
  const Case cases[] = {
      {"an empty file", "", true},
      // Stopped before the old file became the backup, an equal copy.
      {"the old file, beside an equal backup", old_liners, true},
      // A board that found no one-liners writes them in its own layout.
      {"a file in the new layout", new_liners.substr(0, 78), false},
      {"other bytes", "a one-liner the board wrote\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Files before = Beta6Board();
    for (auto& [name, bytes] : before) {
      if (name == "QUOMBAR.DAT") bytes = c.live;
    }
    before.emplace_back("QUOMBAR.DB6", old_liners);
    before.emplace_back("QUOMBAR.DA$", new_liners.substr(0, 100) + "tail");
    std::sort(before.begin(), before.end());
    WriteFiles(dir.path, before);
    RunResult result = RunWithInput(dir.path, "y");
    if (c.completed) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.output, kPrompt + TextAfterCompleteRun());
      EXPECT_EQ(result.errors, "");
      EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.output, kPrompt + kFirstStageRefused);
      EXPECT_EQ(result.errors, refusal);
      EXPECT_TRUE(Snapshot(dir.path) == before);
    }
  }
}

// An empty one-liner file is in both layouts, but beside a backup with
// one-liners it is no upgrade of that backup: something emptied it since,
// and the backup may hold the only copy. It is never called upgraded, by a
// run or by --check, nor are the backups then said to be deletable; and
// what the refusal says to do, done as written, gives the whole board.
TEST(InterruptedStageTest,
     AnEmptiedLiveFileBesideItsBackupIsNeverCalledUpgraded) {
  TempDir dir;
  Files before = UpgradedBoard();
  for (auto& [name, bytes] : before) {
    if (name == "QUOMBAR.DAT") bytes.clear();
  }
  WriteFiles(dir.path, before);
  const std::string reason =
      "QUOMBAR.DAT: is empty beside its backup QUOMBAR.DB6, which holds the "
      "old file: move QUOMBAR.DB6 back as QUOMBAR.DAT, then run again";
  RunResult check = RunWithInput(dir.path, "", {"--check"});
  EXPECT_EQ(check.exit_status, 3);
  EXPECT_EQ(check.output.substr(0, check.output.find('\n')),
            "QUOMBAR.DAT: a run refuses it: " + reason);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, kPrompt + kFirstStageRefused);
  EXPECT_EQ(result.errors, InPosixWords("quomup: " + reason + "\n"));
  EXPECT_TRUE(Snapshot(dir.path) == before);
  // Move QUOMBAR.DB6 back as QUOMBAR.DAT, then run again.
  std::filesystem::rename(dir / "QUOMBAR.DB6", dir / "QUOMBAR.DAT");
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
}

// ------------------------------------------------ another user's board

bool HaveSetpriv() {
  return access("/usr/bin/setpriv", X_OK) == 0 ||
         access("/bin/setpriv", X_OK) == 0;
}

// The board's directory lets anyone make files but only a file's owner
// replace one (mode 1777, as a shared directory often has): a user who
// does not own the board's files is refused before anything is made, not
// stopped once every stage is converted.
TEST(StickyDirectoryTest, OnlyTheFilesOwnerMayUpgradeThem) {
  if (kToolIsWindows) GTEST_SKIP() << "Windows has no sticky directories";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to others";
  if (!HaveSetpriv()) GTEST_SKIP() << "no setpriv to run as another user";
  constexpr uid_t kRunner = 4800;  // kAsUnprivilegedUser
  constexpr uid_t kBoardUser = 4801;
  struct Case {
    const char* name;
    uid_t files_owner;
    bool completed;
    std::vector<std::string> as = kAsUnprivilegedUser;
  };
  const Case cases[] = {
      {"files of the board's user", kBoardUser, false},
      {"files of the user who runs it", kRunner, true},
      // What the refusal says to do: run as the board's user, or as root.
      {"files of the board's user, the run root's", kBoardUser, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir outer;
    ASSERT_EQ(chmod(outer.path.c_str(), 0755), 0);
    std::filesystem::path board = outer / "board";
    std::filesystem::create_directory(board);
    const Files before = Beta6Board();
    WriteFiles(board, before);
    for (const auto& [name, bytes] : before) {
      ASSERT_EQ(chown((board / name).c_str(), c.files_owner, c.files_owner), 0);
      ASSERT_EQ(chmod((board / name).c_str(), 0666), 0);
    }
    ASSERT_EQ(chown(board.c_str(), kBoardUser, kBoardUser), 0);
    ASSERT_EQ(chmod(board.c_str(), 01777), 0);
    RunResult result = RunWithInput(board, "y", {}, c.as);
    if (c.completed) {
      EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
      EXPECT_EQ(result.output, kPrompt + TextAfterCompleteRun());
      EXPECT_TRUE(Snapshot(board) == UpgradedBoard());
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.output, kPrompt + kFirstStageRefused);
      EXPECT_EQ(result.errors,
                "quomup: QUOMBAR.DAT: belongs to another user, and this "
                "directory lets only a file's owner replace it: run quomup "
                "as the board's user, or as root\n");
      // No temporary file, no hard link.
      EXPECT_TRUE(Snapshot(board) == before);
      for (const auto& [name, bytes] : before) {
        EXPECT_EQ(std::filesystem::hard_link_count(board / name), 1u) << name;
      }
    }
  }
}

// A stage begun by the board's user, in its sticky directory, run by
// another: nothing of it could be renamed, so nothing of it is begun, with
// its live file there (emptied) or not.
TEST(StickyDirectoryTest, AStageInHandOfTheBoardsUserIsRefusedBeforeAnyChange) {
  if (kToolIsWindows) GTEST_SKIP() << "Windows has no sticky directories";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to others";
  if (!HaveSetpriv()) GTEST_SKIP() << "no setpriv to run as another user";
  constexpr uid_t kBoardUser = 4801;  // the runner is kAsUnprivilegedUser's
  for (bool live_there : {true, false}) {
    SCOPED_TRACE(live_there ? "the live file emptied" : "no live file");
    TempDir outer;
    ASSERT_EQ(chmod(outer.path.c_str(), 0755), 0);
    std::filesystem::path board = outer / "board";
    std::filesystem::create_directory(board);
    Files before = Beta6Board();
    before.emplace_back("QUOMBAR.DB6", ReadFixture("liners/beta6.db6"));
    before.emplace_back("QUOMBAR.DA$", "begun");
    std::erase_if(before,
                  [](const auto& f) { return f.first == "QUOMBAR.DAT"; });
    if (live_there) before.emplace_back("QUOMBAR.DAT", "");
    before = Sorted(before);
    WriteFiles(board, before);
    for (const auto& [name, bytes] : before) {
      ASSERT_EQ(chown((board / name).c_str(), kBoardUser, kBoardUser), 0);
      ASSERT_EQ(chmod((board / name).c_str(), 0666), 0);
    }
    ASSERT_EQ(chown(board.c_str(), kBoardUser, kBoardUser), 0);
    ASSERT_EQ(chmod(board.c_str(), 01777), 0);
    RunResult result = RunWithInput(board, "y", {}, kAsUnprivilegedUser);
    EXPECT_EQ(result.exit_status, 1) << result.output << result.errors;
    EXPECT_EQ(result.output, kPrompt + kFirstStageRefused);
    EXPECT_TRUE(Snapshot(board) == before) << result.errors;
  }
}

// A stage begun whose temporary file cannot be opened for a reason of the
// system's (an I/O error) stops with that reason, named against that file,
// never refused as a file that is not this run's; the backup takes the live
// name back, and one more run completes the upgrade.
TEST(InterruptedStageTest, AnIoErrorAtTheTemporaryFileIsTheStopItIs) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  Files board = Beta6Board();
  const std::string old_liners = ReadFixture("liners/beta6.db6");
  std::erase_if(board, [](const auto& f) { return f.first == "QUOMBAR.DAT"; });
  board.emplace_back("QUOMBAR.DB6", old_liners);
  board.emplace_back("QUOMBAR.DA$", "begun");
  WriteFiles(dir.path, board);
  RunResult result =
      RunWithInput(dir.path, "y", {},
                   StracePrefix({.options = {"-qqq"},
                                 .paths = {"QUOMBAR.DA$"},
                                 .injections = {"openat:error=EIO"}}));
  EXPECT_EQ(result.exit_status, 161) << result.output << result.errors;
  EXPECT_EQ(result.output, kPrompt + "Runtime error 161 at 0001:0001.\r\n");
  EXPECT_TRUE(
      result.errors.ends_with("quomup: QUOMBAR.DA$: Input/output error\n"))
      << result.errors;
  EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DAT") == old_liners);
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoard());
}

// A stopped stage's temporary file is written again only where it is this
// run's: one of a third user (neither the runner's nor the old file's
// owner's) is left as it is, and so is the mode of a read-only one with a
// second name elsewhere, which its owner could otherwise widen. Either way
// the stage gives its backup the live name back.
TEST(InterruptedStageTest, ATemporaryFileNotThisRunsIsNeverWrittenNorWidened) {
  if (kToolIsWindows) GTEST_SKIP() << "owners and modes are POSIX's";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to others";
  if (!HaveSetpriv()) GTEST_SKIP() << "no setpriv to run as another user";
  constexpr uid_t kRunner = 4800;  // kAsUnprivilegedUser
  constexpr uid_t kThirdUser = 4802;
  const std::string old_liners = ReadFixture("liners/beta6.db6");
  for (bool third_user : {true, false}) {
    SCOPED_TRACE(third_user ? "a third user's temporary file, run by root"
                            : "a read-only one with a second name, run by "
                              "its owner");
    TempDir outer;
    ASSERT_EQ(chmod(outer.path.c_str(), 0755), 0);
    std::filesystem::path board = outer / "board";
    std::filesystem::create_directory(board);
    Files files = Beta6Board();
    std::erase_if(files,
                  [](const auto& f) { return f.first == "QUOMBAR.DAT"; });
    files.emplace_back("QUOMBAR.DB6", old_liners);
    WriteFiles(board, files);
    const std::string theirs = "not this run's\n";
    WriteFile(outer / "elsewhere", theirs);
    std::filesystem::create_hard_link(outer / "elsewhere",
                                      board / "QUOMBAR.DA$");
    if (third_user) {
      // One name only, of a user who is neither.
      std::filesystem::remove(outer / "elsewhere");
      ASSERT_EQ(chown((board / "QUOMBAR.DA$").c_str(), kThirdUser, kThirdUser),
                0);
      for (const auto& [name, bytes] : files) {
        ASSERT_EQ(chown((board / name).c_str(), kRunner, kRunner), 0);
      }
    } else {
      for (const auto& entry : std::filesystem::directory_iterator(board)) {
        ASSERT_EQ(chown(entry.path().c_str(), kRunner, kRunner), 0);
      }
      ASSERT_EQ(chmod((board / "QUOMBAR.DA$").c_str(), 0444), 0);
      ASSERT_EQ(chown(board.c_str(), kRunner, kRunner), 0);
    }
    RunResult result = RunWithInput(
        board, "y", {},
        third_user ? std::vector<std::string>{} : kAsUnprivilegedUser);
    EXPECT_EQ(result.exit_status, 1) << result.output << result.errors;
    EXPECT_EQ(result.errors,
              "quomup: QUOMBAR.DA$: has another name too, or is another "
              "user's, or is no plain file, so it is not this upgrade's to "
              "write again: move it away, then run again\n");
    EXPECT_TRUE(ReadFile(board / "QUOMBAR.DA$") == theirs);
    EXPECT_TRUE(ReadFile(board / "QUOMBAR.DAT") == old_liners);
    EXPECT_FALSE(Exists(board / "QUOMBAR.DB6"));
    if (!third_user) {
      struct stat info;
      ASSERT_EQ(stat((outer / "elsewhere").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0444u) << "the other name's mode changed";
    }
  }
}

// The new file is made readable by nobody else until it has the old
// file's permissions: where giving them fails, a private old file's new
// one is still private.
TEST(StopTest, APrivateFileStaysPrivateWhereItsPermissionsCannotBeGiven) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  for (const auto& [name, bytes] : Beta6Board()) {
    ASSERT_EQ(chmod((dir / name).c_str(), 0600), 0);
  }
  RunResult result =
      RunWithInput(dir.path, "y", {},
                   StracePrefix({.options = {"-qqq"},
                                 .injections = {"fchmod:error=EPERM"}}));
  EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
  for (const auto& [name, bytes] : UpgradedBoard()) {
    struct stat info;
    ASSERT_EQ(stat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << name << " readable by others";
  }
}

// A stage discarded after its temporary file was made (a backup that
// appeared meanwhile) removes that file again; where the removal fails,
// that is the stop it is, not the refusal, and nothing else changed.
TEST(StopTest, ADiscardedStagesTemporaryFileThatCannotGoIsAStop) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  RunResult result = RunWithInput(
      dir.path, "y", {},
      StracePrefix(
          {.options = {"-qqq"},
           .paths = {"QUOMBAR.DB6", "QUOMBAR.DA$"},
           .injections = {"link,linkat:error=EEXIST", "unlink:error=EIO"}}));
  EXPECT_NE(result.exit_status, 1) << result.output << result.errors;
  EXPECT_EQ(RuntimeErrorIn(result.output).substr(0, 14), "Runtime error ")
      << result.output;
  EXPECT_NE(result.output.find(" at 0001:0002."), std::string::npos)
      << result.output;
  EXPECT_TRUE(
      result.errors.ends_with("quomup: QUOMBAR.DA$: Input/output error\n"))
      << result.errors;
  for (const auto& [name, bytes] : Beta6Board()) {
    EXPECT_TRUE(ReadFile(dir / name) == bytes) << name;
  }
  EXPECT_FALSE(Exists(dir / "QUOMBAR.DB6"));
}

}  // namespace
