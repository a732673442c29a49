#include "emulators.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

const std::vector<std::string> kToolEmulator = {QUOMUP_TOOL_EMULATOR};

#ifdef QUOMUP_TOOL_IS_WINDOWS
const bool kToolIsWindows = true;
#else
const bool kToolIsWindows = false;
#endif

#if defined(__linux__) && !defined(QUOMUP_PORTABLE_POSIX) && \
    !defined(QUOMUP_TOOL_IS_WINDOWS)
const bool kToolHasLinuxCalls = true;
#else
const bool kToolHasLinuxCalls = false;
#endif

namespace {

// The tool where another user can read it. An emulator opens the tool as a
// file, as the user it runs as: setpriv's user then cannot reach a build
// under a directory only its owner may enter (mktemp -d makes one 0700),
// as the kernel, starting a native tool, can. Copied once a process, and
// removed when it ends.
std::string ToolOtherUsersCanRead() {
  static const std::string path = [] {
    std::string dir =
        (std::filesystem::temp_directory_path() / "quomup-tool-XXXXXX")
            .string();
    if (mkdtemp(dir.data()) == nullptr || chmod(dir.c_str(), 0755) != 0) {
      throw std::runtime_error(std::string("a readable copy of the tool: ") +
                               std::strerror(errno));
    }
    std::filesystem::path copy = std::filesystem::path(dir) / "quomup";
    std::filesystem::copy_file(QUOMUP_BINARY, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    static const std::string remove_at_exit = dir;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(remove_at_exit, ignored);
    });
    return copy.string();
  }();
  return path;
}

}  // namespace

std::vector<std::string> ToolWords(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& prefix) {
  std::vector<std::string> words = prefix;
  const bool as_other_user =
      std::find(prefix.begin(), prefix.end(), "setpriv") != prefix.end();
  // A sanitized tool's leak check cannot run under a tracer: strace tells
  // the tool so, and the runs without one still check.
  if (!words.empty() && words.front() == "strace") {
    const char* asan = getenv("ASAN_OPTIONS");
    words.insert(words.begin() + 1,
                 {"-E", std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                            ":detect_leaks=0"});
  }
  words.insert(words.end(), kToolEmulator.begin(), kToolEmulator.end());
  words.push_back(as_other_user && !kToolEmulator.empty()
                      ? ToolOtherUsersCanRead()
                      : std::string(QUOMUP_BINARY));
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// The reason on a stop's line is the system's own words: FormatMessage's
// on Windows (here wine's), strerror's on POSIX. Where the tests expect the
// C library's words, wine's for the same error stand in for them; every
// other byte is compared as it is.
std::string InPosixWords(std::string text) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {": File not found.", ": No such file or directory"},
      {": Disk full.", ": No space left on device"},
      {": Access denied.", ": Permission denied"},
  };
  for (const auto& [windows, posix] : kWords) {
    for (std::size_t at = text.find(windows); at != std::string::npos;
         at = text.find(windows, at + posix.size())) {
      std::size_t end = at + windows.size();
      // Only a whole reason, at the end of its line.
      if (end < text.size() && text[end] != '\r' && text[end] != '\n') {
        continue;
      }
      text.replace(at, windows.size(), posix);
    }
  }
  return text;
}

// Wine starts a 64-bit program from its 32-bit loader through its start
// program. Now and then, on a loaded machine, the new process cannot come
// up (wine cannot map its shared data where it must); the start program
// then says so on the screen or standard output and ends with 1. The tool
// never ran, so the run is made again, a few times at most. The tool's own
// texts never hold these words. (The unit tests' emulator,
// cmake/toolchains/wine-started.sh, does the same for them.)
namespace {

constexpr std::string_view kWineCouldNotStart =
    "Application could not be started, or no application associated with "
    "the specified file.";
constexpr int kStartsUnderWine = 4;

}  // namespace

bool WineCouldNotStart(std::string_view shown, int exit_status) {
  return kToolIsWindows && exit_status == 1 &&
         shown.find(kWineCouldNotStart) != std::string_view::npos;
}

