// quomup --check and quomup --undo as a SysOp meets them: what --check says
// of each board, with every entry left as it was to the access time, and
// what --undo gives back, refuses and leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "readme_tables.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// ============================================================ the boards

using Stage = StageFixture;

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
  const Stage s = StageFixtures()[1];
  Files files = AroundStage(StageFixtures(), 1);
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

// The same without the access times, for a run that does not promise to
// keep them: a look into the directory moves its own.
std::vector<Stamp> WithoutAccessTimes(std::vector<Stamp> stamps) {
  for (Stamp& stamp : stamps) std::get<7>(stamp) = std::get<8>(stamp) = 0;
  return stamps;
}

// What a run can keep: only Linux has O_NOATIME (and wine reads the files
// and the directory of quomup.exe with plain reads), so elsewhere the access
// times are left out.
std::vector<Stamp> KeptByTheTool(std::vector<Stamp> stamps) {
  return kToolHasLinuxCalls ? stamps : WithoutAccessTimes(std::move(stamps));
}

// Access times before every other time, so that even a relatime mount
// updates them on the next read that does not ask it not to.
void AgeAccessTimes(const fs::path& dir, const Files& snapshot) {
  const struct timespec times[2] = {{1000000000, 123456789}, {0, UTIME_OMIT}};
  for (const auto& [name, bytes] : snapshot) {
    ASSERT_EQ(
        utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW),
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
// The same line where a run reaches the file, which for a strings or
// settings file tells how many of its lines a run replaces: of the
// fixture's, the strings' lines 3 (cut to 80 bytes), 6 to 9, 11, 16 and 17,
// and the settings' line 2 and the two past the eight a run reads.
std::string Beta6Reached(const BoardStage& s) {
  if (&s == &kStringsStage) {
    return Beta6Line(s) +
           "; 8 lines are replaced by new texts: see quomup --diff";
  }
  if (&s == &kSettingsStage) {
    return Beta6Line(s) +
           "; 3 lines are replaced by new texts: see quomup --diff";
  }
  return Beta6Line(s);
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
const std::string kStopsAtIt = ": a run stops at it: ";

// The stop a run ends by, in the check's line: "Runtime error CCC at
// GGGG:OOOO" and "NAME: REASON"; empty when the line tells none.
std::pair<std::string, std::string> StopIn(const std::string& line) {
  std::size_t at = line.find(kStopsAtIt);
  if (at == std::string::npos) return {};
  std::string stop = line.substr(at + kStopsAtIt.size());
  std::size_t colon = stop.find(": ");
  return {stop.substr(0, colon), stop.substr(colon + 2)};
}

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
  // The tool's words, not the test's: wine's for ERROR_FILE_NOT_FOUND.
  const std::string missing_words =
      kToolIsWindows ? "File not found." : MissingFileWords();
  const CheckCase cases[] = {
      {"Beta6",
       MakeBeta6Board,
       {Beta6Line(liners), Beta6Reached(strings), Beta6Reached(settings)},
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
       {UpgradedLine(liners), Beta6Reached(strings), Beta6Reached(settings)},
       1},
      {"a stopped stage, its live file emptied",
       MakeStringsStageStoppedWithEmptyLive,
       {UpgradedLine(liners), StoppedLine(strings), Beta6Reached(settings)},
       1},
      {"a stopped stage, its live file missing",
       MakeStringsStageStoppedWithLiveMissing,
       {UpgradedLine(liners), StoppedLine(strings), Beta6Reached(settings)},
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
       {RefusedLine(liners, "QUOMBAR.DAT: " + missing_words),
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
                    "QUOMBAR.DAT: is a symbolic link, and the board's files "
                    "must stand in one directory: replace the link by a "
                    "copy of the file it points to, then run again"),
        AfterRefusal(Beta6Line(strings), liners),
        AfterRefusal(Beta6Line(settings), liners)},
       3,
       skip_links.c_str()},
      // The run looks at every file before it changes any: one that cannot
      // be read stops it there, as the check says.
      {"a file that cannot be read",
       MakeStringsUnreadable,
       {AfterRefusal(Beta6Line(liners), strings),
        strings.live + ": a run stops at it: Runtime error 005 at "
                       "0002:0001: QUOMBAR.STG: Permission denied",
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
    if (c.as_owner && geteuid() != 0) {
      SkipRow(c.name, "needs root to give the board to another user");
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
    EXPECT_EQ(KeptByTheTool(Stamps(dir.path, before)), KeptByTheTool(stamps));
    EXPECT_EQ(Snapshot(dir.path), before);
    // The refusal or the stop quoted is what a run says when it meets that
    // stage.
    for (const std::string& line : c.lines) {
      std::string refusal = RefusalIn(line);
      auto [location, stop] = StopIn(line);
      if (refusal.empty() && stop.empty()) continue;
      TempDir run_dir;
      c.make(run_dir.path);
      if (c.as_owner) {
        GiveToUnprivilegedUser(run_dir.path, Snapshot(run_dir.path));
      }
      RunResult run = RunWithInput(run_dir.path, "y", {}, prefix);
      EXPECT_NE(run.exit_status, 0);
      // The run's standard error comes in the C library's words (see
      // InPosixWords); the check's line in the system's own.
      if (!stop.empty()) {
        EXPECT_EQ(run.output, TextUpToPrompt() + location + ".\r\n");
        EXPECT_EQ(run.errors, InPosixWords("quomup: " + stop + "\n"));
        EXPECT_EQ(run.exit_status, std::stoi(location.substr(14, 3)));
        EXPECT_EQ(Snapshot(run_dir.path), before);
        break;
      }
      EXPECT_EQ(run.errors, InPosixWords("quomup: " + refusal + "\n"));
      break;
    }
  }
}

// A user who owns none of the board's files, and so may not keep their
// access times, still gets the check's answer: the reads go on without.
// A directory without the board: each line says the run refuses it, in the
// system's words, which may end in a full stop of their own (Windows'),
// and none runs two marks together.
TEST(CheckTest, ADirectoryWithoutTheBoardIsToldInWholeSentences) {
  TempDir dir;
  RunResult check = RunWithInput(dir.path, "", {"--check"});
  EXPECT_EQ(check.exit_status, 3);
  // Windows' words are a sentence, with its full stop.
  const std::string missing =
      kToolIsWindows ? "File not found" : "No such file or directory";
  const std::string end = kToolIsWindows ? "." : "";
  EXPECT_EQ(check.output,
            "QUOMBAR.DAT: a run refuses it: QUOMBAR.DAT: " + missing + end +
                "\nQUOMBAR.STG: a run refuses it: QUOMBAR.STG: " + missing +
                "; a run stops before it, at QUOMBAR.DAT\n"
                "QUOMBAR.CFG: a run refuses it: QUOMBAR.CFG: " +
                missing + "; a run stops before it, at QUOMBAR.DAT\n");
  EXPECT_EQ(check.output.find(".;"), std::string::npos) << check.output;
}

TEST(CheckTest, AUserWhoOwnsNoFileOfTheBoardGetsTheAnswer) {
  if (kToolIsWindows) GTEST_SKIP() << "Windows keeps no access-time rights";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another";
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "no setpriv to run as another user";
  }
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  WriteFiles(dir.path, Beta6Board());
  for (const auto& [name, bytes] : Beta6Board()) {
    ASSERT_EQ(chmod((dir / name).c_str(), 0644), 0);
  }
  RunResult check =
      RunWithInput(dir.path, "", {"--check"}, kAsUnprivilegedUser);
  EXPECT_EQ(check.output, Beta6Line(kLinerStage) + "\n" +
                              Beta6Reached(kStringsStage) + "\n" +
                              Beta6Reached(kSettingsStage) + "\n");
  EXPECT_EQ(check.errors, "");
  EXPECT_EQ(check.exit_status, 1);
}

// ================================================================= --diff

// The lines of a file's bytes, each with its CR LF, counted from 1.
std::vector<std::string> FileLines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Lines `first` to `last` of `lines`, each after the mark a diff gives it.
std::string Marked(char mark, const std::vector<std::string>& lines,
                   std::size_t first, std::size_t last) {
  std::string text;
  for (std::size_t n = first; n <= last; ++n) text += mark + lines.at(n - 1);
  return text;
}

// The diff of a Beta6 strings file of the fixture's shape against its
// upgrade: one hunk over the whole file, as the rules of the upgrade make
// it. Line 3, longer than 80 bytes, is cut to 80; lines 6 to 9, 11, 16 and
// 17 get new texts (11 two lines); the rest is appended.
std::string StringsDiff(const std::string& old_label,
                        const std::string& old_bytes,
                        const std::string& new_label,
                        const std::string& new_bytes) {
  const std::vector<std::string> o = FileLines(old_bytes);
  const std::vector<std::string> n = FileLines(new_bytes);
  return "--- " + old_label + "\n+++ " + new_label + "\n@@ -1,17 +1,62 @@\n" +
         Marked(' ', o, 1, 2) + Marked('-', o, 3, 3) + Marked('+', n, 3, 3) +
         Marked(' ', o, 4, 5) + Marked('-', o, 6, 9) + Marked('+', n, 6, 9) +
         Marked(' ', o, 10, 10) + Marked('-', o, 11, 11) +
         Marked('+', n, 11, 12) + Marked(' ', o, 12, 15) +
         Marked('-', o, 16, 17) + Marked('+', n, 17, 62);
}

// The same of the fixture's ten settings: line 2 becomes "Y", the upgrade
// reads 8 lines, and appends 7.
std::string SettingsDiff(const std::string& old_label,
                         const std::string& old_bytes,
                         const std::string& new_label,
                         const std::string& new_bytes) {
  const std::vector<std::string> o = FileLines(old_bytes);
  const std::vector<std::string> n = FileLines(new_bytes);
  return "--- " + old_label + "\n+++ " + new_label + "\n@@ -1,10 +1,15 @@\n" +
         Marked(' ', o, 1, 1) + Marked('-', o, 2, 2) + Marked('+', n, 2, 2) +
         Marked(' ', o, 3, 8) + Marked('-', o, 9, 10) + Marked('+', n, 9, 15);
}

// The fixture's one-liners have the lengths 0, 5, 77, 77, 78, 200, 10 and
// 255: three are filled out, two kept, three set to 77.
const std::string kLinersToUpgrade =
    "QUOMBAR.DAT: 8 one-liners: a run fills out 3 to 77 characters, 2 have 77 "
    "already, 3 say they are longer and are set to 77\n";
const std::string kLinersUpgraded =
    "QUOMBAR.DAT: 8 one-liners in QUOMBAR.DB6: the upgrade filled out 3 to 77 "
    "characters, 2 had 77 already, 3 said they were longer and were set to "
    "77\n";

// A line of the strings file in the SysOp's own words, before the upgrade.
void OwnStringsLine(const fs::path& dir, std::string_view old_text,
                    std::string_view own) {
  std::string strings = ReadFile(dir / "QUOMBAR.STG");
  std::size_t at = strings.find(old_text);
  ASSERT_NE(at, std::string::npos) << old_text;
  strings.replace(at, old_text.size(), own);
  WriteFile(dir / "QUOMBAR.STG", strings);
}
void MakeBeta6BoardWithOwnReplacedLine(const fs::path& dir) {
  MakeBeta6Board(dir);
  OwnStringsLine(dir, "|08/|07\r\n", "|12 of my own |07\r\n");  // line 7
}
void MakeBeta6BoardWithOwnKeptLine(const fs::path& dir) {
  MakeBeta6Board(dir);
  OwnStringsLine(dir, "|03Format\r\n", "|03My format\r\n");  // line 14
}
void MakeUpgradedBoardWithoutBackups(const fs::path& dir) {
  MakeUpgradedBoard(dir);
  for (const BoardStage& stage : kBoardStages) fs::remove(dir / stage.backup);
}
void MakeBoardWithShortLastRecord(const fs::path& dir) {
  MakeBeta6Board(dir);
  WriteFile(dir / "QUOMBAR.DAT", ReadFixture("liners/short-last-record.db6"));
}

struct DiffCase {
  const char* name;
  void (*make)(const fs::path& dir);
  // What --diff shows, from the board as made.
  std::string (*expected)(const fs::path& dir);
  int exit_status;
  // A diff of the Beta6 files, which patch must turn into what a run
  // writes.
  bool patches_to_the_run = false;
};

// The diffs of a Beta6 board's strings and settings, from its files.
std::string Beta6TextDiffs(const fs::path& dir) {
  return StringsDiff("QUOMBAR.STG", ReadFile(dir / "QUOMBAR.STG"),
                     "QUOMBAR.STG (upgraded)",
                     ReadFixture("strings/full.stg")) +
         SettingsDiff("QUOMBAR.CFG", ReadFile(dir / "QUOMBAR.CFG"),
                      "QUOMBAR.CFG (upgraded)",
                      ReadFixture("settings/ten-lines.cfg"));
}
// After the upgrade, each live file against its backup.
std::string UpgradedTextDiffs(const fs::path& dir) {
  return StringsDiff("QUOMBAR.SB6", ReadFile(dir / "QUOMBAR.SB6"),
                     "QUOMBAR.STG", ReadFile(dir / "QUOMBAR.STG")) +
         SettingsDiff("QUOMBAR.CB6", ReadFile(dir / "QUOMBAR.CB6"),
                      "QUOMBAR.CFG", ReadFile(dir / "QUOMBAR.CFG"));
}

// The sections of a diff, each from its "--- " line, by the file it is of.
std::vector<std::pair<std::string, std::string>> DiffSections(
    const std::string& diff) {
  std::vector<std::pair<std::string, std::string>> sections;
  std::istringstream lines(diff);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("--- ")) {
      sections.push_back({line.substr(4), ""});
    } else if (line.starts_with("QUOMBAR.")) {
      continue;  // a line of counts or of the check, no part of a diff
    }
    if (!sections.empty()) sections.back().second += line + "\n";
  }
  return sections;
}

TEST(DiffTest, ShowsWhatARunWouldWriteOrWroteAndLeavesEveryEntryAsItWas) {
  const DiffCase cases[] = {
      {"Beta6", MakeBeta6Board,
       [](const fs::path& dir) {
         return kLinersToUpgrade + Beta6TextDiffs(dir);
       },
       1, true},
      {"Beta6, a line that gets a new text the SysOp's own",
       MakeBeta6BoardWithOwnReplacedLine,
       [](const fs::path& dir) {
         EXPECT_NE(Beta6TextDiffs(dir).find("\n-|12 of my own |07\r\n"),
                   std::string::npos);
         return kLinersToUpgrade + Beta6TextDiffs(dir);
       },
       1, true},
      {"Beta6, a line carried over the SysOp's own",
       MakeBeta6BoardWithOwnKeptLine,
       [](const fs::path& dir) {
         EXPECT_NE(Beta6TextDiffs(dir).find("\n |03My format\r\n"),
                   std::string::npos);
         return kLinersToUpgrade + Beta6TextDiffs(dir);
       },
       1, true},
      {"upgraded", MakeUpgradedBoard,
       [](const fs::path& dir) {
         return kLinersUpgraded + UpgradedTextDiffs(dir);
       },
       0},
      {"upgraded, then a one-liner posted and a string edited",
       MakeUpgradedAndEditedBoard,
       [](const fs::path& dir) {
         EXPECT_NE(UpgradedTextDiffs(dir).find("\n+ |03[P]ost Liner,"),
                   std::string::npos);
         return kLinersUpgraded + UpgradedTextDiffs(dir);
       },
       0},
      {"half upgraded", MakeHalfUpgradedBoard,
       [](const fs::path& dir) {
         return kLinersUpgraded + Beta6TextDiffs(dir);
       },
       1, true},
      {"a stage being completed, its live file missing",
       MakeStringsStageStoppedWithLiveMissing,
       [](const fs::path& dir) {
         return kLinersUpgraded +
                StringsDiff("QUOMBAR.SB6", ReadFile(dir / "QUOMBAR.SB6"),
                            "QUOMBAR.STG (upgraded)",
                            ReadFixture("strings/full.stg")) +
                SettingsDiff("QUOMBAR.CFG", ReadFile(dir / "QUOMBAR.CFG"),
                             "QUOMBAR.CFG (upgraded)",
                             ReadFixture("settings/ten-lines.cfg"));
       },
       1},
      {"upgraded, the backups taken away", MakeUpgradedBoardWithoutBackups,
       [](const fs::path&) {
         std::string text;
         for (const BoardStage& stage : kBoardStages) {
           text += stage.live +
                   ": already upgraded, and no backup to compare it with: "
                   "nothing to show\n";
         }
         return text;
       },
       0},
      {"a one-liner file whose last record is short",
       MakeBoardWithShortLastRecord,
       [](const fs::path& dir) {
         return "QUOMBAR.DAT: 8 one-liners: a run fills out 3 to 77 "
                "characters, 2 have 77 already, 3 say they are longer and "
                "are set to 77; its last record is short (26 of 78 bytes): "
                "a run stops there\n" +
                Beta6TextDiffs(dir);
       },
       1},
      // A refused file shows the refusal, and the files after it that a
      // run does not reach, the check's lines.
      {"refused: a backup that differs", MakeDifferingStringsBackup,
       [](const fs::path&) {
         return kLinersToUpgrade +
                RefusedLine(kStringsStage,
                            "QUOMBAR.SB6: differs from QUOMBAR.STG and may "
                            "be the only copy of an earlier original: move "
                            "it away to upgrade QUOMBAR.STG again") +
                "\n" + AfterRefusal(Beta6Line(kSettingsStage), kStringsStage) +
                "\n";
       },
       3},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir.path);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string expected = c.expected(dir.path);
    Files before = Snapshot(dir.path);
    AgeAccessTimes(dir.path, before);
    std::vector<Stamp> stamps = Stamps(dir.path, before);
    RunResult diff = RunWithInput(dir.path, "", {"--diff"});
    EXPECT_EQ(diff.output, expected);
    EXPECT_EQ(diff.errors, "");
    EXPECT_EQ(diff.exit_status, c.exit_status);
    EXPECT_EQ(KeptByTheTool(Stamps(dir.path, before)), KeptByTheTool(stamps));
    EXPECT_EQ(Snapshot(dir.path), before);
    if (!c.patches_to_the_run) continue;
    // patch turns each file shown into the very bytes a run writes.
    TempDir run_dir;
    c.make(run_dir.path);
    RunResult run = RunWithInput(run_dir.path, "y");
    ASSERT_EQ(run.exit_status, 0) << run.output << run.errors;
    const auto sections = DiffSections(diff.output);
    ASSERT_EQ(sections.size(), 2u);
    for (const auto& [name, section] : sections) {
      TempDir scratch;
      WriteFile(scratch.path / name, ReadFile(dir.path / name));
      WriteFile(scratch.path / "diff", section);
      const std::string command = "cd '" + scratch.path.string() +
                                  "' && patch -s --binary " + name + " < diff";
      ASSERT_EQ(std::system(command.c_str()), 0) << section;
      EXPECT_TRUE(ReadFile(scratch.path / name) ==
                  ReadFile(run_dir.path / name))
          << name;
    }
  }
}

