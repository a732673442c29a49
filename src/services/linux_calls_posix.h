// Which POSIX sources may make the calls only Linux has (renameat2,
// sync_file_range, O_NOATIME, extended attributes, /proc).
#pragma once

// QUOMUP_PORTABLE_POSIX builds without them on Linux too, so that the code
// other systems run is built and tested here.
#if defined(__linux__) && !defined(QUOMUP_PORTABLE_POSIX)
#define QUOMUP_LINUX_CALLS 1
#else
#define QUOMUP_LINUX_CALLS 0
#endif
