// Every system call the tool makes, failed in turn and killed at in turn:
// whatever stops the run, each old file survives whole under its live or its
// backup name, and one more run ends with the board a clean run leaves.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

// Large enough that the one-liners take several reads and writes.
constexpr std::size_t kLinerCopies = 1000;

// A board the loop starts from. `as_owner`: its directory and files belong
// to the unprivileged user, the files are read-only (0444), and every run
// is that user's, as a SysOp who keeps the board under its own account.
struct LoopBoard {
  Files files;
  bool with_equal_backups = false;
  bool as_owner = false;
  std::string label = "";
};

std::string Label(const LoopBoard& board) {
  return std::string(board.as_owner ? "[owner, read-only] " : "") +
         (board.with_equal_backups ? "[equal backups] " : "") + board.label;
}

// Writes the board into `dir`, giving it to its owner where it has one.
void MakeBoard(const std::filesystem::path& dir, const LoopBoard& board) {
  WriteFiles(dir, board.files);
  if (board.as_owner) GiveBoardTo(dir, board.files, kUnprivilegedUser, 0444);
}

// The words before the tool: the tracer's, then the switch to the owner.
std::vector<std::string> Prefix(const LoopBoard& board,
                                std::vector<std::string> tracer) {
  if (board.as_owner) {
    tracer.insert(tracer.end(), kAsUnprivilegedUser.begin(),
                  kAsUnprivilegedUser.end());
  }
  return tracer;
}

const std::string kLeftLock = "a lock file left by a kill";

// What a stopped run leaves for the next one, all that run can see of it:
// each entry's bytes and mode, and which entries are names of one file.
struct BoardState {
  struct Entry {
    std::string name;
    std::string bytes;
    mode_t mode;
    std::size_t file;  // entries with the same number are one file
  };
  std::vector<Entry> entries;

  std::string Key() const {
    std::string key;
    for (const Entry& e : entries) {
      // A lock file left by a kill names the killed process, a new one each
      // time; any such file is taken over alike.
      const std::string& bytes = e.name == "QUOMBAR.LK$" ? kLeftLock : e.bytes;
      key += e.name + '\0' + std::to_string(e.mode) + '\0' +
             std::to_string(e.file) + '\0' + std::to_string(bytes.size()) +
             '\0' + bytes;
    }
    return key;
  }
};

BoardState CaptureState(const std::filesystem::path& dir) {
  BoardState state;
  std::vector<std::pair<dev_t, ino_t>> files;
  for (const auto& [name, bytes] : Snapshot(dir)) {
    struct stat info;
    if (lstat((dir / name).c_str(), &info) != 0) continue;
    std::pair<dev_t, ino_t> id = {info.st_dev, info.st_ino};
    auto at = std::find(files.begin(), files.end(), id);
    if (at == files.end()) at = files.insert(files.end(), id);
    state.entries.push_back({name, bytes, info.st_mode & 07777,
                             static_cast<std::size_t>(at - files.begin())});
  }
  return state;
}

// Makes the state again in an empty `dir`: the files, their hard links,
// their modes, and the owner where the board has one.
void RestoreState(const std::filesystem::path& dir, const BoardState& state,
                  bool as_owner) {
  std::map<std::size_t, std::string> first_name;
  for (const BoardState::Entry& e : state.entries) {
    auto [at, is_first] = first_name.emplace(e.file, e.name);
    if (is_first) {
      WriteFile(dir / e.name, e.bytes);
      ASSERT_EQ(chmod((dir / e.name).c_str(), e.mode), 0);
      if (as_owner) {
        ASSERT_EQ(
            chown((dir / e.name).c_str(), kUnprivilegedUser, kUnprivilegedUser),
            0);
      }
    } else {
      std::filesystem::create_hard_link(dir / at->second, dir / e.name);
    }
  }
  if (as_owner) {
    ASSERT_EQ(chown(dir.c_str(), kUnprivilegedUser, kUnprivilegedUser), 0);
  }
}

std::string ReadIfThere(const std::filesystem::path& path) {
  return Exists(path) && std::filesystem::is_regular_file(path) ? ReadFile(path)
                                                                : std::string();
}

// What a directory holds, one entry a line, each file named by what its
// bytes are: the record of a case that did not complete.
std::string Describe(const Files& files,
                     const std::vector<StageFixture>& stages) {
  std::ostringstream out;
  for (const auto& [name, bytes] : files) {
    out << "  " << name << ": ";
    std::string what;
    for (const StageFixture& s : stages) {
      if (bytes == s.old_bytes) what = "the old " + s.live;
      if (bytes == s.new_bytes) what = "the new " + s.live;
      if (what.empty() && !bytes.empty() &&
          s.new_bytes.compare(0, bytes.size(), bytes) == 0) {
        what = "the start of the new " + s.live;
      }
    }
    if (bytes.empty()) what = "empty";
    out << (what.empty() ? "other bytes" : what) << " (" << bytes.size()
        << " bytes)\n";
  }
  return out.str();
}

// What `text` holds between the first `before` and the next `after`.
std::string Between(std::string_view text, std::string_view before,
                    std::string_view after) {
  std::size_t begin = text.find(before);
  if (begin == std::string_view::npos) return "";
  begin += before.size();
  std::size_t end = text.find(after, begin);
  if (end == std::string_view::npos) return "";
  return std::string(text.substr(begin, end - begin));
}

// Every line the tool writes to standard error begins so.
constexpr std::string_view kProgramPrefix = "quomup: ";

// Each old file is whole under its live or its backup name.
void ExpectNoOriginalLost(const std::filesystem::path& dir,
                          const std::vector<StageFixture>& stages) {
  for (const StageFixture& s : stages) {
    EXPECT_TRUE(ReadIfThere(dir / s.live) == s.old_bytes ||
                ReadIfThere(dir / s.backup) == s.old_bytes)
        << s.live << " is lost";
  }
}

// What the runs of a loop are asked to do, and what they show: the upgrade
// of a Beta6 board, or quomup --undo on a board just upgraded.
struct RunKind {
  std::string name;
  std::vector<std::string> arguments;
  std::string text_up_to_prompt;
  std::string text_after_clean_run;
  // A stage's line once the run has done it, and the one when it refuses.
  std::string (*done_line)(const BoardStage&);
  std::string (*refused_line)(const BoardStage&);
  // The stage's files as the run leaves them once it has done it, and
  // whether the run has changed the live file yet.
  bool (*is_done)(const std::filesystem::path& dir, const StageFixture&);
  bool (*live_changed)(const std::filesystem::path& dir, const StageFixture&);
  // The run with no fault after a stopped one: what it must show and leave,
  // `left` being what the stopped run left; false when it refused a stage.
  bool (*expect_next_run)(const RunKind& kind, const RunResult& again,
                          const std::filesystem::path& dir,
                          const std::vector<StageFixture>& stages,
                          const Files& clean, const std::string& left);
};

// The upgrade run again ends as a clean run does.
bool ExpectUpgradeCompletes(const RunKind&, const RunResult& again,
                            const std::filesystem::path& dir,
                            const std::vector<StageFixture>& stages,
                            const Files& clean, const std::string& left) {
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  Files after = Snapshot(dir);
  EXPECT_TRUE(after == clean)
      << "the stopped run left:\n"
      << left << "one more run left:\n"
      << Describe(after, stages) << again.output << again.errors;
  return true;
}

std::string NoBackupLine(const BoardStage& stage) {
  return stage.live + " has no backup, left as it is.\r\n";
}