// The README's excerpt of the sample board's diff is what the tool shows
// there, but for the CR before each LF of the files' lines.
TEST(DiffTest, TheReadmesExcerptIsWhatTheSampleBoardShows) {
  const std::string excerpt = ReadmeCodeBlockAfter("$ quomup --diff | less");
  ASSERT_FALSE(excerpt.empty());
  const fs::path samples =
      fs::path(QUOMUP_FIXTURES) / ".." / ".." / "samples" / "beta6";
  TempDir dir;
  for (const BoardStage& stage : kBoardStages) {
    WriteFile(dir / stage.live, ReadFile(samples / stage.live));
  }
  RunResult diff = RunWithInput(dir.path, "", {"--diff"});
  EXPECT_EQ(diff.exit_status, 1);
  std::string shown = diff.output;
  std::erase(shown, '\r');
  EXPECT_EQ(shown.substr(0, excerpt.size()), excerpt);
}

// ================================================================= --undo

const std::string kUndoText =
    "WARNING: This puts back the Beta6 files from their backups *.*b6.\r\n"
    "\r\n"
    "Do you want to restore the Beta6 files [y,n]: ";

std::string RestoredLine(const BoardStage& s) {
  return s.live + " restored.\r\n";
}
std::string NoBackupLine(const BoardStage& s) {
  return s.live + " has no backup, left as it is.\r\n";
}

