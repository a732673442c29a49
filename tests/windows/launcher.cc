// Starts quomup.exe as the programs of a SysOp's machine other than a Unix
// shell start it, and plays the SysOp at its console:
//   quomup_launcher.exe HOW DIR TOOL [WAIT KEYS]... [-- ARGUMENT...]
//   quomup_launcher.exe no-input|invalid-input DIR TOOL FILE [-- ARGUMENT...]
// HOW is one of
//   no-input       standard input none at all (NULL), as a service may
//   invalid-input  standard input a handle that is not open (0x1234)
//                  (both: no console; standard output and error are FILE,
//                  made anew, for its bytes as they are)
//   alone          a console of its own, with a window, as Explorer starts a
//                  program double-clicked: the launcher makes the console,
//                  starts the tool on it and leaves it before the tool runs
//   hidden         the same with the console's window hidden
//   shared         the launcher's console, which it stays on, as cmd does
//   ignoring       the same, started by a launcher that ignores Ctrl-C
//   group          the same, the tool in a process group of its own, as
//                  cmd's start /b starts it
// The tool runs in DIR with the ARGUMENTs. On a console each WAIT is a text
// that the launcher waits for on the screen, past what it waited for
// before, and KEYS the keys it then types, once it has seen the tool go on
// waiting a moment; KEYS "^C" is Ctrl-C: the console's control event where
// the launcher is on the console, the key itself where it is not. A tool
// that ends before its keys are typed is said to ("ended before KEYS").
// Says "ready" once the tool runs. When the tool has ended, writes what its
// console's screen shows, each line without its trailing blanks and ended
// with CR LF, then "exit N"; it ends with the tool's exit status once its
// own standard input closes. A WAIT that the screen never meets ends the
// tool and says "never saw: WAIT" after the screen; a launch that fails
// says why and ends with 2.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The longest a wait for the screen or for the tool's end may take.
constexpr DWORD kLimitMs = 30000;

// How long a tool that shows what it waits for is watched before the keys
// come: one that was not waiting ends well within it.
constexpr DWORD kStillWaitingMs = 300;

// The launcher's own standard input and output, before a console of its
// own takes their places.
HANDLE g_told = INVALID_HANDLE_VALUE;
HANDLE g_said = INVALID_HANDLE_VALUE;

void Say(const std::string& text) {
  DWORD written = 0;
  WriteFile(g_said, text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

[[noreturn]] void Fail(const char* what) {
  Say(std::string(what) + " failed: error " + std::to_string(GetLastError()) +
      "\r\n");
  ExitProcess(2);
}

// What the screen shows, from the top to the cursor's line, each line
// without its trailing blanks and ended with CR LF.
std::string ScreenText(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) Fail("reading the screen");
  std::string text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::string line(static_cast<std::size_t>(info.dwSize.X), ' ');
    DWORD got = 0;
    if (!ReadConsoleOutputCharacterA(screen, line.data(),
                                     static_cast<DWORD>(line.size()),
                                     COORD{0, row}, &got)) {
      Fail("reading the screen");
    }
    line.resize(got);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The cursor's line ends the text only when it holds something.
    if (row == info.dwCursorPosition.Y && line.empty()) break;
    text += line + "\r\n";
  }
  return text;
}

// One key pressed and released, as the keyboard gives it.
void TypeKey(HANDLE keyboard, char key, DWORD control_keys) {
  INPUT_RECORD records[2] = {};
  for (int i = 0; i < 2; ++i) {
    KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
    records[i].EventType = KEY_EVENT;
    event.bKeyDown = i == 0;
    event.wRepeatCount = 1;
    event.uChar.AsciiChar = key;
    event.dwControlKeyState = control_keys;
    event.wVirtualKeyCode =
        key == '\x03' ? 'C' : static_cast<WORD>(VkKeyScanA(key) & 0xFF);
    event.wVirtualScanCode =
        static_cast<WORD>(MapVirtualKeyA(event.wVirtualKeyCode, 0));
  }
  DWORD written = 0;
  if (!WriteConsoleInputA(keyboard, records, 2, &written)) Fail("typing");
}

void Type(HANDLE keyboard, const std::string& keys, bool on_console) {
  if (keys == "^C") {
    if (!on_console) {
      TypeKey(keyboard, '\x03', LEFT_CTRL_PRESSED);
    } else if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      Fail("GenerateConsoleCtrlEvent");
    }
    return;
  }
  for (char key : keys) TypeKey(keyboard, key, 0);
}

// The launcher on its own console takes the Ctrl-C it sends the tool.
BOOL WINAPI TakeBreak(DWORD event) { return event == CTRL_C_EVENT; }