// The undo run again restores what the stopped one left, each stage shown
// restored or (done by the stopped run) with no backup, and leaves the
// Beta6 board; or it refuses a stage, shown as the tool shows a refusal,
// with every old file still whole under one of its names.
bool ExpectUndoCompletes(const RunKind& kind, const RunResult& again,
                         const std::filesystem::path& dir,
                         const std::vector<StageFixture>& stages,
                         const Files& clean, const std::string& left) {
  SCOPED_TRACE("the stopped run left:\n" + left + "one more run showed:\n" +
               again.output + again.errors);
  EXPECT_EQ(again.signal_number, 0);
  std::string screen = kind.text_up_to_prompt;
  std::size_t stage = 0;
  for (; stage < std::size(kBoardStages); ++stage) {
    const BoardStage& s = kBoardStages[stage];
    std::string line =
        again.output.substr(screen.size() + (stage == 0 ? 4 : 0));
    std::string done = kind.done_line(s), no_backup = NoBackupLine(s);
    if (!line.starts_with(done) && !line.starts_with(no_backup)) break;
    screen += (stage == 0 ? "\r\n\r\n" : "") +
              (line.starts_with(done) ? done : no_backup);
  }
  if (stage == std::size(kBoardStages)) {
    EXPECT_EQ(again.output, screen);
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.errors, "");
    Files after = Snapshot(dir);
    EXPECT_TRUE(after == clean) << "one more run left:\n"
                                << Describe(after, stages);
    return true;
  }
  // A refusal: its line ends the screen, and standard error says why in
  // one line that names one of the refused stage's files.
  const BoardStage& refused = kBoardStages[stage];
  EXPECT_EQ(again.output, screen + kind.refused_line(refused));
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(std::count(again.errors.begin(), again.errors.end(), '\n'), 1);
  std::string name = Between(again.errors, kProgramPrefix, ": ");
  EXPECT_TRUE(name == refused.live || name == refused.backup ||
              name == refused.temporary)
      << again.errors;
  ExpectNoOriginalLost(dir, stages);
  return false;
}

const RunKind kUpgradeRun = {
    "upgrade",
    {},
    TextUpToPrompt(),
    TextAfterCompleteRun(),
    [](const BoardStage& s) { return s.upgraded_line; },
    [](const BoardStage& s) { return s.failed_line; },
    [](const std::filesystem::path& dir, const StageFixture& s) {
      return ReadIfThere(dir / s.live) == s.new_bytes &&
             ReadIfThere(dir / s.backup) == s.old_bytes;
    },
    [](const std::filesystem::path& dir, const StageFixture& s) {
      return ReadIfThere(dir / s.live) == s.new_bytes;
    },
    ExpectUpgradeCompletes,
};

// The old file back under its live name, and no backup.
bool IsRestored(const std::filesystem::path& dir, const StageFixture& s) {
  return ReadIfThere(dir / s.live) == s.old_bytes && !Exists(dir / s.backup);
}

const RunKind kUndoRun = {
    "undo",
    {"--undo"},
    kUndoWarningLine + "\r\n" + kUndoPromptLine,
    "\r\n\r\nQUOMBAR.DAT restored.\r\nQUOMBAR.STG restored.\r\n"
    "QUOMBAR.CFG restored.\r\n",
    [](const BoardStage& s) { return s.live + " restored.\r\n"; },
    [](const BoardStage& s) { return "Unable to restore " + s.live + "!\r\n"; },
    IsRestored,
    IsRestored,
    ExpectUndoCompletes,
};

// Calls that only manage memory and signals, not files or the console.
const std::set<std::string> kNotInjected = {
    "rt_sigaction", "rt_sigprocmask", "mmap", "munmap", "brk",
    "mprotect",     "exit_group",     "+++",  "---"};

struct CallCounts {
  std::map<std::string, int> before_main;  // the loader's and libc's own
  std::map<std::string, int> by_tool;
};

// The tool's first own call arms the break key; what comes before it is
// the program being loaded.
CallCounts CountCalls(const std::string& trace) {
  CallCounts counts;
  bool in_tool = false;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::string name = line.substr(0, line.find_first_of("( "));
    if (line.rfind("rt_sigaction(SIGINT", 0) == 0) in_tool = true;
    if (kNotInjected.count(name) != 0 || name.empty()) continue;
    (in_tool ? counts.by_tool : counts.before_main)[name]++;
  }
  return counts;
}

// The first group of a stop's location, by the file its error line names,
// as the README places them.
const std::map<std::string, std::string> kGroupOfFile = {
    {"standard input", "0000"},
    {"standard output", "0000"},
    {"QUOMBAR.DAT", "0001"},
    {"QUOMBAR.DB6", "0001"},
    {"QUOMBAR.DA$", "0001"},
    {"QUOMBAR.STG", "0002"},
    {"QUOMBAR.SB6", "0002"},
    {"QUOMBAR.ST$", "0002"},
    {"QUOMBAR.CFG", "0003"},
    {"QUOMBAR.CB6", "0003"},
    {"QUOMBAR.CF$", "0003"},
    // The lock is taken before the first stage, whose line its refusal shows.
    {"QUOMBAR.LK$", "0001"},
};

// Operations that read: an I/O error during one is a read fault (161), during
// any other a write fault (160).
const std::set<std::string> kReadOperations = {"0001", "0003", "0006", "000A"};

// The operations (a stop's second group) a failed call may stop in, as the
// README names them: a sync of the new file is 0007, of the directory 0008,
// whose open and close stop there too.
const std::map<std::string, std::set<std::string>> kOperationsOfCall = {
    {"openat", {"0001", "0002", "0008", "000A"}},
    {"newfstatat", {"0001", "0006", "000A"}},  // opendir checks what it opened
    {"read", {"0003"}},
    {"write", {"0004"}},
    {"close", {"0005", "0008", "000A"}},  // closedir ends a listing
    {"fsync", {"0007", "0008"}},
    {"sync_file_range", {"0007"}},
    {"getdents64", {"000A"}},
    {"rename", {"000B"}},
    {"renameat2", {"000B"}},
    {"ftruncate", {"0002"}},
    {"unlink", {"0002"}},
    {"ioctl", {"0001"}},
    {"fcntl", {"0001"}},
    {"pselect6", {"0003"}},
};

// A run that stopped: the stop's line is whole, its code is the exit status
// and fits the failed call, its operation is the one the failed call does,
// and standard error names the file of its location and the system's words
// for the error.
void ExpectStopFits(const RunResult& result, const std::string& call,
                    const std::string& error) {
  std::string stop = RuntimeErrorIn(result.output);
  ASSERT_FALSE(stop.empty()) << "exit status " << result.exit_status
                             << " without a stop: " << result.output;
  // "Runtime error NNN at GGGG:OOOO.", its shape checked already.
  std::string code = Between(stop, "Runtime error ", " at ");
  std::string group = Between(stop, " at ", ":");
  std::string operation = Between(stop, ":", ".");
  EXPECT_EQ(std::stoi(code), result.exit_status) << stop;
  auto operations = kOperationsOfCall.find(call);
  if (operations == kOperationsOfCall.end()) {
    ADD_FAILURE() << "a failed " << call << " stops the run: " << stop;
  } else {
    EXPECT_EQ(operations->second.count(operation), 1u)
        << stop << " for a failed " << call;
  }
  if (error == "ENOSPC") {
    EXPECT_EQ(code, "101") << stop;
  } else {
    // A close is a read fault for a file only read, a write fault for a new
    // one; both may stand under a live name.
    if (operation == "0005") {
      EXPECT_TRUE(code == "160" || code == "161") << stop;
    } else {
      EXPECT_EQ(code, kReadOperations.count(operation) ? "161" : "160") << stop;
    }
  }
  const std::string reason = std::strerror(error == "ENOSPC" ? ENOSPC : EIO);
  std::size_t name_end = result.errors.rfind(": " + reason);
  ASSERT_TRUE(result.errors.starts_with(kProgramPrefix)) << result.errors;
  ASSERT_TRUE(name_end != std::string::npos &&
              name_end >= kProgramPrefix.size())
      << result.errors;
  std::string name = result.errors.substr(kProgramPrefix.size(),
                                          name_end - kProgramPrefix.size());
  EXPECT_EQ(result.errors, "quomup: " + name + ": " + reason + "\n");
  auto file = kGroupOfFile.find(name);
  ASSERT_NE(file, kGroupOfFile.end()) << "no group for " << name;
  EXPECT_EQ(group, file->second) << stop << " names " << name;
}

