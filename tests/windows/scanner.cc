// An on-access scanner, as Windows runs one by default: each time a file
// appears under one of the names it watches, or changes, it opens the file
// the moment it can (to read, sharing reads and writes, not deletion) and
// holds it for a while, as it reads it through:
//   quomup_scanner.exe MILLISECONDS NAME...
// Each name has a watcher of its own. Says "ready" once each has looked at
// its name (what stands there then is not scanned), then "scanned NAME"
// after each file it held. When its standard input closes, each watcher
// scans what changed one last time, and the program ends with 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

volatile LONG g_input_closed = 0;
DWORD g_hold_ms = 0;
CRITICAL_SECTION g_output;

// What tells one version of a file from another without opening it.
using Version = std::tuple<bool, DWORD, DWORD, DWORD, DWORD, DWORD>;

Version VersionOf(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) {
    return {};
  }
  return {true,
          data.ftLastWriteTime.dwLowDateTime,
          data.ftLastWriteTime.dwHighDateTime,
          data.nFileSizeLow,
          data.ftCreationTime.dwLowDateTime,
          data.dwFileAttributes};
}

struct Watcher {
  std::string name;
  Version scanned;
  HANDLE ready = nullptr;
};

// Scans the file once it is a version not scanned yet; true when it did,
// or when there is nothing to scan.
bool ScanIfChanged(Watcher& watcher) {
  Version now = VersionOf(watcher.name);
  if (!std::get<0>(now) || now == watcher.scanned) return true;
  HANDLE file = CreateFileA(watcher.name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;  // again at once
  Sleep(g_hold_ms);
  CloseHandle(file);
  watcher.scanned = now;
  EnterCriticalSection(&g_output);
  std::printf("scanned %s\n", watcher.name.c_str());
  std::fflush(stdout);
  LeaveCriticalSection(&g_output);
  return true;
}

DWORD WINAPI Watch(void* argument) {
  Watcher& watcher = *static_cast<Watcher*>(argument);
  watcher.scanned = VersionOf(watcher.name);
  SetEvent(watcher.ready);
  while (g_input_closed == 0) {
    if (ScanIfChanged(watcher)) Sleep(1);
  }
  // The files as the run left them.
  for (int tries = 0; tries < 1000 && !ScanIfChanged(watcher); ++tries) {
    Sleep(1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quomup_scanner MS NAME...\n");
    return 2;
  }
  InitializeCriticalSection(&g_output);
  g_hold_ms = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  std::vector<Watcher> watchers(static_cast<std::size_t>(argc - 2));
  std::vector<HANDLE> threads;
  for (std::size_t i = 0; i < watchers.size(); ++i) {
    watchers[i].name = argv[i + 2];
    watchers[i].ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Watch, &watchers[i], 0, nullptr);
    if (watchers[i].ready == nullptr || thread == nullptr) return 1;
    threads.push_back(thread);
    WaitForSingleObject(watchers[i].ready, INFINITE);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  DWORD count = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) &&
         count == 1) {
  }
  InterlockedExchange(&g_input_closed, 1);
  for (HANDLE thread : threads) WaitForSingleObject(thread, INFINITE);
  return 0;
}
