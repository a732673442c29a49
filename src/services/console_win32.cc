// The console on Win32: the console modes for key-at-a-time input, a
// console control handler for the break keys and the console's closing, and
// one event that wakes the wait for a key.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "services/console.h"
#include "services/console_shared.h"
#include "services/dos_text.h"
#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/handle_win32.h"
#include "services/screen_line.h"
#include "services/standard_streams.h"

namespace {

// How Windows ends a console program that a control event stopped.
constexpr UINT kTerminatedExitStatus = 0xC000013A;

// How the reading thread's last read of piped input ended.
enum class PipedRead { kKey, kEnd, kFailed };

// All the console's state in one place.
struct ConsoleState {
  HANDLE input = INVALID_HANDLE_VALUE;
  bool input_is_console = false;
  bool raw_mode = false;
  DWORD saved_input_mode = 0;
  // Set by the control handler after a flag, so a wait for a key wakes up.
  HANDLE wake = nullptr;
  volatile LONG break_pressed = 0;
  volatile LONG terminated = 0;
  // Input that is not a console is read by a thread of its own, so the
  // break key still ends a wait for a pipe that sends nothing.
  HANDLE reader = nullptr;
  HANDLE key_wanted = nullptr;
  HANDLE key_read = nullptr;
  unsigned char key = 0;
  PipedRead piped_read = PipedRead::kEnd;
  int read_error = 0;
};

ConsoleState g_console;

BOOL WINAPI OnControlEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    InterlockedExchange(&g_console.break_pressed, 1);
    SetEvent(g_console.wake);
    return TRUE;
  }
  // The console's closing, a logoff or a shutdown, as a termination signal.
  InterlockedExchange(&g_console.terminated, 1);
  SetEvent(g_console.wake);
  // Returning would end the program at once, perhaps in the middle of a
  // file; the main thread ends it at its next key read or between two
  // stages, well within the seconds that Windows waits.
  Sleep(INFINITE);
  return TRUE;
}

// A standard handle that a program starting the tool left as a value no
// handle of the tool's has (0x1234, say) would reach the file that a later
// open gets that value for: one of the board's. None is put in its place,
// so that input reads as ended, as it does with none given, and a write
// fails as on a closed handle.
void PutAwayHandlesNotOpen() {
  const std::pair<DWORD, std::string_view> kHandles[] = {
      {STD_INPUT_HANDLE, kStandardInputName},
      {STD_OUTPUT_HANDLE, kStandardOutputName},
      {STD_ERROR_HANDLE, "standard error"}};
  for (const auto& [which, name] : kHandles) {
    HANDLE handle = GetStdHandle(which);
    // None, or the process itself (-1), which no file's handle can be.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    if (GetFileType(handle) != FILE_TYPE_UNKNOWN ||
        GetLastError() != ERROR_INVALID_HANDLE) {
      continue;
    }
    if (!SetStdHandle(which, nullptr)) {
      FatalConsoleError(Operation::kOpen, name, LastError());
    }
  }
}

// Puts a console on standard input into key-at-a-time mode without echo;
// other input is left as it is.
void EnterRawMode() {
  g_console.input = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(g_console.input, &g_console.saved_input_mode)) return;
  g_console.input_is_console = true;
  // One key at a time, not shown; the break keys still reach the handler.
  DWORD raw = (g_console.saved_input_mode &
               ~DWORD{ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT}) |
              ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(g_console.input, raw)) {
    FatalConsoleError(Operation::kOpen, kStandardInputName, LastError());
  }
  g_console.raw_mode = true;
}

}  // namespace

void LeaveRawMode() {
  if (!g_console.raw_mode) return;
  g_console.raw_mode = false;
  SetConsoleMode(g_console.input, g_console.saved_input_mode);
}

namespace {

// Waits for the handle or the control handler's event.
void WaitFor(HANDLE handle) {
  for (;;) {
    // The break keys and the console's closing take effect at a key read,
    // as between two stages; never in the middle of a file.
    StopIfInterrupted();
    HANDLE handles[] = {g_console.wake, handle};
    DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) return;
    if (woken == WAIT_FAILED) {
      FatalConsoleError(Operation::kRead, kStandardInputName, LastError());
    }
  }
}