// A stage that refused to run because a call before any change failed: the
// stage's failure text ends the screen, and standard error names the file
// with the system's words for the error.
void ExpectRefusalFits(const RunKind& kind, const RunResult& result,
                       const std::string& error) {
  EXPECT_EQ(RuntimeErrorIn(result.output), "") << result.output;
  const std::string& out = result.output;
  // The refused stage's failure line ends the screen.
  auto refused = std::find_if(std::begin(kBoardStages), std::end(kBoardStages),
                              [&](const BoardStage& stage) {
                                return out.ends_with(kind.refused_line(stage));
                              });
  ASSERT_NE(refused, std::end(kBoardStages))
      << "exit status 1 without a refusal: " << out;
  const std::string& live = refused->live;
  const std::string reason = std::strerror(error == "ENOSPC" ? ENOSPC : EIO);
  ASSERT_TRUE(result.errors.starts_with(kProgramPrefix)) << result.errors;
  ASSERT_TRUE(result.errors.ends_with(": " + reason + "\n")) << result.errors;
  // "quomup: NAME: ...": no name of the board's holds ": ".
  std::string name = Between(result.errors, kProgramPrefix, ": ");
  auto file = kGroupOfFile.find(name);
  ASSERT_NE(file, kGroupOfFile.end()) << "no group for " << name;
  // The file named belongs to the refused stage.
  EXPECT_EQ(file->second, kGroupOfFile.at(live)) << result.errors;
}

// A run that ended as one clean run does: the whole screen, nothing on
// standard error, and the board one clean run leaves.
void ExpectCleanRun(const RunResult& result, const std::filesystem::path& dir,
                    const std::vector<StageFixture>& stages) {
  EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
  EXPECT_EQ(result.output, TextUpToPrompt() + TextAfterCompleteRun());
  EXPECT_EQ(result.errors, "");
  EXPECT_TRUE(Snapshot(dir) == UpgradedBoardOf(stages))
      << Describe(Snapshot(dir), stages);
}

// How the call under test ends the run: it fails, or the run is killed at it.
enum class Injected { kCallFails, kKilledAtCall };

// How a failed call fails: a write as on a full disk, anything else as on a
// broken one.
std::string InjectedError(const std::string& call) {
  return call == "write" || call == "pwrite64" || call == "writev" ? "ENOSPC"
                                                                   : "EIO";
}

// One stopped run: the board, the call, its number among the tool's own
// calls of that name, and how the run is stopped there.
struct StopCase {
  const RunKind* kind;
  const LoopBoard* board;
  std::string call;
  int skipped;  // calls of that name before the tool's own
  int n;
  bool reached;  // whether the plain run made an nth call
  Injected stop;
  bool run_again = true;  // else only the stopped run is checked
};

std::string Name(const StopCase& c) {
  return c.kind->name + ": " + Label(*c.board) + c.call + " number " +
         std::to_string(c.n) +
         (c.stop == Injected::kCallFails
              ? " fails with " + InjectedError(c.call)
              : std::string(" is killed at"));
}

// The boards that killed runs left, each once: the next run's starting
// points, which the recovery loop stops in turn.
struct StoppedBoards {
  std::mutex lock;
  std::map<std::string, std::pair<const LoopBoard*, BoardState>> by_key;

  void Add(const LoopBoard* board, BoardState state) {
    std::string key = std::string(board->as_owner ? "o" : "r") + state.Key();
    std::lock_guard<std::mutex> hold(lock);
    by_key.emplace(std::move(key), std::make_pair(board, std::move(state)));
  }
};

// Stops the run as the case says, checks what the stopped run left, then
// runs again with no fault and compares the whole directory with `clean`.
// What a killed run left is kept in `stopped_boards`. False when the run
// again refused a stage.
bool RunStopCase(const StopCase& c, const std::vector<StageFixture>& stages,
                 const Files& clean, StoppedBoards& stopped_boards) {
  SCOPED_TRACE(Name(c));
  const RunKind& kind = *c.kind;
  TempDir dir, trace_dir;
  MakeBoard(dir.path, *c.board);
  std::string when = ":when=" + std::to_string(c.skipped + c.n);
  std::string inject =
      c.call +
      (c.stop == Injected::kCallFails ? ":error=" + InjectedError(c.call)
                                      : std::string(":signal=SIGKILL")) +
      when;
  std::string trace_out = (trace_dir / "trace").string();
  RunResult result =
      RunWithInput(dir.path, "y", kind.arguments,
                   Prefix(*c.board, StracePrefix({.trace_file = trace_out,
                                                  .calls = c.call,
                                                  .injections = {inject}})));
  // No trace at all when the tracer could not start: the case fails below.
  std::string trace = ReadIfThere(trace_out);
  bool stopped =
      c.stop == Injected::kCallFails
          ? trace.find("(INJECTED)") != std::string::npos
          : trace.find("+++ killed by SIGKILL +++") != std::string::npos;
  // The run is the plain run up to the nth call, so it makes that call.
  EXPECT_EQ(stopped, c.reached) << trace;
  if (c.stop == Injected::kKilledAtCall && stopped) {
    // The tracer saw its tracee die before it ended itself: nothing of
    // the run is left running.
    EXPECT_EQ(result.signal_number, SIGKILL);
    stopped_boards.Add(c.board, CaptureState(dir.path));
  } else {
    const std::set<int> documented = {0, 1, 101, 160, 161};
    EXPECT_EQ(result.signal_number, 0);
    EXPECT_EQ(documented.count(result.exit_status), 1u)
        << "exit status " << result.exit_status << "\n"
        << result.output << result.errors;
  }
  ExpectNoOriginalLost(dir.path, stages);
  // A run that fails leaves every live name holding a whole file, old or
  // new, whatever the file system keeps: the board can start. (A kill
  // leaves the next run to complete it.)
  if (c.stop == Injected::kCallFails) {
    for (const StageFixture& s : stages) {
      std::string live = ReadIfThere(dir.path / s.live);
      EXPECT_TRUE(live == s.old_bytes || live == s.new_bytes)
          << s.live << " holds no whole file\n"
          << Describe(Snapshot(dir.path), stages);
    }
  }
  for (const StageFixture& s : stages) {
    if (result.output.find(WithoutLineEnd(kind.done_line(s))) !=
        std::string::npos) {
      EXPECT_TRUE(kind.is_done(dir.path, s))
          << s.live << " reported done\n"
          << Describe(Snapshot(dir.path), stages);
    } else if (c.stop == Injected::kCallFails) {
      // A stop shows every stage done before it, but for a failed
      // directory sync, after which the names may not last, and a screen
      // that cannot be written.
      const std::string stop = RuntimeErrorIn(result.output);
      if (stop.find(":0008") == std::string::npos &&
          stop.find(" 0000:") == std::string::npos) {
        EXPECT_FALSE(kind.live_changed(dir.path, s))
            << s.live << " done but not shown";
      }
    }
  }
  // A file that could not be renamed is no success either, and standard
  // error says why, in one line.
  if (std::any_of(std::begin(kBoardStages), std::end(kBoardStages),
                  [&](const BoardStage& s) {
                    return result.output.find(kind.refused_line(s)) !=
                           std::string::npos;
                  })) {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1)
        << result.errors;
  }
  // A lost write, or one not known to be on the disk, is never success.
  if (c.stop == Injected::kCallFails && stopped &&
      (c.call == "write" || c.call == "fsync" || c.call == "fdatasync")) {
    EXPECT_NE(result.exit_status, 0) << result.output;
  }
  if (result.exit_status == 1) {
    ExpectRefusalFits(kind, result, InjectedError(c.call));
  } else if (result.exit_status > 1) {
    ExpectStopFits(result, c.call, InjectedError(c.call));
  } else {
    // Success, or a kill: no stop on the screen.
    EXPECT_EQ(RuntimeErrorIn(result.output), "");
  }
  if (!stopped) {
    EXPECT_EQ(result.output,
              kind.text_up_to_prompt + kind.text_after_clean_run);
    EXPECT_EQ(result.exit_status, 0);
  }
  if (!c.run_again) return true;
  std::string left = Describe(Snapshot(dir.path), stages);
  RunResult again =
      RunWithInput(dir.path, "y", kind.arguments, Prefix(*c.board, {}));
  return kind.expect_next_run(kind, again, dir.path, stages, clean, left);
}

// The cores this process may run on, as taskset or a cpuset sets them,
// which std::thread::hardware_concurrency does not see.
unsigned CoresToRunOn() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) {
    return std::thread::hardware_concurrency();
  }
  return static_cast<unsigned>(CPU_COUNT(&cores));
}

