#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "services/console.h"
#include "services/console_shared.h"
#include "services/dos_text.h"
#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/screen_line.h"
#include "services/uninterrupted_posix.h"

namespace {

// All the console's state in one place.
struct ConsoleState {
  bool input_is_terminal = false;
  // The terminal is ours, in key-at-a-time mode, from ConsoleInit until it
  // is handed back for good; the signal handlers look at this.
  volatile sig_atomic_t raw_mode = 0;
  volatile sig_atomic_t stopping = 0;  // Ctrl-Z's handler is at work
  struct termios saved {};
  struct termios raw {};
  sigset_t held_signals{};  // let in only while a key is awaited
  volatile sig_atomic_t break_pressed = 0;
  volatile sig_atomic_t breaks_pressed = 0;  // counted, up to two
  volatile sig_atomic_t termination_signal = 0;
  // The program was continued after a stop; the shell has written over
  // the screen meanwhile.
  volatile sig_atomic_t continued = 0;
  // The continue that ended a Ctrl-Z stop came while the stop's handler was
  // at work; where it did not (an emulator delivers it late), its handler
  // is still to come, and the stop has already asked for the open line.
  volatile sig_atomic_t continue_seen = 0;
  volatile sig_atomic_t continue_to_come = 0;
  // Written by the continue's handlers, watched by the key wait: a wait
  // that an emulator makes again after a handler still wakes.
  int wake_pipe[2] = {-1, -1};
};

ConsoleState g_console;

int SetTerminal(const struct termios& settings) {
  return Uninterrupted(
      [&] { return tcsetattr(STDIN_FILENO, TCSANOW, &settings); });
}

// ==== Signals ====

// Signals that end a program by default and come from outside it: each is
// held until the files are whole (see StopIfInterrupted).
constexpr int kTerminationSignals[] = {
    SIGHUP,    SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Signals of a fault in the program itself, which cannot wait.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE,
                                 SIGTRAP, SIGSYS, SIGABRT};

void OnBreak(int) {
  g_console.break_pressed = 1;
  if (g_console.breaks_pressed < 2) {
    g_console.breaks_pressed = g_console.breaks_pressed + 1;
  }
}

void OnTermination(int signal_number) {
  g_console.termination_signal = signal_number;
}

// False while another process group has the terminal in the foreground: it
// is the shell's then, and changing it would stop this program.
bool HoldsTerminal() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

// Safe in a signal handler, as is RetakeTerminal.
void HandBackTerminal() {
  if (g_console.raw_mode && HoldsTerminal()) SetTerminal(g_console.saved);
}

void RetakeTerminal() {
  if (g_console.raw_mode && HoldsTerminal()) SetTerminal(g_console.raw);
}

void SetHandler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key read must wake up to look at the flags.
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

// A signal the program was started with ignored (as nohup starts it), or
// that a runtime handles (a sanitizer's fault report), stays as it is. One
// call sets the handler and tells what was there, and a second puts back
// what must stay, which costs one call a signal, not two; ConsoleInit holds
// every signal meanwhile, so none ever finds the handler of that moment.
bool ArmSignal(int signal_number, void (*handler)(int), int flags) {
  struct sigaction ours {};
  ours.sa_handler = handler;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = flags;  // no SA_RESTART, as SetHandler
  struct sigaction current {};
  if (sigaction(signal_number, &ours, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
    return true;
  }
  sigaction(signal_number, &current, nullptr);
  return false;
}

void ArmTermination(int signal_number) {
  if (ArmSignal(signal_number, OnTermination, 0)) {
    sigaddset(&g_console.held_signals, signal_number);
  }
}

// A fault cannot wait for a safe point: the terminal is handed back at once,
// then the signal, at its default action again (SA_RESETHAND), ends the
// program as it would have.
void OnFault(int signal_number) {
  HandBackTerminal();
  raise(signal_number);
}

// Wakes the key wait; safe in a signal handler. A full pipe wakes it too.
void WakeKeyWait() {
  if (g_console.wake_pipe[1] < 0) return;
  char byte = 0;
  ssize_t ignored = write(g_console.wake_pipe[1], &byte, 1);
  (void)ignored;
}

// Ctrl-Z stops the program at once, also in the middle of a stage, so the
// terminal is handed back here and taken again when the program goes on.
void OnStop(int) {
  int saved_errno = errno;
  g_console.stopping = 1;
  g_console.continue_seen = 0;
  HandBackTerminal();
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  SetHandler(SIGTSTP, SIG_DFL, 0);
  sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
  raise(SIGTSTP);  // returns once the program is continued
  sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
  SetHandler(SIGTSTP, OnStop, 0);
  g_console.stopping = 0;
  RetakeTerminal();
  g_console.continued = 1;
  if (!g_console.continue_seen) g_console.continue_to_come = 1;
  WakeKeyWait();
  errno = saved_errno;
}

// Whatever else stopped the program (SIGSTOP, a read in the background), the
// shell that continues it has had the terminal in its own mode meanwhile.
void OnContinue(int) {
  int saved_errno = errno;
  if (g_console.stopping) {
    g_console.continue_seen = 1;  // the stop's handler does the rest
  } else if (g_console.continue_to_come) {
    g_console.continue_to_come = 0;  // that stop's, late
  } else {
    RetakeTerminal();
    g_console.continued = 1;
    WakeKeyWait();
  }
  errno = saved_errno;
}

// ==== Raw mode ====

// Puts a terminal on standard input into key-at-a-time mode without echo;
// other input is left as it is.
void EnterRawMode() {
  auto get = [] { return tcgetattr(STDIN_FILENO, &g_console.saved); };
  if (Uninterrupted(get) != 0) return;
  g_console.input_is_terminal = true;
  struct termios raw = g_console.saved;
  // One key at a time, not shown; Enter arrives as CR as it did under DOS;
  // the lines end in CR LF already, so the driver adds no CR of its own.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  // Ctrl-S and Ctrl-Q are keys like any other: a Ctrl-S that stopped the
  // output would hang the screen's next write, and the break that ended
  // the hang would end the run with its finished stages off the screen.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  // A read never waits: pselect does. The interrupt key empties the input
  // queue, so a key that pselect saw may be gone by the time of the read.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (SetTerminal(raw) != 0) {
    FatalConsoleError(Operation::kOpen, kStandardInputName, errno);
  }
  g_console.raw = raw;
  g_console.raw_mode = 1;
}

}  // namespace

