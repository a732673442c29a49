// quomup --check and quomup --undo as a SysOp meets them: what --check says
// of each board, with every entry left as it was to the access time, and
// what --undo gives back, refuses and leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// ============================================================ the boards

// A stage's names and lines, with its fixture's bytes in both layouts.
struct Stage : BoardStage {
  std::string old_bytes;
  std::string new_bytes;
};

std::vector<Stage> Stages() {
  return {
      {kLinerStage, ReadFixture("liners/beta6.db6"),
       ReadFixture("liners/upgraded.dat")},
      {kStringsStage, ReadFixture("strings/full.sb6"),
       ReadFixture("strings/full.stg")},
      {kSettingsStage, ReadFixture("settings/ten-lines.cb6"),
       ReadFixture("settings/ten-lines.cfg")},
  };
}

// The stages before `k` upgraded by an earlier run, the ones after it not
// begun; stage `k` itself is left to the caller.
Files AroundStage(std::size_t k) {
  Files files;
  const std::vector<Stage> stages = Stages();
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (i < k) {
      files.emplace_back(stages[i].live, stages[i].new_bytes);
      files.emplace_back(stages[i].backup, stages[i].old_bytes);
    } else if (i > k) {
      files.emplace_back(stages[i].live, stages[i].old_bytes);
    }
  }
  return files;
}

Files Sorted(Files files) {
  std::sort(files.begin(), files.end());
  return files;
}

void MakeBeta6Board(const fs::path& dir) { WriteFiles(dir, Beta6Board()); }

// The board a real run of the tool makes of the Beta6 one.
void MakeUpgradedBoard(const fs::path& dir) {
  WriteFiles(dir, Beta6Board());
  RunResult run = RunWithInput(dir, "y");
  ASSERT_EQ(run.exit_status, 0) << run.output << run.errors;
  ASSERT_EQ(Snapshot(dir), UpgradedBoard());
}

// One more one-liner in the new layout, as the board posts it after the
// upgrade: its length byte, 77, then 77 characters.
void PostOneLiner(const fs::path& dir) {
  std::string text = "|15Posted after the upgrade";
  text.resize(77, ' ');
  WriteFile(dir / "QUOMBAR.DAT",
            ReadFile(dir / "QUOMBAR.DAT") + std::string(1, '\x4d') + text);
}

// A line of the strings file changed in an editor.
void EditStringsLine(const fs::path& dir) {
  std::string strings = ReadFile(dir / "QUOMBAR.STG");
  std::size_t at = strings.find("[A]dd Liner,");
  ASSERT_NE(at, std::string::npos);
  strings.replace(at, 12, "[P]ost Liner,");
  WriteFile(dir / "QUOMBAR.STG", strings);
}

// The first setting, the one-liners kept, lowered in an editor.
void EditSettingsLine(const fs::path& dir) {
  std::string settings = ReadFile(dir / "QUOMBAR.CFG");
  ASSERT_TRUE(settings.starts_with("65535\r\n"));
  WriteFile(dir / "QUOMBAR.CFG", "500" + settings.substr(5));
}

void MakeUpgradedAndEditedBoard(const fs::path& dir) {
  MakeUpgradedBoard(dir);
  PostOneLiner(dir);
  EditStringsLine(dir);
}

// A first run that stopped at the missing strings file, which the SysOp
// then put back: the first stage done, the others not begun.
void MakeHalfUpgradedBoard(const fs::path& dir) {
  WriteFiles(dir, Beta6Board());
  fs::rename(dir / "QUOMBAR.STG", dir / "strings.away");
  RunResult run = RunWithInput(dir, "y");
  ASSERT_EQ(run.exit_status, 1) << run.output << run.errors;
  fs::rename(dir / "strings.away", dir / "QUOMBAR.STG");
}

// The strings stage as a stopped run leaves it: the old file already its
// backup, part of the new one under the temporary name, and the live name
// emptied (`live_emptied`) or missing.
void MakeStoppedStringsStage(const fs::path& dir, bool live_emptied) {
  const Stage s = Stages()[1];
  Files files = AroundStage(1);
  files.emplace_back(s.backup, s.old_bytes);
  files.emplace_back(s.temporary, s.new_bytes.substr(0, 700));
  if (live_emptied) files.emplace_back(s.live, "");
  WriteFiles(dir, files);
}

void MakeStringsStageStoppedWithEmptyLive(const fs::path& dir) {
  MakeStoppedStringsStage(dir, true);
}

void MakeStringsStageStoppedWithLiveMissing(const fs::path& dir) {
  MakeStoppedStringsStage(dir, false);
}

