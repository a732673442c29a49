// A board on a FAT file system (a USB stick, a disk image), mounted through
// FUSE as a SysOp under Linux mounts one: it keeps no Unix owners or modes,
// and the upgrade must be as quiet and exact there as anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

// Runs a shell command with its output dropped; true when it succeeded.
bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// A fresh FAT image in `dir`, mounted on `dir`/mnt through fusefat and
// unmounted when the test ends; `why` says why not where it cannot be.
struct FatMount {
  std::filesystem::path image;
  std::filesystem::path mount_point;
  bool mounted = false;
  std::string why;

  explicit FatMount(const TempDir& dir)
      : image(dir / "board.img"), mount_point(dir / "mnt") {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why = "no /dev/fuse to use here";
      return;
    }
    // mkfs.fat lives in sbin, which a user's PATH may lack.
    if (!RunQuietly("PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C " +
                    Quoted(image) + " 4096")) {
      why = "mkfs.fat failed (dosfstools installed? scripts/install-deps.sh)";
      return;
    }
    std::filesystem::create_directory(mount_point);
    if (!RunQuietly("fusefat -o rw+ " + Quoted(image) + " " +
                    Quoted(mount_point))) {
      why = "fusefat cannot mount (installed? FUSE allowed here?)";
      return;
    }
    mounted = true;
  }
  ~FatMount() {
    if (mounted) RunQuietly("fusermount -u " + Quoted(mount_point));
  }
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;
};

// FUSE keeps a file that was removed while still open under a name of its
// own (.fuse_hidden...) until it is closed. Under wine the server closes a
// program's files a moment after the program has ended, a longer one on a
// loaded machine: the directory is read once they are gone.
void WaitUntilRemovedFilesAreClosed(const std::filesystem::path& dir) {
  WaitUntil([&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(".fuse_hidden")) {
        return false;
      }
    }
    return true;
  });
}

TEST(FatFileSystemTest, FullUpgradeIsExactAndSaysNothingOnStandardError) {
  for (bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "on a terminal" : "through pipes");
    TempDir dir;
    FatMount fat(dir);
    if (!fat.mounted) GTEST_SKIP() << fat.why;
    WriteFiles(fat.mount_point, Beta6Board());
    if (on_terminal) {
      // Standard error shows on the screen too, so the screen holds no
      // warning either.
      TerminalRun run =
          RunOnTerminal(fat.mount_point, {{ScreenUpToPrompt(), "y"}});
      EXPECT_EQ(run.result.output,
                "\x1b[2J\x1b[H" + TextUpToPrompt() + TextAfterCompleteRun());
      EXPECT_EQ(run.result.exit_status, 0);
      EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
    } else {
      RunResult result = RunWithInput(fat.mount_point, "y");
      EXPECT_EQ(result.output, TextUpToPrompt() + TextAfterCompleteRun());
      EXPECT_EQ(result.errors, "");
      EXPECT_EQ(result.exit_status, 0);
    }
    WaitUntilRemovedFilesAreClosed(fat.mount_point);
    EXPECT_EQ(Snapshot(fat.mount_point), UpgradedBoard());
  }
}

}  // namespace