bool StartAgain(int start, std::string_view shown, int exit_status,
                std::string_view program) {
  if (!WineCouldNotStart(shown, exit_status)) return false;
  if (program.empty()) program = QUOMUP_BINARY;
  if (start == kStartsUnderWine) {
    ADD_FAILURE() << "wine could not start " << program << " " << start
                  << " times";
    return false;
  }
  std::fprintf(stderr, "wine could not start %.*s; starting it again\n",
               static_cast<int>(program.size()), program.data());
  return true;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(kGiveUpMilliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Wine shows a Windows program's console on the terminal by rendering it
// anew: it hides the cursor around each write, sends CR CR LF for CR LF,
// and shows a trailing space as erase-to-end and one step right. These are
// wine's bytes, not the program's; only they are undone, and only for the
// Windows build. What may be the start of one of them waits for the rest,
// unless the program has ended.
std::string UndoWineRendering(std::string_view raw, bool ended) {
  static constexpr std::pair<std::string_view, std::string_view> kRenderings[] =
      {{"\x1b[?25l", ""},
       {"\x1b[?25h", ""},
       {"\r\r\n", "\r\n"},
       {"\x1b[K\x1b[1C", " "}};
  std::string screen;
  std::size_t i = 0;
  while (i < raw.size()) {
    bool undone = false;
    for (const auto& [rendering, original] : kRenderings) {
      std::string_view rest = raw.substr(i);
      if (rest.substr(0, rendering.size()) == rendering) {
        screen += original;
        i += rendering.size();
        undone = true;
        break;
      }
      if (!ended && rest.size() < rendering.size() &&
          rendering.substr(0, rest.size()) == rest) {
        return screen;
      }
    }
    if (!undone) screen += raw[i++];
  }
  return screen;
}

// qemu-user reports a program of its that a signal ended with a core, on
// the terminal, in a line of its own ("qemu: uncaught target signal 3
// (Quit) - core dumped"); that line is the emulator's, not the tool's.
std::string WithoutEmulatorNotes(std::string screen) {
  if (kToolEmulator.empty()) return screen;
  constexpr std::string_view kNote = "qemu: uncaught target signal ";
  for (std::size_t at; (at = screen.find(kNote)) != std::string::npos;) {
    std::size_t end = screen.find("\r\n", at);
    screen.erase(at, end == std::string::npos ? end : end + 2 - at);
  }
  return screen;
}

// ============================================================ Windows actors

namespace {

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Reads what the actor writes until `wanted` is in it (true), or until it
// ends or `limit_ms` pass with nothing more (false); with `wanted` empty,
// all there is.
bool ReadUntil(WindowsActor& actor, std::string_view wanted, int limit_ms) {
  while (wanted.empty() || actor.said.find(wanted) == std::string::npos) {
    struct pollfd ready = {actor.from_actor, POLLIN, 0};
    int polled = poll(&ready, 1, limit_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char chunk[512];
    ssize_t n = read(actor.from_actor, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Its lines as the C runtime's text mode ends them, CR LF, or with one
    // CR more where the program wrote CR LF itself: compared without CRs.
    for (char c : std::string_view(chunk, static_cast<std::size_t>(n))) {
      if (c != '\r') actor.said.push_back(c);
    }
  }
  return true;
}

}  // namespace

std::string WindowsPath(const std::string& path) {
  return "Z:" + std::filesystem::absolute(path).string();
}

WindowsActor StartWindowsActor(std::string_view name,
                               const std::vector<std::string>& arguments) {
#ifdef QUOMUP_WINDOWS_ACTORS
  const std::string program = std::string(QUOMUP_WINDOWS_ACTORS) + "/quomup_" +
                              std::string(name) + ".exe";
#else
  const std::string program(name);
  ADD_FAILURE() << "no Windows actors in this build";
#endif
  std::vector<std::string> words = {"wine", program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Wine may fail to start a program on a loaded machine, as it may the
  // tool (WineCouldNotStart): a few starts.
  for (int start = 1;; ++start) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error(SystemError("pipe2"));
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(SystemError("fork"));
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    WindowsActor actor;
    actor.pid = pid;
    actor.to_actor = in[1];
    actor.from_actor = out[0];
    // The test's own wine is up (EachTestEndsWhole): a start takes a second
    // at most.
    if (ReadUntil(actor, "ready\n", kGiveUpMilliseconds)) return actor;
    // Ended, or hung: either way it goes now.
    kill(actor.pid, SIGKILL);
    int status = StopWindowsActor(actor);
    if (StartAgain(start, actor.said, status, program)) continue;
    ADD_FAILURE() << "quomup_" << name << ".exe did not get ready (status "
                  << status << "); it said: " << actor.said;
    return actor;
  }
}

int StopWindowsActor(WindowsActor& actor) {
  if (actor.pid < 0) return -1;
  close(actor.to_actor);
  int status = 0;
  while (waitpid(actor.pid, &status, 0) < 0 && errno == EINTR) {
  }
  actor.pid = -1;
  // What it wrote is in the pipe by now; a process of wine's own that it
  // started may hold the pipe open long after.
  ReadUntil(actor, "", 0);
  close(actor.from_actor);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ======================================== what a test process leaves behind

// ctest runs each test as a process of its own, and sees it end only once
// every process holding its output has gone. A program the test starts may
// leave others behind: wine's desktop, console and services, started by the
// first wine program that needs them, keep the standard error of the
// program they came from, often the test's own. So each test process is
// the subreaper of all it starts, the tool under wine runs on a wine prefix
// and server of the test's own, and before the test process ends that
// server is ended and every process left is reaped.
namespace {

// Runs `words` with nothing on its standard input, output and error, so
// that nothing it leaves holds the test's; its exit status, -1 when it
// could not run or was ended by a signal.
int RunQuietly(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The processes whose parent this process is, as /proc lists them.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (command) state ppid ...: the command may hold blanks and
    // parentheses, so the fields are read after its last ')'.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // One that has ended (Z) is reaped on the next look.
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) ==
            2 &&
        state != 'Z' && parent == getpid()) {
      children.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return children;
}

// Waits for every child of this process, the ones it took on as subreaper
// included, to end, and reaps it. What still runs after `allowed` is
// killed, and so is what that leaves to this process in the second after
// (a tracer's tracee, say); their command lines are returned.
std::vector<std::string> ReapEveryChild(std::chrono::milliseconds allowed) {
  const auto until = std::chrono::steady_clock::now() + allowed;
  const auto killing_until = until + std::chrono::seconds(1);
  std::vector<std::string> killed;
  std::set<pid_t> signalled;
  for (;;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<pid_t> children = Children();
    const auto now = std::chrono::steady_clock::now();
    if (children.empty() || now >= killing_until) return killed;
    if (now >= until) {
      for (pid_t child : children) {
        if (!signalled.insert(child).second) continue;
        std::ifstream command_file("/proc/" + std::to_string(child) +
                                   "/cmdline");
        std::string command;
        std::getline(command_file, command);
        std::replace(command.begin(), command.end(), '\0', ' ');
        killed.push_back(std::to_string(child) + " " + command);
        kill(child, SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The prefix that scripts/windows-test.sh made ready and whose server it
// stopped, so that nothing writes it while the tests copy it: WINEPREFIX,
// without a trailing slash.
std::filesystem::path SuitePrefix() {
  const char* prefix = getenv("WINEPREFIX");
  std::filesystem::path path =
      std::filesystem::path(prefix ? prefix : "").lexically_normal();
  if (!path.empty() && !path.has_filename()) path = path.parent_path();
  if (path.empty() || !std::filesystem::is_directory(path / "drive_c")) {
    throw std::runtime_error(
        "WINEPREFIX names no wine prefix to copy (\"" +
        std::string(prefix ? prefix : "") +
        "\"): scripts/windows-test.sh makes one and runs these tests");
  }
  return path;
}

// Makes `copy` a prefix like `from`: each directory anew, symbolic links as
// they are, the registry copied (wine's server rewrites it in place), and
// every other file (the DLLs, some 1.3 GB) hard linked where the file system
// lets it. The note of the server's own directory is left for wine to make.
void CopyPrefix(const std::filesystem::path& from,
                const std::filesystem::path& copy) {
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(from);
       it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: fs::relative would follow the links to the home directory.
    const fs::path relative = it->path().lexically_relative(from);
    const fs::path target = copy / relative;
    if (it->is_symlink()) {
      fs::copy_symlink(it->path(), target);
    } else if (it->is_directory()) {
      fs::create_directory(target);
    } else if (relative == "wineserver") {
      continue;
    } else if (it->path().extension() == ".reg") {
      fs::copy_file(it->path(), target);
    } else {
      std::error_code error;
      fs::create_hard_link(it->path(), target, error);
      if (error) fs::copy_file(it->path(), target);
    }
  }
}

class EachTestEndsWhole : public ::testing::Environment {
 public:
  void SetUp() override {
    // qemu-user does not pass this request on (EINVAL): there a test's
    // children are its own ones only, which the tests wait for.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 &&
        (errno != EINVAL || kToolIsWindows)) {
      FAIL() << SystemError("prctl(PR_SET_CHILD_SUBREAPER)");
    }
    if (!kToolIsWindows) return;
    // A failure here skips the tests; TearDown still ends what was begun.
    try {
      StartOwnWine();
    } catch (const std::exception& failure) {
      FAIL() << "a wine of this test's own: " << failure.what();
    }
  }

  void TearDown() override {
    if (!prefix_.empty()) RunQuietly({"wineserver", "-k"});
    // Wine's processes end within a second once their server has gone;
    // anything else the test started it should have seen end.
    for (const std::string& process : ReapEveryChild(kAllowedAfterTheTest)) {
      ADD_FAILURE() << "still running " << kAllowedAfterTheTest.count()
                    << " s after the test, killed: " << process;
    }
    if (!prefix_.empty()) RemoveOwnWine();
  }

 private:
  static constexpr std::chrono::seconds kAllowedAfterTheTest{10};

  // A prefix of this process's own beside the suite's (the same file
  // system, for the hard links), and its server, started to stay for the
  // whole test. One program is run on it with no output: the services it
  // starts then stay until the server ends, holding nothing of the test's.
  // (The desktop that it starts goes a moment after it; the one a later
  // program starts keeps that program's standard error, and goes with the
  // server at the end.)
  void StartOwnWine() {
    const std::filesystem::path suite = SuitePrefix();
    const std::filesystem::path prefixes = suite.string() + ".tests";
    std::filesystem::create_directories(prefixes);
    std::string dir = (prefixes / "XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
      throw std::runtime_error(SystemError(("mkdtemp " + dir).c_str()));
    }
    prefix_ = dir;
    setenv("WINEPREFIX", dir.c_str(), 1);
    CopyPrefix(suite, prefix_);
    // Five minutes past its last program: longer than any test waits
    // between two. (A test that ctest kills may leave programs running on
    // it; scripts/windows-test.sh ends those servers.)
    if (RunQuietly({"wineserver", "-p300"}) != 0) {
      throw std::runtime_error("wineserver -p300 failed for " + dir);
    }
    // Wine can fail to start a program on a loaded machine (see
    // WineCouldNotStart): a few tries.
    for (int start = 1; RunQuietly({"wine", "cmd.exe", "/c", "exit"}) != 0;
         ++start) {
      if (start == kStartsUnderWine) {
        throw std::runtime_error("wine cannot start cmd.exe in " + dir);
      }
    }
  }

  // Removes the prefix, and the directory under $TMPDIR (or /tmp) where
  // Debian's wine kept its server's socket, which the prefix names in its
  // file "wineserver" (wine-XXXXXX) and which the server leaves as it ends.
  void RemoveOwnWine() {
    std::ifstream name_file(prefix_ / "wineserver");
    std::string name;
    std::getline(name_file, name);
    std::error_code ignored;
    if (name.size() == 11 && name.starts_with("wine-") &&
        name.find('/') == std::string::npos) {
      const char* tmp = getenv("TMPDIR");
      std::filesystem::remove_all(
          std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / name, ignored);
    }
    std::filesystem::remove_all(prefix_, ignored);
    prefix_.clear();
  }

  std::filesystem::path prefix_;
};

[[maybe_unused]] ::testing::Environment* const kEachTestEndsWhole =
    ::testing::AddGlobalTestEnvironment(new EachTestEndsWhole);

}  // namespace