// Every name but the temporary files, which --undo does not look at.
Files WithoutTemporaryFiles(Files files) {
  std::erase_if(files,
                [](const auto& file) { return file.first.ends_with("$"); });
  return files;
}

TEST(UndoTest, AfterACleanUpgradeGivesTheBeta6BoardBackThenHasNoBackup) {
  TempDir dir;
  MakeUpgradedBoard(dir.path);
  if (HasFatalFailure()) return;
  RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
  EXPECT_EQ(undo.output, kUndoText + "\r\n\r\n" + RestoredLine(kLinerStage) +
                             RestoredLine(kStringsStage) +
                             RestoredLine(kSettingsStage));
  EXPECT_EQ(undo.errors, "");
  EXPECT_EQ(undo.exit_status, 0);
  EXPECT_EQ(Snapshot(dir.path), Beta6Board());

  // Once more: nothing to put back, and nothing is written.
  Files before = Snapshot(dir.path);
  std::vector<Stamp> stamps = WithoutAccessTimes(Stamps(dir.path, before));
  RunResult again = RunWithInput(dir.path, "y", {"--undo"});
  EXPECT_EQ(again.output, kUndoText + "\r\n\r\n" + NoBackupLine(kLinerStage) +
                              NoBackupLine(kStringsStage) +
                              NoBackupLine(kSettingsStage));
  EXPECT_EQ(again.errors, "");
  EXPECT_EQ(again.exit_status, 0);
  std::vector<Stamp> after = WithoutAccessTimes(Stamps(dir.path, before));
  // The run locks the board with a file of its own, QUOMBAR.LK$, made and
  // removed in the directory, which moves the directory's times.
  after.erase(after.begin());
  stamps.erase(stamps.begin());
  EXPECT_EQ(after, stamps);
  EXPECT_EQ(Snapshot(dir.path), before);
}

