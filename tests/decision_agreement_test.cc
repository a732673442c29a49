// What a run, --check and --undo decide about a board, for a table of board
// states: the look at the board printed as the tool takes it, the row each
// table chooses, and the real binary's three runs, which must agree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "board_stages.h"
#include "emulators.h"
#include "test_support.h"
#include "upgrade/decide.h"
#include "upgrade/observe.h"
#include "upgrade/stage_table.h"

namespace fs = std::filesystem;

namespace {

// Takes the list by value, so the caller's board stays as it is and calls can be nested. The erase
// comes before the append, so a name already there is replaced and not listed twice.
Files With(Files files, const std::string& name, const std::string& bytes) {
  std::erase_if(files, [&](const auto& f) { return f.first == name; });
  files.emplace_back(name, bytes);
  // The new pair was appended at the end; sorting puts the list back in name order, whichever file
  // was replaced.
  std::sort(files.begin(), files.end());
  return files;
}

// A name that is not in the list leaves it unchanged and is no failure. Erasing keeps the order of
// the rest, so no sort is needed.
Files Without(Files files, const std::string& name) {
  std::erase_if(files, [&](const auto& f) { return f.first == name; });
  return files;
}

std::string BytesOf(const Files& files, const std::string& name) {
  for (const auto& [file, bytes] : files) {
    if (file == name) return bytes;
  }
  // A missing name marks the test failed but does not end it: the caller goes on with empty bytes.
  ADD_FAILURE() << "no " << name;
  return "";
}

// The file's CR LF lines, the line `number` (from 1) replaced by `text`.
std::string WithLine(const std::string& file, std::size_t number,
                     const std::string& text) {
  // `begin` is the offset of the wanted line's first byte. In "a\r\nb\r\nc\r\n" with number 2, the
  // first CR LF is at 1, so begin is 3 and end is 4: "a\r\n" and "\r\nc\r\n" are kept around the
  // text. The file must have that many lines, each ended by CR LF, since a failed search is not
  // checked for.
  std::size_t begin = 0;
  for (std::size_t n = 1; n < number; ++n) begin = file.find("\r\n", begin) + 2;
  std::size_t end = file.find("\r\n", begin);
  return file.substr(0, begin) + text + file.substr(end);
}

struct BoardCase {
  const char* name;
  // Called once for each of four directories, so it must build the same state every time.
  std::function<void(const fs::path& dir)> make;
  // Why the case is skipped when the tool is a Windows program; null means it runs everywhere.
  const char* not_on_windows = nullptr;
};

// The look, in the test process, and the rows the run and the undo choose:
// each stage's line of --check, then the undo's word for it.
struct Decided {
  std::vector<std::string> check_lines;  // without "; a run stops ..."
  // In the order of the stage table, one entry per stage; ExpectUndoAsDecided pairs entry i with
  // kBoardStages[i].
  std::vector<bool> undo_refuses;
  std::string printed;
};

Decided DecideIn(const fs::path& dir) {
  Decided decided;
  const fs::path before = fs::current_path();
  // ObserveBoard is given no directory, so the test process itself moves into the board for the
  // look.
  fs::current_path(dir);
  const std::span<const Stage> stages = StageTable();
  std::vector<Observation> board;
  try {
    board = ObserveBoard(stages, true);
  } catch (const Stop& stop) {
    // The Stop is caught here so that the old directory is restored below. The board then stays
    // empty, and so do the lists made from it.
    ADD_FAILURE() << "the look stopped: " << stop.name << ": " << stop.reason;
  }
  fs::current_path(before);
  for (std::size_t i = 0; i < board.size(); ++i) {
    const Observation& seen = board[i];
    const DecisionRow& run = Decide(UpgradeTable(), seen);
    const DecisionRow& undo = Decide(UndoTable(), seen);
    std::string line(stages[i].live_name);
    // A look that stopped comes before the row chosen for it: the line then tells the stop,
    // whatever action the row holds.
    if (seen.stopped) {
      line += ": a run stops at it: " + StopLocation(seen.stop) + ": " +
              seen.stop.name + ": " + seen.stop.reason;
    } else if (run.action == Action::kRefuse) {
      // `reason` is dereferenced only in the refusing branches, here and for the undo below.
      Refusal refusal = RefusalOf(*run.reason, seen);
      line += ": a run refuses it: " + refusal.name + ": " + refusal.reason;
    } else {
      line += ": " + std::string(run.told);
    }
    // This word is only printed. What the test compares with the real undo is the flag in
    // undo_refuses.
    std::string undo_word =
        undo.action == Action::kRefuse
            ? "refuses it: " + RefusalOf(*undo.reason, seen).reason
        : undo.action == Action::kRestore ? "restores it"
                                          : "leaves it";
    decided.check_lines.push_back(line);
    decided.undo_refuses.push_back(undo.action == Action::kRefuse);
    decided.printed += Describe(seen) + "run and check: " + line +
                       "\nundo: " + undo_word + "\n";
  }
  return decided;
}

// The check's line for `stage` as the row tells it (without how many
// lines a run replaces, which the row does not tell), and whether a run
// stops before it.
struct CheckLine {
  std::string told;
  bool stopped_before = false;
};

std::vector<CheckLine> CheckLines(const std::string& output) {
  std::vector<CheckLine> lines;
  std::istringstream in(output);
  const std::string kBefore = "; a run stops before it, at ";
  for (std::string line; std::getline(in, line);) {
    CheckLine check;
    // The cut at kBefore comes first, because the --diff hint is looked for at the end of what is
    // left. "QUOMBAR.STG: Beta6: a run upgrades it; a run stops before it, at QUOMBAR.DAT" gives
    // told "QUOMBAR.STG: Beta6: a run upgrades it" and stopped_before true. Without the suffix,
    // `before` is npos and substr keeps the whole line.
    std::size_t before = line.find(kBefore);
    check.stopped_before = before != std::string::npos;
    check.told = line.substr(0, before);
    if (check.told.ends_with(": see quomup --diff")) {
      // Drops the last clause, from its "; " on. A line with the hint must hold that separator, or
      // erase throws.
      check.told.erase(check.told.rfind("; "));
    }
    lines.push_back(check);
  }
  return lines;
}

// The text behind the first `start`, or "" when it is absent. From "QUOMBAR.DAT: already upgraded"
// and "QUOMBAR.DAT: " it gives "already upgraded".
std::string After(const std::string& text, const std::string& start) {
  std::size_t at = text.find(start);
  return at == std::string::npos ? "" : text.substr(at + start.size());
}

// The run with "y" does with each stage what the check's line says.
void ExpectRunDoesAsChecked(const std::vector<CheckLine>& lines,
                            const RunResult& run, int check_status) {
  // Guards the indexing of kBoardStages below; on a mismatch only this function returns, and the
  // calling test goes on.
  ASSERT_EQ(lines.size(), std::size(kBoardStages)) << "the check's lines";
  bool any_refused = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const BoardStage& stage = kBoardStages[i];
    const std::string told = After(lines[i].told, stage.live + ": ");
    SCOPED_TRACE(stage.live + ": " + told);
    const bool upgraded =
        run.output.find(stage.upgraded_line) != std::string::npos;
    const bool left =
        run.output.find(stage.already_upgraded_line) != std::string::npos;
    const bool failed = run.output.find(stage.failed_line) != std::string::npos;
    // A run that stopped earlier never reached this stage, so none of its three result lines may
    // appear.
    if (lines[i].stopped_before) {
      EXPECT_FALSE(upgraded || left || failed) << run.output;
      continue;
    }
    if (told.starts_with("a run refuses it: ")) {
      any_refused = true;
      EXPECT_TRUE(failed) << run.output;
      // Searched for, not compared whole, since standard error may hold more than this stage's
      // message.
      EXPECT_NE(run.errors.find(InPosixWords(
                    "quomup: " + After(told, "a run refuses it: ") + "\n")),
                std::string::npos)
          << run.errors;
    } else if (told.starts_with("a run stops at it: ")) {
      any_refused = true;
      std::string stop = After(told, "a run stops at it: ");
      // The told stop reads location, name, reason, joined by ": ". The search wants the colon and
      // the space, so a colon inside a location such as 0000:0004 does not end it.
      std::string location = stop.substr(0, stop.find(": "));
      EXPECT_TRUE(run.output.ends_with(location + ".\r\n")) << run.output;
      // Compared whole, unlike a refusal: the stop's message must be all that the run wrote to
      // standard error.
      EXPECT_EQ(run.errors,
                InPosixWords("quomup: " + After(stop, location + ": ") + "\n"));
    } else if (told.starts_with("already upgraded")) {
      EXPECT_TRUE(left) << run.output;
    } else {
      // Whatever is not refused, stopped or already upgraded must be upgraded, so a line in
      // unknown words lands here too.
      EXPECT_TRUE(upgraded) << run.output;
    }
  }
  // Both statuses are checked in both directions: the check exits with 3 exactly when some stage
  // is refused or stopped at, and the run exits with 0 exactly when none is.
  EXPECT_EQ(check_status == 3, any_refused) << "check status " << check_status;
  EXPECT_EQ(run.exit_status == 0, !any_refused) << run.output << run.errors;
}