// A backup of the strings that is no copy of the Beta6 file beside it.
void MakeDifferingStringsBackup(const fs::path& dir) {
  WriteFiles(dir, Beta6Board());
  std::string other = ReadFixture("strings/full.sb6");
  other[other.size() / 2] = static_cast<char>(other[other.size() / 2] ^ 0x01);
  WriteFile(dir / "QUOMBAR.SB6", other);
}

void MakeBoardWithoutLiners(const fs::path& dir) {
  WriteFiles(dir, Beta6Board());
  fs::remove(dir / "QUOMBAR.DAT");
}

void MakeTwinLinerFiles(const fs::path& dir) {
  WriteFiles(dir, Beta6Board());
  WriteFile(dir / "quombar.dat", ReadFixture("liners/beta6.db6"));
}

void MakeLinerFileALink(const fs::path& dir) {
  WriteFiles(dir, Beta6Board());
  fs::rename(dir / "QUOMBAR.DAT", dir / "liners.dat");
  fs::create_symlink("liners.dat", dir / "QUOMBAR.DAT");
}

// Unreadable even to its owner; root would read it anyway.
void MakeStringsUnreadable(const fs::path& dir) {
  WriteFiles(dir, Beta6Board());
  ASSERT_EQ(chmod((dir / "QUOMBAR.STG").c_str(), 0), 0);
}

// ============================================== a directory left unchanged

// What lstat tells of an entry: a file written, replaced, renamed or even
// read (its access time) shows here.
using Stamp = std::tuple<std::string, ino_t, off_t, long long, long long,
                         long long, long long, long long, long long>;

Stamp StampOf(const fs::path& path, const std::string& name) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return {name,
          info.st_ino,
          info.st_size,
          info.st_mtim.tv_sec,
          info.st_mtim.tv_nsec,
          info.st_ctim.tv_sec,
          info.st_ctim.tv_nsec,
          info.st_atim.tv_sec,
          info.st_atim.tv_nsec};
}

// The names are the snapshot's, so that taking the stamps reads no
// directory (that would move the directory's access time).
std::vector<Stamp> Stamps(const fs::path& dir, const Files& snapshot) {
  std::vector<Stamp> stamps = {StampOf(dir, ".")};
  for (const auto& [name, bytes] : snapshot) {
    stamps.push_back(StampOf(dir / name, name));
  }
  return stamps;
}

// Access times before every other time, so that even a relatime mount
// updates them on the next read that does not ask it not to.
void AgeAccessTimes(const fs::path& dir, const Files& snapshot) {
  const struct timespec times[2] = {{1000000000, 123456789},
                                    {0, UTIME_OMIT}};
  for (const auto& [name, bytes] : snapshot) {
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times,
                        AT_SYMLINK_NOFOLLOW),
              0)
        << name;
  }
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A board whose every entry and the directory belong to the unprivileged
// user that the run is made as.
void GiveToUnprivilegedUser(const fs::path& dir, const Files& snapshot) {
  for (const auto& [name, bytes] : snapshot) {
    ASSERT_EQ(lchown((dir / name).c_str(), 4800, 4800), 0) << name;
  }
  ASSERT_EQ(chown(dir.c_str(), 4800, 4800), 0);
}

// ================================================================ --check

const std::string kRefusesIt = ": a run refuses it: ";

std::string Beta6Line(const BoardStage& s) {
  return s.live + ": Beta6: a run upgrades it";
}
std::string StoppedLine(const BoardStage& s) {
  return s.live + ": an upgrade of it was stopped: a run completes it";
}
std::string UpgradedLine(const BoardStage& s) {
  return s.live + ": already upgraded: a run leaves it";
}
std::string RefusedLine(const BoardStage& s, const std::string& why) {
  return s.live + kRefusesIt + why;
}
std::string AfterRefusal(const std::string& line, const BoardStage& refused) {
  return line + "; a run stops before it, at " + refused.live;
}

struct CheckCase {
  const char* name;
  void (*make)(const fs::path& dir);
  std::vector<std::string> lines;  // standard output, each line LF-ended
  int exit_status;
  // Why the board cannot exist for quomup.exe, or null.
  const char* not_on_windows = nullptr;
  // Run as the unprivileged user that owns every entry, for a file that
  // only root could read.
  bool as_owner = false;
};

// The refusal a --check line quotes, "NAME: REASON", or "" for none.
std::string RefusalIn(const std::string& line) {
  std::size_t at = line.find(kRefusesIt);
  if (at == std::string::npos) return "";
  std::string refusal = line.substr(at + kRefusesIt.size());
  return refusal.substr(0, refusal.find("; a run stops before it, at "));
}