// The undo decides every stage before it changes any: where one new file
// was changed since the upgrade (the board wrote to it), none is restored,
// and each such file is named with its reason, in stage order; every entry
// stays as it was, to its times.
TEST(UndoTest, AStageChangedSinceTheUpgradeLeavesTheWholeBoardAsItWas) {
  struct EditCase {
    const char* name;
    std::vector<void (*)(const fs::path& dir)> edits;
    std::vector<std::size_t> edited;  // the stages, in order
  };
  const EditCase cases[] = {
      {"a one-liner posted in the new layout", {PostOneLiner}, {0}},
      {"a strings line edited", {EditStringsLine}, {1}},
      {"a settings line edited", {EditSettingsLine}, {2}},
      {"a one-liner posted and a settings line edited",
       {EditSettingsLine, PostOneLiner},
       {0, 2}},
  };
  const std::vector<Stage> stages = StageFixtures();
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeUpgradedBoard(dir.path);
    if (HasFatalFailure()) return;
    for (auto edit : c.edits) edit(dir.path);
    if (HasFatalFailure()) return;
    Files before = Snapshot(dir.path);
    std::vector<Stamp> stamps = Stamps(dir.path, before);
    RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
    std::string screen = kUndoText;
    std::string errors;
    for (std::size_t k : c.edited) {
      const Stage& s = stages[k];
      screen += "Unable to restore " + s.live + "!\r\n";
      errors += "quomup: " + s.live + ": differs from what upgrading " +
                s.backup +
                " gives: it was changed since the upgrade, and restoring " +
                s.backup +
                " would lose those changes: move it away to restore the "
                "backup anyway\n";
    }
    EXPECT_EQ(undo.output, screen);
    EXPECT_EQ(undo.errors, errors);
    EXPECT_EQ(undo.exit_status, 1);
    // Every entry: the same bytes in the same file, never written.
    for (std::size_t i = 0; i < before.size(); ++i) {
      const std::string& name = before[i].first;
      struct stat info {};
      ASSERT_EQ(lstat((dir / name).c_str(), &info), 0) << name;
      Stamp now = stamps[i + 1];
      EXPECT_EQ(std::get<1>(now), info.st_ino) << name;
      EXPECT_EQ(std::get<3>(now), info.st_mtim.tv_sec) << name;
      EXPECT_EQ(std::get<4>(now), info.st_mtim.tv_nsec) << name;
      EXPECT_EQ(std::get<5>(now), info.st_ctim.tv_sec) << name;
      EXPECT_EQ(std::get<6>(now), info.st_ctim.tv_nsec) << name;
    }
    EXPECT_EQ(Snapshot(dir.path), before);
  }
}