void LeaveRawMode() {
  if (!g_console.raw_mode) return;
  // From here on the signal handlers leave the terminal alone.
  g_console.raw_mode = 0;
  if (HoldsTerminal()) SetTerminal(g_console.saved);
}

namespace {

// ==== Stops ====

// After a stop, the shell's lines stand where the open line was: it is
// written again on a line of its own, so the question stands under them.
// In the background it waits for the continue that brings the program to
// the foreground.
void ShowOpenLineAgain() {
  if (!ScreenLineOpen() || !HoldsTerminal()) return;
  std::string again(kLineEnd);
  again += OpenScreenLine();
  ConsoleWrite(again);
}

void StopForPendingSignals() {
  if (g_console.break_pressed) StopForBreak();
  if (g_console.termination_signal != 0) {
    StopForSignal(g_console.termination_signal);
  }
}

// ==== Set-up ====

// With a standard file closed, the next file opened would take its number,
// and the dialogue would read or write one of the board's files. Opened
// read-only, standard input reads as ended, and a write to standard output
// or error fails as it would on the closed one.
void OccupyClosedStandardFiles() {
  const std::string_view names[] = {kStandardInputName, kStandardOutputName,
                                    "standard error"};
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (Uninterrupted([] { return open("/dev/null", O_RDONLY); }) < 0) {
      FatalConsoleError(Operation::kOpen, names[fd], errno);
    }
  }
}

// The pipe that wakes the key wait after a continue; without one the wait
// wakes by the signal alone, as it does natively.
void OpenWakePipe() {
  int ends[2];
  if (pipe(ends) != 0) return;
  for (int end : ends) {
    int flags = Uninterrupted([&] { return fcntl(end, F_GETFL); });
    if (flags < 0 || Uninterrupted([&] {
                       return fcntl(end, F_SETFL, flags | O_NONBLOCK);
                     }) < 0 ||
        Uninterrupted([&] { return fcntl(end, F_SETFD, FD_CLOEXEC); }) < 0) {
      close(ends[0]);
      close(ends[1]);
      return;
    }
  }
  g_console.wake_pipe[0] = ends[0];
  g_console.wake_pipe[1] = ends[1];
}

}  // namespace

void ConsoleInit() {
  // Every signal waits until each has the handler it keeps; but for the
  // terminal's own stops, so that a run in the background stops where it
  // sets the terminal, as any program does.
  sigset_t every, before;
  sigfillset(&every);
  sigdelset(&every, SIGTTOU);
  sigdelset(&every, SIGTTIN);
  sigprocmask(SIG_BLOCK, &every, &before);
  SetHandler(SIGINT, OnBreak, 0);
  sigemptyset(&g_console.held_signals);
  sigaddset(&g_console.held_signals, SIGINT);
  for (int signal_number : kTerminationSignals) ArmTermination(signal_number);
#ifdef SIGRTMIN
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    ArmTermination(signal_number);
  }