// Runs `work` for 0 to count - 1, as many at a time as the process has
// cores: each case has its own directories, and the tool runs in processes
// of its own.
void InParallel(std::size_t count,
                const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  unsigned workers_count = std::max(2u, CoresToRunOn());
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < workers_count; ++i) workers.emplace_back(worker);
  for (std::thread& t : workers) t.join();
}

// A plain traced run on a fresh copy of the board, which must end as a
// clean run does; the calls it made, by name.
CallCounts CountPlainRun(const RunKind& kind, const LoopBoard& board,
                         const Files& clean,
                         const std::vector<StageFixture>& stages) {
  TempDir traced, trace_dir;
  MakeBoard(traced.path, board);
  std::string trace_file = (trace_dir / "trace").string();
  RunResult plain =
      RunWithInput(traced.path, "y", kind.arguments,
                   Prefix(board, StracePrefix({.trace_file = trace_file})));
  EXPECT_EQ(plain.exit_status, 0) << plain.errors;
  EXPECT_EQ(plain.output, kind.text_up_to_prompt + kind.text_after_clean_run);
  EXPECT_EQ(plain.errors, "");
  // The clean run's directory, which every stopped board must end as.
  EXPECT_TRUE(Snapshot(traced.path) == clean)
      << Describe(Snapshot(traced.path), stages);
  CallCounts counts = CountCalls(ReadIfThere(trace_file));
  EXPECT_FALSE(counts.by_tool.empty()) << "no call of the tool's was traced";
  return counts;
}

// A run that completes a killed run's board, killed in its turn at its
// nth call of `call`.
struct RecoveryCase {
  const LoopBoard* board;
  const BoardState* state;
  std::string state_text;  // the board as Describe shows it
  std::string call;
  int skipped;
  int n;
};

// The boards that killed recovery runs left, each once, with the first case
// that left it: the third run's starting points.
struct RecoveredBoards {
  struct Left {
    const LoopBoard* board;
    std::string case_name;
    BoardState state;
  };
  std::mutex lock;
  std::map<std::string, Left> by_key;

  void Add(const LoopBoard* board, const std::string& case_name,
           BoardState state) {
    std::string key = std::string(board->as_owner ? "o" : "r") + state.Key();
    std::lock_guard<std::mutex> hold(lock);
    by_key.emplace(std::move(key), Left{board, case_name, std::move(state)});
  }
};

// The recovery run killed as the case says must still keep every old file;
// what it left is kept in `left` for the third run.
void RunRecoveryCase(const RecoveryCase& c,
                     const std::vector<StageFixture>& stages,
                     RecoveredBoards& left) {
  std::string name = Label(*c.board) + "after a kill that left:\n" +
                     c.state_text + "the next run killed at its " + c.call +
                     " number " + std::to_string(c.n) + "\n";
  SCOPED_TRACE(name);
  TempDir dir, trace_dir;
  RestoreState(dir.path, *c.state, c.board->as_owner);
  std::string trace_out = (trace_dir / "trace").string();
  RunResult killed = RunWithInput(
      dir.path, "y", {},
      Prefix(*c.board,
             StracePrefix({.trace_file = trace_out,
                           .calls = c.call,
                           .injections = {c.call + ":signal=SIGKILL:when=" +
                                          std::to_string(c.skipped + c.n)}})));
  EXPECT_NE(ReadIfThere(trace_out).find("+++ killed by SIGKILL +++"),
            std::string::npos)
      << ReadIfThere(trace_out);
  EXPECT_EQ(killed.signal_number, SIGKILL);
  ExpectNoOriginalLost(dir.path, stages);
  left.Add(c.board, name, CaptureState(dir.path));
}

// A third run with no fault, on a board a killed recovery left, must end as
// a clean run does.
void RunThirdTime(const LoopBoard& board, const std::string& case_name,
                  const BoardState& state,
                  const std::vector<StageFixture>& stages, const Files& clean) {
  SCOPED_TRACE(case_name);
  TempDir dir;
  RestoreState(dir.path, state, board.as_owner);
  std::string left = Describe(Snapshot(dir.path), stages);
  RunResult third = RunWithInput(dir.path, "y", {}, Prefix(board, {}));
  EXPECT_EQ(third.exit_status, 0) << third.output << third.errors;
  Files after = Snapshot(dir.path);
  EXPECT_TRUE(after == clean)
      << "the killed recovery left:\n"
      << left << "one more run left:\n"
      << Describe(after, stages) << third.output << third.errors;
}

// The calls of a recovery run that are killed at, and how many of each
// name from its first. A kill lands as the call begins, so a kill at a call
// that only looks (a stat, a read, a listing, a close) leaves the board the
// kill at the next call that changes something leaves: only the calls that
// create, write, sync, name, link, remove, empty or give a mode are killed
// at. The first 10 of each name are where a stage being completed decides and
// undoes; the later ones repeat what the first loop already stops at. Each
// board a first-run kill left is taken once (many kills leave the same
// board, and the next run sees nothing but the board), and each board a
// killed recovery leaves is run a third time once: some 40 boards times
// some 40 kills. The loop is a test of its own, with its own time limit:
// its kills of the first run again (without the run after each), then some
// 1300 killed recoveries and 150 third runs, about twice the first loop's
// time.
const std::set<std::string> kRecoveryCallsKilledAt = {
    "openat",   "write",     "fsync",  "fdatasync", "rename",
    "renameat", "renameat2", "link",   "linkat",    "unlink",
    "unlinkat", "ftruncate", "fchmod", "fchown"};
constexpr int kRecoveryCallsKilled = 10;

enum class Loop { kStopThenRunAgain, kKillTheRecoveryToo };