// A termination signal while the first stage is restored ends the undo
// once that stage is done: the other stages stay upgraded, each file whole,
// and one more undo restores them.
TEST(UndoTest, ASignalDuringTheFirstStageEndsItAfterThatStage) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir, scratch;
  MakeUpgradedBoard(dir.path);
  if (HasFatalFailure()) return;
  const std::string trace = (scratch / "trace").string();
  RunResult undo = RunWithInput(
      dir.path, "y", {"--undo"},
      StracePrefix({.trace_file = trace,
                    .calls = "rename",
                    .injections = {"rename:signal=SIGTERM:when=1"}}));
  ASSERT_NE(ReadFile(trace).find("SIGTERM"), std::string::npos)
      << ReadFile(trace);
  EXPECT_EQ(undo.signal_number, SIGTERM) << undo.output << undo.errors;
  EXPECT_EQ(undo.output, kUndoText + "\r\n\r\n" + RestoredLine(kLinerStage));
  Files expected = UpgradedBoard();
  std::erase_if(expected, [](const auto& f) {
    return f.first == "QUOMBAR.DAT" || f.first == "QUOMBAR.DB6";
  });
  for (const auto& [name, bytes] : Beta6Board()) {
    if (name == "QUOMBAR.DAT") expected.emplace_back(name, bytes);
  }
  EXPECT_EQ(Snapshot(dir.path), Sorted(expected));
  RunResult again = RunWithInput(dir.path, "y", {"--undo"});
  EXPECT_EQ(again.exit_status, 0) << again.output << again.errors;
  EXPECT_EQ(Snapshot(dir.path), Beta6Board());
}