// The undo either restores every stage with a backup, or, where the look
// refuses one, touches nothing and names each refused one.
void ExpectUndoAsDecided(const Decided& decided, const RunResult& undo,
                         const Files& before, const fs::path& dir) {
  bool any_refused = false;
  for (std::size_t i = 0; i < decided.undo_refuses.size(); ++i) {
    const BoardStage& stage = kBoardStages[i];
    const std::string refused = "Unable to restore " + stage.live + "!\r\n";
    // Compares presence with the decision, so a refusal missing from the output fails as well as
    // one too many.
    EXPECT_EQ(undo.output.find(refused) != std::string::npos,
              decided.undo_refuses[i])
        << stage.live << ": " << undo.output;
    any_refused = any_refused || decided.undo_refuses[i];
  }
  EXPECT_EQ(undo.exit_status, any_refused ? 1 : 0)
      << undo.output << undo.errors;
  // Only a refused undo is held to the snapshot, as one that restores does change files.
  if (any_refused) {
    EXPECT_TRUE(Snapshot(dir, true) == before)
        << "a refused undo changed files";
  }
}

TEST(DecisionAgreementTest, TheRunCheckAndUndoDecideEveryBoardStateAlike) {
  const Files beta6 = Beta6Board();
  const Files upgraded = UpgradedBoard();
  const std::string strings = BytesOf(upgraded, "QUOMBAR.STG");
  const std::string liners = BytesOf(upgraded, "QUOMBAR.DAT");
  auto board = [](Files files) {
    // Captures the list by copy, because the parameter is gone by the time the case's `make` is
    // called.
    return [files](const fs::path& dir) { WriteFiles(dir, files); };
  };
  const char* kLinks =
      "symbolic links: wine shows a Windows program a POSIX link as the file "
      "it leads to";
  const BoardCase cases[] = {
      {"a Beta6 board", board(beta6)},
      {"an upgraded board", board(upgraded)},
      {"half upgraded: the one-liners done, the rest Beta6",
       board(With(With(upgraded, "QUOMBAR.STG", BytesOf(beta6, "QUOMBAR.STG")),
                  "QUOMBAR.CFG", BytesOf(beta6, "QUOMBAR.CFG")))},
      {"the one-liners' backup alone",
       board(With(Without(beta6, "QUOMBAR.DAT"), "QUOMBAR.DB6",
                  BytesOf(beta6, "QUOMBAR.DAT")))},
      {"a stage stopped with its backup and temporary file",
       board(With(With(Without(beta6, "QUOMBAR.DAT"), "QUOMBAR.DB6",
                       BytesOf(beta6, "QUOMBAR.DAT")),
                  "QUOMBAR.DA$", "begun"))},
      {"an emptied QUOMBAR.DAT beside its backup",
       board(With(upgraded, "QUOMBAR.DAT", ""))},
      {"upgraded strings whose explanation was taken out",
       board(With(upgraded, "QUOMBAR.STG",
                  strings.substr(0, strings.find("[STRINGS]"))))},
      {"upgraded strings with a line taken out above the explanation",
       board(With(upgraded, "QUOMBAR.STG",
                  strings.substr(strings.find("\r\n") + 2)))},
      {"Beta6 strings whose line 14 reads [strings]",
       board(With(beta6, "QUOMBAR.STG",
                  WithLine(BytesOf(beta6, "QUOMBAR.STG"), 14, "[strings]")))},
      {"one-liners posted since the upgrade, and the strings lost",
       board(Without(With(upgraded, "QUOMBAR.DAT", liners + liners),
                     "QUOMBAR.STG"))},
      {"an older QUOMBAR.DB6 beside a Beta6 board",
       board(With(beta6, "QUOMBAR.DB6", "older original\r\n"))},
      {"a directory named QUOMBAR.SB6",
       [&](const fs::path& dir) {
         WriteFiles(dir, beta6);
         fs::create_directory(dir / "QUOMBAR.SB6");
       }},
      {"QUOMBAR.DAT alone a symbolic link",
       [&](const fs::path& dir) {
         WriteFiles(dir, Without(beta6, "QUOMBAR.DAT"));
         fs::create_directory(dir / "real");
         WriteFiles(dir / "real", beta6);
         // The target is relative to the link, so each of the four directories leads to its own
         // copy under real.
         fs::create_symlink("real/QUOMBAR.DAT", dir / "QUOMBAR.DAT");
       },
       kLinks},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (kToolIsWindows && c.not_on_windows != nullptr) {
      SkipRow(c.name, c.not_on_windows);
      continue;
    }
    // One directory for each use: the run and the undo change files, and a shared board would show
    // the next one their result instead of the case's state.
    TempDir look, check_dir, run_dir, undo_dir;
    for (const fs::path& dir :
         {look.path, check_dir.path, run_dir.path, undo_dir.path}) {
      c.make(dir);
    }
    const Decided decided = DecideIn(look.path);
    std::cout << "== " << c.name << "\n" << decided.printed;
    RunResult check = RunWithInput(check_dir.path, "", {"--check"});
    const std::vector<CheckLine> lines = CheckLines(check.output);
    // The binary's check says what the rows chosen here say (where it runs
    // natively: quomup.exe looks through Windows' calls).
    if (!kToolIsWindows) {
      // Must hold before the lines are compared by index; a mismatch ends the whole test, later
      // cases included.
      ASSERT_EQ(lines.size(), decided.check_lines.size()) << check.output;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].told, decided.check_lines[i]);
      }
    }
    RunResult run = RunWithInput(run_dir.path, "y");
    ExpectRunDoesAsChecked(lines, run, check.exit_status);
    // Taken before the undo starts, for the comparison when it is refused.
    const Files before_undo = Snapshot(undo_dir.path, true);
    RunResult undo = RunWithInput(undo_dir.path, "y", {"--undo"});
    ExpectUndoAsDecided(decided, undo, before_undo, undo_dir.path);
  }
}