// The tool's command line, each word quoted as the C runtime reads it back.
std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += '"';
    std::size_t backslashes = 0;
    for (char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

void WaitForInputToClose() {
  char byte;
  DWORD count = 0;
  while (ReadFile(g_told, &byte, 1, &count, nullptr) && count == 1) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_told = GetStdHandle(STD_INPUT_HANDLE);
  g_said = GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc < 4) {
    Say("usage: quomup_launcher HOW DIR TOOL [WAIT KEYS]... [-- ARGUMENT...]"
        "\r\n");
    return 2;
  }
  const std::string how = argv[1];
  const char* dir = argv[2];
  std::vector<std::string> words = {argv[3]};
  const bool no_console = how == "no-input" || how == "invalid-input";
  std::vector<std::pair<std::string, std::string>> steps;
  int i = 4;
  const char* output_file = nullptr;
  if (no_console && i < argc) output_file = argv[i++];
  for (; !no_console && i + 1 < argc && std::strcmp(argv[i], "--") != 0;
       i += 2) {
    steps.emplace_back(argv[i], argv[i + 1]);
  }
  if (i < argc && std::strcmp(argv[i], "--") == 0) ++i;
  for (; i < argc; ++i) words.push_back(argv[i]);
  std::string command_line = CommandLine(words);

  const bool leaves_console = how == "alone" || how == "hidden";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  DWORD flags = 0;
  HANDLE keyboard = nullptr, screen = nullptr;
  if (no_console) {
    if (output_file == nullptr) {
      Say("no FILE for the tool's output\r\n");
      return 2;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE output =
        CreateFileA(output_file, GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) Fail("creating FILE");
    startup.hStdInput =
        how == "no-input" ? nullptr : reinterpret_cast<HANDLE>(0x1234);
    startup.hStdOutput = output;
    startup.hStdError = output;
  } else if (leaves_console || how == "shared" || how == "ignoring" ||
             how == "group") {
    // Whatever console wine gave the launcher, it takes a new one, with a
    // window.
    FreeConsole();
    if (!AllocConsole()) Fail("AllocConsole");
    if (how == "hidden") ShowWindow(GetConsoleWindow(), SW_HIDE);
    // Kept after the launcher leaves the console: they still reach it.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    keyboard = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr);
    screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         OPEN_EXISTING, 0, nullptr);
    if (keyboard == INVALID_HANDLE_VALUE || screen == INVALID_HANDLE_VALUE) {
      Fail("opening the console");
    }
    startup.hStdInput = keyboard;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    if (how == "ignoring") {
      if (!SetConsoleCtrlHandler(nullptr, TRUE)) Fail("SetConsoleCtrlHandler");
    } else if (!leaves_console && !SetConsoleCtrlHandler(TakeBreak, TRUE)) {
      Fail("SetConsoleCtrlHandler");
    }
    if (how == "group") flags |= CREATE_NEW_PROCESS_GROUP;
    // Held until the launcher has left the console.
    flags |= CREATE_SUSPENDED;
  } else {
    Say("unknown HOW: " + how + "\r\n");
    return 2;
  }
  // The launcher's own standard input and output are not the tool's.
  SetHandleInformation(g_told, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(g_said, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION tool;
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                      flags, nullptr, dir, &startup, &tool)) {
    Fail("CreateProcess");
  }
  if (leaves_console && !FreeConsole()) Fail("FreeConsole");
  if ((flags & CREATE_SUSPENDED) != 0 && ResumeThread(tool.hThread) == -1u) {
    Fail("ResumeThread");
  }
  Say("ready\r\n");

  std::string never_saw;
  std::string ended_before;
  std::size_t seen = 0;  // how much of the screen the waits have passed
  for (const auto& [wait, keys] : steps) {
    DWORD waited = 0;
    for (;;) {
      std::string text = ScreenText(screen);
      std::size_t at = text.find(wait, seen);
      if (at != std::string::npos) {
        seen = at + wait.size();
        break;
      }
      if (waited >= kLimitMs) {
        never_saw = wait;
        break;
      }
      Sleep(10);
      waited += 10;
    }
    if (!never_saw.empty()) break;
    if (WaitForSingleObject(tool.hProcess, kStillWaitingMs) == WAIT_OBJECT_0) {
      ended_before = keys;
      break;
    }
    Type(keyboard, keys, !leaves_console);
  }
  if (never_saw.empty() &&
      WaitForSingleObject(tool.hProcess, kLimitMs) != WAIT_OBJECT_0) {
    never_saw = "the end of the tool";
  }
  if (!never_saw.empty()) TerminateProcess(tool.hProcess, 99);
  WaitForSingleObject(tool.hProcess, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(tool.hProcess, &status)) Fail("GetExitCodeProcess");
  if (screen != nullptr) Say(ScreenText(screen));
  if (!ended_before.empty()) Say("ended before " + ended_before + "\r\n");
  if (!never_saw.empty()) Say("never saw: " + never_saw + "\r\n");
  Say("exit " + std::to_string(status) + "\r\n");
  WaitForInputToClose();
  return static_cast<int>(status);
}
