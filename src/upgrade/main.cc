// quomup: upgrades the QUOMBAR files in the current directory from Beta6.
#include <string>
#include <string_view>

#include "services/console.h"
#include "services/error_codes.h"
#include "services/screen_line.h"
#include "services/standard_streams.h"
#include "upgrade/upgrade.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: quomup [--check | --diff | --undo | --help | --version]\n"
    "\n"
    "Upgrades the QUOMBAR one-liner files in the current directory from the\n"
    "Beta6 layout, after asking for confirmation (y or n on standard input).\n"
    "\n"
    "  QUOMBAR.DAT  one-liners        backup: QUOMBAR.DB6\n"
    "  QUOMBAR.STG  display strings   backup: QUOMBAR.SB6\n"
    "  QUOMBAR.CFG  settings          backup: QUOMBAR.CB6\n"
    "\n"
    "Each old file is kept under its backup name, byte for byte, and a backup\n"
    "is never replaced by other bytes; a file that is already upgraded is\n"
    "left alone, so a second run changes nothing, and a run that stopped is\n"
    "completed by running it again.\n"
    "\n"
    "Exit status: 0 upgraded or cancelled; 1 a file could not be upgraded\n"
    "(\"Unable to rename\", the reason on standard error); 2 a bad argument;\n"
    "255 Ctrl-C; any other, and 2 or 3 after a \"Runtime error\", its code\n"
    "(see quomup(1)).\n"
    "\n"
    "  --check        tell, one line a file, what a run would do now, "
    "touching\n"
    "                 nothing; exit 0 when it would change nothing, 1 when it\n"
    "                 would upgrade or complete a file, 3 when it would refuse "
    "one\n"
    "                 or stop, 4 when the answer cannot be written\n"
    "  --diff         show, touching nothing, what a run would write against\n"
    "                 each file (a unified diff of QUOMBAR.STG and "
    "QUOMBAR.CFG,\n"
    "                 counts of the one-liners), or after an upgrade, each\n"
    "                 file against its backup; exit as --check does\n"
    "  --undo         after a question of its own (y or n), put each backup\n"
    "                 back where the file is still exactly its upgrade\n"
    "                 (\"restored.\"); where a file changed since, none is\n"
    "                 restored and each such file is named, exit 1\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n";

constexpr std::string_view kVersion = "quomup " QUOMUP_VERSION "\n";

constexpr std::string_view kBadArgumentStart = "quomup: unknown argument '";
constexpr std::string_view kBadArgumentEnd =
    "' (usage: quomup [--check | --diff | --undo | --help | --version])\n";
constexpr std::string_view kTwoActions =
    "quomup: --check, --diff, --undo and --version each ask for a run of its "
    "own "
    "(usage: quomup [--check | --diff | --undo | --help | --version])\n";

constexpr int kUsageExitStatus = 2;

// These texts are for a Unix shell, so their lines end as its lines do.
// An answer that cannot be written fails, and standard error says why, so
// that a script does not go on with nothing.
int Answer(std::string_view text) {
  int error = WriteText(StandardOutput(), text);
  if (error == 0) return 0;
  WarnLine("standard output", ErrorText(error));
  return 1;
}

// Does what the arguments ask; returns the exit status.
int RunAsked(int argc, char** argv) {
  enum class Action { kUpgrade, kCheck, kDiff, kUndo, kVersion };
  bool help = false;
  Action action = Action::kUpgrade;
  bool two_actions = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    Action asked = Action::kUpgrade;
    if (argument == "--help" || argument == "-h") {
      help = true;
      continue;
    } else if (argument == "--version" || argument == "-V") {
      asked = Action::kVersion;
    } else if (argument == "--check") {
      asked = Action::kCheck;
    } else if (argument == "--diff") {
      asked = Action::kDiff;
    } else if (argument == "--undo") {
      asked = Action::kUndo;
    } else {
      std::string message(kBadArgumentStart);
      message += argument;
      message += kBadArgumentEnd;
      // For a shell, its line ends as a shell's do, as --help's; the
      // status tells a failure to write it.
      WriteText(StandardError(), message);
      return kUsageExitStatus;
    }
    if (action != Action::kUpgrade && action != asked) two_actions = true;
    action = asked;
  }
  // Whoever asks for help gets it, whatever else was asked with it.
  if (help) return Answer(kUsage);
  if (two_actions) {
    WriteText(StandardError(), kTwoActions);  // the status tells it all
    return kUsageExitStatus;
  }
  if (action == Action::kVersion) return Answer(kVersion);
  try {
    // The check and the diff ask nothing and leave the terminal as it is.
    if (action == Action::kCheck) return RunCheck();
    if (action == Action::kDiff) return RunDiff();
    ConsoleInit();
    int status = action == Action::kUndo ? RunUndo() : RunUpgrade();
    // A break or a termination signal during the last step still ends the
    // program by it.
    StopIfInterrupted();
    return status;
  } catch (const Stop& stop) {
    return EndByStop(stop);
  }
}

}  // namespace

int main(int argc, char** argv) { return LeaveConsole(RunAsked(argc, argv)); }