// A run at work holds the board's lock: where the system shows it without
// taking it, the check says the refusal a run gets, and the run gets it.
TEST(DecisionAgreementTest, ARunAtWorkIsToldByTheCheckAsTheRunIsRefused) {
  if (!kToolHasLinuxCalls) {
    GTEST_SKIP() << "only Linux shows a directory's lock without taking it "
                    "(/proc/locks); elsewhere the lock file tells";
  }
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // LOCK_NB makes a lock held elsewhere fail at once instead of hanging the test. The lock lasts
  // until `fd` is closed, so it covers both the check and the run below.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string refusal =
      "QUOMBAR.DAT: another run of quomup is upgrading this board: wait for "
      "it to end (one stopped with Ctrl-Z goes on after fg), then run again";
  RunResult check = RunWithInput(dir.path, "", {"--check"});
  // Only the first stage carries the refusal; the other two still tell what a run would do, each
  // with the stage it stops before.
  EXPECT_EQ(check.output,
            "QUOMBAR.DAT: a run refuses it: " + refusal +
                "\nQUOMBAR.STG: Beta6: a run upgrades it; a run stops before "
                "it, at QUOMBAR.DAT\nQUOMBAR.CFG: Beta6: a run upgrades it; a "
                "run stops before it, at QUOMBAR.DAT\n");
  EXPECT_EQ(check.exit_status, 3);
  RunResult run = RunWithInput(dir.path, "y");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors, "quomup: " + refusal + "\n");
  close(fd);
  // Once it is gone, the check says a run upgrades the board.
  RunResult again = RunWithInput(dir.path, "", {"--check"});
  // The status is now 1, for a board a run would upgrade, where the held lock gave 3.
  EXPECT_EQ(again.exit_status, 1) << again.output;
  // Neither the two checks nor the refused run, though answered with "y", has changed the board.
  EXPECT_TRUE(Snapshot(dir.path) == Beta6Board());
}

}  // namespace
