// What the tests of the real binary share: running it behind a pipe or a
// pseudo-terminal, and the scratch file systems; with the file helpers of
// test_files.h.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "board_stages.h"
#include "emulators.h"
#include "test_files.h"

struct RunResult {
  std::string output;     // standard output (and, under a terminal, the screen)
  std::string errors;     // standard error; empty under a terminal
  int exit_status = -1;   // -1 when ended by a signal
  int signal_number = 0;  // the signal that ended it, if any
};

// Runs the tool in `dir` with `input` on standard input (a pipe, closed
// after the bytes) and standard output and error captured apart. With a
// `prefix`, runs that command with the tool's path and arguments after it.
// Safe to call from several threads at once.
RunResult RunWithInput(const std::filesystem::path& dir, std::string_view input,
                       const std::vector<std::string>& arguments = {},
                       const std::vector<std::string>& prefix = {});

// The same with standard output a pipe that nobody reads: closed at once.
RunResult RunWithClosedOutput(const std::filesystem::path& dir,
                              std::string_view input,
                              const std::vector<std::string>& arguments = {});

// The same with standard input closed before the tool starts (`<&-`).
RunResult RunWithClosedInput(const std::filesystem::path& dir);

// One step of a dialogue: wait until the screen, past what the earlier steps
// waited for, begins with `wait_for` (nothing to wait for when empty), then
// type `keys`, then send `signal_number` to the program when it is not 0.
struct DialogueStep {
  std::string wait_for = {};
  std::string keys = {};
  int signal_number = 0;
  // Before sending the signal, wait until this file exists (when not empty).
  std::filesystem::path wait_for_file = {};
  // Before sending the signal, wait until the program has stopped (Ctrl-Z),
  // and keep the terminal's settings of that moment in `while_stopped`.
  bool wait_until_stopped = false;
  // Then put the terminal's first settings back, as a shell does once its
  // job has stopped.
  bool restore_while_stopped = false;
  // Before typing, wait until the terminal is in key-at-a-time mode without
  // echo (again, after a stop).
  bool wait_for_key_mode = false;
};

struct TerminalRun {
  RunResult result;
  struct termios before {};
  struct termios after {};
  struct termios while_stopped {};
  // Bytes typed that nobody read: left in the terminal's input queue once
  // the program has ended, for the shell to read.
  int input_left = 0;
};

// Runs the tool in `dir` on a new pseudo-terminal that is its controlling
// terminal, standard input, output and error, plays the steps, and reads
// the screen until the program ends. A wait that cannot be met (the screen
// went another way, or the program ended) fails the test at once and ends
// the dialogue, and the program is killed; so is one that outlives a hard
// limit. The tool runs as a job-control shell runs it: in a process group of
// its own, the terminal's foreground one, as the child of the session's
// leader.
TerminalRun RunOnTerminal(const std::filesystem::path& dir,
                          const std::vector<DialogueStep>& steps,
                          const std::vector<std::string>& arguments = {},
                          const std::vector<std::string>& prefix = {});

// The settings compared whole: flags, control characters, line discipline
// and speeds.
bool SameTerminalSettings(const struct termios& a, const struct termios& b);

// True when every LF on the screen comes right after a CR.
bool EveryLineEndsWithCrLf(const std::string& screen);

// The "Runtime error" text of `output`, checked whole: exactly "Runtime error
// NNN at GGGG:OOOO." with upper-case hex digits and CR LF after it, at the
// start of a line or right after the prompt, and no second one. Returns it
// without the CR LF, or "" when the output holds none; any other form fails
// the test.
std::string RuntimeErrorIn(std::string_view output);

// The screen bytes up to the prompt, as every run on a terminal shows them.
std::string ScreenUpToPrompt();

// The same texts as a pipe or log gets them: without clearing the screen.
std::string TextUpToPrompt();

// What a complete upgrade shows after the prompt.
std::string TextAfterCompleteRun();

// The closing lines after the stages, with the empty line before them.
std::string ClosingText();

// What a run on a board that is upgraded already shows after the prompt.
std::string TextAfterRunOnUpgradedBoard();

// Files by name and bytes, as Snapshot gives them.
using Files = std::vector<std::pair<std::string, std::string>>;

// A stage's names and lines, with its fixture's bytes in both layouts: what
// Beta6Board and UpgradedBoard hold for it.
struct StageFixture : BoardStage {
  std::string old_bytes;
  std::string new_bytes;
};
// The three stages of the hand-made fixtures, the one-liner file made of
// `liner_copies` times its fixture (many copies take a while to convert).
std::vector<StageFixture> StageFixtures(std::size_t liner_copies = 1);

// The board of `stages` before the upgrade, sorted by name: each live file
// in the old layout, and with `with_equal_backups` a backup beside each
// holding the same bytes (a board restored with cp after an earlier
// upgrade).
Files Beta6BoardOf(const std::vector<StageFixture>& stages,
                   bool with_equal_backups = false);
