#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/console.h"
#include "services/fatal.h"
#include "services/platform_files.h"

namespace {

constexpr std::string_view kStandardOutputName = "standard output";
constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kBreakText = "^C\r\n";
constexpr std::string_view kClearScreenText = "\x1b[2J\x1b[H";
// Where signals stay on, the interrupt key arrives as SIGINT; where a
// terminal hands it through as a byte, it is this one.
constexpr unsigned char kBreakByte = 0x03;
constexpr int kBreakExitStatus = 255;

// All the console's state in one place.
struct ConsoleState {
  bool input_is_terminal = false;
  bool raw_mode = false;
  struct termios saved {};
  volatile sig_atomic_t break_pressed = 0;
  volatile sig_atomic_t termination_signal = 0;
};

ConsoleState g_console;

void OnBreak(int) { g_console.break_pressed = 1; }

void OnTermination(int signal_number) {
  g_console.termination_signal = signal_number;
}

void EnterRawMode() {
  if (tcgetattr(STDIN_FILENO, &g_console.saved) != 0) return;
  g_console.input_is_terminal = true;
  struct termios raw = g_console.saved;
  // One key at a time, not shown; Enter arrives as CR as it did under DOS;
  // the lines end in CR LF already, so the driver adds no CR of its own.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  // A read never waits: pselect does. The interrupt key empties the input
  // queue, so a key that pselect saw may be gone by the time of the read.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    int error = errno;
    FatalIoError(ErrorCodeFor(Operation::kOpen, error), kConsoleGroup,
                 Operation::kOpen, kStandardInputName, std::strerror(error));
  }
  g_console.raw_mode = true;
}

void InstallHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key read must wake up to look at the flags.
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

[[noreturn]] void StopForBreak() {
  // Keys typed ahead must not reach the shell after the program.
  if (g_console.input_is_terminal) tcflush(STDIN_FILENO, TCIFLUSH);
  WriteAll(STDOUT_FILENO, kBreakText);  // the program ends either way
  ConsoleRestore();
  std::exit(kBreakExitStatus);
}

// The break key and termination signals take effect here, at the next key
// read or console write, never in the middle of a file.
void HandlePendingSignals() {
  if (g_console.termination_signal != 0) {
    int signal_number = g_console.termination_signal;
    ConsoleRestore();
    // End as the signal would have ended the program, also where it is
    // blocked while a key is awaited.
    signal(signal_number, SIG_DFL);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal_number);
  }
  if (g_console.break_pressed) StopForBreak();
}

}  // namespace

void ConsoleInit() {
  InstallHandler(SIGINT, OnBreak);
  InstallHandler(SIGTERM, OnTermination);
  InstallHandler(SIGHUP, OnTermination);
  // A closed pipe shows as a failed write, reported like any other.
  signal(SIGPIPE, SIG_IGN);
  EnterRawMode();
  std::atexit(ConsoleRestore);
}

void ConsoleRestore() {
  if (!g_console.raw_mode) return;
  g_console.raw_mode = false;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_console.saved);
}

void ClearScreen() {
  if (isatty(STDOUT_FILENO)) ConsoleWrite(kClearScreenText);
}

void ConsoleWrite(std::string_view text) {
  HandlePendingSignals();
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) {
        HandlePendingSignals();
        continue;
      }
      int error = errno;
      FatalIoError(ErrorCodeFor(Operation::kWrite, error), kConsoleGroup,
                   Operation::kWrite, kStandardOutputName,
                   std::strerror(error));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ConsoleWriteLine(std::string_view text) {
  // One write a line, so a log never holds a line without its end.
  std::string line(text);
  line += "\r\n";
  ConsoleWrite(line);
}

int GetKey() {
  // The signals are let in only while waiting, so one that comes just before
  // the wait still wakes it.
  sigset_t waiting_signals;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&blocked, signal_number);
  }
  int empty_reads = 0;
  for (;;) {
    sigprocmask(SIG_BLOCK, &blocked, &waiting_signals);
    HandlePendingSignals();
    fd_set input;
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    int ready = pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr,
                        &waiting_signals);
    int wait_error = errno;
    sigprocmask(SIG_SETMASK, &waiting_signals, nullptr);
    if (ready < 0) {
      if (wait_error == EINTR) continue;
      FatalIoError(ErrorCodeFor(Operation::kRead, wait_error), kConsoleGroup,
                   Operation::kRead, kStandardInputName,
                   std::strerror(wait_error));
    }
    unsigned char key = 0;
    ssize_t n = read(STDIN_FILENO, &key, 1);
    if (n == 1) {
      if (g_console.input_is_terminal && key == kBreakByte) StopForBreak();
      return key;
    }
    if (n == 0) {
      // On a terminal, one empty read is a queue the interrupt key emptied
      // after pselect saw a key: wait again. A terminal that hung up reads
      // empty at once every time.
      if (g_console.input_is_terminal && ++empty_reads < 2) continue;
      return kEndOfInput;
    }
    if (errno == EINTR) continue;
    int error = errno;
    FatalIoError(ErrorCodeFor(Operation::kRead, error), kConsoleGroup,
                 Operation::kRead, kStandardInputName, std::strerror(error));
  }
}