#endif
  for (int signal_number : kFaultSignals) {
    ArmSignal(signal_number, OnFault, SA_RESETHAND | SA_NODEFER);
  }
  // A closed pipe shows as a failed write, reported like any other.
  signal(SIGPIPE, SIG_IGN);
  OccupyClosedStandardFiles();
  NoteWhereErrorsShow();
  EnterRawMode();
  if (g_console.raw_mode) {
    OpenWakePipe();
    ArmSignal(SIGTSTP, OnStop, 0);
    // Held as the others are, so that a continue just before the wait
    // still wakes it.
    if (ArmSignal(SIGCONT, OnContinue, 0)) {
      sigaddset(&g_console.held_signals, SIGCONT);
    }
  }
  std::atexit(LeaveRawMode);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void ClearScreen() {
  if (!isatty(STDOUT_FILENO)) return;
  ConsoleWrite(kClearScreenText);
  // The cursor is home, at the start of an empty line.
  NoteLineStart();
}

void ConsoleWrite(std::string_view text) {
  // A break waits for the files to be whole and the stages done to be
  // shown (StopIfInterrupted): a write it interrupts goes on, so the screen
  // still tells what is done. A second break ends a write that hangs.
  text = WithoutLineEndTakenEarly(text);
  // A continue before this write needs no line shown again: the text goes
  // below what the shell wrote meanwhile. One after it, even before the key
  // wait begins, has the open line written again there.
  g_console.continued = 0;
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) {
        if (g_console.breaks_pressed >= 2) StopForBreak();
        continue;
      }
      // A write that takes nothing would take nothing again, for ever.
      int error = n < 0 ? errno : ENOSPC;
      FatalConsoleError(Operation::kWrite, kStandardOutputName, error);
    }
    NoteScreenWrite(text.substr(0, static_cast<std::size_t>(n)));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int GetKey() {
  // The signals are let in only while waiting, so one that comes just before
  // the wait still wakes it.
  sigset_t waiting_signals;
  int empty_reads = 0;
  for (;;) {
    sigprocmask(SIG_BLOCK, &g_console.held_signals, &waiting_signals);
    StopForPendingSignals();
    if (g_console.continued) {
      g_console.continued = 0;
      // A break may end a write that hangs.
      sigprocmask(SIG_SETMASK, &waiting_signals, nullptr);
      ShowOpenLineAgain();
      continue;
    }
    fd_set input;
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    const int wake = g_console.wake_pipe[0];
    if (wake >= 0) FD_SET(wake, &input);
    int ready = pselect((wake > STDIN_FILENO ? wake : STDIN_FILENO) + 1, &input,
                        nullptr, nullptr, nullptr, &waiting_signals);
    int wait_error = errno;
    // A signal that came as the key did is let in here, before the read.
    sigprocmask(SIG_SETMASK, &waiting_signals, nullptr);
    if (ready < 0) {
      if (wait_error == EINTR) continue;
      FatalConsoleError(Operation::kRead, kStandardInputName, wait_error);
    }
    if (wake >= 0 && FD_ISSET(wake, &input)) {
      // Emptied, then the flags above tell what woke it; a key that came
      // with it is read on the next round.
      char bytes[16];
      while (Uninterrupted([&] { return read(wake, bytes, sizeof bytes); }) >
             0) {
      }
      continue;
    }
    unsigned char key = 0;
    ssize_t n = read(STDIN_FILENO, &key, 1);
    if (n == 1) {
      if (g_console.input_is_terminal && key == kBreakByte) StopForBreak();
      // A break or termination that came with the key, or before it, wins.
      StopForPendingSignals();
      // A continue whose wake has not come yet: the question is shown
      // again before its answer acts.
      if (g_console.continued) {
        g_console.continued = 0;
        ShowOpenLineAgain();
      }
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
    FatalConsoleError(Operation::kRead, kStandardInputName, errno);
  }
}

void StopIfInterrupted() { StopForPendingSignals(); }

void DropKeysTypedAhead() {
  if (g_console.input_is_terminal && HoldsTerminal()) {
    Uninterrupted([] { return tcflush(STDIN_FILENO, TCIFLUSH); });
  }
}

void EndBySignal(int signal_number) {
  // Ends the program as the signal would have, now that the terminal is
  // back.
  SetHandler(signal_number, SIG_DFL, 0);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
  raise(signal_number);
  // The default action of each of these signals ends a program.
  std::_Exit(128 + signal_number);
}

// A terminal outlives the program: its lines stay for the SysOp to read.
int LeaveConsole(int status) { return status; }
