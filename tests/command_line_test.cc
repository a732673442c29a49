// The command line: --help, --version, --check, --diff, --undo, and anything
// else.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

const std::string kUsageLine =
    "Usage: quomup [--check | --diff | --undo | --help | --version]\n";
const std::string kUsageEnd =
    "(usage: quomup [--check | --diff | --undo | --help | --version])\n";
const std::string kTwoActions =
    "quomup: --check, --diff, --undo and --version each ask for a run of its "
    "own " +
    kUsageEnd;

// Where standard output goes: to the test, or to a full disk, where an
// answer cannot be written.
enum class Output { kRead, kFullDisk };

struct ArgumentCase {
  std::vector<std::string> arguments;
  Output output;
  int exit_status;
  std::string output_starts;  // standard output begins so
  // Standard error, whole; where the answer could not be written, the
  // system's words for the full disk follow.
  std::string errors;
};

// Every option answers and leaves the board as it was. An answer that
// cannot be written is no answer: a script that reads it must see the
// failure in the status, and standard error says why.
TEST(CommandLineTest, OptionsAnswerOrFailAndTouchNoFile) {
  const Output kRead = Output::kRead, kFull = Output::kFullDisk;
  const std::string kNoOutput = "quomup: standard output: ";
  const ArgumentCase cases[] = {
      {{"--help"}, kRead, 0, kUsageLine, ""},
      {{"-h"}, kRead, 0, kUsageLine, ""},
      {{"--version"}, kRead, 0, "quomup " QUOMUP_VERSION "\n", ""},
      {{"-V"}, kRead, 0, "quomup " QUOMUP_VERSION "\n", ""},
      {{"--bogus"},
       kRead,
       2,
       "",
       "quomup: unknown argument '--bogus' " + kUsageEnd},
      {{"y"}, kRead, 2, "", "quomup: unknown argument 'y' " + kUsageEnd},
      {{"--help", "extra"},
       kRead,
       2,
       "",
       "quomup: unknown argument 'extra' " + kUsageEnd},
      // Help wins over any other valid option given with it.
      {{"-h", "-V"}, kRead, 0, kUsageLine, ""},
      {{"-V", "-h"}, kRead, 0, kUsageLine, ""},
      {{"--version", "--help"}, kRead, 0, kUsageLine, ""},
      {{"-V", "--version"}, kRead, 0, "quomup " QUOMUP_VERSION "\n", ""},
      {{"--check", "--help"}, kRead, 0, kUsageLine, ""},
      {{"--undo", "-h"}, kRead, 0, kUsageLine, ""},
      {{"--diff", "--help"}, kRead, 0, kUsageLine, ""},
      // Two runs of different kinds are asked for: neither is made.
      {{"--check", "--undo"}, kRead, 2, "", kTwoActions},
      {{"--undo", "--check"}, kRead, 2, "", kTwoActions},
      {{"--check", "-V"}, kRead, 2, "", kTwoActions},
      {{"--version", "--undo"}, kRead, 2, "", kTwoActions},
      {{"--check", "--diff"}, kRead, 2, "", kTwoActions},
      {{"--diff", "--undo"}, kRead, 2, "", kTwoActions},
      // The same one twice is that one.
      {{"--check", "--check"},
       kRead,
       1,
       "QUOMBAR.DAT: Beta6: a run upgrades it\n",
       ""},
      {{"--diff", "--diff"}, kRead, 1, "QUOMBAR.DAT: 8 one-liners: ", ""},
      // A diff that cannot be written is no answer either.
      {{"--diff"}, kFull, 4, "", kNoOutput},
      // An invalid one is named, wherever it stands.
      {{"-V", "--bogus", "-h"},
       kRead,
       2,
       "",
       "quomup: unknown argument '--bogus' " + kUsageEnd},
      {{"-x", "-h"},
       kRead,
       2,
       "",
       "quomup: unknown argument '-x' " + kUsageEnd},
      // An answer that cannot be written.
      {{"--help"}, kFull, 1, "", kNoOutput},
      {{"-h"}, kFull, 1, "", kNoOutput},
      {{"--version"}, kFull, 1, "", kNoOutput},
      {{"-V"}, kFull, 1, "", kNoOutput},
      {{"-V", "-h"}, kFull, 1, "", kNoOutput},
      // A bad argument is told on standard error, which still works.
      {{"--bogus"},
       kFull,
       2,
       "",
       "quomup: unknown argument '--bogus' " + kUsageEnd},
  };
  const std::vector<std::string> output_to_full_disk = {
      "sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  for (const ArgumentCase& c : cases) {
    std::string arguments;
    for (const std::string& a : c.arguments) arguments += a + " ";
    if (c.output == kFull) arguments += "(standard output a full disk)";
    SCOPED_TRACE(arguments);
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    // A "y" on standard input must not start an upgrade either.
    RunResult result = RunWithInput(
        dir.path, "y", c.arguments,
        c.output == kFull ? output_to_full_disk : std::vector<std::string>{});
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.output.substr(0, c.output_starts.size()), c.output_starts);
    if (c.output_starts.empty()) {
      EXPECT_EQ(result.output, "");
    }
    if (c.output == kFull && c.exit_status != 2) {
      // The system's words differ between the platforms.
      std::string expected =
          c.errors + (kToolIsWindows ? "" : "No space left on device\n");
      EXPECT_EQ(result.errors.substr(
                    0, kToolIsWindows ? c.errors.size() : std::string::npos),
                expected);
    } else {
      EXPECT_EQ(result.errors, c.errors);
    }
    EXPECT_EQ(Snapshot(dir.path), Beta6Board());
  }
}

TEST(CommandLineTest, HelpOnATerminalDoesNotClearTheScreen) {
  TempDir dir;
  WriteFiles(dir.path, Beta6Board());
  TerminalRun run = RunOnTerminal(dir.path, {}, {"--help"});
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.output.find('\x1b'), std::string::npos);
  EXPECT_NE(run.result.output.find("QUOMBAR.CB6"), std::string::npos);
  EXPECT_TRUE(SameTerminalSettings(run.before, run.after));
  EXPECT_EQ(Snapshot(dir.path), Beta6Board());
}

}  // namespace
