// What the POSIX sources share about system calls that a signal interrupts.
#pragma once

#include <cerrno>

// Makes `call` again for as long as a signal interrupts it: the handlers are
// installed so that a key wait wakes for them, and on a network or
// user-space file system a sync or an open may then fail with EINTR too.
// Safe in a signal handler. Never for close, which on Linux has closed the
// file already.
template <typename Call>
auto Uninterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}