int ConsoleKey() {
  for (;;) {
    WaitFor(g_console.input);
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputA(g_console.input, &record, 1, &count)) {
      FatalConsoleError(Operation::kRead, kStandardInputName, LastError());
    }
    // Key releases, the mouse and window changes are no keys.
    if (count != 1 || record.EventType != KEY_EVENT ||
        !record.Event.KeyEvent.bKeyDown ||
        record.Event.KeyEvent.uChar.AsciiChar == 0) {
      continue;
    }
    char key = record.Event.KeyEvent.uChar.AsciiChar;
    if (key == kBreakByte) StopForBreak();
    return static_cast<unsigned char>(key);
  }
}

DWORD WINAPI ReadPipedKeys(void*) {
  for (;;) {
    WaitForSingleObject(g_console.key_wanted, INFINITE);
    DWORD count = 0;
    if (ReadFile(g_console.input, &g_console.key, 1, &count, nullptr)) {
      g_console.piped_read = count == 1 ? PipedRead::kKey : PipedRead::kEnd;
    } else {
      DWORD error = GetLastError();
      // A pipe whose writer is gone is the end of the answers.
      bool ended = error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
      g_console.piped_read = ended ? PipedRead::kEnd : PipedRead::kFailed;
      g_console.read_error = static_cast<int>(error);
    }
    SetEvent(g_console.key_read);
    if (g_console.piped_read != PipedRead::kKey) return 0;
  }
}

int PipedKey() {
  // A program started without standard input has nothing to answer with.
  if (g_console.input == nullptr || g_console.input == INVALID_HANDLE_VALUE) {
    return kEndOfInput;
  }
  if (g_console.reader == nullptr) {
    g_console.key_wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_console.key_read = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g_console.key_wanted == nullptr || g_console.key_read == nullptr) {
      FatalConsoleError(Operation::kRead, kStandardInputName, LastError());
    }
    g_console.reader =
        CreateThread(nullptr, 0, ReadPipedKeys, nullptr, 0, nullptr);
    if (g_console.reader == nullptr) {
      FatalConsoleError(Operation::kRead, kStandardInputName, LastError());
    }
  } else if (g_console.piped_read != PipedRead::kKey) {
    return kEndOfInput;  // the reader has ended
  }
  SetEvent(g_console.key_wanted);
  WaitFor(g_console.key_read);
  switch (g_console.piped_read) {
    case PipedRead::kKey:
      return g_console.key;
    case PipedRead::kEnd:
      return kEndOfInput;
    case PipedRead::kFailed:
      break;
  }
  FatalConsoleError(Operation::kRead, kStandardInputName, g_console.read_error);
}

// Blanks the console with the fill calls, where it refuses VT sequences.
void FillScreen(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  COORD home = {0, 0};
  DWORD written = 0;
  bool cleared = false;
  if (GetConsoleScreenBufferInfo(output, &info)) {
    DWORD cells =
        static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    cleared = FillConsoleOutputCharacterA(output, ' ', cells, home, &written) &&
              FillConsoleOutputAttribute(output, info.wAttributes, cells, home,
                                         &written) &&
              SetConsoleCursorPosition(output, home);
  }
  if (!cleared) {
    FatalConsoleError(Operation::kWrite, kStandardOutputName, LastError());
  }
}

// ==== A console window of the tool's own ====

// The last line in a console window that closes as the program ends.
constexpr std::string_view kCloseWindowText =
    "Press any key to close this window.";

// Whether the window shows, asked of user32, which only a run on a console
// of its own loads: every other run starts as before.
bool WindowShows(HWND window) {
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) return false;
  using IsWindowVisibleCall = BOOL(WINAPI*)(HWND);
  auto is_window_visible = reinterpret_cast<IsWindowVisibleCall>(
      reinterpret_cast<void*>(GetProcAddress(user32, "IsWindowVisible")));
  return is_window_visible != nullptr && is_window_visible(window) != FALSE;
}

