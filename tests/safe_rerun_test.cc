// A second run, names in any case, and files the board can still use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

const std::string kPrompt = TextUpToPrompt();
const std::string kClosing =
    "\r\n"
    "Backups were created and have the extension *.*b6\r\n"
    "These files and quomup.exe can be deleted.\r\n";

// What a second run shows after the prompt on an upgraded board.
const std::string kAllAlreadyUpgraded =
    "\r\n\r\nQUOMBAR.DAT is already upgraded.\r\n"
    "QUOMBAR.STG is already upgraded.\r\n"
    "QUOMBAR.CFG is already upgraded.\r\n" +
    kClosing;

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

TEST(SecondRunTest, ChangesNoFileAtAll) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  ASSERT_EQ(RunWithInput(dir.path, "y").exit_status, 0);
  ASSERT_EQ(Snapshot(dir.path), UpgradedBoard());
  auto identities = Identities(dir.path);
  RunResult second = RunWithInput(dir.path, "y");
  EXPECT_EQ(second.output, kPrompt + kAllAlreadyUpgraded);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
  EXPECT_EQ(Identities(dir.path), identities);
}

// A SysOp edits the new files as SysOps do; the second run must still see
// them as upgraded and leave the backups, the only copies of the originals,
// as they are.
TEST(SecondRunTest, EditedUpgradedFilesAreStillUpgraded) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  ASSERT_EQ(RunWithInput(dir.path, "y").exit_status, 0);
  // An editor that strips trailing blanks (line 19 of the strings, " ",
  // becomes empty) and one that saves with Unix line ends and a cut block.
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
  auto edited = Snapshot(dir.path);
  RunResult second = RunWithInput(dir.path, "y");
  EXPECT_EQ(second.output, kPrompt + kAllAlreadyUpgraded);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(Snapshot(dir.path), edited);
}

// Should an edit ever hide the layout, the backup still survives: a file
// converted again would replace it with other bytes, so the stage refuses.
TEST(SecondRunTest, ABackupWithOtherBytesIsNeverReplaced) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  ASSERT_EQ(RunWithInput(dir.path, "y").exit_status, 0);
  std::string settings = ReadFile(dir / "QUOMBAR.CFG");
  WriteFile(dir / "QUOMBAR.CFG", settings.substr(0, settings.find("Line 01:")));
  auto before = Snapshot(dir.path);
  RunResult second = RunWithInput(dir.path, "y");
  EXPECT_EQ(second.output, kPrompt +
                               "\r\n\r\nQUOMBAR.DAT is already upgraded.\r\n"
                               "QUOMBAR.STG is already upgraded.\r\n"
                               "Unable to rename QUOMBAR.CFG!\r\n");
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.errors,
            "quomup: QUOMBAR.CB6: differs from QUOMBAR.CFG and may be the only "
            "copy of an earlier original: move it away to upgrade QUOMBAR.CFG "
            "again\n");
  EXPECT_EQ(Snapshot(dir.path), before);
}

TEST(SecondRunTest, CompletesARunThatStoppedAtAMissingSettingsFile) {
  TempDir dir;
  Files board = Beta6Board();
  WriteFiles(dir.path, board);
  std::filesystem::rename(dir / "QUOMBAR.CFG", dir / "away.cfg.tmp");
  RunResult first = RunWithInput(dir.path, "y");
  ASSERT_EQ(first.output, kPrompt +
                              "\r\n\r\nQUOMBAR.DAT upgraded.\r\n"
                              "QUOMBAR.STG upgraded.\r\n"
                              "Unable to rename QUOMBAR.CFG!\r\n");
  ASSERT_EQ(first.exit_status, 1);
  std::filesystem::rename(dir / "away.cfg.tmp", dir / "QUOMBAR.CFG");
  RunResult second = RunWithInput(dir.path, "y");
  EXPECT_EQ(second.output, kPrompt +
                               "\r\n\r\nQUOMBAR.DAT is already upgraded.\r\n"
                               "QUOMBAR.STG is already upgraded.\r\n"
                               "QUOMBAR.CFG upgraded.\r\n" +
                               kClosing);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
}

TEST(FileNameCaseTest, LowerCaseBoardUpgradesInPlace) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board(/*lower_case=*/true));
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt + TextAfterCompleteRun());
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard(/*lower_case=*/true));
}

TEST(FileNameCaseTest, MixedCaseNamesKeepTheirCaseAndBackupsAreUpperCase) {
  TempDir dir;
  WriteFile(dir / "Quombar.Dat", ReadFixture("liners/beta6.db6"));
  WriteFile(dir / "QUOMBAR.stg", ReadFixture("strings/full.sb6"));
  WriteFile(dir / "quombar.cfg", ReadFixture("settings/ten-lines.cb6"));
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt + TextAfterCompleteRun());
  Files expected = {
      {"QUOMBAR.DB6", ReadFixture("liners/beta6.db6")},
      {"QUOMBAR.SB6", ReadFixture("strings/full.sb6")},
      {"QUOMBAR.stg", ReadFixture("strings/full.stg")},
      {"Quombar.Dat", ReadFixture("liners/upgraded.dat")},
      {"quombar.cb6", ReadFixture("settings/ten-lines.cb6")},
      {"quombar.cfg", ReadFixture("settings/ten-lines.cfg")},
  };
  EXPECT_EQ(Snapshot(dir.path), expected);
}

