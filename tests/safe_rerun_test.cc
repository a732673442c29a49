// A second run, names in any case, and files the board can still use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kPrompt = TextUpToPrompt();
const std::string kClosing = ClosingText();

// What a second run shows after the prompt on an upgraded board.
const std::string kAllAlreadyUpgraded = TextAfterRunOnUpgradedBoard();

// Inode and modification time of every file: a file that was not written
// keeps both.
std::vector<std::pair<ino_t, long>> Identities(
    const std::filesystem::path& dir) {
  std::vector<std::pair<ino_t, long>> ids;
  for (const auto& [name, bytes] : Snapshot(dir)) {
    struct stat info;
    EXPECT_EQ(stat((dir / name).c_str(), &info), 0) << name;
    ids.emplace_back(info.st_ino, info.st_mtim.tv_nsec + info.st_mtim.tv_sec);
  }
  return ids;
}

// A second run on a board a first run left: what the SysOp did between the
// two, and what the second run shows and leaves.
struct SecondRunCase {
  const char* name;
  // Before the first run, on the Beta6 board (nothing when null); and what
  // the first run shows after the prompt and how it ends.
  void (*before_first)(const std::filesystem::path& dir);
  std::string first_after_prompt;
  int first_exit_status;
  // Between the two runs (nothing when null).
  void (*between)(const std::filesystem::path& dir);
  std::string second_after_prompt;
  int second_exit_status;
  std::string second_errors;
  // True: the second run writes no file at all (same bytes, inodes and
  // times); false: it leaves the board one whole run leaves.
  bool changes_nothing;
};

// A SysOp edits the new files as SysOps do: an editor that strips trailing
// blanks (line 19 of the strings, " ", becomes empty) and one that saves
// with Unix line ends and a cut block.
void EditAsSysOpsDo(const std::filesystem::path& dir) {
  std::string strings = ReadFile(dir / "QUOMBAR.STG");
  std::size_t single_space = strings.find("\r\n \r\n[STRINGS]");
  ASSERT_NE(single_space, std::string::npos);
  strings.erase(single_space + 2, 1);
  WriteFile(dir / "QUOMBAR.STG", strings);
  std::string settings = ReadFile(dir / "QUOMBAR.CFG");
  settings = settings.substr(0, settings.find("Line 02:"));
  for (std::size_t at; (at = settings.find("\r\n")) != std::string::npos;) {
    settings.replace(at, 2, "\n");
  }
  WriteFile(dir / "QUOMBAR.CFG", settings + "\x1A");
}

// An edit that hides the layout: the settings cut before their explanation.
void CutTheSettingsBeforeTheirLines(const std::filesystem::path& dir) {
  std::string settings = ReadFile(dir / "QUOMBAR.CFG");
  WriteFile(dir / "QUOMBAR.CFG", settings.substr(0, settings.find("Line 01:")));
}

void MoveTheSettingsAway(const std::filesystem::path& dir) {
  std::filesystem::rename(dir / "QUOMBAR.CFG", dir / "away.cfg.tmp");
}

void PutTheSettingsBack(const std::filesystem::path& dir) {
  std::filesystem::rename(dir / "away.cfg.tmp", dir / "QUOMBAR.CFG");
}

