// Every system call the tool makes, failed once in turn: whatever fails,
// each old file survives whole under its live or its backup name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

struct StageFiles {
  std::string live;
  std::string backup;
  std::string completion;
  std::string old_bytes;
  std::string new_bytes;
};

// Large enough that the one-liners take several reads and writes.
constexpr int kLinerCopies = 1000;

std::vector<StageFiles> Stages() {
  std::string liners, upgraded;
  for (int i = 0; i < kLinerCopies; ++i) {
    liners += ReadFixture("liners/beta6.db6");
    upgraded += ReadFixture("liners/upgraded.dat");
  }
  return {
      {"QUOMBAR.DAT", "QUOMBAR.DB6", "QUOMBAR.DAT upgraded.", liners, upgraded},
      {"QUOMBAR.STG", "QUOMBAR.SB6", "QUOMBAR.STG upgraded.",
       ReadFixture("strings/full.sb6"), ReadFixture("strings/full.stg")},
      {"QUOMBAR.CFG", "QUOMBAR.CB6", "QUOMBAR.CFG upgraded.",
       ReadFixture("settings/ten-lines.cb6"),
       ReadFixture("settings/ten-lines.cfg")},
  };
}

void WriteBoard(const TempDir& dir, const std::vector<StageFiles>& stages) {
  for (const StageFiles& s : stages) WriteFile(dir / s.live, s.old_bytes);
}

std::string ReadIfThere(const std::filesystem::path& path) {
  return Exists(path) && std::filesystem::is_regular_file(path) ? ReadFile(path)
                                                                : std::string();
}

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
    {"standard input", "0000"}, {"standard output", "0000"},
    {"QUOMBAR.DAT", "0001"},    {"QUOMBAR.DB6", "0001"},
    {"QUOMBAR.DA$", "0001"},    {"QUOMBAR.STG", "0002"},
    {"QUOMBAR.SB6", "0002"},    {"QUOMBAR.ST$", "0002"},
    {"QUOMBAR.CFG", "0003"},    {"QUOMBAR.CB6", "0003"},
    {"QUOMBAR.CF$", "0003"},
};

// Operations that read: an I/O error during one is a read fault (161), during
// any other a write fault (160).
const std::set<std::string> kReadOperations = {"0001", "0003", "0006", "000A"};

// A run that stopped: the stop's line is whole, its code is the exit status
// and fits the failed call, and standard error names the file of its
// location and the system's words for the error.
void ExpectStopFits(const RunResult& result, const std::string& error) {
  std::string stop = RuntimeErrorIn(result.output);
  ASSERT_FALSE(stop.empty()) << "exit status " << result.exit_status
                             << " without a stop: " << result.output;
  // "Runtime error NNN at GGGG:OOOO."
  std::string code = stop.substr(14, 3);
  std::string group = stop.substr(21, 4);
  std::string operation = stop.substr(26, 4);
  EXPECT_EQ(std::stoi(code), result.exit_status) << stop;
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
  ASSERT_EQ(result.errors.rfind("quomup: ", 0), 0u) << result.errors;
  ASSERT_TRUE(name_end != std::string::npos && name_end >= 8) << result.errors;
  std::string name = result.errors.substr(8, name_end - 8);
  EXPECT_EQ(result.errors, "quomup: " + name + ": " + reason + "\n");
  auto file = kGroupOfFile.find(name);
  ASSERT_NE(file, kGroupOfFile.end()) << "no group for " << name;
  EXPECT_EQ(group, file->second) << stop << " names " << name;
}

// A stage that refused to run because a call before any change failed: the
// stage's failure text ends the screen, and standard error names the file
// with the system's words for the error.
void ExpectRefusalFits(const RunResult& result, const std::string& error) {
  EXPECT_EQ(RuntimeErrorIn(result.output), "") << result.output;
  const std::string& out = result.output;
  std::size_t at = out.rfind("Unable to rename ");
  ASSERT_NE(at, std::string::npos)
      << "exit status 1 without a refusal: " << out;
  std::string refused = out.substr(at + 17);
  ASSERT_EQ(refused.size(), std::string("QUOMBAR.DAT!\r\n").size()) << out;
  std::string live = refused.substr(0, 11);
  const std::string reason = std::strerror(error == "ENOSPC" ? ENOSPC : EIO);
  ASSERT_EQ(result.errors.rfind("quomup: ", 0), 0u) << result.errors;
  ASSERT_TRUE(result.errors.ends_with(": " + reason + "\n")) << result.errors;
  // "quomup: NAME: ...": no name of the board's holds ": ".
  std::size_t name_end = result.errors.find(": ", 8);
  std::string name = result.errors.substr(8, name_end - 8);
  auto file = kGroupOfFile.find(name);
  ASSERT_NE(file, kGroupOfFile.end()) << "no group for " << name;
  // The file named belongs to the refused stage.
  EXPECT_EQ(file->second, kGroupOfFile.at(live)) << result.errors;
}

bool HaveStrace() {
  return access("/usr/bin/strace", X_OK) == 0 ||
         access("/bin/strace", X_OK) == 0;
}