// The loop over `boards`: every call of a plain run failed and killed at in
// turn, each stopped board run again; or every call killed at, and each
// board a kill left completed and killed at its early calls, then run a third
// time (the upgrade's runs only).
void RunInjectionLoop(const std::vector<LoopBoard>& boards,
                      const std::vector<StageFixture>& stages,
                      const Files& expected, Loop loop,
                      const RunKind& kind = kUpgradeRun) {
  const bool recovery = loop == Loop::kKillTheRecoveryToo;
  std::vector<StopCase> cases;
  std::map<std::string, int> calls_seen;
  for (const LoopBoard& board : boards) {
    SCOPED_TRACE(Label(board) + "plain run");
    CallCounts counts = CountPlainRun(kind, board, expected, stages);
    if (::testing::Test::HasFatalFailure() || counts.by_tool.empty()) return;
    for (const auto& [call, count] : counts.by_tool) {
      calls_seen[call] = std::max(calls_seen[call], count);
      // Each call the plain run made, and one past the last, which must
      // leave the run untouched.
      for (int n = 1; n <= count + 1; ++n) {
        for (Injected stop : {Injected::kCallFails, Injected::kKilledAtCall}) {
          if (recovery && (stop != Injected::kKilledAtCall || n > count))
            continue;
          cases.push_back({&kind, &board, call, counts.before_main[call], n,
                           n <= count, stop, !recovery});
        }
      }
    }
  }
  auto start = std::chrono::steady_clock::now();
  StoppedBoards stopped_boards;
  std::atomic<int> refused{0};  // runs again that refused a stage
  InParallel(cases.size(), [&](std::size_t i) {
    if (!RunStopCase(cases[i], stages, expected, stopped_boards)) ++refused;
  });
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  // The recovery loop: each stopped board's own plain run counted, then
  // killed at in turn.
  std::vector<const std::pair<const LoopBoard*, BoardState>*> states;
  std::vector<RecoveryCase> recoveries;
  std::vector<const RecoveredBoards::Left*> third_runs;
  RecoveredBoards recovered;
  auto recovery_start = std::chrono::steady_clock::now();
  if (recovery) {
    for (const auto& [key, entry] : stopped_boards.by_key)
      states.push_back(&entry);
    std::vector<CallCounts> recovery_counts(states.size());
    InParallel(states.size(), [&](std::size_t i) {
      const auto& [board, state] = *states[i];
      SCOPED_TRACE(Label(*board) + "plain run after a kill");
      TempDir traced, trace_dir;
      RestoreState(traced.path, state, board->as_owner);
      std::string trace_file = (trace_dir / "trace").string();
      RunResult plain = RunWithInput(
          traced.path, "y", {},
          Prefix(*board, StracePrefix({.trace_file = trace_file})));
      EXPECT_EQ(plain.exit_status, 0) << plain.output << plain.errors;
      recovery_counts[i] = CountCalls(ReadIfThere(trace_file));
    });
    for (std::size_t i = 0; i < states.size(); ++i) {
      const auto& [board, state] = *states[i];
      Files files;
      for (const BoardState::Entry& e : state.entries) {
        files.emplace_back(e.name, e.bytes);
      }
      std::string text = Describe(files, stages);
      for (const auto& [call, count] : recovery_counts[i].by_tool) {
        if (kRecoveryCallsKilledAt.count(call) == 0) continue;
        for (int n = 1; n <= std::min(count, kRecoveryCallsKilled); ++n) {
          recoveries.push_back({board, &state, text, call,
                                recovery_counts[i].before_main[call], n});
        }
      }
    }
    InParallel(recoveries.size(), [&](std::size_t i) {
      RunRecoveryCase(recoveries[i], stages, recovered);
    });
    for (const auto& [key, left] : recovered.by_key)
      third_runs.push_back(&left);
    InParallel(third_runs.size(), [&](std::size_t i) {
      const RecoveredBoards::Left& left = *third_runs[i];
      RunThirdTime(*left.board, left.case_name, left.state, stages, expected);
    });
  }
  std::chrono::duration<double> recovery_took =
      std::chrono::steady_clock::now() - recovery_start;

  // Stopped runs by board: failed calls, then kills.
  std::map<const LoopBoard*, std::pair<int, int>> stopped;
  int past_the_last = 0;
  for (const StopCase& c : cases) {
    if (!c.reached) {
      ++past_the_last;
    } else if (c.stop == Injected::kCallFails) {
      ++stopped[c.board].first;
    } else {
      ++stopped[c.board].second;
    }
  }
  std::cout << kind.name
            << (recovery ? " injection loop, the first run:"
                         : " injection loop, each stopped run run again:");
  for (const LoopBoard& board : boards) {
    std::cout << " " << Label(board) << stopped[&board].first
              << " failed calls and " << stopped[&board].second << " kills;";
  }
  std::cout << " " << past_the_last << " runs past the last call; " << refused
            << " runs again refused a stage; " << took.count() << " s; calls:";
  for (const auto& [call, count] : calls_seen) {
    std::cout << " " << call << " (" << count << ")";
  }
  std::cout << "\n";
  if (recovery) {
    std::cout << "recovery loop: " << states.size() << " boards left by kills, "
              << recoveries.size() << " recovery runs killed, "
              << third_runs.size() << " boards they left run a third time; "
              << recovery_took.count() << " s\n";
  }
  int failed_calls = 0, kills = 0;
  for (const auto& [board, counts] : stopped) {
    failed_calls += counts.first;
    kills += counts.second;
  }
  ::testing::Test::RecordProperty("failed_call_runs", failed_calls);
  ::testing::Test::RecordProperty("killed_runs", kills);
  ::testing::Test::RecordProperty("killed_recovery_runs",
                                  static_cast<int>(recoveries.size()));
}

TEST(InjectionTest, AnyStopThenOneMoreRunCompletesTheUpgrade) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  const std::vector<LoopBoard> boards = {{Beta6BoardOf(stages), false},
                                         {Beta6BoardOf(stages, true), true}};
  RunInjectionLoop(boards, stages, UpgradedBoardOf(stages),
                   Loop::kStopThenRunAgain);
}

// A kill at any call of the first run, then the run that completes it killed at
// any of its early calls: one more run still ends as a clean run does.
TEST(InjectionTest, AKilledRunThenAKilledRecoveryThenOneMoreRunCompletes) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  const std::vector<LoopBoard> boards = {{Beta6BoardOf(stages), false},
                                         {Beta6BoardOf(stages, true), true}};
  RunInjectionLoop(boards, stages, UpgradedBoardOf(stages),
                   Loop::kKillTheRecoveryToo);
}

// Why the board cannot be given to the unprivileged user and run as that
// user here, or "" when it can.
std::string WhyNoOwnerBoards() {
  if (geteuid() != 0) return "needs root to give the board away";
  if (access("/usr/bin/setpriv", X_OK) != 0 &&
      access("/bin/setpriv", X_OK) != 0) {
    return "no setpriv to run as another user";
  }
  return "";
}

// The boards of a SysOp who keeps them under an account of its own, with
// read-only files: the backup made by hard link, and the old file
// renamed over an equal backup. A read-only old file gives a read-only
// temporary file, which its owner may not open for writing when it completes
// the stage.
std::vector<LoopBoard> OwnerBoards(const std::vector<StageFixture>& stages) {
  return {{Beta6BoardOf(stages), false, true},
          {Beta6BoardOf(stages, true), true, true}};
}

TEST(InjectionTest, AsTheOwnerOfReadOnlyFilesAnyStopThenOneMoreRunCompletes) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  if (std::string why = WhyNoOwnerBoards(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  const std::vector<LoopBoard> boards = OwnerBoards(stages);
  RunInjectionLoop(boards, stages, UpgradedBoardOf(stages),
                   Loop::kStopThenRunAgain);
}

TEST(InjectionTest, AsTheOwnerOfReadOnlyFilesAKilledRecoveryThenOneMoreRun) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  if (std::string why = WhyNoOwnerBoards(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  const std::vector<LoopBoard> boards = OwnerBoards(stages);
  RunInjectionLoop(boards, stages, UpgradedBoardOf(stages),
                   Loop::kKillTheRecoveryToo);
}

// quomup --undo on a board the upgrade just left, each of its calls failed
// and killed at in turn: whatever stops it, each old file is whole under
// one of its names, and one more undo gives back the Beta6 board, byte for
// byte with no backup left, or refuses with nothing lost. As root, and as
// the owner of read-only files.
TEST(InjectionTest, AnyStopOfAnUndoThenOneMoreUndoGivesTheBeta6BoardBack) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  std::vector<LoopBoard> boards = {
      {UpgradedBoardOf(stages), false, false, "[upgraded] "}};
  if (WhyNoOwnerBoards().empty()) {
    boards.push_back({UpgradedBoardOf(stages), false, true, "[upgraded] "});
  } else {
    std::cout << "no owner board: " << WhyNoOwnerBoards() << "\n";
  }
  RunInjectionLoop(boards, stages, Beta6BoardOf(stages),
                   Loop::kStopThenRunAgain, kUndoRun);
}

// A signal that arrives during any call the tool makes interrupts it
// (EINTR): the call is made again (but a close, which on Linux has closed
// the descriptor all the same, and counts as done), and the run ends as a
// clean run does,
// on a Beta6 board, one with equal backups, and one whose first stage an
// earlier run began (which completes it).
TEST(InjectionTest, AnInterruptedCallIsMadeAgainAndTheRunCompletes) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  // The first stage's old file already its backup, its new one begun.
  Files begun = AroundStage(stages, 0);
  begun.emplace_back(stages[0].backup, stages[0].old_bytes);
  begun.emplace_back(stages[0].temporary, stages[0].new_bytes.substr(0, 1000));
  begun = Sorted(std::move(begun));
  const std::vector<LoopBoard> boards = {
      {Beta6BoardOf(stages), false},
      {Beta6BoardOf(stages, true), true},
      {begun, false, false, "[first stage begun] "}};
  const Files clean = UpgradedBoardOf(stages);
  struct Case {
    const LoopBoard* board;
    std::string call;
    int skipped;
    int n;
  };
  std::vector<Case> cases;
  for (const LoopBoard& board : boards) {
    SCOPED_TRACE(Label(board) + "plain run");
    CallCounts counts = CountPlainRun(kUpgradeRun, board, clean, stages);
    for (const auto& [call, count] : counts.by_tool) {
      for (int n = 1; n <= count; ++n) {
        cases.push_back({&board, call, counts.before_main[call], n});
      }
    }
  }
  std::mutex lock;
  std::map<std::string, std::vector<std::string>> failed;  // call: cases
  InParallel(cases.size(), [&](std::size_t i) {
    const Case& c = cases[i];
    std::string name = Label(*c.board) + c.call + " number " +
                       std::to_string(c.n) + " interrupted";
    SCOPED_TRACE(name);
    TempDir dir, trace_dir;
    MakeBoard(dir.path, *c.board);
    std::string trace_out = (trace_dir / "trace").string();
    RunResult result = RunWithInput(
        dir.path, "y", {},
        StracePrefix({.trace_file = trace_out,
                      .calls = c.call,
                      .injections = {c.call + ":error=EINTR:when=" +
                                     std::to_string(c.skipped + c.n)}}));
    EXPECT_NE(ReadIfThere(trace_out).find("EINTR"), std::string::npos)
        << ReadIfThere(trace_out);
    Files after = Snapshot(dir.path);
    bool completed =
        result.signal_number == 0 && result.exit_status == 0 &&
        result.output == TextUpToPrompt() + TextAfterCompleteRun() &&
        result.errors == "" && after == clean;
    EXPECT_TRUE(completed) << "exit status " << result.exit_status
                           << ", signal " << result.signal_number << "\n"
                           << result.output << result.errors
                           << Describe(after, stages);
    if (!completed) {
      std::lock_guard<std::mutex> hold(lock);
      failed[c.call].push_back(
          Label(*c.board) + "number " + std::to_string(c.n) + ": " +
          RuntimeErrorIn(result.output) + " " +
          result.errors.substr(0, result.errors.find('\n')));
    }
  });
  std::cout << cases.size() << " interrupted calls";
  for (const auto& [call, cases_failed] : failed) {
    std::cout << "\n  " << call << " not made again in " << cases_failed.size()
              << " cases:";
    for (const std::string& f : cases_failed) std::cout << "\n    " << f;
  }
  std::cout << "\n";
}

