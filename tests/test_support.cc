#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The words as execvp takes them, made before the fork: the child of a test
// that runs threads must not allocate, as another thread may have held the
// allocator's lock at the fork.
std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child: runs the command in `dir`.
[[noreturn]] void ExecTool(const std::filesystem::path& dir,
                           const std::vector<char*>& argv) {
  if (chdir(dir.c_str()) != 0) _exit(126);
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

RunResult RunPipedOnce(const std::filesystem::path& dir, std::string_view input,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& prefix,
                       bool close_output, bool close_input) {
  // Close-on-exec, so that a run started at the same time from another
  // thread never holds this run's pipes open.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(SystemError("pipe"));
  }
  // Closed before the tool starts, so that its first write already finds
  // no reader: closed after the fork, it could still meet a read end that
  // the test had not yet closed.
  if (close_output) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  std::vector<std::string> words = ToolWords(arguments, prefix);
  std::vector<char*> argv = ArgumentVector(words);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(SystemError("fork"));
  if (pid == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1],
                   err_pipe[0], err_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
    if (close_input) close(STDIN_FILENO);
    // No terminal of the test's may leak in: this is the scripted case.
    setsid();
    ExecTool(dir, argv);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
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
  int status = 0;
  bool held_open = false;  // nothing came for the give-up time
  bool had_ended = false;  // and the run had ended by then
  while (out_open || err_open) {
    struct pollfd p[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                          {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    int ready = poll(p, 2, kGiveUpMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      held_open = true;
      had_ended = waitpid(pid, &status, WNOHANG) == pid;
      // The whole group: a tracer's tracee would outlive the tracer.
      kill(-pid, SIGKILL);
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
  if (!had_ended) waitpid(pid, &status, 0);
  DecodeStatus(status, result);
  if (held_open && !had_ended) {
    ADD_FAILURE() << "the run still went on after " << kGiveUpMilliseconds
                  << " ms with nothing to show; killed";
  } else if (held_open) {
    // Something it left running held its pipes, as wine's services do
    // when the first program on a prefix starts them; a test's own wine
    // ends them with the test.
    std::fprintf(stderr,
                 "the run had ended, but its pipes were held open %d ms "
                 "more\n",
                 kGiveUpMilliseconds);
  }
  if (kToolIsWindows) result.errors = InPosixWords(result.errors);
  return result;
}

// A field of the file of shown lines: tabs and line ends would split it.
std::string AsField(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

void NoteShownLines(const std::vector<std::string>& arguments,
                    const RunResult& result, bool output_closed) {
  if (*kShownLinesFile == '\0') return;
  if (result.exit_status == 0 && result.signal_number == 0) return;
  ShownLines shown = LinesShownBy(result);
  std::string joined;
  for (const std::string& argument : arguments) {
    joined += (joined.empty() ? "" : " ") + argument;
  }
  const std::string fields[kShownFields] = {
      joined,
      std::to_string(result.exit_status),
      std::to_string(result.signal_number),
      output_closed ? "1" : "0",
      shown.last,
      shown.refusal,
      shown.stop,
      shown.reason};
  std::string line;
  for (int i = 0; i < kShownFields; ++i) {
    line += (i == 0 ? "" : "\t") + AsField(fields[i]);
  }
  line += "\n";
  // One write a run, appended: runs of tests in other processes at the same
  // time never split each other's lines.
  int fd =
      open(kShownLinesFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) !=
      static_cast<ssize_t>(line.size())) {
    ADD_FAILURE() << "cannot note the lines shown in " << kShownLinesFile;
  }
  close(fd);
}

// Windows closes a program's files as it ends; wine's server closes them a
// moment after, a longer one on a loaded machine. The file that quomup.exe
// locks the board with, QUOMBAR.LK$, goes as it is closed: a run that found
// none is over, for what the test reads next, once it has gone (or after
// the give-up time, when the test sees it).
class WineLockGone {
 public:
  explicit WineLockGone(const std::filesystem::path& dir)
      : lock_(dir / "QUOMBAR.LK$"), wait_(kToolIsWindows && !Exists(lock_)) {}
  ~WineLockGone() {
    if (wait_) WaitUntil([&] { return !Exists(lock_); });
  }
  WineLockGone(const WineLockGone&) = delete;
  WineLockGone& operator=(const WineLockGone&) = delete;

 private:
  std::filesystem::path lock_;
  bool wait_;
};

RunResult RunPiped(const std::filesystem::path& dir, std::string_view input,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& prefix, bool close_output,
                   bool close_input = false) {
  WineLockGone lock_gone(dir);
  RunResult result = RunUntilStarted(
      [&] {
        return RunPipedOnce(dir, input, arguments, prefix, close_output,
                            close_input);
      },
      [](const RunResult& result) -> const RunResult& { return result; });
  NoteShownLines(arguments, result, close_output);
  return result;
}

}  // namespace

RunResult RunWithInput(const std::filesystem::path& dir, std::string_view input,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& prefix) {
  return RunPiped(dir, input, arguments, prefix, false);
}

RunResult RunWithClosedOutput(const std::filesystem::path& dir,
                              std::string_view input,
                              const std::vector<std::string>& arguments) {
  return RunPiped(dir, input, arguments, {}, true);
}

RunResult RunWithClosedInput(const std::filesystem::path& dir) {
  return RunPiped(dir, "", {}, {}, false, true);
}

namespace {

// The program on the other end of a pseudo-terminal, and what it showed.
struct TerminalProgram {
  int master = -1;
  pid_t pid = -1;
  std::string screen;
  std::string raw;  // the bytes as they came, where they are re-rendered
  std::chrono::steady_clock::time_point deadline;
  bool ended = false;
  int status = 0;  // from waitpid, once ended
};

// Notes the end of the program as soon as it comes, keeping its status; a
// program that has been waited for is never signalled again.
bool StillRunning(TerminalProgram& program) {
  if (!program.ended &&
      waitpid(program.pid, &program.status, WNOHANG) == program.pid) {
    program.ended = true;
  }
  return !program.ended;
}

// Reads what arrives for a moment; false once nothing more can arrive (the
// program has ended and its last bytes are in) or the time allowed is up.
int ReadScreen(TerminalProgram& program, int milliseconds) {
  if (!kToolIsWindows) {
    return ReadSome(program.master, program.screen, milliseconds);
  }
  int arrived = ReadSome(program.master, program.raw, milliseconds);
  program.screen = InPosixWords(UndoWineRendering(program.raw, program.ended));
  return arrived;
}

bool ReadMore(TerminalProgram& program, int milliseconds) {
  bool was_running = StillRunning(program);
  int arrived = ReadScreen(program, milliseconds);
  if (!was_running && arrived <= 0) return false;
  return std::chrono::steady_clock::now() < program.deadline;
}

// Control bytes as C escapes, so a failure message shows where lines end.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\x1b') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  return out;
}

// Whether the screen is wine's word that it could not start the tool (see
// WineCouldNotStart). Its words come as the start program ends, so a
// screen that went another way under wine is read for a moment more.
bool NotStarted(TerminalProgram& program) {
  if (!kToolIsWindows) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (StillRunning(program) && std::chrono::steady_clock::now() < until) {
    ReadScreen(program, 50);
  }
  while (!StillRunning(program) && ReadScreen(program, 0) > 0) {
  }
  return program.ended && WIFEXITED(program.status) &&
         WineCouldNotStart(program.screen, WEXITSTATUS(program.status));
}

// Waits until the screen past `from` begins with `text`; where the text
// ends, or npos (after saying why) when the screen went another way, the
// program ended first, or the time ran out.
std::size_t WaitForText(TerminalProgram& program, std::size_t from,
                        std::string_view text) {
  for (;;) {
    std::string_view arrived = std::string_view(program.screen).substr(from);
    std::size_t common = std::min(arrived.size(), text.size());
    if (arrived.substr(0, common) != text.substr(0, common)) {
      if (NotStarted(program)) return std::string::npos;
      ADD_FAILURE() << "waited for \"" << Visible(text)
                    << "\" but the screen went another way: \""
                    << Visible(program.screen.substr(from)) << "\"";
      return std::string::npos;
    }
    if (common == text.size()) return from + text.size();
    if (!ReadMore(program, 100)) {
      if (NotStarted(program)) return std::string::npos;
      ADD_FAILURE() << "waited for \"" << Visible(text) << "\" but "
                    << (program.ended ? "the program ended" : "time ran out")
                    << " after \"" << Visible(program.screen.substr(from))
                    << "\"";
      return std::string::npos;
    }
  }
}

// The session's leader, in the place of a job-control shell: the tool runs
// as its child in a process group of its own, the terminal's foreground one,
// so that Ctrl-Z can stop it (in the leader's own group, which no shell
// could continue, the stop signals are discarded). It writes the tool's pid
// and then an S for each stop to `report_fd`, and ends as the tool ended.
[[noreturn]] void LeadSession(const std::filesystem::path& dir,
                              const std::vector<char*>& argv, int report_fd) {
  // A tool ended by SIGQUIT must leave no core file among the board's files.
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  pid_t tool = fork();
  if (tool < 0) _exit(125);
  if (tool == 0) {
    close(report_fd);
    // As from an interactive shell, whatever the test run was started with
    // (nohup, say): every signal at its default and none blocked.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    // A background group may take the foreground only with SIGTTOU ignored.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    ExecTool(dir, argv);
  }
  if (write(report_fd, &tool, sizeof tool) != sizeof tool) _exit(125);
  int status = 0;
  for (;;) {
    if (waitpid(tool, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    if (!WIFSTOPPED(status)) break;
    if (write(report_fd, "S", 1) != 1) _exit(125);
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  int signal_number = WTERMSIG(status);
  signal(signal_number, SIG_DFL);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
  raise(signal_number);
  _exit(125);
}

// Reads exactly `size` bytes from `fd` within the deadline, reading the
// screen meanwhile; false when they did not come.
bool ReadReport(int fd, void* into, std::size_t size, TerminalProgram& program,
                std::chrono::steady_clock::time_point deadline) {
  char* bytes = static_cast<char*>(into);
  std::size_t got = 0;
  while (got < size && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    ReadScreen(program, 0);
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = read(fd, bytes + got, size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return got == size;
}

bool InKeyMode(int slave) {
  struct termios now {};
  return tcgetattr(slave, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0;
}

}  // namespace

namespace {}  // namespace

namespace {

TerminalRun RunOnTerminalOnce(const std::filesystem::path& dir,
                              const std::vector<DialogueStep>& steps,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::string>& prefix) {
  int master = -1, slave = -1;
  // Wine breaks the console's lines at the terminal's width by itself; a
  // wide terminal keeps a long stop line whole, as a Windows console does.
  struct winsize size = {
      24, static_cast<unsigned short>(kToolIsWindows ? 250 : 80), 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(SystemError("openpty"));
  }
  TerminalRun run;
  if (kToolIsWindows) {
    // Wine reads the keys for the program's console from the terminal and
    // leaves the terminal's own echo as it finds it; a Windows console
    // shows only what the program writes, so the echo is off for it.
    struct termios no_echo {};
    tcgetattr(slave, &no_echo);
    no_echo.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave, TCSANOW, &no_echo);
  }
  tcgetattr(slave, &run.before);
  std::vector<std::string> words = ToolWords(arguments, prefix);
  std::vector<char*> argv = ArgumentVector(words);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    throw std::runtime_error(SystemError("pipe"));
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(SystemError("fork"));
  if (pid == 0) {
    close(master);
    close(report[0]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    LeadSession(dir, argv, report[1]);
  }
  close(report[1]);
  // The test keeps its own end of the terminal open, to read its settings
  // after the program has gone.
  TerminalProgram program;
  program.master = master;
  program.pid = pid;
  program.deadline = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(kGiveUpMilliseconds);
  std::size_t seen = 0;  // the screen the steps so far have waited for
  // The tool itself, the session leader's child: the one signals go to.
  pid_t tool = -1;
  ReadReport(report[0], &tool, sizeof tool, program, program.deadline);
  for (const DialogueStep& step : steps) {
    if (!step.wait_for.empty()) {
      seen = WaitForText(program, seen, step.wait_for);
      if (seen == std::string::npos) break;
    }
    if (!StillRunning(program)) break;
    while (step.wait_for_key_mode && !InKeyMode(slave) &&
           std::chrono::steady_clock::now() < program.deadline) {
      ReadScreen(program, 10);
    }
    if (!step.keys.empty() &&
        write(master, step.keys.data(), step.keys.size()) < 0) {
      break;
    }
    // Looked for every millisecond: the signal must land while the file is
    // being written, which takes only tens of milliseconds.
    while (!step.wait_for_file.empty() && !Exists(step.wait_for_file) &&
           StillRunning(program) &&
           std::chrono::steady_clock::now() < program.deadline) {
      ReadScreen(program, 1);
    }
    char stop = 0;
    if (step.wait_until_stopped &&
        ReadReport(report[0], &stop, 1, program, program.deadline)) {
      tcgetattr(slave, &run.while_stopped);
      if (step.restore_while_stopped) {
        tcsetattr(slave, TCSANOW, &run.before);
      }
    }
    if (step.signal_number != 0 && tool > 0 && StillRunning(program)) {
      kill(tool, step.signal_number);
    }
  }
  close(report[0]);
  // A dialogue that went wrong would only wait for keys that never come.
  if (seen == std::string::npos && StillRunning(program)) {
    if (tool > 0) kill(tool, SIGKILL);
    kill(pid, SIGKILL);
  }
  // Read until the program has ended and its last bytes are in.
  while (ReadMore(program, 50)) {
  }
  if (StillRunning(program)) {
    ADD_FAILURE() << "still running after " << kGiveUpMilliseconds
                  << " ms, killed";
    if (tool > 0) kill(tool, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &program.status, 0);
  }
  if (kToolIsWindows) {
    program.screen = InPosixWords(UndoWineRendering(program.raw, true));
  }
  run.result.output = WithoutEmulatorNotes(std::move(program.screen));
  DecodeStatus(program.status, run.result);
  tcgetattr(slave, &run.after);
  if (ioctl(slave, FIONREAD, &run.input_left) != 0) run.input_left = -1;
  close(master);
  close(slave);
  return run;
}

}  // namespace

TerminalRun RunOnTerminal(const std::filesystem::path& dir,
                          const std::vector<DialogueStep>& steps,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& prefix) {
  WineLockGone lock_gone(dir);
  TerminalRun run = RunUntilStarted(
      [&] { return RunOnTerminalOnce(dir, steps, arguments, prefix); },
      [](const TerminalRun& run) -> const RunResult& { return run.result; });
  NoteShownLines(arguments, run.result, false);
  return run;
}

bool SameTerminalSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

bool EveryLineEndsWithCrLf(const std::string& screen) {
  for (std::size_t i = screen.find('\n'); i != std::string::npos;
       i = screen.find('\n', i + 1)) {
    if (i == 0 || screen[i - 1] != '\r') return false;
  }
  return true;
}

namespace {

// Whether `line` is all of "Runtime error \d{3} at [0-9A-F]{4}:[0-9A-F]{4}\."
// and CR LF. (Checked by hand: g++'s <regex> warns under the sanitizers.)
bool IsWholeStopLine(std::string_view line) {
  // '#' stands for a decimal digit, 'X' for an upper-case hexadecimal one.
  constexpr std::string_view kShape = "Runtime error ### at XXXX:XXXX.\r\n";
  if (line.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    bool decimal = c >= '0' && c <= '9';
    bool fits = kShape[i] == '#'   ? decimal
                : kShape[i] == 'X' ? decimal || (c >= 'A' && c <= 'F')
                                   : c == kShape[i];
    if (!fits) return false;
  }
  return true;
}

}  // namespace

std::string RuntimeErrorIn(std::string_view output) {
  constexpr std::string_view kWords = "Runtime error";
  std::size_t at = output.find(kWords);
  if (at == std::string_view::npos) return "";
  if (output.find(kWords, at + 1) != std::string_view::npos) {
    ADD_FAILURE() << "more than one stop: \"" << Visible(output) << "\"";
  }
  std::string_view before = output.substr(0, at);
  // The prompt's line is still open when a stop follows the key, of the
  // upgrade's dialogue or of --undo's.
  if (!before.empty() && !before.ends_with("\n") &&
      !before.ends_with(TextUpToPrompt()) &&
      !before.ends_with(kUndoWarningLine + "\r\n" + kUndoPromptLine)) {
    ADD_FAILURE() << "the stop does not begin a line: \"" << Visible(output)
                  << "\"";
  }
  std::size_t line_end = output.find("\r\n", at);
  std::string line(output.substr(
      at, line_end == std::string_view::npos ? line_end : line_end + 2 - at));
  if (!IsWholeStopLine(line)) {
    ADD_FAILURE() << "not the stop's whole line: \"" << Visible(line) << "\"";
    return "";
  }
  return line.substr(0, line.size() - 2);
}

std::string ScreenUpToPrompt() { return "\x1b[2J\x1b[H" + TextUpToPrompt(); }

std::string TextUpToPrompt() { return kWarningLine + "\r\n" + kPromptLine; }

std::string ClosingText() { return "\r\n" + kBackupsLine + kDeletableLine; }

std::string TextAfterCompleteRun() {
  std::string text = "\r\n\r\n";
  for (const BoardStage& stage : kBoardStages) text += stage.upgraded_line;
  return text + ClosingText();
}

std::string TextAfterRunOnUpgradedBoard() {
  std::string text = "\r\n\r\n";
  for (const BoardStage& stage : kBoardStages) {
    text += stage.already_upgraded_line;
  }
  return text + ClosingText();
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

std::vector<StageFixture> StageFixtures(std::size_t liner_copies) {
  return {
      {kLinerStage, Times(ReadFixture("liners/beta6.db6"), liner_copies),
       Times(ReadFixture("liners/upgraded.dat"), liner_copies)},
      {kStringsStage, ReadFixture("strings/full.sb6"),
       ReadFixture("strings/full.stg")},
      {kSettingsStage, ReadFixture("settings/ten-lines.cb6"),
       ReadFixture("settings/ten-lines.cfg")},
  };
}

Files Beta6BoardOf(const std::vector<StageFixture>& stages,
                   bool with_equal_backups) {
  Files files;
  for (const StageFixture& s : stages) {
    files.emplace_back(s.live, s.old_bytes);
    if (with_equal_backups) files.emplace_back(s.backup, s.old_bytes);
  }
  return Sorted(std::move(files));
}

Files UpgradedBoardOf(const std::vector<StageFixture>& stages) {
  Files files;
  for (const StageFixture& s : stages) {
    files.emplace_back(s.live, s.new_bytes);
    files.emplace_back(s.backup, s.old_bytes);
  }
  return Sorted(std::move(files));
}

Files Beta6Board(bool lower_case) {
  return NamedAs(Beta6BoardOf(StageFixtures()), lower_case);
}

Files UpgradedBoard(bool lower_case) {
  return NamedAs(UpgradedBoardOf(StageFixtures()), lower_case);
}

BoardOfCopies MakeBoardOfCopies(std::size_t copies) {
  const std::vector<StageFixture> stages = StageFixtures(copies);
  return {Beta6BoardOf(stages), UpgradedBoardOf(stages)};
}

Files AroundStage(const std::vector<StageFixture>& stages, std::size_t k) {
  Files files;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (i < k) {
      files.emplace_back(stages[i].live, stages[i].new_bytes);
      files.emplace_back(stages[i].backup, stages[i].old_bytes);
    } else if (i > k) {
      files.emplace_back(stages[i].live, stages[i].old_bytes);
    }
  }
  return files;
}

Files Sorted(Files files) {
  std::sort(files.begin(), files.end());
  return files;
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

bool ScratchMount::MakeWritable() {
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, nullptr) == 0) {
    return true;
  }
  why = SystemError("cannot remount read-write");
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

void SkipRow(std::string_view row, std::string_view why) {
  std::printf("[ skipped row ] %.*s: %.*s\n", static_cast<int>(row.size()),
              row.data(), static_cast<int>(why.size()), why.data());
}

std::string WhyNoTracer() {
  if (!kToolEmulator.empty()) {
    return "strace cannot trace the tool through the emulator " +
           kToolEmulator.front();
  }
  if (access("/usr/bin/strace", X_OK) != 0 &&
      access("/bin/strace", X_OK) != 0) {
    return "strace is not installed";
  }
  return "";
}

std::vector<std::string> StracePrefix(const Tracer& tracer) {
  std::vector<std::string> words = {"strace"};
  words.insert(words.end(), tracer.options.begin(), tracer.options.end());
  words.insert(words.end(), {"-o", tracer.trace_file});
  for (const std::string& path : tracer.paths) {
    words.insert(words.end(), {"-P", path});
  }
  if (!tracer.calls.empty()) {
    words.insert(words.end(), {"-e", "trace=" + tracer.calls});
  }
  for (const std::string& injection : tracer.injections) {
    words.insert(words.end(), {"-e", "inject=" + injection});
  }
  words.push_back("--");
  return words;
}

const std::vector<std::string> kAsUnprivilegedUser = {
    "setpriv", "--reuid=" + std::to_string(kUnprivilegedUser),
    "--regid=" + std::to_string(kUnprivilegedUser), "--clear-groups", "--"};

void GiveBoardTo(const std::filesystem::path& dir, const Files& files,
                 uid_t owner, mode_t mode) {
  ASSERT_EQ(chown(dir.c_str(), owner, owner), 0) << SystemError(dir.string());
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path file = dir / name;
    ASSERT_EQ(chown(file.c_str(), owner, owner), 0) << SystemError(name);
    ASSERT_EQ(chmod(file.c_str(), mode), 0) << SystemError(name);
  }
}

ShownLines LinesShownBy(const RunResult& result) {
  ShownLines shown;
  const std::string prompts[] = {kPromptLine, kUndoPromptLine};
  auto each_line = [](const std::string& text, auto&& visit) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      visit(line);
      start = end + 1;
    }
  };
  each_line(result.output, [&](std::string line) {
    // The screen's clearing, before the warning.
    for (std::size_t at; (at = line.find("\x1b[2J\x1b[H")) != line.npos;) {
      line.erase(at, 7);
    }
    for (const std::string& prompt : prompts) {
      if (line.starts_with(prompt)) line.erase(0, prompt.size());
    }
    // On a terminal, standard error's lines are on the screen too.
    if (line.starts_with("quomup: ")) {
      shown.reason = line;
      return;
    }
    if (line.empty()) return;
    shown.last = line;
    if (line.starts_with("Unable to re")) shown.refusal = line;
    if (line.starts_with("Runtime error")) shown.stop = line;
  });
  each_line(result.errors, [&](const std::string& line) {
    if (line.starts_with("quomup: ")) shown.reason = line;
  });
  return shown;
}

const char* const kShownLinesFile = QUOMUP_SHOWN_LINES;

SecondMount::SecondMount(const std::filesystem::path& dir,
                         const std::filesystem::path& at)
    : view(at) {
  if (std::system("command -v bindfs >/dev/null 2>&1") != 0) {
    why = "no bindfs here (scripts/install-deps.sh test installs it)";
    return;
  }
  std::filesystem::create_directory(view);
  std::string command =
      "bindfs -o entry_timeout=0,negative_timeout=0,attr_timeout=0 '" +
      dir.string() + "' '" + view.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    why = "bindfs cannot mount here (no /dev/fuse, or FUSE not allowed)";
    return;
  }
  mounted = true;
}

SecondMount::~SecondMount() {
  if (!mounted) return;
  // A destructor has no way to fail: a mount left behind is seen by the
  // next test that mounts there.
  if (std::system(("fusermount -u '" + view.string() + "'").c_str()) != 0) {
    std::fprintf(stderr, "fusermount -u %s failed\n", view.c_str());
  }
}

void WaitForFuseReleases(const std::filesystem::path& dir) {
  auto hidden_left = [&dir] {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(".fuse_hidden")) {
        return true;
      }
    }
    return false;
  };
  for (int tries = 0; tries < 500 && hidden_left(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
