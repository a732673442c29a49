// What the Win32 sources share about an open file and a failed call.
#pragma once

#include <windows.h>

#include "services/file_handle.h"

// The HANDLE that a FileHandle holds on Win32.
inline HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The FileHandle that holds `handle`.
inline FileHandle Number(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

// The last failure of the calling thread, as this layer's error number.
inline int LastError() { return static_cast<int>(GetLastError()); }