TEST(CheckTest, TellsWhatARunWouldDoAndLeavesEveryEntryAsItWas) {
  const BoardStage& liners = kLinerStage;
  const BoardStage& strings = kStringsStage;
  const BoardStage& settings = kSettingsStage;
  const std::string skip_links =
      "symbolic links: the case plants a POSIX link, which wine shows a "
      "Windows program as the file it leads to";
  const CheckCase cases[] = {
      {"Beta6",
       MakeBeta6Board,
       {Beta6Line(liners), Beta6Line(strings), Beta6Line(settings)},
       1},
      {"upgraded",
       MakeUpgradedBoard,
       {UpgradedLine(liners), UpgradedLine(strings), UpgradedLine(settings)},
       0},
      {"upgraded, then a one-liner posted and a string edited",
       MakeUpgradedAndEditedBoard,
       {UpgradedLine(liners), UpgradedLine(strings), UpgradedLine(settings)},
       0},
      {"half upgraded",
       MakeHalfUpgradedBoard,
       {UpgradedLine(liners), Beta6Line(strings), Beta6Line(settings)},
       1},
      {"a stopped stage, its live file emptied",
       MakeStringsStageStoppedWithEmptyLive,
       {UpgradedLine(liners), StoppedLine(strings), Beta6Line(settings)},
       1},
      {"a stopped stage, its live file missing",
       MakeStringsStageStoppedWithLiveMissing,
       {UpgradedLine(liners), StoppedLine(strings), Beta6Line(settings)},
       1},
      {"a backup that differs",
       MakeDifferingStringsBackup,
       {Beta6Line(liners),
        RefusedLine(strings,
                    "QUOMBAR.SB6: differs from QUOMBAR.STG and may be the "
                    "only copy of an earlier original: move it away to "
                    "upgrade QUOMBAR.STG again"),
        AfterRefusal(Beta6Line(settings), strings)},
       3},
      {"a missing file",
       MakeBoardWithoutLiners,
       {RefusedLine(liners, "QUOMBAR.DAT: " + MissingFileWords()),
        AfterRefusal(Beta6Line(strings), liners),
        AfterRefusal(Beta6Line(settings), liners)},
       3},
      {"twins",
       MakeTwinLinerFiles,
       {RefusedLine(liners,
                    "QUOMBAR.DAT: two files match this name when case is "
                    "ignored, QUOMBAR.DAT and quombar.dat: keep one of them, "
                    "then run again"),
        AfterRefusal(Beta6Line(strings), liners),
        AfterRefusal(Beta6Line(settings), liners)},
       3,
       "names that differ only in case: one Windows directory cannot hold "
       "both"},
      {"the live file a symbolic link",
       MakeLinerFileALink,
       {RefusedLine(liners,
                    "QUOMBAR.DAT: is a symbolic link: upgrade the file it "
                    "points to, in its own directory"),
        AfterRefusal(Beta6Line(strings), liners),
        AfterRefusal(Beta6Line(settings), liners)},
       3,
       skip_links.c_str()},
      {"a file that cannot be read",
       MakeStringsUnreadable,
       {Beta6Line(liners), RefusedLine(strings, "QUOMBAR.STG: Permission denied"),
        AfterRefusal(Beta6Line(settings), strings)},
       3,
       "another user and Unix modes: wine runs only as the owner of its "
       "prefix, and Windows has no Unix modes",
       true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (kToolIsWindows && c.not_on_windows != nullptr) {
      SkipRow(c.name, c.not_on_windows);
      continue;
    }
    TempDir dir;
    c.make(dir.path);
    if (::testing::Test::HasFatalFailure()) return;
    Files before = Snapshot(dir.path);
    if (c.as_owner) GiveToUnprivilegedUser(dir.path, before);
    AgeAccessTimes(dir.path, before);
    std::vector<Stamp> stamps = Stamps(dir.path, before);
    const std::vector<std::string> prefix =
        c.as_owner ? kAsUnprivilegedUser : std::vector<std::string>{};
    RunResult result = RunWithInput(dir.path, "", {"--check"}, prefix);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(Stamps(dir.path, before), stamps);
    EXPECT_EQ(Snapshot(dir.path), before);
    // The refusal quoted is what a run says when it refuses that stage.
    for (const std::string& line : c.lines) {
      std::string refusal = RefusalIn(line);
      if (refusal.empty()) continue;
      TempDir run_dir;
      c.make(run_dir.path);
      if (c.as_owner) {
        GiveToUnprivilegedUser(run_dir.path, Snapshot(run_dir.path));
      }
      RunResult run = RunWithInput(run_dir.path, "y", {}, prefix);
      EXPECT_NE(run.exit_status, 0);
      EXPECT_EQ(run.errors, "quomup: " + refusal + "\n");
      break;
    }
  }
}

}  // namespace