// A file system that cannot sync a directory says EINVAL: each sync of the
// board's directory answering so (and no other sync) leaves the run
// complete, on both ways of making the backups.
TEST(InjectionTest, ADirectorySyncThatCannotBeDoneLetsTheRunComplete) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures();
  for (bool with_equal_backups : {false, true}) {
    SCOPED_TRACE(with_equal_backups ? "equal backups" : "plain board");
    // Which of the run's syncs are the directory's: -y shows each sync's
    // descriptor by its path.
    TempDir traced, trace_dir;
    WriteFiles(traced.path, Beta6BoardOf(stages, with_equal_backups));
    std::string trace_file = (trace_dir / "trace").string();
    RunWithInput(
        traced.path, "y", {},
        StracePrefix(
            {.options = {"-y"}, .trace_file = trace_file, .calls = "fsync"}));
    std::vector<int> directory_syncs;
    int n = 0;
    std::istringstream lines(ReadFile(trace_file));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("fsync(", 0) != 0) continue;
      ++n;
      if (line.find("<" + traced.path.string() + ">") != std::string::npos) {
        directory_syncs.push_back(n);
      }
    }
    ASSERT_GE(directory_syncs.size(), 2u) << ReadFile(trace_file);
    std::string inject = "fsync:error=EINVAL:when=";
    // strace takes one number per injection: the run is traced once per
    // directory sync, each failing that one.
    for (int which : directory_syncs) {
      SCOPED_TRACE("directory sync " + std::to_string(which));
      TempDir board, out;
      WriteFiles(board.path, Beta6BoardOf(stages, with_equal_backups));
      std::string trace_out = (out / "trace").string();
      RunResult result = RunWithInput(
          board.path, "y", {},
          StracePrefix({.options = {"-y"},
                        .trace_file = trace_out,
                        .calls = "fsync",
                        .injections = {inject + std::to_string(which)}}));
      std::string trace = ReadFile(trace_out);
      std::size_t at = trace.find("(INJECTED)");
      ASSERT_NE(at, std::string::npos) << trace;
      std::size_t line_start = trace.rfind('\n', at) + 1;
      EXPECT_NE(trace.substr(line_start, at - line_start)
                    .find("<" + board.path.string() + ">"),
                std::string::npos)
          << trace;
      ExpectCleanRun(result, board.path, stages);
    }
  }
}

// Where the file system refuses hard links, the live file becomes the
// missing backup by a rename that asks the system not to replace a file
// that took the name meanwhile; the run completes all the same.
TEST(InjectionTest, ARenameToAMissingBackupAsksNotToReplace) {
  if (!kToolHasLinuxCalls) {
    GTEST_SKIP() << "the tool is built without Linux's renameat2";
  }
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures();
  TempDir dir, trace_dir;
  WriteFiles(dir.path, Beta6BoardOf(stages));
  std::string trace_out = (trace_dir / "trace").string();
  RunResult result = RunWithInput(
      dir.path, "y", {},
      StracePrefix({.trace_file = trace_out,
                    .calls = "link,linkat,rename,renameat,renameat2",
                    .injections = {"link,linkat:error=EPERM"}}));
  const std::string trace = ReadFile(trace_out);
  for (const StageFixture& s : stages) {
    EXPECT_NE(
        trace.find("renameat2(AT_FDCWD, \"" + s.live + "\", AT_FDCWD, \"" +
                   s.backup + "\", RENAME_NOREPLACE) = 0"),
        std::string::npos)
        << trace;
  }
  ExpectCleanRun(result, dir.path, stages);
}

// A hard link planted under a stage's temporary name, in a directory others
// may write, with the removal of a stale temporary file made to do nothing:
// the create must refuse the name, not write through the link, on a first
// run and on one that completes the stage.
TEST(InjectionTest, ALinkUnderTheTemporaryNameIsNeverWrittenThrough) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  const char* const temporary_names[] = {"QUOMBAR.DA$", "QUOMBAR.ST$",
                                         "QUOMBAR.CF$"};
  const std::string precious = "a file of someone else's, not the tool's\n";
  for (std::size_t k = 0; k < stages.size(); ++k) {
    for (bool completing : {false, true}) {
      SCOPED_TRACE(std::string(temporary_names[k]) +
                   (completing ? ", stage completed" : ", first run"));
      // A board with a stage to complete: the stages before it done by the
      // earlier run, its own file already the backup.
      Files before = completing ? AroundStage(stages, k) : Beta6BoardOf(stages);
      if (completing)
        before.emplace_back(stages[k].backup, stages[k].old_bytes);
      // Either way the stages before it are done, and the refused stage
      // has its old file under its live name (one being completed gives its
      // backup the live name back).
      Files after = AroundStage(stages, k);
      after.emplace_back(stages[k].live, stages[k].old_bytes);
      after.emplace_back(temporary_names[k], precious);
      after = Sorted(std::move(after));
      std::string screen = TextUpToPrompt();
      for (std::size_t i = 0; i < k; ++i) {
        screen += (i == 0 ? "\r\n\r\n" : "") +
                  (completing ? stages[i].already_upgraded_line
                              : stages[i].upgraded_line);
      }
      screen += stages[k].failed_line;

      TempDir outer, trace_dir;
      std::filesystem::path board = outer / "board";
      std::filesystem::create_directory(board);
      WriteFiles(board, before);
      WriteFile(outer / "precious", precious);
      std::filesystem::create_hard_link(outer / "precious",
                                        board / temporary_names[k]);
      std::string trace_out = (trace_dir / "trace").string();
      RunResult result = RunWithInput(
          board, "y", {},
          StracePrefix({.trace_file = trace_out,
                        .calls = "unlink,unlinkat",
                        .injections = {"unlink,unlinkat:retval=0"}}));
      // On a first run the removal was really asked for, and really
      // skipped; a stage being completed never removes its temporary file, and
      // refuses one it may not write again.
      bool skipped = false;
      std::istringstream lines(ReadFile(trace_out));
      for (std::string line; std::getline(lines, line);) {
        skipped = skipped || (line.find(std::string("\"") + temporary_names[k] +
                                        "\"") != std::string::npos &&
                              line.ends_with("= 0 (INJECTED)"));
      }
      EXPECT_EQ(skipped, !completing) << ReadFile(trace_out);
      EXPECT_TRUE(ReadFile(outer / "precious") == precious);
      EXPECT_EQ(std::filesystem::hard_link_count(outer / "precious"), 2u);
      // The stage is refused before anything of it changes.
      EXPECT_EQ(result.signal_number, 0);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.output, screen);
      EXPECT_EQ(
          result.errors,
          std::string("quomup: ") + temporary_names[k] +
              (completing ? ": has another name too, or is another user's, "
                            "or is no plain file, so it is not this "
                            "upgrade's to write again: move it away, then "
                            "run again\n"
                          : std::string(": File exists\n")));
      // Every removal was skipped, the lock file's as the run ended too.
      Files left = Snapshot(board);
      std::erase_if(left,
                    [](const auto& f) { return f.first == "QUOMBAR.LK$"; });
      EXPECT_TRUE(left == after) << Describe(left, stages);
    }
  }
}

