// What the tests of the real binary share: running it behind a pipe or a
// pseudo-terminal, and the scratch file systems; with the file helpers of
// test_files.h.
#pragma once

#include <termios.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
RunResult RunWithInput(const std::filesystem::path& dir, std::string_view input,
                       const std::vector<std::string>& arguments = {},
                       const std::vector<std::string>& prefix = {});

// The same with standard output a pipe that nobody reads: closed at once.
RunResult RunWithClosedOutput(const std::filesystem::path& dir,
                              std::string_view input);

// One step of a dialogue: wait until the screen so far ends with
// `wait_for` (nothing to wait for when empty), then type `keys`, then send
// `signal_number` to the program when it is not 0.
struct DialogueStep {
  std::string wait_for = {};
  std::string keys = {};
  int signal_number = 0;
  // Before sending the signal, wait until this file exists (when not empty).
  std::filesystem::path wait_for_file = {};
};

struct TerminalRun {
  RunResult result;
  struct termios before {};
  struct termios after {};
};

// Runs the tool in `dir` on a new pseudo-terminal that is its controlling
// terminal, standard input, output and error, plays the steps, and reads
// the screen until the program ends.
TerminalRun RunOnTerminal(const std::filesystem::path& dir,
                          const std::vector<DialogueStep>& steps,
                          const std::vector<std::string>& arguments = {},
                          const std::vector<std::string>& prefix = {});

bool SameTerminalSettings(const struct termios& a, const struct termios& b);

// True when every LF on the screen comes right after a CR.
bool EveryLineEndsWithCrLf(const std::string& screen);

// The screen bytes up to the prompt, as every run on a terminal shows them.
std::string ScreenUpToPrompt();

// The same texts as a pipe or log gets them: without clearing the screen.
std::string TextUpToPrompt();

// What a complete upgrade shows after the prompt.
std::string TextAfterCompleteRun();

// Files by name and bytes, as Snapshot gives them.
using Files = std::vector<std::pair<std::string, std::string>>;

// A Beta6 board made of the hand-made fixtures, and what the upgrade
// makes of it; `lower_case` gives every name in lower case.
Files Beta6Board(bool lower_case = false);
Files UpgradedBoard(bool lower_case = false);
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

  // Makes the mount read-only; false (with `why`) when that fails.
  bool MakeReadOnly();
  // Gives the mount a new size, as freeing space would.
  bool Resize(std::size_t size_bytes);
};

// Sets up a case's directory, mounting a scratch file system there when the
// case needs one; returns why the case cannot run here, or "".
using CaseSetup = std::function<std::string(
    const TempDir& dir, std::unique_ptr<ScratchMount>& mount)>;

// Runs `setup` for the case `name`; false, after saying why, when the case
// cannot run here and is to be passed over.
bool SetUpOrSkip(const CaseSetup& setup, const TempDir& dir,
                 std::unique_ptr<ScratchMount>& mount, const char* name);

// The emulator and its options that run the tool, for a build whose
// programs run under one (qemu-user); empty where the tool runs natively.
extern const std::vector<std::string> kToolEmulator;

// Put before the tool's path, runs it as an unprivileged user (uid and gid
// 4800), for tests run as root.
extern const std::vector<std::string> kAsUnprivilegedUser;