TEST(UndoTest, DeclinedItTouchesNothing) {
  for (const char* input : {"n", "N", ""}) {
    SCOPED_TRACE(*input == '\0' ? "end of input" : input);
    TempDir dir;
    MakeUpgradedBoard(dir.path);
    if (HasFatalFailure()) return;
    Files before = Snapshot(dir.path);
    std::vector<Stamp> stamps = WithoutAccessTimes(Stamps(dir.path, before));
    RunResult undo = RunWithInput(dir.path, input, {"--undo"});
    EXPECT_EQ(undo.output, kUndoText + "Canceled!\r\n");
    EXPECT_EQ(undo.errors, "");
    EXPECT_EQ(undo.exit_status, 0);
    EXPECT_EQ(WithoutAccessTimes(Stamps(dir.path, before)), stamps);
    EXPECT_EQ(Snapshot(dir.path), before);
  }
}

// The nth rename of an upgrade, the naming of the nth new file, kills it:
// every stage has its backup, the first n - 1 are named.
void KillUpgradeAtRename(const fs::path& dir, int n) {
  WriteFiles(dir, Beta6Board());
  TempDir trace_dir;
  std::string trace_out = (trace_dir / "trace").string();
  std::string calls = "rename,renameat,renameat2";
  RunResult run = RunWithInput(
      dir, "y", {},
      StracePrefix({.trace_file = trace_out,
                    .calls = calls,
                    .injections = {
                        calls + ":signal=SIGKILL:when=" + std::to_string(n)}}));
  ASSERT_NE(ReadFile(trace_out).find("+++ killed by SIGKILL +++"),
            std::string::npos)
      << ReadFile(trace_out);
  ASSERT_NE(run.exit_status, 0);
}

