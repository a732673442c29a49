#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Everything the tests wait for is over in a blink; this only keeps a broken
// program from hanging the suite.
constexpr int kGiveUpMilliseconds = 20000;

// Runs the tool in `dir`; with a `prefix` (say setpriv and its options),
// runs that with the tool's path and arguments after it, and the emulator's
// words between them where there is one.
void ExecTool(const std::filesystem::path& dir,
              const std::vector<std::string>& arguments,
              const std::vector<std::string>& prefix = {}) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::vector<std::string> words = prefix;
  words.insert(words.end(), kToolEmulator.begin(), kToolEmulator.end());
  words.push_back(QUOMUP_BINARY);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void DecodeStatus(int status, RunResult& result) {
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal_number = WTERMSIG(status);
}

// Appends what arrives on `fd` within `milliseconds`: the number of bytes,
// 0 when none came, -1 at the end or on an error.
int ReadSome(int fd, std::string& into, int milliseconds) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready = poll(&p, 1, milliseconds);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return -1;
  into.append(buffer, static_cast<std::size_t>(n));
  return static_cast<int>(n);
}

}  // namespace

namespace {

RunResult RunPiped(const std::filesystem::path& dir, std::string_view input,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& prefix, bool close_output) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error(SystemError("pipe"));
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(SystemError("fork"));
  if (pid == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1],
                   err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    // No terminal of the test's may leak in: this is the scripted case.
    setsid();
    ExecTool(dir, arguments, prefix);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (close_output) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  // The tool may stop before reading all of it; that is no error here.
  signal(SIGPIPE, SIG_IGN);
  std::string_view rest = input;
  while (!rest.empty()) {
    ssize_t n = write(in_pipe[1], rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  close(in_pipe[1]);
  RunResult result;
  bool out_open = !close_output, err_open = true;
  while (out_open || err_open) {
    struct pollfd p[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                          {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    if (poll(p, 2, kGiveUpMilliseconds) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
      } else {
        (i == 0 ? result.output : result.errors)
            .append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  if (out_pipe[0] >= 0) close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  DecodeStatus(status, result);
  return result;
}

}  // namespace

RunResult RunWithInput(const std::filesystem::path& dir, std::string_view input,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& prefix) {
  return RunPiped(dir, input, arguments, prefix, false);
}

RunResult RunWithClosedOutput(const std::filesystem::path& dir,
                              std::string_view input) {
  return RunPiped(dir, input, {}, {}, true);
}

TerminalRun RunOnTerminal(const std::filesystem::path& dir,
                          const std::vector<DialogueStep>& steps,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& prefix) {
  int master = -1, slave = -1;
  struct winsize size = {24, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(SystemError("openpty"));
  }
  TerminalRun run;
  tcgetattr(slave, &run.before);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(SystemError("fork"));
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    ExecTool(dir, arguments, prefix);
  }
  // The test keeps its own end of the terminal open, to read its settings
  // after the program has gone.
  std::string& screen = run.result.output;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kGiveUpMilliseconds);
  for (const DialogueStep& step : steps) {
    while (!step.wait_for.empty() &&
           !(screen.size() >= step.wait_for.size() &&
             screen.compare(screen.size() - step.wait_for.size(),
                            std::string::npos, step.wait_for) == 0) &&
           std::chrono::steady_clock::now() < deadline) {
      if (ReadSome(master, screen, 100) < 0) break;
    }
    if (!step.keys.empty() &&
        write(master, step.keys.data(), step.keys.size()) < 0) {
      break;
    }
    while (!step.wait_for_file.empty() && !Exists(step.wait_for_file) &&
           std::chrono::steady_clock::now() < deadline) {
    }
    if (step.signal_number != 0) kill(pid, step.signal_number);
  }
  // Read until the program has ended and its last bytes are in.
  int status = 0;
  pid_t ended = 0;
  while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
    ReadSome(master, screen, 50);
    ended = waitpid(pid, &status, WNOHANG);
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  while (ReadSome(master, screen, 50) > 0) {
  }
  DecodeStatus(status, run.result);
  tcgetattr(slave, &run.after);
  close(master);
  close(slave);
  return run;
}

bool SameTerminalSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool EveryLineEndsWithCrLf(const std::string& screen) {
  for (std::size_t i = screen.find('\n'); i != std::string::npos;
       i = screen.find('\n', i + 1)) {
    if (i == 0 || screen[i - 1] != '\r') return false;
  }
  return true;
}

std::string ScreenUpToPrompt() { return "\x1b[2J\x1b[H" + TextUpToPrompt(); }

std::string TextUpToPrompt() {
  return "WARNING: This file should only be ran ONCE.\r\n"
         "\r\n"
         "Do you want to upgrade from Beta6 [y,n]: ";
}

std::string TextAfterCompleteRun() {
  return "\r\n"
         "\r\n"
         "QUOMBAR.DAT upgraded.\r\n"
         "QUOMBAR.STG upgraded.\r\n"
         "QUOMBAR.CFG upgraded.\r\n"
         "\r\n"
         "Backups were created and have the extension *.*b6\r\n"
         "These files and quomup.exe can be deleted.\r\n";
}

namespace {

Files NamedAs(Files files, bool lower_case) {
  if (lower_case) {
    for (auto& file : files) {
      for (char& c : file.first) c = static_cast<char>(std::tolower(c));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

Files Beta6Board(bool lower_case) {
  return NamedAs({{"QUOMBAR.CFG", ReadFixture("settings/ten-lines.cb6")},
                  {"QUOMBAR.DAT", ReadFixture("liners/beta6.db6")},
                  {"QUOMBAR.STG", ReadFixture("strings/full.sb6")}},
                 lower_case);
}

Files UpgradedBoard(bool lower_case) {
  return NamedAs({{"QUOMBAR.CB6", ReadFixture("settings/ten-lines.cb6")},
                  {"QUOMBAR.CFG", ReadFixture("settings/ten-lines.cfg")},
                  {"QUOMBAR.DAT", ReadFixture("liners/upgraded.dat")},
                  {"QUOMBAR.DB6", ReadFixture("liners/beta6.db6")},
                  {"QUOMBAR.SB6", ReadFixture("strings/full.sb6")},
                  {"QUOMBAR.STG", ReadFixture("strings/full.stg")}},
                 lower_case);
}

void WriteFiles(const std::filesystem::path& dir, const Files& files) {
  for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
}

ScratchMount::ScratchMount(const std::filesystem::path& where,
                           std::size_t size_bytes)
    : dir(where) {
  std::string options = "size=" + std::to_string(size_bytes);
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted = true;
  } else {
    why = SystemError("cannot mount a tmpfs (tests not run as root?)");
  }
}

ScratchMount::~ScratchMount() {
  if (mounted) umount2(dir.c_str(), MNT_DETACH);
}

bool ScratchMount::MakeReadOnly() {
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) ==
      0) {
    return true;
  }
  why = SystemError("cannot remount read-only");
  return false;
}

bool ScratchMount::Resize(std::size_t size_bytes) {
  std::string options = "size=" + std::to_string(size_bytes);
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0) {
    return true;
  }
  why = SystemError("cannot resize the tmpfs");
  return false;
}

bool SetUpOrSkip(const CaseSetup& setup, const TempDir& dir,
                 std::unique_ptr<ScratchMount>& mount, const char* name) {
  std::string why = setup(dir, mount);
  if (why.empty()) return true;
  std::cout << "[ SKIPPED  ] " << name << ": " << why << "\n";
  return false;
}

const std::vector<std::string> kToolEmulator = {QUOMUP_TOOL_EMULATOR};

const std::vector<std::string> kAsUnprivilegedUser = {
    "setpriv", "--reuid=4800", "--regid=4800", "--clear-groups", "--"};