TEST(FileNameCaseTest, OldBackupInAnotherCaseIsReplacedNotDoubled) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  // Backups equal to the live files, as a board restored with cp has.
  WriteFile(dir / "quombar.db6", ReadFixture("liners/beta6.db6"));
  WriteFile(dir / "Quombar.Sb6", ReadFixture("strings/full.sb6"));
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.exit_status, 0);
  Files expected = UpgradedBoard();
  for (auto& [name, bytes] : expected) {
    if (name == "QUOMBAR.DB6") name = "quombar.db6";
    if (name == "QUOMBAR.SB6") name = "Quombar.Sb6";
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Snapshot(dir.path), expected);
}

TEST(FileNameCaseTest, TwoFilesWhoseNamesDifferOnlyInCaseAreNotUpgraded) {
  TempDir dir;
  WriteFile(dir / "quombar.dat", ReadFixture("liners/beta6.db6"));
  WriteFile(dir / "Quombar.dat", ReadFixture("liners/beta6.db6"));
  auto before = Snapshot(dir.path);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt + "Unable to rename QUOMBAR.DAT!\r\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.errors,
            "quomup: Quombar.dat: two files match this name when case is "
            "ignored, Quombar.dat and quombar.dat: keep one of them, then run "
            "again\n");
  EXPECT_EQ(Snapshot(dir.path), before);
}

// Hard links are one file under two names, but upgrading one name would
// leave the other on the old bytes.
TEST(FileNameCaseTest, TwoNamesOfOneFileAreNotUpgradedEither) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  std::filesystem::create_hard_link(dir / "QUOMBAR.DAT", dir / "quombar.dat");
  auto before = Snapshot(dir.path);
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt + "Unable to rename QUOMBAR.DAT!\r\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.errors,
            "quomup: QUOMBAR.DAT: two names of one file match this name when "
            "case is ignored, QUOMBAR.DAT and quombar.dat: remove one of them, "
            "then run again\n");
  EXPECT_EQ(Snapshot(dir.path), before);
}

struct Attributes {
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool operator==(const Attributes&) const = default;
};

Attributes AttributesOf(const std::filesystem::path& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

constexpr uid_t kBoardUser = 4711;
constexpr gid_t kBoardGroup = 4712;

TEST(FileAttributesTest, NewFilesTakeOwnerGroupAndModeOfTheOldOnes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  for (const auto& [name, bytes] : Beta6Board()) {
    ASSERT_EQ(chown((dir / name).c_str(), kBoardUser, kBoardGroup), 0);
    ASSERT_EQ(chmod((dir / name).c_str(), 0640), 0);
  }
  RunResult result = RunWithInput(dir.path, "y");
  EXPECT_EQ(result.output, kPrompt + TextAfterCompleteRun());
  EXPECT_EQ(result.errors, "");
  for (const auto& [name, bytes] : UpgradedBoard()) {
    EXPECT_EQ(AttributesOf(dir / name),
              (Attributes{kBoardUser, kBoardGroup, 0640}))
        << name;
  }
}

TEST(FileAttributesTest, OwnerThatCannotBeGivenIsOnlyAWarning) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  for (const auto& [name, bytes] : Beta6Board()) {
    ASSERT_EQ(chown((dir / name).c_str(), kBoardUser, kBoardGroup), 0);
    ASSERT_EQ(chmod((dir / name).c_str(), 0664), 0);
  }
  // The SysOp runs it as another, unprivileged user.
  RunResult result = RunWithInput(dir.path, "y", {}, kAsUnprivilegedUser);
  EXPECT_EQ(result.output, kPrompt + TextAfterCompleteRun());
  EXPECT_EQ(result.exit_status, 0);
  for (const char* name : {"QUOMBAR.DAT", "QUOMBAR.STG", "QUOMBAR.CFG"}) {
    EXPECT_NE(result.errors.find(std::string("quomup: ") + name +
                                 ": cannot give it the owner and group of "),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(AttributesOf(dir / name), (Attributes{4800, 4800, 0664})) << name;
  }
  EXPECT_EQ(Snapshot(dir.path), UpgradedBoard());
}

TEST(FileAttributesTest, WarningOnATerminalKeepsTheScreenInLines) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  for (const auto& [name, bytes] : Beta6Board()) {
    ASSERT_EQ(chown((dir / name).c_str(), kBoardUser, kBoardGroup), 0);
  }
  TerminalRun run = RunOnTerminal(dir.path, {{ScreenUpToPrompt(), "y"}}, {},
                                  kAsUnprivilegedUser);
  const std::string& screen = run.result.output;
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(EveryLineEndsWithCrLf(screen)) << screen;
  EXPECT_NE(screen.find("\r\nQUOMBAR.STG upgraded.\r\n"), std::string::npos)
      << screen;
  // The first warning comes while the prompt's line is open: it ends that
  // line, and the dialogue then writes the empty line and no other.
  auto warning = [](const char* name, const char* backup) {
    return std::string("quomup: ") + name +
           ": cannot give it the owner and group of " + backup +
           ": Operation not permitted\r\n";
  };
  EXPECT_EQ(screen, ScreenUpToPrompt() + "\r\n" +
                        warning("QUOMBAR.DAT", "QUOMBAR.DB6") +
                        "\r\n"
                        "QUOMBAR.DAT upgraded.\r\n" +
                        warning("QUOMBAR.STG", "QUOMBAR.SB6") +
                        "QUOMBAR.STG upgraded.\r\n" +
                        warning("QUOMBAR.CFG", "QUOMBAR.CB6") +
                        "QUOMBAR.CFG upgraded.\r\n"
                        "\r\n"
                        "Backups were created and have the extension *.*b6\r\n"
                        "These files and quomup.exe can be deleted.\r\n");
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
}

}  // namespace