void KillAtFirstRename(const fs::path& dir) { KillUpgradeAtRename(dir, 1); }
void KillAtSecondRename(const fs::path& dir) { KillUpgradeAtRename(dir, 2); }
void KillAtThirdRename(const fs::path& dir) { KillUpgradeAtRename(dir, 3); }

// Stage k as a run stopped after its hard link left it: the live file still
// the old one, the backup another name of it, the temporary file begun.
template <std::size_t k>
void HardLinkedBackup(const fs::path& dir) {
  const Stage s = StageFixtures()[k];
  Files files = AroundStage(StageFixtures(), k);
  files.emplace_back(s.live, s.old_bytes);
  files.emplace_back(s.temporary, s.new_bytes.substr(0, 40));
  WriteFiles(dir, files);
  fs::create_hard_link(dir / s.live, dir / s.backup);
}

// Stage k as a run stopped after renaming the old file left it: the live
// name missing beside the backup and the temporary file.
template <std::size_t k>
void LiveMissingBesideBackup(const fs::path& dir) {
  const Stage s = StageFixtures()[k];
  Files files = AroundStage(StageFixtures(), k);
  files.emplace_back(s.backup, s.old_bytes);
  files.emplace_back(s.temporary, s.new_bytes.substr(0, 40));
  WriteFiles(dir, files);
}

// A run refused at the strings file, missing then: the one-liners upgraded,
// the strings put back since, the settings never reached.
void RefusedAtTheStrings(const fs::path& dir) {
  Files board = Beta6Board();
  std::erase_if(board, [](const auto& f) { return f.first == "QUOMBAR.STG"; });
  WriteFiles(dir, board);
  RunResult run = RunWithInput(dir, "y");
  ASSERT_EQ(run.exit_status, 1) << run.output << run.errors;
  for (const auto& [name, bytes] : Beta6Board()) {
    if (name == "QUOMBAR.STG") WriteFile(dir / name, bytes);
  }
}

TEST(UndoTest, AfterAStoppedUpgradeGivesTheBeta6BoardBack) {
  struct StoppedCase {
    const char* name;
    void (*make)(const fs::path& dir);
    bool by_tracer;
    std::size_t stages_with_backup;  // the first ones; the others have none
  };
  const StoppedCase cases[] = {
      {"killed naming the first new file", KillAtFirstRename, true, 3},
      {"killed naming the second new file", KillAtSecondRename, true, 3},
      {"killed naming the third new file", KillAtThirdRename, true, 3},
      {"the liners' backup a hard link", HardLinkedBackup<0>, false, 1},
      {"the strings' backup a hard link", HardLinkedBackup<1>, false, 2},
      {"the settings' backup a hard link", HardLinkedBackup<2>, false, 3},
      {"the liners missing beside backup and temporary file",
       LiveMissingBesideBackup<0>, false, 1},
      {"the strings missing beside backup and temporary file",
       LiveMissingBesideBackup<1>, false, 2},
      {"the settings missing beside backup and temporary file",
       LiveMissingBesideBackup<2>, false, 3},
      // Half upgraded: one undo restores what has a backup.
      {"a run refused at the strings, the strings put back",
       RefusedAtTheStrings, false, 1},
  };
  const std::string why_no_tracer = WhyNoTracer();
  for (const StoppedCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.by_tracer && !why_no_tracer.empty()) {
      SkipRow(c.name, why_no_tracer);
      continue;
    }
    TempDir dir;
    c.make(dir.path);
    if (HasFatalFailure()) return;
    Files before = Snapshot(dir.path);
    RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
    std::string screen = kUndoText + "\r\n\r\n";
    for (std::size_t i = 0; i < std::size(kBoardStages); ++i) {
      screen += i < c.stages_with_backup ? RestoredLine(kBoardStages[i])
                                         : NoBackupLine(kBoardStages[i]);
    }
    EXPECT_EQ(undo.output, screen);
    EXPECT_EQ(undo.errors, "");
    EXPECT_EQ(undo.exit_status, 0);
    Files after = Snapshot(dir.path);
    EXPECT_EQ(WithoutTemporaryFiles(after), Beta6Board());
    // The temporary files the stop left are not the undo's to remove; the
    // lock file the kill left is taken over and goes.
    auto not_temporary = [](const auto& f) {
      return !f.first.ends_with("$") || f.first == "QUOMBAR.LK$";
    };
    Files temporary_before = before, temporary_after = after;
    std::erase_if(temporary_before, not_temporary);
    std::erase_if(temporary_after, not_temporary);
    EXPECT_FALSE(Exists(dir.path / "QUOMBAR.LK$"));
    EXPECT_EQ(temporary_after, temporary_before);
  }
}