// What one clean run makes of it: each live file in the new layout, each
// backup holding the old one.
Files UpgradedBoardOf(const std::vector<StageFixture>& stages);

// A Beta6 board made of the hand-made fixtures, and what the upgrade
// makes of it; `lower_case` gives every name in lower case.
Files Beta6Board(bool lower_case = false);
Files UpgradedBoard(bool lower_case = false);

// The same board with `copies` times the one-liner fixture, before and
// after one clean run.
struct BoardOfCopies {
  Files before;
  Files after;
};
BoardOfCopies MakeBoardOfCopies(std::size_t copies);

// The stages before `k` upgraded by an earlier run, the ones after it not
// begun; stage `k` itself is left to the caller.
Files AroundStage(const std::vector<StageFixture>& stages, std::size_t k);
Files Sorted(Files files);
void WriteFiles(const std::filesystem::path& dir, const Files& files);

// A small tmpfs on `dir`, for the disk-full and read-only cases; unmounted
// when the test ends. `mounted` is false (with `why`) where the test may not
// mount, and the test is skipped then.
struct ScratchMount {
  std::filesystem::path dir;
  bool mounted = false;
  std::string why;

  ScratchMount(const std::filesystem::path& where, std::size_t size_bytes);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  // Makes the mount read-only, or writable again; false (with `why`) when
  // that fails.
  bool MakeReadOnly();
  bool MakeWritable();
  // Gives the mount a new size, as freeing space would.
  bool Resize(std::size_t size_bytes);
};

// Says that one row of a table of cases cannot run here, and why, on a line
// of its own that no grep for GoogleTest's "[  SKIPPED ]" takes for a whole
// test skipped (GTEST_SKIP would end the other rows too).
void SkipRow(std::string_view row, std::string_view why);

// Why strace cannot trace or tamper with the tool's system calls here, or
// "" when it can.
std::string WhyNoTracer();

// How strace runs the tool, in the order of its command line: its own
// options (-y, -f, -qqq, -s 64, -E), where the trace goes, the paths whose
// calls alone it traces (each a -P), the calls it writes down (-e trace=;
// every call when empty), and the faults it injects (each an -e inject=,
// "write:error=EIO:when=2").
struct Tracer {
  std::vector<std::string> options = {};
  std::string trace_file = "/dev/null";
  std::vector<std::string> paths = {};
  std::string calls = {};
  std::vector<std::string> injections = {};
};

// The words to put before the tool's path for `tracer`, "--" last.
std::vector<std::string> StracePrefix(const Tracer& tracer);

// Put before the tool's path, runs it as an unprivileged user (uid and gid
// kUnprivilegedUser), for tests run as root.
extern const std::vector<std::string> kAsUnprivilegedUser;
inline constexpr uid_t kUnprivilegedUser = 4800;

// Gives `dir` and each of `files` in it to `owner` (as user and group), the
// files with `mode`: a board a SysOp keeps under an account of its own.
void GiveBoardTo(const std::filesystem::path& dir, const Files& files,
                 uid_t owner, mode_t mode);

// What a run showed, as the README's tables name it: its last line on the
// screen (the prompt taken off the line it shares), its refusal ("Unable to
// rename ...", "Unable to restore ..."), its stop ("Runtime error ..."), and
// its last line on standard error (which a terminal shows on the screen).
struct ShownLines {
  std::string last;
  std::string refusal;
  std::string stop;
  std::string reason;
};
ShownLines LinesShownBy(const RunResult& result);

// Every run that did not end with status 0 writes what it showed, one line
// a run, to this file (when the build names one), for the check that the
// README has a row for each refusal, stop and status of the whole suite
// (shown_lines_test.cc). The fields of a line, apart by tabs:
enum ShownLinesField {
  kShownArguments,     // the tool's arguments, apart by spaces
  kShownStatus,        // the exit status, -1 for a signal
  kShownSignal,        // the signal that ended it, 0 for none
  kShownOutputClosed,  // 1 when standard output was closed before it started
  kShownLast,
  kShownRefusal,
  kShownStop,
  kShownReason,
  kShownFields
};
extern const char* const kShownLinesFile;

// A second mount of `dir` at `view` through FUSE (bindfs), whose directory
// lock is its own: only the lock file tells runs through the two apart. The
// kernel keeps no cache of its names, so a board made anew through the
// first path shows through the view at once. Unmounted as it goes.
struct SecondMount {
  std::filesystem::path view;
  bool mounted = false;
  std::string why;  // where it could not be mounted
  SecondMount(const std::filesystem::path& dir,
              const std::filesystem::path& at);
  SecondMount(const SecondMount&) = delete;
  SecondMount& operator=(const SecondMount&) = delete;
  ~SecondMount();
};

// FUSE keeps a file removed while it was open under a ".fuse_hidden" name
// until it hears of the close, which may come a moment after the process
// has ended: waits (up to 5 s) until none is left in `dir`, so that a look
// at the board finds only the board's own files.
void WaitForFuseReleases(const std::filesystem::path& dir);