TEST(SecondRunTest, LeavesTheBackupsAndFinishesOnlyWhatIsLeft) {
  const std::string stages_begin = "\r\n\r\n";
  const SecondRunCase cases[] = {
      {"nothing done between the runs", nullptr, TextAfterCompleteRun(), 0,
       nullptr, kAllAlreadyUpgraded, 0, "", true},
      // Edited new files are still upgraded, and the backups, the only
      // copies of the originals, stay as they are.
      {"upgraded files edited", nullptr, TextAfterCompleteRun(), 0,
       EditAsSysOpsDo, kAllAlreadyUpgraded, 0, "", true},
      // An upgraded file whose explanation was taken out is still the
      // upgrade of its backup, line for line, and stays as it is: converted
      // again its lines would shift, and the backup, the only copy of the
      // original, would be replaced with other bytes.
      {"the settings' explanation taken out", nullptr, TextAfterCompleteRun(),
       0, CutTheSettingsBeforeTheirLines, kAllAlreadyUpgraded, 0, "", true},
      {"a first run that stopped at a missing settings file",
       MoveTheSettingsAway,
       stages_begin + kLinerStage.upgraded_line + kStringsStage.upgraded_line +
           kSettingsStage.failed_line,
       1, PutTheSettingsBack,
       stages_begin + kLinerStage.already_upgraded_line +
           kStringsStage.already_upgraded_line + kSettingsStage.upgraded_line +
           kClosing,
       0, "", false},
  };
  for (const SecondRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    if (c.before_first != nullptr) c.before_first(dir.path);
    RunResult first = RunWithInput(dir.path, "y");
    ASSERT_EQ(first.output, kPrompt + c.first_after_prompt);
    ASSERT_EQ(first.exit_status, c.first_exit_status);
    if (c.between != nullptr) {
      c.between(dir.path);
    } else {
      ASSERT_EQ(Snapshot(dir.path), UpgradedBoard());
    }
    auto before = Snapshot(dir.path);
    auto identities = Identities(dir.path);
    RunResult second = RunWithInput(dir.path, "y");
    EXPECT_EQ(second.output, kPrompt + c.second_after_prompt);
    EXPECT_EQ(second.exit_status, c.second_exit_status);
    EXPECT_EQ(second.errors, c.second_errors);
    if (c.changes_nothing) {
      EXPECT_EQ(Snapshot(dir.path), before);
      EXPECT_EQ(Identities(dir.path), identities);
    } else {
      EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
    }
  }
}

// An upgraded strings or settings file edited out of its layout (a line
// taken out or added above the explanation, its first line indented or in
// another case) is never taken for a Beta6 file: a run and the check refuse
// it with a reason that says so, and nothing is converted twice, also once
// its backup is gone.
TEST(EditedUpgradeTest, IsRefusedAndNeverConvertedAgain) {
  struct Case {
    const char* name;
    const BoardStage& stage;
    void (*edit)(std::vector<std::string>& lines);  // of the upgraded file
    const char* reason;  // after "quomup: FILE: ", up to the advice
  };
  const Case cases[] = {
      {"strings: the one-space line 19 taken out", kStringsStage,
       [](std::vector<std::string>& lines) { lines.erase(lines.begin() + 18); },
       "is an upgraded file edited out of its layout (\"[STRINGS]\" is at "
       "line 19, the upgrade puts it at line 20)"},
      {"strings: a line added above the explanation", kStringsStage,
       [](std::vector<std::string>& lines) {
         lines.insert(lines.begin() + 18, "|07A line of my own");
       },
       "is an upgraded file edited out of its layout (\"[STRINGS]\" is at "
       "line 21, the upgrade puts it at line 20)"},
      {"strings: the explanation's first line indented", kStringsStage,
       [](std::vector<std::string>& lines) { lines[19] = "  " + lines[19]; },
       "is an upgraded file edited out of its layout (\"[STRINGS]\" at line "
       "20 is indented or in another case)"},
      {"strings: the explanation's first line in lower case", kStringsStage,
       [](std::vector<std::string>& lines) { lines[19] = "[strings]"; },
       "is an upgraded file edited out of its layout (\"[STRINGS]\" at line "
       "20 is indented or in another case)"},
      {"settings: a setting line taken out", kSettingsStage,
       [](std::vector<std::string>& lines) { lines.erase(lines.begin() + 3); },
       "is an upgraded file edited out of its layout (\"Line 01: Maximum "
       "number of One-liners [Can Not Exceed 65535].\" is at line 8, the "
       "upgrade puts it at line 9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool with_backup : {true, false}) {
      SCOPED_TRACE(with_backup ? "beside its backup" : "with no backup");
      TempDir dir;
      WriteFiles(dir.path, UpgradedBoard());
      std::vector<std::string> lines = CrLfLines(ReadFile(dir / c.stage.live));
      c.edit(lines);
      std::string edited;
      for (const std::string& line : lines) edited += line + "\r\n";
      WriteFile(dir / c.stage.live, edited);
      if (!with_backup) std::filesystem::remove(dir / c.stage.backup);
      Files before = Snapshot(dir.path);
      std::string reason =
          c.reason + std::string(
                         ", so it is not converted again: mend its "
                         "layout");
      if (with_backup) {
        reason += ", or move it away and put " + c.stage.backup + " back as " +
                  c.stage.live + " to upgrade that again";
      }
      RunResult run = RunWithInput(dir.path, "y");
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_TRUE(run.output.ends_with(c.stage.failed_line)) << run.output;
      EXPECT_EQ(run.errors, "quomup: " + c.stage.live + ": " + reason + "\n");
      EXPECT_TRUE(Snapshot(dir.path) == before);
      RunResult check = RunWithInput(dir.path, "", {"--check"});
      EXPECT_EQ(check.exit_status, 3);
      EXPECT_NE(check.output.find(c.stage.live + ": a run refuses it: " +
                                  c.stage.live + ": " + reason + "\n"),
                std::string::npos)
          << check.output;
      EXPECT_TRUE(Snapshot(dir.path) == before);
    }
  }
}

