// What the POSIX sources share about an open file.
#pragma once

#include "services/file_handle.h"

// The file descriptor that a FileHandle holds on POSIX.
inline int Descriptor(FileHandle file) { return static_cast<int>(file); }
