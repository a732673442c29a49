// The upgrade and then quomup --undo, with the real binary, on Beta6 boards
// made at random: the board the SysOp had comes back byte for byte, with no
// backup and no temporary file left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "test_support.h"

namespace {

// Draws from the engine's own numbers, whose sequence the standard fixes,
// so that a seed gives the same boards with every library.
struct Draw {
  std::mt19937 engine;
  std::uint32_t Below(std::uint32_t bound) { return engine() % bound; }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  char Byte() { return static_cast<char>(Below(256)); }
};

// Whole 78-byte records: any length byte (0 to 255, past the 77 there is
// room for) and any bytes after it.
std::string RandomLinerFile(Draw& draw) {
  std::string file;
  const std::uint32_t records = draw.Below(40);
  for (std::uint32_t r = 0; r < records; ++r) {
    for (int i = 0; i < 78; ++i) file += draw.Byte();
  }
  return file;
}

// Lines of any bytes but the line end and the end mark, sometimes longer
// than a short text holds, each ended by CR LF or LF, the last sometimes not
// ended; then, sometimes, the DOS end mark and any bytes after it.
std::string RandomTextFile(Draw& draw) {
  std::string file;
  const std::uint32_t lines = draw.Below(30);
  for (std::uint32_t l = 0; l < lines; ++l) {
    const std::uint32_t length =
        draw.OneIn(8) ? 200 + draw.Below(200) : draw.Below(60);
    for (std::uint32_t i = 0; i < length; ++i) {
      char c = draw.Byte();
      if (c != '\r' && c != '\n' && c != '\x1a') file += c;
    }
    if (l + 1 < lines || !draw.OneIn(3)) file += draw.OneIn(2) ? "\r\n" : "\n";
  }
  if (draw.OneIn(2)) {
    file += '\x1a';
    const std::uint32_t after = draw.Below(20);
    for (std::uint32_t i = 0; i < after; ++i) file += draw.Byte();
  }
  return file;
}

Files RandomBeta6Board(Draw& draw) {
  Files board = {{"QUOMBAR.DAT", RandomLinerFile(draw)},
                 {"QUOMBAR.STG", RandomTextFile(draw)},
                 {"QUOMBAR.CFG", RandomTextFile(draw)}};
  std::sort(board.begin(), board.end());
  return board;
}

TEST(UndoRoundTripTest, UpgradeThenUndoGivesEveryRandomBoardBack) {
  Draw draw{std::mt19937(20240611)};
  constexpr int kBoards = 30;
  for (int b = 0; b < kBoards; ++b) {
    const Files beta6 = RandomBeta6Board(draw);
    SCOPED_TRACE(
        "board " + std::to_string(b) + ": " +
        std::to_string(beta6[0].second.size()) + " bytes of " + beta6[0].first +
        ", " + std::to_string(beta6[1].second.size()) + " of " +
        beta6[1].first + ", " + std::to_string(beta6[2].second.size()) +
        " of " + beta6[2].first);
    TempDir dir;
    WriteFiles(dir.path, beta6);
    RunResult upgrade = RunWithInput(dir.path, "y");
    ASSERT_EQ(upgrade.exit_status, 0) << upgrade.output << upgrade.errors;
    RunResult undo = RunWithInput(dir.path, "y", {"--undo"});
    EXPECT_EQ(undo.exit_status, 0) << undo.output << undo.errors;
    EXPECT_EQ(undo.errors, "");
    // Each stage the upgrade did is restored; one it found upgraded already
    // (no one-liners at all are the new layout too) has no backup.
    for (const BoardStage& stage : kBoardStages) {
      const bool upgraded =
          upgrade.output.find(stage.upgraded_line) != std::string::npos;
      if (!upgraded) {
        EXPECT_NE(upgrade.output.find(stage.already_upgraded_line),
                  std::string::npos)
            << upgrade.output;
      }
      // Lines of text at random never look like the new layout.
      if (&stage != &kLinerStage) {
        EXPECT_TRUE(upgraded) << upgrade.output;
      }
      EXPECT_NE(
          undo.output.find(upgraded ? stage.live + " restored.\r\n"
                                    : stage.live + " has no backup, left as it "
                                                   "is.\r\n"),
          std::string::npos)
          << undo.output;
    }
    Files after = Snapshot(dir.path);
    EXPECT_TRUE(after == beta6) << [&] {
      std::string names;
      for (const auto& [name, bytes] : after) names += " " + name;
      return "left:" + names;
    }();
  }
}

}  // namespace