// True when the console's window closes as the program ends, and its last
// lines with it: the program reads and writes that console, no other
// process is on it (Explorer, a shortcut or Run started the program; from
// cmd, PowerShell, a batch file or a terminal's shell, the shell is on it
// too), and the window shows. A console with a hidden window or none (a
// scheduled task's, a remote command's) shows nobody anything; wine's
// console on a Unix terminal is one, the lines staying on the terminal.
bool WindowClosesWithProgram() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    return false;
  }
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  HWND window = GetConsoleWindow();
  return window != nullptr && WindowShows(window);
}

// A key pressed, not one held for another (Shift, Ctrl, Alt, Windows) or a
// lock key's light turned on or off.
bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
    return false;
  }
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    default:
      return true;
  }
}

// Waits for a key pressed from now on; the break keys and the window's
// closing end the wait too, once the control handler is armed (without it
// they end the program at once). A failure ends the wait: the program is
// done.
void WaitForAnyKey(HANDLE input) {
  // A key typed ahead during the run, an Enter after the y say, would close
  // the window before the SysOp has read it.
  if (!FlushConsoleInputBuffer(input)) return;
  // A break that ended the run is over; one from now on ends the wait.
  DWORD count = 1;
  HANDLE handles[] = {input, g_console.wake};
  if (g_console.wake != nullptr) {
    InterlockedExchange(&g_console.break_pressed, 0);
    if (!ResetEvent(g_console.wake)) return;
    count = 2;
  }
  for (;;) {
    // Read whatever the console's modes, the events are the keys as typed.
    if (WaitForMultipleObjects(count, handles, FALSE, INFINITE) !=
        WAIT_OBJECT_0) {
      return;
    }
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got)) return;
    if (got == 1 && IsKeyPress(record)) return;
  }
}

}  // namespace

void ConsoleInit() {
  // Before any handle of the tool's own is made, so that none can take the
  // value of a standard handle that is not open.
  PutAwayHandlesNotOpen();
  g_console.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Started by cmd's start /b, or by any program that ignores Ctrl-C or
  // gave the tool a process group of its own, the tool would ignore Ctrl-C
  // too; it takes the break keys whatever started it.
  if (g_console.wake == nullptr || !SetConsoleCtrlHandler(nullptr, FALSE) ||
      !SetConsoleCtrlHandler(OnControlEvent, TRUE)) {
    FatalConsoleError(Operation::kOpen, kStandardInputName, LastError());
  }
  NoteWhereErrorsShow();
  EnterRawMode();
  std::atexit(LeaveRawMode);
}

void ClearScreen() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // Only a console has a screen; a file or a pipe gets just the texts.
  if (!GetConsoleMode(output, &mode)) return;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    ConsoleWrite(kClearScreenText);
  } else if (SetConsoleMode(output,
                            mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    ConsoleWrite(kClearScreenText);
    SetConsoleMode(output, mode);
  } else {
    if (g_console.break_pressed != 0) StopForBreak();
    FillScreen(output);
  }
  // The cursor is home, at the start of an empty line.
  NoteLineStart();
}

void ConsoleWrite(std::string_view text) {
  // A break waits for the files to be whole (StopIfInterrupted).
  text = WithoutLineEndTakenEarly(text);
  std::size_t written = 0;
  int error = WriteText(StandardOutput(), text, written);
  NoteScreenWrite(text.substr(0, written));
  if (error != 0) {
    FatalConsoleError(Operation::kWrite, kStandardOutputName, error);
  }
}

void StopIfInterrupted() {
  if (g_console.break_pressed != 0) StopForBreak();
  if (g_console.terminated != 0) StopForSignal(0);
}

void DropKeysTypedAhead() {
  if (g_console.input_is_console) FlushConsoleInputBuffer(g_console.input);
}

void EndBySignal(int) { ExitProcess(kTerminatedExitStatus); }

int GetKey() { return g_console.input_is_console ? ConsoleKey() : PipedKey(); }

int LeaveConsole(int status) {
  if (!WindowClosesWithProgram()) return status;
  std::string text(ScreenLineOpen() ? kLineEnd : std::string_view());
  text += kCloseWindowText;
  text += kLineEnd;
  // Unless the SysOp is asked for the key, nothing waits for it.
  if (WriteText(StandardOutput(), text) != 0) return status;
  WaitForAnyKey(GetStdHandle(STD_INPUT_HANDLE));
  return status;
}
