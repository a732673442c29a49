/* The user-space floor for the upgrade: what any tool that passes every byte
 * through its own memory must at least do. Each file named is read into one
 * page-aligned buffer of 159,744 bytes (lcm(78, 4096), 2,048 one-liner
 * records), written to a new file of the same name in the target directory,
 * and forced to disk with fsync.
 *
 *   floor TARGET_DIRECTORY FILE...
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBufferSize = 159744 };

static void fail(const char* what, const char* name) {
  fprintf(stderr, "floor: %s: %s: %s\n", name, what, strerror(errno));
  exit(1);
}

static void copy(const char* from, const char* to, char* buffer) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("open", from);
  int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) fail("create", to);
  for (;;) {
    ssize_t got = read(in, buffer, kBufferSize);
    if (got < 0) fail("read", from);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(out, buffer + done, (size_t)(got - done));
      if (put < 0) fail("write", to);
      done += put;
    }
  }
  if (fsync(out) != 0) fail("fsync", to);
  if (close(out) != 0) fail("close", to);
  if (close(in) != 0) fail("close", from);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: floor TARGET_DIRECTORY FILE...\n");
    return 2;
  }
  /* Page-aligned, as the kernel copies to and from the page cache fastest
   * when the user buffer sits at the same offset in its page as the file. */
  char* buffer = aligned_alloc(4096, kBufferSize);
  if (buffer == NULL) fail("allocate", "buffer");
  for (int i = 2; i < argc; ++i) {
    const char* base = strrchr(argv[i], '/');
    base = base == NULL ? argv[i] : base + 1;
    size_t length = strlen(argv[1]) + 1 + strlen(base) + 1;
    char* to = malloc(length);
    if (to == NULL) fail("allocate", base);
    snprintf(to, length, "%s/%s", argv[1], base);
    copy(argv[i], to, buffer);
    free(to);
  }
  free(buffer);
  return 0;
}