TEST(InjectionTest, NoSingleFailedCallLosesAnOldFile) {
  if (!kToolEmulator.empty()) {
    GTEST_SKIP() << "strace cannot trace the tool through the emulator "
                 << kToolEmulator.front();
  }
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  // A sanitized build's leak check cannot run under a tracer; the other
  // tests run it.
  std::string asan_options =
      getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (asan_options + ":detect_leaks=0").c_str(), 1);
  const std::vector<StageFiles> stages = Stages();

  TempDir traced;
  WriteBoard(traced, stages);
  std::string trace_file = (traced / "trace.txt.log").string();
  RunResult plain =
      RunWithInput(traced.path, "y", {}, {"strace", "-o", trace_file, "--"});
  ASSERT_EQ(plain.exit_status, 0) << plain.errors;
  CallCounts counts = CountCalls(ReadFile(trace_file));
  ASSERT_FALSE(counts.by_tool.empty()) << "no call of the tool's was traced";

  const std::set<int> documented = {0, 1, 101, 160, 161};
  int runs = 0;
  for (const auto& [call, count] : counts.by_tool) {
    const char* error = call == "write" ? "ENOSPC" : "EIO";
    int skipped = counts.before_main[call];
    // Until the nth call is past the tool's last one and nothing failed.
    bool injected = true;
    for (int n = 1; injected; ++n) {
      SCOPED_TRACE(call + " number " + std::to_string(n) + " fails with " +
                   error);
      TempDir dir, trace_dir;
      WriteBoard(dir, stages);
      std::string inject = "inject=" + call + ":error=" + error +
                           ":when=" + std::to_string(skipped + n);
      std::string trace_out = (trace_dir / "trace").string();
      RunResult result = RunWithInput(dir.path, "y", {},
                                      {"strace", "-o", trace_out, "-e",
                                       "trace=" + call, "-e", inject, "--"});
      ++runs;
      injected = ReadFile(trace_out).find("(INJECTED)") != std::string::npos;
      EXPECT_EQ(result.signal_number, 0);
      EXPECT_EQ(documented.count(result.exit_status), 1u)
          << "exit status " << result.exit_status << "\n"
          << result.output << result.errors;
      for (const StageFiles& s : stages) {
        std::string live = ReadIfThere(dir / s.live);
        std::string backup = ReadIfThere(dir / s.backup);
        EXPECT_TRUE(live == s.old_bytes || backup == s.old_bytes)
            << s.live << " is lost";
        if (result.output.find(s.completion) != std::string::npos) {
          EXPECT_TRUE(live == s.new_bytes) << s.live << " reported done";
          EXPECT_TRUE(backup == s.old_bytes) << s.backup << " reported done";
        }
      }
      // A file that could not be renamed is no success either, and
      // standard error says why, in one line.
      if (result.output.find("Unable to rename") != std::string::npos) {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'),
                  1)
            << result.errors;
      }
      // A lost write, or one not known to be on the disk, is never success.
      if (injected && (call == "write" || call == "fsync")) {
        EXPECT_NE(result.exit_status, 0) << result.output;
      }
      if (result.exit_status == 1) {
        ExpectRefusalFits(result, error);
      } else if (result.exit_status != 0) {
        ExpectStopFits(result, error);
      } else {
        EXPECT_EQ(RuntimeErrorIn(result.output), "");
      }
      if (!injected) {
        EXPECT_EQ(result.output, TextUpToPrompt() + TextAfterCompleteRun());
        EXPECT_EQ(result.exit_status, 0);
      }
      if (n > count + 1) {
        ADD_FAILURE() << "more calls than the plain run made";
        break;
      }
    }
  }
  std::cout << "injection loop: " << runs << " runs over";
  for (const auto& [call, count] : counts.by_tool) {
    std::cout << " " << call << " (" << count << ")";
  }
  std::cout << "\n";
  RecordProperty("injection_runs", runs);
}

// The backup is only read: its close failing is a read fault (161), at
// the close (0005), and the backup stays whole.
TEST(InjectionTest, FailedCloseOfTheReadBackupIsAReadFault) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  std::string asan_options =
      getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (asan_options + ":detect_leaks=0").c_str(), 1);
  const std::vector<StageFiles> stages = Stages();
  TempDir dir, trace_dir;
  WriteBoard(dir, stages);
  std::string trace_out = (trace_dir / "trace").string();
  // Only the calls on the backup's descriptor, which strace knows by path.
  RunResult result = RunWithInput(
      dir.path, "y", {},
      {"strace", "-o", trace_out, "-P", (dir / "QUOMBAR.DB6").string(), "-e",
       "trace=close", "-e", "inject=close:error=EIO:when=1", "--"});
  ASSERT_NE(ReadFile(trace_out).find("(INJECTED)"), std::string::npos)
      << ReadFile(trace_out);
  EXPECT_EQ(result.output,
            TextUpToPrompt() + "Runtime error 161 at 0001:0005.\r\n");
  EXPECT_EQ(result.errors, "quomup: QUOMBAR.DB6: Input/output error\n");
  EXPECT_EQ(result.exit_status, 161);
  EXPECT_TRUE(ReadFile(dir / "QUOMBAR.DB6") == stages[0].old_bytes);
}

}  // namespace
