// The open file that every facility of the system layer takes and gives.
#pragma once

#include <cstdint>

// A file descriptor on POSIX, a HANDLE on Win32; -1 is neither's open file.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;
