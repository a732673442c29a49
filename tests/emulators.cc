#include "emulators.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

const std::vector<std::string> kToolEmulator = {QUOMUP_TOOL_EMULATOR};

#ifdef QUOMUP_TOOL_IS_WINDOWS
const bool kToolIsWindows = true;
#else
const bool kToolIsWindows = false;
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

bool StartAgain(int start, std::string_view shown, int exit_status) {
  if (!WineCouldNotStart(shown, exit_status)) return false;
  if (start == kStartsUnderWine) {
    ADD_FAILURE() << "wine could not start the tool " << start << " times";
    return false;
  }
  std::fprintf(stderr, "wine could not start %s; starting it again\n",
               QUOMUP_BINARY);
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
  // A minute: wine's first start on a cold prefix.
  if (!ReadUntil(actor, "ready\n", 60000)) {
    ADD_FAILURE() << "quomup_" << name
                  << ".exe did not get ready; it said: " << actor.said;
  }
  return actor;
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