// The writeback of a large new file is started every few MiB before the
// final sync: a write the disk refuses there is the write fault at the sync
// (160 at 0001:0007) with the backup whole, and a file system that cannot
// start it early leaves the run as it was.
TEST(InjectionTest, TheWritebackStartedEarlyFailsAsTheSyncWould) {
  if (!kToolHasLinuxCalls) {
    GTEST_SKIP() << "the tool is built without Linux's sync_file_range";
  }
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  // 2.5 MB of one-liners, past the first step.
  const std::vector<StageFixture> stages = StageFixtures(4000);
  struct Case {
    const char* error;
    int exit_status;
    std::string screen_after_prompt;
    std::string errors;
    const char* old_file_under;  // the one name that holds the old file
  };
  const Case cases[] = {
      {"EIO", 160, "Runtime error 160 at 0001:0007.\r\n",
       "quomup: QUOMBAR.DAT: Input/output error\n", "QUOMBAR.DAT"},
      {"EINVAL", 0, TextAfterCompleteRun(), "", "QUOMBAR.DB6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir, trace_dir;
    WriteFiles(dir.path, Beta6BoardOf(stages));
    std::string trace_out = (trace_dir / "trace").string();
    RunResult result = RunWithInput(
        dir.path, "y", {},
        StracePrefix({.trace_file = trace_out,
                      .calls = "sync_file_range",
                      .injections = {std::string("sync_file_range:error=") +
                                     c.error + ":when=1"}}));
    ASSERT_NE(ReadFile(trace_out).find("(INJECTED)"), std::string::npos)
        << ReadFile(trace_out);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.output, TextUpToPrompt() + c.screen_after_prompt);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_TRUE(ReadIfThere(dir / c.old_file_under) == stages[0].old_bytes);
    RunResult again = RunWithInput(dir.path, "y");
    EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
    EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoardOf(stages))
        << Describe(Snapshot(dir.path), stages);
  }
}

// A file that takes the backup's name between the look and the link may be
// an original of its own: the stage is refused, nothing is renamed over the
// name, and every file stays as it was. The link is told the name is taken.
TEST(InjectionTest, ABackupNameTakenMeanwhileIsNeverRenamedOver) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures();
  TempDir dir, trace_dir;
  const Files before = Beta6BoardOf(stages);
  WriteFiles(dir.path, before);
  std::string trace_out = (trace_dir / "trace").string();
  RunResult result = RunWithInput(
      dir.path, "y", {},
      StracePrefix({.trace_file = trace_out,
                    .calls = "link,linkat,rename,renameat,renameat2",
                    .injections = {"link,linkat:error=EEXIST:when=1"}}));
  const std::string trace = ReadFile(trace_out);
  ASSERT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("rename"), std::string::npos) << trace;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output,
            TextUpToPrompt() + "Unable to rename QUOMBAR.DAT!\r\n");
  EXPECT_EQ(result.errors,
            "quomup: QUOMBAR.DB6: appeared while QUOMBAR.DAT was being "
            "upgraded: run again\n");
  EXPECT_TRUE(Snapshot(dir.path) == before)
      << Describe(Snapshot(dir.path), stages);
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoardOf(stages));
}

// The old file is only read: its close failing is a read fault (161), at
// the close (0005), and the old file stays whole under its live name, the
// only one it has once the stage is discarded, and the name the reason gives.
TEST(InjectionTest, FailedCloseOfTheReadBackupIsAReadFault) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  TempDir dir, trace_dir;
  WriteFiles(dir.path, Beta6BoardOf(stages));
  std::string trace_out = (trace_dir / "trace").string();
  // Only the calls on the old file's descriptors, which strace knows by the
  // name they were opened by: the live name, which the backup is a second
  // name of. The first is closed by the check that the file is not yet
  // upgraded, the second once it is read for the conversion.
  RunResult result =
      RunWithInput(dir.path, "y", {},
                   StracePrefix({.trace_file = trace_out,
                                 .paths = {(dir / "QUOMBAR.DAT").string()},
                                 .calls = "close",
                                 .injections = {"close:error=EIO:when=2"}}));
  ASSERT_NE(ReadFile(trace_out).find("(INJECTED)"), std::string::npos)
      << ReadFile(trace_out);
  EXPECT_EQ(result.output,
            TextUpToPrompt() + "Runtime error 161 at 0001:0005.\r\n");
  EXPECT_EQ(result.errors, "quomup: QUOMBAR.DAT: Input/output error\n");
  EXPECT_EQ(result.exit_status, 161);
  EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DAT") == stages[0].old_bytes);
  EXPECT_FALSE(Exists(dir / "QUOMBAR.DB6"));
}

// A network file system that fails is the general failure (162) with the
// system's words, never its own number, which could read as a code of the
// tool's (on Linux ENETDOWN is 100, a short record, and ENETUNREACH 101, a
// full disk); the old file stays whole and one more run finishes the
// upgrade.
TEST(InjectionTest, ANetworkFailureIsTheGeneralFailure) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures();
  struct Case {
    const char* call;
    const char* error;
    int error_number;
    const char* stop;
  };
  const Case cases[] = {
      {"read", "ENETDOWN", ENETDOWN, "Runtime error 162 at 0001:0003.\r\n"},
      {"write", "ENETUNREACH", ENETUNREACH,
       "Runtime error 162 at 0001:0004.\r\n"},
      {"fsync", "ESTALE", ESTALE, "Runtime error 162 at 0001:0007.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir, trace_dir;
    WriteFiles(dir.path, Beta6BoardOf(stages));
    std::string trace_out = (trace_dir / "trace").string();
    // Only the calls on the old file and on its new one.
    RunResult result = RunWithInput(
        dir.path, "y", {},
        StracePrefix({.trace_file = trace_out,
                      .paths = {(dir / "QUOMBAR.DAT").string(),
                                (dir / "QUOMBAR.DA$").string()},
                      .calls = c.call,
                      .injections = {std::string(c.call) + ":error=" + c.error +
                                     ":when=1"}}));
    ASSERT_NE(ReadFile(trace_out).find("(INJECTED)"), std::string::npos)
        << ReadFile(trace_out);
    EXPECT_EQ(result.output, TextUpToPrompt() + c.stop);
    EXPECT_EQ(result.errors, std::string("quomup: QUOMBAR.DAT: ") +
                                 std::strerror(c.error_number) + "\n");
    EXPECT_EQ(result.exit_status, 162);
    EXPECT_TRUE(ReadIfThere(dir / "QUOMBAR.DAT") == stages[0].old_bytes ||
                ReadIfThere(dir / "QUOMBAR.DB6") == stages[0].old_bytes);
    RunResult again = RunWithInput(dir.path, "y");
    EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
    EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoardOf(stages))
        << Describe(Snapshot(dir.path), stages);
  }
}

}  // namespace

// A run that completes a stage an earlier one left with the old file only
// under its backup name (a stop on a file system without hard links, with
// the power cut before it could give the name back) and is stopped in turn
// gives the old file its live name back: the board can start, and the next
// run starts the stage again from it.
TEST(InjectionTest, AStoppedRunCompletingAStageGivesTheLiveNameBack) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures();
  TempDir dir, trace_dir;
  Files files = AroundStage(stages, 0);
  files.emplace_back(stages[0].backup, stages[0].old_bytes);
  files.emplace_back(stages[0].temporary, stages[0].new_bytes.substr(0, 78));
  WriteFiles(dir.path, files);
  std::string trace_out = (trace_dir / "trace").string();
  // The first sync is the new QUOMBAR.DAT's.
  RunResult result =
      RunWithInput(dir.path, "y", {},
                   StracePrefix({.trace_file = trace_out,
                                 .calls = "fsync",
                                 .injections = {"fsync:error=EIO:when=1"}}));
  ASSERT_NE(ReadFile(trace_out).find("(INJECTED)"), std::string::npos)
      << ReadFile(trace_out);
  EXPECT_EQ(result.output,
            TextUpToPrompt() + "Runtime error 160 at 0001:0007.\r\n");
  EXPECT_EQ(result.exit_status, 160);
  for (const StageFixture& s : stages) {
    EXPECT_TRUE(ReadFile(dir / s.live) == s.old_bytes) << s.live;
    EXPECT_FALSE(Exists(dir / s.backup)) << s.backup;
  }
  RunResult again = RunWithInput(dir.path, "y");
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_TRUE(Snapshot(dir.path) == UpgradedBoardOf(stages));
}

