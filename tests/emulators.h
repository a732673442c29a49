// Running the tool under an emulator: qemu-user for another processor's
// build, wine for the Windows one. What they add to the tool's run (their
// words before its path, their bytes on the screen, their failures to start
// it) is taken off here, so that the tests compare the tool's own bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Everything the tests wait for is over in a blink; this only keeps a broken
// program from hanging the suite.
inline constexpr int kGiveUpMilliseconds = 20000;

// Waits until `done` is true, or the give-up time has passed; whether it is.
bool WaitUntil(const std::function<bool()>& done);

// The emulator and its options that run the tool, for a build whose
// programs run under one (qemu-user); empty where the tool runs natively.
extern const std::vector<std::string> kToolEmulator;

// True when the tool under test is quomup.exe, run under wine.
extern const bool kToolIsWindows;

// True when the tool uses the calls only Linux has (extended attributes,
// renameat2, sync_file_range, O_NOATIME, /proc): false for quomup.exe and
// for a build of the POSIX layer as other systems have it.
extern const bool kToolHasLinuxCalls;

// The words that run the tool: `prefix` (say setpriv and its options), the
// emulator's words where there is one, the tool's path and `arguments`.
std::vector<std::string> ToolWords(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& prefix);

// `text` with wine's words for an error put back as the C library's.
std::string InPosixWords(std::string text);

// The screen without the bytes wine adds as it renders a console on a
// terminal; with `ended` false a rendering cut short waits for its rest.
std::string UndoWineRendering(std::string_view raw, bool ended);

// The screen without qemu-user's own notes.
std::string WithoutEmulatorNotes(std::string screen);

// True when what the run showed and its exit status are wine's word that it
// could not start the tool at all.
bool WineCouldNotStart(std::string_view shown, int exit_status);

// After start number `start` of a run that `shown` and `exit_status` end:
// true when wine could not start the tool and one more start is allowed
// (saying so); false when the tool ran, or (failing the test) when wine
// could not start it the last allowed time.
// `program` is the one started, the tool itself when not given.
bool StartAgain(int start, std::string_view shown, int exit_status,
                std::string_view program = {});

// Runs `run_once` until wine starts the tool, a few times at most: the one
// way every run of the tool is retried. `result_of` gives a run's output
// and exit status.
template <typename RunOnce, typename ResultOf>
auto RunUntilStarted(RunOnce run_once, ResultOf result_of) {
  for (int start = 1;; ++start) {
    auto run = run_once();
    const auto& result = result_of(run);
    if (!StartAgain(start, result.output, result.exit_status)) return run;
  }
}

// A Windows program of the tests' own (tests/windows), run under wine
// beside the tool: another program of the SysOp's machine. It says "ready"
// on a line of its own once it plays its part, and ends when its standard
// input closes.
struct WindowsActor {
  int pid = -1;
  int to_actor = -1;    // its standard input
  int from_actor = -1;  // its standard output
  std::string said;     // what it wrote so far, its lines ending in LF
};

// Starts actor `name` (quomup_NAME.exe) with `arguments` and waits until it
// is ready; a start that fails, or an actor that ends first, fails the test.
WindowsActor StartWindowsActor(std::string_view name,
                               const std::vector<std::string>& arguments);

// Closes the actor's input and waits for it to end; returns its exit status,
// with all it wrote in `said`.
int StopWindowsActor(WindowsActor& actor);

// The path under which a Windows program sees the host's `path`.
std::string WindowsPath(const std::string& path);
