// The command line: --help, --version, --check, --undo, and anything else.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

const std::string kUsageLine =
    "Usage: quomup [--check | --undo | --help | --version]\n";
const std::string kUsageEnd =
    "(usage: quomup [--check | --undo | --help | --version])\n";
const std::string kTwoActions =
    "quomup: --check, --undo and --version each ask for a run of its own " +
    kUsageEnd;

struct ArgumentCase {
  std::vector<std::string> arguments;
  int exit_status;
  std::string output_starts;  // standard output begins so
  std::string errors;         // standard error, whole
};

TEST(CommandLineTest, OptionsAnswerAndTouchNoFile) {
  const ArgumentCase cases[] = {
      {{"--help"}, 0, kUsageLine, ""},
      {{"-h"}, 0, kUsageLine, ""},
      {{"--version"}, 0, "quomup " QUOMUP_VERSION "\n", ""},
      {{"-V"}, 0, "quomup " QUOMUP_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "quomup: unknown argument '--bogus' " + kUsageEnd},
      {{"y"}, 2, "", "quomup: unknown argument 'y' " + kUsageEnd},
      {{"--help", "extra"},
       2,
       "",
       "quomup: unknown argument 'extra' " + kUsageEnd},
      // Help wins over any other valid option given with it.
      {{"-h", "-V"}, 0, kUsageLine, ""},
      {{"-V", "-h"}, 0, kUsageLine, ""},
      {{"--version", "--help"}, 0, kUsageLine, ""},
      {{"-V", "--version"}, 0, "quomup " QUOMUP_VERSION "\n", ""},
      {{"--check", "--help"}, 0, kUsageLine, ""},
      {{"--undo", "-h"}, 0, kUsageLine, ""},
      // Two runs of different kinds are asked for: neither is made.
      {{"--check", "--undo"}, 2, "", kTwoActions},
      {{"--undo", "--check"}, 2, "", kTwoActions},
      {{"--check", "-V"}, 2, "", kTwoActions},
      {{"--version", "--undo"}, 2, "", kTwoActions},
      // The same one twice is that one.
      {{"--check", "--check"},
       1,
       "QUOMBAR.DAT: Beta6: a run upgrades it\n",
       ""},
      // An invalid one is named, wherever it stands.
      {{"-V", "--bogus", "-h"},
       2,
       "",
       "quomup: unknown argument '--bogus' " + kUsageEnd},
      {{"-x", "-h"}, 2, "", "quomup: unknown argument '-x' " + kUsageEnd},
  };
  for (const ArgumentCase& c : cases) {
    std::string arguments;
    for (const std::string& a : c.arguments) arguments += a + " ";
    SCOPED_TRACE(arguments);
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    // A "y" on standard input must not start an upgrade either.
    RunResult result = RunWithInput(dir.path, "y", c.arguments);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.output.substr(0, c.output_starts.size()), c.output_starts);
    if (c.output_starts.empty()) {
      EXPECT_EQ(result.output, "");
    }
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(Snapshot(dir.path), Beta6Board());
  }
}

// An answer that cannot be written is no answer: a script that reads it
// must see the failure in the status, and standard error says why.
TEST(CommandLineTest, AnAnswerThatCannotBeWrittenFails) {
  const std::vector<std::string> output_to_full_disk = {
      "sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  const ArgumentCase cases[] = {
      {{"--help"}, 1, "", "quomup: standard output: "},
      {{"-h"}, 1, "", "quomup: standard output: "},
      {{"--version"}, 1, "", "quomup: standard output: "},
      {{"-V"}, 1, "", "quomup: standard output: "},
      {{"-V", "-h"}, 1, "", "quomup: standard output: "},
      // A bad argument is told on standard error, which still works.
      {{"--bogus"}, 2, "", "quomup: unknown argument '--bogus' " + kUsageEnd},
  };
  for (const ArgumentCase& c : cases) {
    std::string arguments;
    for (const std::string& a : c.arguments) arguments += a + " ";
    SCOPED_TRACE(arguments);
    TempDir dir;
    WriteFiles(dir.path, Beta6Board());
    RunResult result =
        RunWithInput(dir.path, "y", c.arguments, output_to_full_disk);
    EXPECT_EQ(result.exit_status, c.exit_status);
    if (c.exit_status == 1) {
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