namespace {

// ------------------------------------- two runs, the first held at each call

// How the second run reaches the board: by the first's path, through a
// second mount of the directory (bindfs, whose directory lock is its own),
// or by the same path where no directory lock can be had (ENOLCK).
enum class WayIn { kOnePath, kTwoMounts, kNoDirectoryLock };

std::string WayName(WayIn way) {
  switch (way) {
    case WayIn::kOnePath:
      return "one path";
    case WayIn::kTwoMounts:
      return "two mounts";
    case WayIn::kNoDirectoryLock:
      return "no directory lock";
  }
  return "?";
}

// What a run of a pair said it did: changed the board (every stage upgraded,
// or restored), or not (found it done, found no backup, or found the other
// at work and touched nothing); anything else fails the test.
bool ChangedTheBoard(const RunKind& kind, const RunResult& r,
                     const std::string& case_name) {
  SCOPED_TRACE(case_name + ": the " + kind.name + "'s run");
  const bool changed =
      r.exit_status == 0 && r.errors.empty() &&
      r.output == kind.text_up_to_prompt + kind.text_after_clean_run;
  const bool undo = !kind.arguments.empty();
  const std::string others =
      undo ? "another run of quomup is at work on this board"
           : "another run of quomup is upgrading this board";
  const bool refused =
      r.exit_status == 1 &&
      r.output == kind.text_up_to_prompt + kind.refused_line(kBoardStages[0]) &&
      r.errors.find(others) != std::string::npos;
  const bool unchanged =
      r.exit_status == 0 && r.errors.empty() &&
      r.output == kind.text_up_to_prompt +
                      (undo ? "\r\n\r\n" + NoBackupLine(kBoardStages[0]) +
                                  NoBackupLine(kBoardStages[1]) +
                                  NoBackupLine(kBoardStages[2])
                            : TextAfterRunOnUpgradedBoard());
  EXPECT_TRUE(changed || refused || unchanged)
      << "exit " << r.exit_status << ", signal " << r.signal_number << "\n"
      << r.output << r.errors;
  return changed;
}

// The first run held for a moment at one of its calls while the second
// runs from start to end. Whatever the moment, the board is whole (Beta6,
// or upgraded with every backup), and it changed as often as the runs said
// they changed it: by one, or by both, which gives the board back.
void RunHeldPair(const RunKind& first, const RunKind& second, WayIn way,
                 const std::filesystem::path& dir,
                 const std::filesystem::path& second_dir, const Files& start,
                 const Files& other_end, const std::string& call, int when,
                 const std::string& case_name) {
  SCOPED_TRACE(case_name);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::remove_all(entry);
  }
  WriteFiles(dir, start);
  Tracer held = {.options = {"-qqq"},
                 .calls = call + ",flock",
                 .injections = {call + ":delay_enter=400000:when=" +
                                std::to_string(when)}};
  std::vector<std::string> second_prefix;
  if (way == WayIn::kNoDirectoryLock) {
    held.injections.push_back("flock:error=ENOLCK");
    second_prefix = StracePrefix(
        {.options = {"-qqq"}, .injections = {"flock:error=ENOLCK"}});
  }
  RunResult a, b;
  std::thread first_run(
      [&] { a = RunWithInput(dir, "y", first.arguments, StracePrefix(held)); });
  // The first is at its held call long before this: it makes its calls
  // within milliseconds of starting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  b = RunWithInput(second_dir, "y", second.arguments, second_prefix);
  first_run.join();
  const bool a_changed = ChangedTheBoard(first, a, case_name);
  const bool b_changed = ChangedTheBoard(second, b, case_name);
  WaitForFuseReleases(dir);
  const Files left = Snapshot(dir);
  EXPECT_TRUE(left == (a_changed != b_changed ? other_end : start))
      << "the first " << (a_changed ? "changed" : "left") << " the board, the "
      << "second " << (b_changed ? "changed" : "left") << " it, and it holds:\n"
      << Describe(left, StageFixtures(kLinerCopies));
}

// The calls that change something, or take the lock, at each of which the
// first run is held in turn; a hold at a call that only looks holds it as
// the next of these does.
const std::set<std::string> kHeldAt = {
    "openat", "write",  "fsync",     "rename", "renameat2", "link",
    "linkat", "unlink", "ftruncate", "fchmod", "fchown",    "flock"};

void RunHeldPairLoop(WayIn way) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<StageFixture> stages = StageFixtures(kLinerCopies);
  const Files beta6 = Beta6BoardOf(stages);
  const Files upgraded = UpgradedBoardOf(stages);
  struct Pair {
    const RunKind* first;
    const RunKind* second;
    const Files* start;
    const Files* other_end;
  };
  const Pair pairs[] = {
      {&kUpgradeRun, &kUpgradeRun, &beta6, &upgraded},
      {&kUpgradeRun, &kUndoRun, &beta6, &upgraded},
      {&kUndoRun, &kUndoRun, &upgraded, &beta6},
      {&kUndoRun, &kUpgradeRun, &upgraded, &beta6},
  };
  TempDir outer;
  std::filesystem::path boards = outer / "boards", view = outer / "view";
  std::filesystem::create_directory(boards);
  std::optional<SecondMount> mount;
  if (way == WayIn::kTwoMounts) {
    mount.emplace(boards, view);
    if (!mount->mounted) GTEST_SKIP() << mount->why;
  }
  struct Case {
    const Pair* pair;
    std::string call;
    int when;
  };
  std::vector<Case> cases;
  for (const Pair& pair : pairs) {
    TempDir traced, trace_dir;
    WriteFiles(traced.path, *pair.start);
    std::string trace = (trace_dir / "trace").string();
    RunWithInput(traced.path, "y", pair.first->arguments,
                 StracePrefix({.trace_file = trace}));
    CallCounts counts = CountCalls(ReadIfThere(trace));
    for (const auto& [call, count] : counts.by_tool) {
      if (kHeldAt.count(call) == 0) continue;
      for (int n = 1; n <= count; ++n) {
        cases.push_back({&pair, call, counts.before_main[call] + n});
      }
    }
  }
  InParallel(cases.size(), [&](std::size_t i) {
    const Case& c = cases[i];
    std::string name = "case" + std::to_string(i);
    std::filesystem::create_directory(boards / name);
    std::string case_name = WayName(way) + ": the " + c.pair->first->name +
                            " held at its " + c.call + " number " +
                            std::to_string(c.when) + " while the " +
                            c.pair->second->name + " runs";
    RunHeldPair(*c.pair->first, *c.pair->second, way, boards / name,
                (way == WayIn::kTwoMounts ? view : boards) / name,
                *c.pair->start, *c.pair->other_end, c.call, c.when, case_name);
  });
  std::cout << WayName(way) << ": " << cases.size()
            << " pairs, the first held at each of its calls that change "
               "something\n";
}

TEST(HeldPairTest, ThroughOnePathNothingIsLostAndNoRunSaysWhatItDidNot) {
  RunHeldPairLoop(WayIn::kOnePath);
}

TEST(HeldPairTest, ThroughTwoMountsNothingIsLostAndNoRunSaysWhatItDidNot) {
  if (kToolIsWindows) GTEST_SKIP() << "bindfs is a Linux file system";
  RunHeldPairLoop(WayIn::kTwoMounts);
}

TEST(HeldPairTest, WithNoDirectoryLockNothingIsLostAndNoRunSaysWhatItDidNot) {
  RunHeldPairLoop(WayIn::kNoDirectoryLock);
}

}  // namespace
