// Standard output and error on Win32: a console, or a file or a pipe.
#include <windows.h>

#include <string>

#include "services/handle_win32.h"
#include "services/platform_files.h"
#include "services/standard_streams.h"

namespace {

// Before Windows 8 a console write of more than some 64 KB fails for want
// of memory; a piece is well below that.
constexpr std::size_t kLargestConsoleWrite = 8192;

// How many bytes of UTF-8 the first `units` of `wide` come from.
std::size_t Utf8Length(const std::wstring& wide, std::size_t units) {
  if (units == 0) return 0;
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(units),
                          nullptr, 0, nullptr, nullptr);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace

FileHandle StandardOutput() { return Number(GetStdHandle(STD_OUTPUT_HANDLE)); }

FileHandle StandardError() { return Number(GetStdHandle(STD_ERROR_HANDLE)); }

// Decided by the console mode: the runtime's _isatty also counts NUL.
bool IsTerminal(FileHandle file) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(file), &mode) != 0;
}

bool SameOpenFile(FileHandle a, FileHandle b) {
  // Two console handles show on the one console of the program.
  if (IsTerminal(a) && IsTerminal(b)) return true;
  BY_HANDLE_FILE_INFORMATION info_a, info_b;
  return GetFileInformationByHandle(Handle(a), &info_a) &&
         GetFileInformationByHandle(Handle(b), &info_b) &&
         info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
         info_a.nFileIndexLow == info_b.nFileIndexLow;
}

// A console shows what WriteFile gives it in its own code page (the OEM
// one, 437 or 850), which no Windows call speaks: a reason in UTF-8 would
// show as other letters. It gets the characters instead, in UTF-16; a file
// or a pipe gets the UTF-8 bytes.
int WriteText(FileHandle file, std::string_view text, std::size_t& written) {
  HANDLE handle = Handle(file);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) {
    return WriteAll(file, text.data(), text.size(), written);
  }
  written = 0;
  if (text.empty()) return 0;
  // A byte that is no UTF-8 shows as the replacement character.
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                  static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return LastError();
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.data(),
                          static_cast<int>(text.size()), wide.data(),
                          units) != units) {
    return LastError();
  }
  std::size_t done = 0;
  while (done < wide.size()) {
    std::size_t piece = wide.size() - done;
    if (piece > kLargestConsoleWrite) {
      piece = kLargestConsoleWrite;
      // A character in two units is written whole.
      if (IS_HIGH_SURROGATE(wide[done + piece - 1])) --piece;
    }
    DWORD count = 0;
    if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(piece),
                       &count, nullptr)) {
      int error = LastError();
      written = Utf8Length(wide, done);
      return error;
    }
    // A write that takes nothing would never end.
    if (count == 0) {
      written = Utf8Length(wide, done);
      return ERROR_WRITE_FAULT;
    }
    done += count;
  }
  written = text.size();
  return 0;
}