// `files` with each name of `names` given its other case, sorted again.
Files Renamed(Files files,
              const std::vector<std::pair<std::string, std::string>>& names) {
  for (auto& [name, bytes] : files) {
    for (const auto& [upper, other] : names) {
      if (name == upper) name = other;
    }
  }
  return Sorted(std::move(files));
}

// A board named in any case upgrades in place: each live name keeps its
// case, and so does a backup that stood there already, equal to its live
// file (as a board restored with cp has), which is replaced, never doubled
// by a second backup in upper case.
TEST(FileNameCaseTest, NamesInAnyCaseKeepTheirCase) {
  struct Case {
    const char* name;
    Files before;
    Files after;
  };
  Files with_equal_backups = Beta6Board();
  // Backups equal to the live files, in a case of their own.
  with_equal_backups.emplace_back("quombar.db6",
                                  ReadFixture("liners/beta6.db6"));
  with_equal_backups.emplace_back("Quombar.Sb6",
                                  ReadFixture("strings/full.sb6"));
  const Case cases[] = {
      {"lower case", Beta6Board(/*lower_case=*/true),
       UpgradedBoard(/*lower_case=*/true)},
      // The backups of upper-case extensions are upper case.
      {"mixed case",
       {{"QUOMBAR.stg", ReadFixture("strings/full.sb6")},
        {"Quombar.Dat", ReadFixture("liners/beta6.db6")},
        {"quombar.cfg", ReadFixture("settings/ten-lines.cb6")}},
       {{"QUOMBAR.DB6", ReadFixture("liners/beta6.db6")},
        {"QUOMBAR.SB6", ReadFixture("strings/full.sb6")},
        {"QUOMBAR.stg", ReadFixture("strings/full.stg")},
        {"Quombar.Dat", ReadFixture("liners/upgraded.dat")},
        {"quombar.cb6", ReadFixture("settings/ten-lines.cb6")},
        {"quombar.cfg", ReadFixture("settings/ten-lines.cfg")}}},
      {"old backups in another case", Sorted(with_equal_backups),
       Renamed(UpgradedBoard(), {{"QUOMBAR.DB6", "quombar.db6"},
                                 {"QUOMBAR.SB6", "Quombar.Sb6"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFiles(dir.path, c.before);
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(result.output, kPrompt + TextAfterCompleteRun());
    EXPECT_EQ(Snapshot(dir.path), c.after);
  }
}

// A run stopped on the rename path after the old file became the backup,
// before its new file took the live name: the temporary file carries the
// live name's case, and the run that completes the stage gives the name
// back in it; the undo after it keeps it too.
TEST(FileNameCaseTest, AStageCompletedAfterAStopGivesTheLiveNameItsOwnCase) {
  TempDir dir;
  WriteFile(dir / "QUOMBAR.DB6", ReadFixture("liners/beta6.db6"));
  WriteFile(dir / "Quombar.Da$", "begun");
  WriteFile(dir / "QUOMBAR.STG", ReadFixture("strings/full.sb6"));
  WriteFile(dir / "QUOMBAR.CFG", ReadFixture("settings/ten-lines.cb6"));
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
  EXPECT_EQ(Snapshot(dir.path),
            Renamed(UpgradedBoard(), {{"QUOMBAR.DAT", "Quombar.Dat"}}));
  RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
  EXPECT_EQ(undo.exit_status, 0) << undo.output << undo.errors;
  EXPECT_EQ(Snapshot(dir.path),
            Renamed(Beta6Board(), {{"QUOMBAR.DAT", "Quombar.Dat"}}));
}

// Two entries whose names differ only in case match one name of the board:
// two files, or two names of one file (upgrading one name would leave the
// other on the old bytes). The stage is refused, the reason names both, and
// nothing changes.
TEST(FileNameCaseTest, TwoEntriesThatMatchOneNameAreNotUpgraded) {
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path& dir);
    std::string errors;
  };
  const Case cases[] = {
      {"two files",
       [](const std::filesystem::path& dir) {
         WriteFile(dir / "quombar.dat", ReadFixture("liners/beta6.db6"));
         WriteFile(dir / "Quombar.dat", ReadFixture("liners/beta6.db6"));
       },
       "quomup: Quombar.dat: two files match this name when case is "
       "ignored, Quombar.dat and quombar.dat: keep one of them, then run "
       "again\n"},
      {"two names of one file",
       [](const std::filesystem::path& dir) {
         WriteFiles(dir, Beta6Board());
         std::filesystem::create_hard_link(dir / "QUOMBAR.DAT",
                                           dir / "quombar.dat");
       },
       "quomup: QUOMBAR.DAT: two names of one file match this name when "
       "case is ignored, QUOMBAR.DAT and quombar.dat: remove one of them, "
       "then run again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir.path);
    auto before = Snapshot(dir.path);
    RunResult result = RunWithInput(dir.path, "y");
    EXPECT_EQ(result.output, kPrompt + "Unable to rename QUOMBAR.DAT!\r\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(Snapshot(dir.path), before);
  }
}

struct Attributes {
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool operator==(const Attributes&) const = default;
};

void PrintTo(const Attributes& a, std::ostream* out) {
  *out << "owner " << a.owner << ", group " << a.group << ", mode 0" << std::oct
       << a.mode << std::dec;
}

Attributes AttributesOf(const std::filesystem::path& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

constexpr uid_t kBoardUser = 4711;
constexpr gid_t kBoardGroup = 4712;

// A Beta6 board in `dir` whose every file has the owner, group and mode
// given; the directory open to all, for a run as another user.
void WriteBoardOwnedBy(const std::filesystem::path& dir, uid_t owner,
                       gid_t group, mode_t mode) {
  WriteFiles(dir, Beta6Board());
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  for (const auto& [name, bytes] : Beta6Board()) {
    ASSERT_EQ(chown((dir / name).c_str(), owner, group), 0);
    ASSERT_EQ(chmod((dir / name).c_str(), mode), 0);
  }
}

// Runs the upgrade on the board in `dir`, as the user `prefix` gives, and
// checks that it went through whole: every stage upgraded, the board one
// whole run leaves. Returns the run, for its standard error.
RunResult RunCompleteUpgrade(const std::filesystem::path& dir,
                             const std::vector<std::string>& prefix = {}) {
  RunResult result = RunWithInput(dir, "y", {}, prefix);
  EXPECT_EQ(result.output, kPrompt + TextAfterCompleteRun());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(Snapshot(dir), UpgradedBoard());
  return result;
}

TEST(FileAttributesTest, NewFilesTakeOwnerGroupAndModeOfTheOldOnes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::vector<std::string> prefix;  // the user the SysOp runs it as
    Attributes expected;
    const char* warning;  // the reason for each file, or none
  };
  const Case cases[] = {
      {"owner, group and mode",
       kBoardUser,
       kBoardGroup,
       0640,
       {},
       {kBoardUser, kBoardGroup, 0640},
       nullptr},
      // Root's new file has root's group: the old one's is given alone.
      {"only the group differs",
       0,
       kBoardGroup,
       0640,
       {},
       {0, kBoardGroup, 0640},
       nullptr},
      // Another, unprivileged user keeps its own owner and group, and the
      // mode still follows.
      {"owner that cannot be given",
       kBoardUser,
       kBoardGroup,
       0664,
       kAsUnprivilegedUser,
       {4800, 4800, 0664},
       "cannot give it the owner and group of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBoardOwnedBy(dir.path, c.owner, c.group, c.mode);
    RunResult result = RunCompleteUpgrade(dir.path, c.prefix);
    std::string warnings;
    if (c.warning != nullptr) {
      for (const BoardStage& stage : kBoardStages) {
        warnings += "quomup: " + stage.live + ": " + c.warning + stage.backup +
                    ": Operation not permitted\n";
      }
    }
    EXPECT_EQ(result.errors, warnings);
    for (const BoardStage& stage : kBoardStages) {
      EXPECT_EQ(AttributesOf(dir / stage.live), c.expected) << stage.live;
    }
  }
}

TEST(FileAttributesTest, WarningOnATerminalKeepsTheScreenInLines) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempDir dir;
  WriteBoardOwnedBy(dir.path, kBoardUser, kBoardGroup, 0644);
  TerminalRun run = RunOnTerminal(dir.path, {{ScreenUpToPrompt(), "y"}}, {},
                                  kAsUnprivilegedUser);
  const std::string& screen = run.result.output;
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(EveryLineEndsWithCrLf(screen)) << screen;
  EXPECT_NE(screen.find("\r\n" + kStringsStage.upgraded_line),
            std::string::npos)
      << screen;
  // The first warning comes while the prompt's line is open: it ends that
  // line, and the dialogue then writes the empty line and no other.
  std::string expected = ScreenUpToPrompt() + "\r\n";
  for (const BoardStage& stage : kBoardStages) {
    expected += "quomup: " + stage.live +
                ": cannot give it the owner and group of " + stage.backup +
                ": Operation not permitted\r\n";
    if (&stage == &kBoardStages[0]) expected += "\r\n";
    expected += stage.upgraded_line;
  }
  EXPECT_EQ(screen, expected + ClosingText());
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
}

// ============================================ access lists and attributes

// Runs a command of the acl and attr tools, as a SysOp types it; its
// output, or nothing when it failed.
std::optional<std::string> Shell(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[512];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    output.append(chunk, n);
  }
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// The access list as getfacl shows it, ids as numbers.
std::string AccessListOf(const std::filesystem::path& path) {
  return Shell("getfacl --omit-header --numeric --absolute-names " +
               Quoted(path))
      .value_or("getfacl failed");
}

// One extended attribute's raw bytes; none when the file has no such.
std::optional<std::string> AttributeOf(const std::filesystem::path& path,
                                       const char* attribute) {
  std::string value(4096, '\0');
  ssize_t size = getxattr(path.c_str(), attribute, value.data(), value.size());
  if (size < 0) {
    EXPECT_EQ(errno, ENODATA) << path << " " << attribute;
    return std::nullopt;
  }
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// Every user.* attribute, name and value, sorted by name.
std::vector<std::pair<std::string, std::string>> UserAttributesOf(
    const std::filesystem::path& path) {
  std::string names(4096, '\0');
  ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  EXPECT_GE(size, 0) << path;
  names.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
  std::vector<std::pair<std::string, std::string>> attributes;
  for (std::size_t begin = 0; begin < names.size();) {
    std::string name = names.c_str() + begin;
    begin += name.size() + 1;
    if (name.rfind("user.", 0) == 0) {
      attributes.emplace_back(name, AttributeOf(path, name.c_str()).value());
    }
  }
  std::sort(attributes.begin(), attributes.end());
  return attributes;
}

constexpr const char* kAccessList = "system.posix_acl_access";

// A directory whose file system keeps access lists and user attributes: the
// temporary one where it does, else a tmpfs (user attributes from Linux
// 6.6). `why` says why there is none.
struct ListKeepingDir {
  TempDir temp;
  std::unique_ptr<ScratchMount> scratch;
  std::filesystem::path path = temp.path;
  std::string why;

  ListKeepingDir() {
    if (KeepsLists()) return;
    scratch = std::make_unique<ScratchMount>(temp.path, 1 << 20);
    if (!scratch->mounted) {
      why =
          "the temporary directory keeps no access lists or user "
          "attributes, and " +
          scratch->why;
    } else if (!KeepsLists()) {
      why =
          "neither the temporary directory nor a tmpfs keeps access lists "
          "and user attributes (acl and attr installed? "
          "scripts/install-deps.sh)";
    }
  }
  bool KeepsLists() const {
    std::filesystem::path probe = path / "probe";
    WriteFile(probe, "");
    bool keeps = Shell("setfacl -m u:4800:r " + Quoted(probe)) &&
                 Shell("setfattr -n user.probe -v 1 " + Quoted(probe));
    std::filesystem::remove(probe);
    return keeps;
  }
};

// The shell commands that give each old file what it has, with FILE for its
// path.
std::string ForEachFile(const std::filesystem::path& dir,
                        const std::string& command) {
  std::string script = "set -e; for FILE in";
  for (const auto& [name, bytes] : Beta6Board())
    script += " " + Quoted(dir / name);
  return script + "; do " + command + "; done";
}

TEST(FileAttributesTest, NewFilesTakeTheAccessListAndUserAttributes) {
  if (!kToolHasLinuxCalls) {
    GTEST_SKIP() << "the tool is built without Linux's access lists and "
                    "extended attributes";
  }
  struct Case {
    const char* name;
    const char* directory_setup;  // on the directory, before the files
    const char* setup;            // on each old file
    mode_t mode;                  // each old file's, shown by ls
    const char* access_list;      // getfacl's words for the new file
    std::vector<std::pair<std::string, std::string>> user_attributes;
  };
  const Case cases[] = {
      {"a named user may write, the group only read",
       "",
       "chmod 0640 \"$FILE\"; setfacl -m u:4800:rw \"$FILE\"",
       0660,
       "user::rw-\nuser:4800:rw-\ngroup::r--\nmask::rw-\nother::---\n\n",
       {}},
      {"a named group and a mask narrower than the group",
       "",
       "chmod 0664 \"$FILE\"; setfacl -m g:4801:rwx,g::rw,m::r \"$FILE\"",
       0644,
       "user::rw-\ngroup::rw-\t#effective:r--\ngroup:4801:rwx\t"
       "#effective:r--\nmask::r--\nother::r--\n\n",
       {}},
      {"user attributes, one empty and one of any bytes",
       "",
       "chmod 0640 \"$FILE\"; setfattr -n user.board -v main \"$FILE\"; "
       "setfattr -n user.empty \"$FILE\"; "
       "setfattr -n user.bytes -v 0x00ff0d0a \"$FILE\"",
       0640,
       "user::rw-\ngroup::r--\nother::---\n\n",
       {{"user.board", "main"},
        {"user.bytes", std::string("\0\xff\r\n", 4)},
        {"user.empty", ""}}},
      {"both",
       "",
       "chmod 0600 \"$FILE\"; setfacl -m u:4800:rw \"$FILE\"; "
       "setfattr -n user.board -v main \"$FILE\"",
       0660,
       "user::rw-\nuser:4800:rw-\ngroup::---\nmask::rw-\nother::---\n\n",
       {{"user.board", "main"}}},
      {"neither",
       "",
       "chmod 0644 \"$FILE\"",
       0644,
       "user::rw-\ngroup::r--\nother::r--\n\n",
       {}},
      // The directory would give each new file a list the old one lacks.
      {"a list the directory gives, none on the old file",
       "setfacl -d -m u:4800:rw \"$DIR\"",
       "setfacl -b \"$FILE\"; chmod 0640 \"$FILE\"",
       0640,
       "user::rw-\ngroup::r--\nother::---\n\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListKeepingDir dir;
    if (!dir.why.empty()) GTEST_SKIP() << dir.why;
    ASSERT_TRUE(Shell(std::string("DIR=") + Quoted(dir.path) + "; " +
                      (*c.directory_setup ? c.directory_setup : "true")));
    WriteFiles(dir.path, Beta6Board());
    ASSERT_TRUE(Shell(ForEachFile(dir.path, c.setup)));
    RunResult result = RunCompleteUpgrade(dir.path);
    EXPECT_EQ(result.errors, "");
    for (const BoardStage& stage : kBoardStages) {
      SCOPED_TRACE(stage.live);
      std::filesystem::path path = dir.path / stage.live,
                            old = dir.path / stage.backup;
      EXPECT_EQ(AttributesOf(path).mode, c.mode);
      EXPECT_EQ(AttributesOf(path), AttributesOf(old));
      EXPECT_EQ(AccessListOf(path), c.access_list);
      EXPECT_EQ(AttributeOf(path, kAccessList), AttributeOf(old, kAccessList));
      EXPECT_EQ(UserAttributesOf(path), c.user_attributes);
    }
  }
}

// A file system or a security module may refuse the list: the run goes on,
// nobody gains access by it, and one line says who lost theirs.
TEST(FileAttributesTest, AListThatCannotBeKeptGrantsNoMoreThanItDid) {
  if (!kToolHasLinuxCalls) {
    GTEST_SKIP() << "the tool is built without Linux's access lists and "
                    "extended attributes";
  }
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    const char* setup;  // on the old liner file alone
    const char* call;   // the call that fails
    const char* error;  // and its error, as strace's inject takes it
    mode_t mode;        // the new liner file's
    const char* reason;
  };
  const Case cases[] = {
      // The mode's group bits are the mask, wider than the group's rights.
      {"the group reads, the mask lets write",
       "chmod 0640 \"$FILE\"; setfacl -m u:4800:rw,o::r \"$FILE\"", "fsetxattr",
       "EOPNOTSUPP", 0644,
       "cannot give it the access list of QUOMBAR.DB6: Operation not "
       "supported: the users and groups it named have lost their access"},
      {"the group may write, the mask only read",
       "chmod 0660 \"$FILE\"; setfacl -m u:4800:rw,g::rw,m::r \"$FILE\"",
       "fsetxattr", "EOPNOTSUPP", 0640,
       "cannot give it the access list of QUOMBAR.DB6: Operation not "
       "supported: the users and groups it named have lost their access"},
      {"a user attribute",
       "chmod 0640 \"$FILE\"; setfattr -n user.board -v main \"$FILE\"",
       "fsetxattr", "EOPNOTSUPP", 0640,
       "cannot give it the extended attribute user.board of QUOMBAR.DB6: "
       "Operation not supported"},
      // Unread, the list may have narrowed what the mode shows; the first
      // read is the liner file's.
      {"a list that cannot be read",
       "chmod 0640 \"$FILE\"; setfacl -m u:4800:rw,o::r \"$FILE\"", "fgetxattr",
       "EIO:when=1", 0600,
       "cannot read the access list of QUOMBAR.DB6: Input/output error: only "
       "its owner may use it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListKeepingDir dir;
    if (!dir.why.empty()) GTEST_SKIP() << dir.why;
    WriteFiles(dir.path, Beta6Board());
    ASSERT_TRUE(
        Shell("FILE=" + Quoted(dir.path / "QUOMBAR.DAT") + "; " + c.setup));
    std::string old_list =
        AttributeOf(dir.path / "QUOMBAR.DAT", kAccessList).value_or("");
    RunResult result = RunCompleteUpgrade(
        dir.path, StracePrefix({.calls = c.call,
                                .injections = {std::string(c.call) +
                                               ":error=" + c.error}}));
    EXPECT_EQ(result.errors,
              std::string("quomup: QUOMBAR.DAT: ") + c.reason + "\n");
    EXPECT_EQ(AttributesOf(dir.path / "QUOMBAR.DAT").mode, c.mode);
    EXPECT_EQ(AttributeOf(dir.path / "QUOMBAR.DAT", kAccessList), std::nullopt);
    EXPECT_EQ(UserAttributesOf(dir.path / "QUOMBAR.DAT").size(), 0u);
    // The old file, now the backup, keeps what it had.
    EXPECT_EQ(AttributeOf(dir.path / "QUOMBAR.DB6", kAccessList).value_or(""),
              old_list);
  }
}

}  // namespace
