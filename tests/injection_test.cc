// Every system call the tool makes, failed once in turn: whatever fails,
// each old file survives whole under its live or its backup name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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

TEST(InjectionTest, NoSingleFailedCallLosesAnOldFile) {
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
      // A lost write, or one not known to be on the disk, is never success.
      if (injected && (call == "write" || call == "fsync")) {
        EXPECT_NE(result.exit_status, 0) << result.output;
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

}  // namespace