TEST(UndoTest, BreakKeyAtThePromptTouchesNothingAndKeepsTheTerminal) {
  TempDir dir;
  MakeUpgradedBoard(dir.path);
  if (HasFatalFailure()) return;
  Files before = Snapshot(dir.path);
  std::vector<Stamp> stamps = WithoutAccessTimes(Stamps(dir.path, before));
  const std::string screen = "\x1b[2J\x1b[H" + kUndoText;
  TerminalRun run = RunOnTerminal(dir.path, {{screen, "\x03"}}, {"--undo"});
  EXPECT_EQ(run.result.output, screen + "^C\r\n");
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(WithoutAccessTimes(Stamps(dir.path, before)), stamps);
  EXPECT_EQ(Snapshot(dir.path), before);
}

struct Attributes {
  ino_t inode;
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool operator==(const Attributes&) const = default;
};

void PrintTo(const Attributes& a, std::ostream* out) {
  *out << "inode " << a.inode << ", owner " << a.owner << ", group " << a.group
       << ", mode 0" << std::oct << a.mode << std::dec;
}

Attributes AttributesOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_uid, info.st_gid, info.st_mode & 07777};
}

// The restored file is the backup itself, renamed: its owner and mode, not
// those the new file had.
// Each name an undo changes (a backup renamed to its live name, with or
// without a live file to replace, or a second name removed) is forced to
// the disk with a sync of the directory before the stage is shown
// restored: a power cut after the line must not give the old name back.
TEST(UndoTest, EachRestoreIsOnTheDiskBeforeItIsShown) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  struct SyncCase {
    const char* name;
    void (*make)(const fs::path& dir);
    std::size_t restored;  // stages shown restored
  };
  const SyncCase cases[] = {
      {"an upgraded board: three renames", MakeUpgradedBoard, 3},
      {"the strings' backup a second name", HardLinkedBackup<1>, 2},
      {"the one-liners missing beside their backup", LiveMissingBesideBackup<0>,
       1},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, scratch;
    c.make(dir.path);
    if (HasFatalFailure()) return;
    const std::string trace = (scratch / "trace").string();
    RunResult undo = RunWithInput(
        dir.path, "y", {"--undo"},
        StracePrefix({.options = {"-y"},
                      .trace_file = trace,
                      .calls = "rename,renameat2,unlink,fsync,write"}));
    ASSERT_EQ(undo.exit_status, 0) << undo.output << undo.errors;
    // Walk the calls: a name changed must meet a directory sync before the
    // next "restored." line.
    std::istringstream calls(ReadFile(trace));
    const std::string directory_sync = "fsync(";
    const std::string directory = "<" + dir.path.string() + ">)";
    bool unsynced = false;
    std::size_t changed = 0, shown = 0;
    for (std::string call; std::getline(calls, call);) {
      // The lock file goes as the run ends, and names no file of the board.
      if (call.find("QUOMBAR.LK$") != std::string::npos) continue;
      const bool succeeded = call.ends_with("= 0");
      if ((call.starts_with("rename(") || call.starts_with("renameat2(") ||
           call.starts_with("unlink(")) &&
          succeeded) {
        unsynced = true;
        ++changed;
      } else if (call.starts_with(directory_sync) &&
                 call.find(directory) != std::string::npos && succeeded) {
        unsynced = false;
      } else if (call.starts_with("write(") &&
                 call.find("restored.") != std::string::npos) {
        ++shown;
        EXPECT_FALSE(unsynced) << "shown restored before the sync: " << call;
      }
    }
    EXPECT_EQ(changed, c.restored) << ReadFile(trace);
    EXPECT_EQ(shown, c.restored) << ReadFile(trace);
  }
}

TEST(UndoTest, ARestoredFileHasItsBackupsOwnerAndMode) {
  if (kToolIsWindows) {
    GTEST_SKIP() << "owners and Unix modes: Windows has none";
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the backups away";
  TempDir dir;
  MakeUpgradedBoard(dir.path);
  if (HasFatalFailure()) return;
  const mode_t modes[] = {0640, 0604, 0600};
  std::vector<Attributes> backups;
  for (std::size_t i = 0; i < std::size(kBoardStages); ++i) {
    fs::path backup = dir / kBoardStages[i].backup;
    ASSERT_EQ(chown(backup.c_str(), 4711, static_cast<gid_t>(4712 + i)), 0);
    ASSERT_EQ(chmod(backup.c_str(), modes[i]), 0);
    backups.push_back(AttributesOf(backup));
    ASSERT_NE(AttributesOf(dir / kBoardStages[i].live), backups.back());
  }
  RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
  EXPECT_EQ(undo.exit_status, 0) << undo.output << undo.errors;
  EXPECT_EQ(Snapshot(dir.path), Beta6Board());
  for (std::size_t i = 0; i < std::size(kBoardStages); ++i) {
    EXPECT_EQ(AttributesOf(dir / kBoardStages[i].live), backups[i])
        << kBoardStages[i].live;
  }
}

}  // namespace
